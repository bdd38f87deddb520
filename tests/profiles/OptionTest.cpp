// The profile option: InitORVAT.cfg, the dialog TPrfDlg, and File > "&Open a profile" from the main
// window.
#include "ProfileFixture.h"

#include "platform/TextFile.h"
#include "platform/VclTimer.h"
#include "shell/Initorvat.h"
#include "shell/Tavrhvm.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

TEST(ProfileOptionFile, ReadsTheNumberAfterTheFirstTab) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("InitORVAT.cfg"));
    EXPECT_FALSE(profiles::ReadProfileOption(path));  // no file
    const struct {
        const char* text;
        bool on;
    } cases[] = {
        {"Profile sn. fit to modul sn.:\t1\n", true},
        {"Profile sn. fit to modul sn.:\t0\n", false},
        {"Profile sn. fit to modul sn.:\t1\r\n", true},
        {"Profile sn. fit to modul sn.:\t7 more\n", true},
        {"Profile sn. fit to modul sn.: 1\n", false},  // no tab
        {"Profile sn. fit to modul sn.:\tyes\n", false},
        {"", false},
        {"a\t0\nb\t1\n", false},  // only the first line counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(platform::WriteFileAtomic(path, QByteArray(c.text)));
        EXPECT_EQ(profiles::ReadProfileOption(path), c.on);
    }
}

TEST_F(ProfileTest, DialogReadsAtCreationAndCloseWritesTheOption) {
    const QString path = THVMainForm::SettingsFilePath(QStringLiteral("InitORVAT.cfg"));
    QFile::remove(path);
    {
        TPrfDlg dlg;
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Configuration"));
        EXPECT_EQ(dlg.ProfSnChkBox->text(), QStringLiteral("serial number have to fit to the modul number"));
        EXPECT_FALSE(dlg.ProfSnChkBox->isChecked());
        dlg.ProfSnChkBox->setChecked(true);
        dlg.reject();  // closed another way: nothing written
        EXPECT_FALSE(QFile::exists(path));
        dlg.Button1->click();
    }
    QByteArray bytes;
    ASSERT_TRUE(platform::ReadFile(path, &bytes));
    EXPECT_EQ(bytes, QByteArray("Profile sn. fit to modul sn.:\t1\n"));
    TPrfDlg again;
    EXPECT_TRUE(again.ProfSnChkBox->isChecked());
    again.ProfSnChkBox->setChecked(false);
    again.Button1Click();
    ASSERT_TRUE(platform::ReadFile(path, &bytes));
    EXPECT_EQ(bytes, QByteArray("Profile sn. fit to modul sn.:\t0\n"));
    QFile::remove(path);
}

TEST_F(ProfileTest, OpenMenuItemBeforeAnyConnection) {
    QTemporaryDir dir;
    THVMainForm form;
    ASSERT_EQ(form.GetCommunicator(), nullptr);
    ASSERT_NE(form.GesStatTimer, nullptr);
    const QString good = dir.filePath(QStringLiteral("good.prf"));
    ASSERT_TRUE(platform::WriteFileAtomic(good, "[ModulAdr]\t552\nDeviceClass\t0\nSerialNb\t1\nGeneralStatus\t1\n"));
    const QString bad = dir.filePath(QStringLiteral("bad.prf"));
    ASSERT_TRUE(platform::WriteFileAtomic(bad, "[ModulAdr]\t552\nDeviceClass\tzero\n"));

    // A sound file: read, nothing written, the status timer stays off without a registry.
    form.GesStatTimer->SetEnabled(true);
    fileAnswer = good;
    form.Openaprofile1->trigger();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    EXPECT_FALSE(form.GesStatTimer->Enabled());
    EXPECT_EQ(bus.Writes(), 0);
    ASSERT_EQ(fileRequests.size(), 1u);
    EXPECT_FALSE(fileRequests[0].save);
    EXPECT_EQ(fileRequests[0].initialFolder, QStringLiteral(".\\Data"));

    // A damaged one: a message naming the file and the line.
    fileAnswer = bad;
    form.Openaprofile1->trigger();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("bad.prf"))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("line 2"))) << boxes[0].toStdString();

    // A file that cannot be read.
    fileAnswer = dir.filePath(QStringLiteral("gone.prf"));
    form.Openaprofile1->trigger();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[1].contains(QStringLiteral("gone.prf"))) << boxes[1].toStdString();

    // The "all" filter: nothing at all.
    profiles::SetScriptedFilterIndex(2);
    fileAnswer = bad;
    form.Openaprofile1->trigger();
    EXPECT_EQ(boxes.size(), 2);
}

}  // namespace
