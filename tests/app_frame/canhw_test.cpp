// The CAN hardware dialog and can.cfg.
#include "FrameTest.h"

#include "dialogs/Canhw.h"
#include "shell/Tavrhvm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

using frametest::FrameTest;

namespace {

// Returns the texts in list order, so a test can compare the size, the ends or the whole list
// joined into one string.
QStringList Items(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

}  // namespace

TEST(CanHwDialogTest, ControlsCarryTheirListsAndCaptions) {
    TCAN_HW_Dialog d;
    EXPECT_EQ(d.objectName(), QStringLiteral("CAN_HW_Dialog"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("CAN hardware setup"));
    // ASSERT, because item() gives null for a row that does not exist and the next lines
    // dereference it. Rows 0 to 6 are also the type numbers that can.cfg may hold.
    ASSERT_EQ(d.HwTypBox->count(), 7);
    EXPECT_EQ(d.HwTypBox->item(0)->text(), QStringLiteral("PEAK ISA CAN"));
    EXPECT_EQ(d.HwTypBox->item(3)->text(), QStringLiteral("PEAK USB CAN"));
    EXPECT_EQ(d.HwTypBox->item(5)->text(), QStringLiteral("SYS TEC USB CAN"));
    EXPECT_EQ(d.HwTypBox->item(6)->text(), QString());
    EXPECT_EQ(Items(d.PortBox).size(), 16);
    EXPECT_EQ(Items(d.PortBox).first(), QStringLiteral("0x100"));
    EXPECT_EQ(Items(d.PortBox).last(), QStringLiteral("0x3F8"));
    EXPECT_EQ(Items(d.IntBox).join(QLatin1Char(',')), QStringLiteral("3,4,5,7,9,10,11,12,15"));
    EXPECT_EQ(Items(d.BtrRate).join(QLatin1Char(',')), QStringLiteral("20,50,100,125,250,1000"));
    EXPECT_FALSE(d.PortBox->isEditable());  // drop-down lists until free text is needed
    EXPECT_TRUE(d.BtrRate->isEditable());
    EXPECT_TRUE(d.PortBox->currentText().isEmpty());  // empty until can.cfg or the operator fills it
    EXPECT_EQ(d.ClrBox->text(), QStringLiteral("Clear internal connection"));
    EXPECT_EQ(d.CrCheckBox->text(), QStringLiteral("Crate monitoring unit"));
    EXPECT_EQ(d.FastCommCheckBox->text(), QStringLiteral("Fast communication mode"));
    EXPECT_EQ(d.CrateControl58KBox->text(), QStringLiteral("Control crate VR58K"));
    EXPECT_EQ(d.CANline->text(), QStringLiteral("0"));
    EXPECT_EQ(d.GetCanLine(), 0);
    // The up-down runs 0 to 15 without wrapping and writes the edit.
    for (int i = 0; i < 20; ++i) d.UpDown1->StepUp();
    // Twenty steps up from 0 stop at 15; an up-down that wrapped after 15 would show 4.
    EXPECT_EQ(d.CANline->text(), QStringLiteral("15"));
    d.CANline->setText(QStringLiteral("3"));  // typed by the operator
    d.UpDown1->StepDown();
    // The step starts from the typed 3, not from the position 15 the up-down had reached, which
    // would have given 14.
    EXPECT_EQ(d.CANline->text(), QStringLiteral("2"));
    for (int i = 0; i < 5; ++i) d.UpDown1->StepDown();
    EXPECT_EQ(d.CANline->text(), QStringLiteral("0"));
    EXPECT_EQ(d.findChild<QPushButton*>(QStringLiteral("OK")), d.OK);
    EXPECT_EQ(d.findChild<QPushButton*>(QStringLiteral("Save")), d.Save);
    EXPECT_TRUE(d.OpenDialog3.filter.contains(QStringLiteral("*.cfg")));
}

TEST(CanHwDialogTest, TypeClickRules) {
    TCAN_HW_Dialog d;
    // Any value but 0 would do: it makes the reset to 0 by the next click visible.
    d.CANline->setText(QStringLiteral("7"));
    d.HwTypBox->setCurrentRow(0);  // "PEAK ISA CAN"
    EXPECT_EQ(d.CANline->text(), QStringLiteral("0"));
    EXPECT_FALSE(d.CANline->isEnabled());
    EXPECT_FALSE(d.UpDown1->isEnabled());
    // Gives the port box a text, so the check below shows that choosing type 3 replaces it with 0.
    d.PortBox->setCurrentIndex(12);
    d.HwTypBox->setCurrentRow(3);  // "PEAK USB CAN"
    EXPECT_TRUE(d.PortBox->isEditable());
    EXPECT_EQ(d.PortBox->currentText(), QStringLiteral("0"));
    // The interrupt list has no entry 0, so this text cannot come from picking a row.
    EXPECT_EQ(d.IntBox->currentText(), QStringLiteral("0"));
    EXPECT_TRUE(d.CANline->isEnabled());
    EXPECT_TRUE(d.UpDown1->isEnabled());
    d.HwTypBox->setCurrentRow(6);  // the empty line counts as a type above 2
    EXPECT_TRUE(d.CANline->isEnabled());
    // Activation follows the type without touching the texts.
    d.CANline->setText(QStringLiteral("4"));
    {
        // Changes the row without running the click rules, so the controls still stand as for row
        // 6 when FormActivate is called. The blocker ends with this scope.
        const QSignalBlocker block(d.HwTypBox);
        d.HwTypBox->setCurrentRow(1);
    }
    d.FormActivate();
    EXPECT_FALSE(d.CANline->isEnabled());
    // A click on type 0 set the line to 0 above; activation with type 1 only locks the field and
    // keeps the 4.
    EXPECT_EQ(d.CANline->text(), QStringLiteral("4"));
}

// The nine words are type, port, interrupt, bit rate, clear flag, crate unit, fast mode, control
// crate and line. The clear flag is stored inverted: a checked box is written as 0, an unchecked
// one as 1.
TEST_F(FrameTest, SaveWritesNineLinesWithTheInvertedClearFlag) {
    TCAN_HW_Dialog d;
    // Choosing type 3 also puts 0 into port and interrupt, which gives the second and third word
    // of the expected file.
    d.HwTypBox->setCurrentRow(3);
    d.BtrRate->setEditText(QStringLiteral("125"));
    d.ClrBox->setChecked(true);
    d.CANline->setText(QStringLiteral("0"));
    ASSERT_TRUE(d.WriteCanConfig());
    EXPECT_EQ(frametest::ReadSetting(QStringLiteral("can.cfg")), QByteArray("3\n0\n0\n125\n0\n0\n0\n0\n0\n"));

    d.ClrBox->setChecked(false);
    d.CrCheckBox->setChecked(true);
    d.CrateControl58KBox->setChecked(true);
    d.CANline->setText(QStringLiteral("12"));
    ASSERT_TRUE(d.WriteCanConfig());
    EXPECT_EQ(frametest::ReadSetting(QStringLiteral("can.cfg")), QByteArray("3\n0\n0\n125\n1\n1\n0\n1\n12\n"));

    // Read back into another dialog: every control and the line field.
    TCAN_HW_Dialog back;
    ASSERT_TRUE(back.LoadCanConfig(frametest::Settings(QStringLiteral("can.cfg"))));
    EXPECT_EQ(back.HardwareType(), 3);
    EXPECT_EQ(back.PortBox->currentText(), QStringLiteral("0"));
    EXPECT_EQ(back.BtrRate->currentText(), QStringLiteral("125"));
    EXPECT_FALSE(back.ClrBox->isChecked());
    EXPECT_TRUE(back.CrCheckBox->isChecked());
    EXPECT_FALSE(back.FastCommCheckBox->isChecked());
    EXPECT_TRUE(back.CrateControl58KBox->isChecked());
    EXPECT_EQ(back.CANline->text(), QStringLiteral("12"));
    // Loading moves the up-down as well as the edit.
    EXPECT_EQ(back.UpDown1->Position(), 12);
    EXPECT_EQ(back.GetCanLine(), 12);
    EXPECT_TRUE(HVMainForm->ToolButton6->isEnabled());  // crate unit on
    // The main form is shared by the tests of this process, so the button that loading switched on
    // is switched off again.
    HVMainForm->ToolButton6->setEnabled(false);
}

TEST_F(FrameTest, OkNeverWrites) {
    TCAN_HW_Dialog d;
    d.HwTypBox->setCurrentRow(4);
    d.OKClick();
    // Rejected is also the result of a QDialog that was never closed, so this shows only that OK
    // does not report Accepted.
    EXPECT_EQ(d.result(), QDialog::Rejected);
    // Meaningful because SetUp emptied the settings folder; a can.cfg left by an earlier test
    // would make it fail.
    EXPECT_FALSE(QFile::exists(frametest::Settings(QStringLiteral("can.cfg"))));
}

TEST_F(FrameTest, CanCfgWordsAreCheckedBeforeTheyAreTaken) {
    // The columns type, line and clear are compared only for accepted files. The clear column is
    // the state of the check box, so it is true where the fifth word is 0.
    struct Case {
        const char* text;
        bool taken;
        int type;
        int line;
        bool clear;
    };
    const Case cases[] = {
        {"3\n0x378\n7\n125\n0\n1\n1\n0\n2\n", true, 3, 2, true},
        {"0\r\n0x378\r\n7\r\n125\r\n1\r\n0\r\n0\r\n0\r\n0\r\n", true, 0, 0, false},  // CRLF
        {"6 0 0 250 0 0 0 0 15", true, 6, 15, true},                                  // one line, last type, last line
        {"abc\n0\n0\n125\n00\n0\n0\n0\nx\n", true, 0, 0, true},                         // no number counts as 0
        {"7\n0\n0\n125\n0\n0\n0\n0\n0\n", false, 0, 0, false},                        // type outside 0-6
        {"-1\n0\n0\n125\n0\n0\n0\n0\n0\n", false, 0, 0, false},
        {"3\n0\n0\n125\n0\n0\n0\n0\n16\n", false, 0, 0, false},                       // line outside 0-15
        {"3\n0\n0\n125\n0\n0\n0\n0\n-2\n", false, 0, 0, false},
        {"3\n0\n0\n125\n0\n0\n0\n0\n", false, 0, 0, false},                           // eight words only
        {"", false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        frametest::WriteSetting(QStringLiteral("can.cfg"), c.text);
        // A new dialog for each case, so values of an accepted file cannot show up in the checks
        // of a refused one.
        TCAN_HW_Dialog d;
        EXPECT_EQ(d.LoadCanConfig(frametest::Settings(QStringLiteral("can.cfg"))), c.taken);
        if (c.taken) {
            EXPECT_EQ(d.HardwareType(), c.type);
            EXPECT_EQ(d.GetCanLine(), c.line);
            EXPECT_EQ(d.ClrBox->isChecked(), c.clear);
        } else {
            // Nothing of a refused file is taken: the dialog is as without a file.
            EXPECT_EQ(d.HardwareType(), -1);
            EXPECT_TRUE(d.PortBox->currentText().isEmpty());
            EXPECT_EQ(d.GetCanLine(), 0);
        }
    }
    TCAN_HW_Dialog none;
    EXPECT_FALSE(none.LoadCanConfig(frametest::Settings(QStringLiteral("missing.cfg"))));
    // The first case has its crate word at 1, which enables this button on the shared main form.
    HVMainForm->ToolButton6->setEnabled(false);
}

TEST_F(FrameTest, ValuesThatCannotStandInCanCfgAreNotSaved) {
    TCAN_HW_Dialog d;
    d.HwTypBox->setCurrentRow(3);
    // The blank would split the value on reading: 12 would become the bit rate and 5 the clear
    // flag, with every later word shifted by one.
    d.BtrRate->setEditText(QStringLiteral("12 5"));
    EXPECT_FALSE(d.WriteCanConfig());
    // An empty text would leave only eight words, which LoadCanConfig refuses.
    d.BtrRate->setEditText(QString());
    EXPECT_FALSE(d.WriteCanConfig());
    EXPECT_FALSE(QFile::exists(frametest::Settings(QStringLiteral("can.cfg"))));
    ASSERT_EQ(platform::Recorded().size(), 4u);  // a beep and a message each time
    // Entry 0 is the beep of the first attempt, entry 1 its message.
    EXPECT_TRUE(platform::Recorded()[1].text.contains(QStringLiteral("Bit rate")));
}

TEST_F(FrameTest, UnwritableCanCfgIsReportedAndTheOtherFileIsWrittenOnlyAfterAsking) {
    // can.cfg is a folder here, so it cannot be replaced.
    QDir().mkpath(frametest::Settings(QStringLiteral("can.cfg")));
    const QString other = frametest::Settings(QStringLiteral("other.cfg"));
    frametest::WriteSetting(QStringLiteral("other.cfg"), "old\n");

    // The script captures this variable by reference, so assigning to it later changes the reply
    // without installing the script again.
    platform::Answer answer = platform::Answer::No;
    QStringList questions;
    platform::Script s;
    s.onFile = [&](const platform::FileRequest& r) {
        // The file is asked for with an open request, not a save request, so the overwrite
        // question has to come as a message box, which onMessage collects.
        EXPECT_FALSE(r.save);
        return other;
    };
    s.onMessage = [&](const platform::MessageRequest& r) {
        // Only yes/no boxes count as questions; the report that can.cfg cannot be written gets a
        // plain Ok.
        if (r.buttons == platform::Buttons::YesNo) {
            questions << r.text;
            return answer;
        }
        return platform::Answer::Ok;
    };
    platform::InstallScript(s);

    TCAN_HW_Dialog d;
    d.HwTypBox->setCurrentRow(3);
    d.BtrRate->setEditText(QStringLiteral("250"));
    // The answer No makes the whole save fail, although a file had been chosen.
    EXPECT_FALSE(d.WriteCanConfig());
    ASSERT_GE(platform::Recorded().size(), 3u);
    // First the reason, then the file dialog, then the question.
    EXPECT_EQ(platform::Recorded()[0].kind, platform::Record::Message);
    EXPECT_TRUE(platform::Recorded()[0].text.contains(QStringLiteral("can.cfg cannot be written: ")));
    EXPECT_EQ(platform::Recorded()[1].kind, platform::Record::File);
    // Guards the questions[0] accesses below and shows that the operator is asked just once per
    // save.
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(QStringLiteral("exists. Overwrite it?")));
    EXPECT_TRUE(questions[0].contains(QStringLiteral("does not read this file")));
    EXPECT_EQ(frametest::ReadSetting(QStringLiteral("other.cfg")), QByteArray("old\n"));

    answer = platform::Answer::Yes;
    EXPECT_TRUE(d.WriteCanConfig());
    // The content is the same nine words can.cfg would have had; the fifth is 1 because the clear
    // box is unchecked.
    EXPECT_EQ(frametest::ReadSetting(QStringLiteral("other.cfg")), QByteArray("3\n0\n0\n250\n1\n0\n0\n0\n0\n"));
}
