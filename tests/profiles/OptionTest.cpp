// The profile option: InitORVAT.cfg, the dialog TPrfDlg, and File > "&Open a profile" from the main
// window.
#include "ProfileFixture.h"

#include "bus/Cancom.h"
#include "platform/TextFile.h"
#include "dialogs/Progressform.h"
#include "platform/VclTimer.h"
#include "shell/Initorvat.h"
#include "shell/Tavrhvm.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// Each row rewrites the same file, so the check on the missing file has to run before the first
// write.
TEST(ProfileOptionFile, ReadsTheNumberAfterTheFirstTab) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("InitORVAT.cfg"));
    EXPECT_FALSE(profiles::ReadProfileOption(path));  // no file
    // The value counts by the number it begins with: "7 more" gives 7 and turns the option on,
    // while "yes" begins with no digit and leaves it off.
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
        // An assert, because after a failed write the next line would judge the text of the
        // previous row.
        ASSERT_TRUE(platform::WriteFileAtomic(path, QByteArray(c.text)));
        EXPECT_EQ(profiles::ReadProfileOption(path), c.on);
    }
}

// The option travels only through the file here: one dialog writes it, the test reads the bytes,
// and a second dialog picks it up when it is created. The exact comparison of bytes also shows
// that a second write replaces the line and does not append to it.
TEST_F(ProfileTest, DialogReadsAtCreationAndCloseWritesTheOption) {
    const QString path = THVMainForm::SettingsFilePath(QStringLiteral("InitORVAT.cfg"));
    // A file left by an earlier run could make the box start checked, which would break the first
    // expectation on it.
    QFile::remove(path);
    {
        TPrfDlg dlg;
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Configuration"));
        EXPECT_EQ(dlg.ProfSnChkBox->text(), QStringLiteral("serial number have to fit to the modul number"));
        EXPECT_FALSE(dlg.ProfSnChkBox->isChecked());
        dlg.ProfSnChkBox->setChecked(true);
        dlg.reject();  // closed another way: nothing written
        EXPECT_FALSE(QFile::exists(path));
        // The dialog object outlives reject() and keeps its checked box, so the click writes 1.
        dlg.Button1->click();
    }
    QByteArray bytes;
    ASSERT_TRUE(platform::ReadFile(path, &bytes));
    EXPECT_EQ(bytes, QByteArray("Profile sn. fit to modul sn.:\t1\n"));
    TPrfDlg again;
    EXPECT_TRUE(again.ProfSnChkBox->isChecked());
    again.ProfSnChkBox->setChecked(false);
    // Calls the handler directly, without the button's signal; the file must change all the same.
    again.Button1Click();
    ASSERT_TRUE(platform::ReadFile(path, &bytes));
    EXPECT_EQ(bytes, QByteArray("Profile sn. fit to modul sn.:\t0\n"));
    QFile::remove(path);
}

// Four files are opened in turn on one form. The boxes pile up in the fixture, so the expected
// totals run 0, 1, 2 and 2.
TEST_F(ProfileTest, OpenMenuItemBeforeAnyConnection) {
    QTemporaryDir dir;
    THVMainForm form;
    ASSERT_EQ(form.GetCommunicator(), nullptr);
    ASSERT_NE(form.GesStatTimer, nullptr);
    const QString good = dir.filePath(QStringLiteral("good.prf"));
    // 552 is the identifier of address 5: (5 << 3) | 0x200 = 40 + 512.
    ASSERT_TRUE(platform::WriteFileAtomic(good, "[ModulAdr]\t552\nDeviceClass\t0\nSerialNb\t1\nGeneralStatus\t1\n"));
    const QString bad = dir.filePath(QStringLiteral("bad.prf"));
    // The word "zero" on the second line is no number, and that is the line the message has to
    // name.
    ASSERT_TRUE(platform::WriteFileAtomic(bad, "[ModulAdr]\t552\nDeviceClass\tzero\n"));

    // A sound file: read, nothing written, the status timer stays off without a registry.
    form.GesStatTimer->SetEnabled(true);
    fileAnswer = good;
    form.Openaprofile1->trigger();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    // The timer was switched on just before, so finding it off shows that opening the file stopped
    // it.
    EXPECT_FALSE(form.GesStatTimer->Enabled());
    EXPECT_EQ(bus.Writes(), 0);
    ASSERT_EQ(fileRequests.size(), 1u);
    EXPECT_FALSE(fileRequests[0].save);
    EXPECT_EQ(fileRequests[0].initialFolder, QStringLiteral(".\\Data"));

    // A damaged one: a message naming the file and the line.
    fileAnswer = bad;
    form.Openaprofile1->trigger();
    // An assert, since the next lines index into the list.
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
    // The damaged file is used on purpose: if it were read, a third box would appear.
    fileAnswer = bad;
    form.Openaprofile1->trigger();
    EXPECT_EQ(boxes.size(), 2);
}

struct QuietHost : RegistryHost {
    void SwitchReadStatTimerOn() override {}
    void SetLogOnTimerEnabled(bool) override {}
    bool GesStatTimerRunning() const override { return false; }
    bool StatusReadFlag() const override { return true; }
    QString BusStatusText() const override { return QStringLiteral("OK"); }
    void CloseMainWindow() override {}
    uint16_t CanLine() const override { return 0; }
    bool FastCommunication() const override { return false; }
    bool ServiceSwitch() const override { return false; }
    uint16_t KpzFlashModuleId() const override { return 0; }
    void ShowModuleMap(std::vector<MapLabel>) override {}
};

// Runs the whole path: modules log on, the registry lists them, the profile is saved, one value is
// edited in the file, and opening it must bring that value to the module.
TEST_F(ProfileTest, SaveAndOpenMenuItemsWorkOnTheRegistry) {
    QTemporaryDir dir;
    bus.Add("class=0,addr=5,serial=4660");
    bus.Add("class=10,addr=11");
    // The log-on frames must be queued before the registry processes them, as nothing else
    // announces the modules.
    bus.QueueLogOns();
    QuietHost host;
    auto registry = std::make_unique<TCANComunicator>(&host);
    for (int i = 0; i < 20; ++i) registry->ProcessLogOns();
    ASSERT_EQ(registry->Count(), 2);
    // The order of the entries is not assumed; the 16-channel model is taken from whichever entry
    // has it. The count checked above makes index 1 valid.
    CHVMod16Std* m16 = registry->Entries()[0]->mod16Std ? registry->Entries()[0]->mod16Std : registry->Entries()[1]->mod16Std;
    ASSERT_NE(m16, nullptr);

    THVMainForm form;
    // The form gets a plain pointer, while the test keeps ownership.
    form.Registry = registry.get();
    TPForm progress;
    TPrfDlg option;
    // These globals point at local objects, so they are reset at the end, before the objects go
    // out of scope.
    PForm = &progress;
    PrfDlg = &option;
    option.ProfSnChkBox->setChecked(true);  // by serial number, not yet saved

    fileAnswer = dir.filePath(QStringLiteral("lab.prf"));
    form.Saveaprofile1->trigger();
    QByteArray text;
    ASSERT_TRUE(platform::ReadFile(fileAnswer, &text));
    EXPECT_EQ(text.count("[ModulAdr]"), 2);
    // Finds the section of the class 0 module by which DeviceClass line comes first. The search
    // for value 0 cannot hit the line with 10, because the character after its tab is 1.
    ASSERT_TRUE(platform::WriteFileAtomic(fileAnswer, SetLine(text, text.indexOf("DeviceClass\t0") < text.indexOf("DeviceClass\t10") ? 0 : 1, "Ramp", "321")));

    // Off beforehand, so that finding it on later proves that opening with a registry starts it.
    form.GesStatTimer->SetEnabled(false);
    form.Openaprofile1->trigger();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    EXPECT_EQ(m16->ReadVramp(), 321);
    EXPECT_TRUE(progress.isVisible());
    EXPECT_EQ(progress.GetSteps(), 2);
    EXPECT_TRUE(form.GesStatTimer->Enabled());
    EXPECT_EQ(CommErrors(), 0);

    // Stops the progress timer before the window is hidden and the globals are cleared.
    progress.ProgressT->SetEnabled(false);
    progress.hide();
    PForm = nullptr;
    PrfDlg = nullptr;
    form.Registry = nullptr;
    form.GesStatTimer->SetEnabled(false);
}

}  // namespace
