// The NIM set-up dialog TCfgNIM against simulated modules behind the recording driver: the bit
// rate (accepted, equal, refused), the auto-start masks of one- and two-channel modules, and the
// refresh timer of the right window stopped by the poll and started again on closing.
#include "NimFixture.h"

#include "support/LayoutChecks.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace {

using hvsim::NimModule;

// Collects the delays, in milliseconds, that the code under test asks the driver for. It outlives
// a single test, so SetUp empties it, and a test that checks a second write empties it again
// first.
std::vector<uint32_t> pauses;
void RecordPause(uint32_t ms) { pauses.push_back(ms); }

class CfgNim : public NimTest {
protected:
    // The hook is put in after the base set-up and returns at once, so a write that asks for a 500
    // ms pause costs the test no real time.
    void SetUp() override {
        NimTest::SetUp();
        pauses.clear();
        CanDriver->CanDelay = RecordPause;
    }
    // Hiding comes first, while both windows and their modules still exist: closing the dialog
    // starts a window's refresh timer again. The null check covers a set-up that stopped before
    // the dialog was made.
    void TearDown() override {
        if (cfg_) cfg_->hide();
        NimTest::TearDown();
    }
    TCfgNIM& d() { return *cfg_; }
    // The event goes straight to Edit1, without focus or event queue, so it is handled before the
    // call returns. The mask tests use it too, although Edit1 is hidden there.
    void Enter() {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(d().Edit1, &enter);
    }
    // Index 0 is the bit rate, index 1 the auto-start masks. The handler is called by hand because
    // Qt signals no change when the index is already the current one, as in the second Choose(1)
    // of the mask test.
    void Choose(int index) {
        d().ComboBox1->setCurrentIndex(index);
        d().ComboBox1Change();
    }
    // Bit k belongs to item k, so 0x09 ticks items 0 and 3. Items whose bit is clear are unticked,
    // which makes the result independent of earlier ticks.
    static void Check(QListWidget* list, uint8_t mask) {
        for (int k = 0; k < list->count(); ++k) list->item(k)->setCheckState(mask & (1 << k) ? Qt::Checked : Qt::Unchecked);
    }
};

TEST_F(CfgNim, BitRateWrittenOnlyWhenAcceptedAndDifferent) {
    Hp("vnom=3000,inom=500,bitrate=125");
    d().SetDeviceClass(11);
    d().show();
    EXPECT_EQ(d().ComboBox1->currentIndex(), 0);
    EXPECT_EQ(d().Label1->text(), "kbit/s");
    d().Timer1Timer();
    EXPECT_EQ(d().Edit1->text(), "125");
    struct Row {
        const char* typed;
        std::vector<uint8_t> sent;  // empty: nothing
        bool wrongBox;
        const char* shownAfter;
    };
    // The order of the rows counts, since each starts from the rate the one before left in the
    // module: 125 equals the polled rate and sends nothing, 500 and 0 are refused. An accepted
    // rate follows 0xDC as two bytes, high byte first: 250 is 0x00FA.
    const Row rows[] = {
        {"125", {}, false, "125"},
        {"500", {}, true, "125"},
        {"0", {}, true, "125"},
        {"250", {0xDC, 0x00, 0xFA}, false, "250"},
        {"20", {0xDC, 0x00, 0x14}, false, "20"},
    };
    for (const Row& r : rows) {
        Clear();
        pauses.clear();
        d().Edit1->setText(QString::fromLatin1(r.typed));
        Enter();
        if (r.sent.empty()) EXPECT_TRUE(Writes().empty()) << r.typed;
        else EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(kHp, r.sent)})) << r.typed;
        // The 500 ms pause belongs to a write; an equal or refused rate must not ask for one.
        EXPECT_EQ(pauses, r.sent.empty() ? std::vector<uint32_t>{} : std::vector<uint32_t>{500}) << r.typed;
        const platform::MessageRequest* box = Box("tavrHVM");
        EXPECT_EQ(box != nullptr, r.wrongBox) << r.typed;
        if (box) {
            EXPECT_EQ(box->text, "Wrong bitrate, only 20, 50, 100, 125 or 250 kbit/s allowed!");
        }
        // After a refusal the box has to show the module's rate again, not the refused text.
        EXPECT_EQ(d().Edit1->text().toStdString(), r.shownAfter) << r.typed;
        EXPECT_TRUE(d().Timer1->Enabled()) << r.typed;
    }
}

TEST_F(CfgNim, StandardModulesShowNoBitRateAndOkKeepsTheDialogOnNoNumber) {
    Std();
    d().SetDeviceClass(10);
    d().show();
    d().Timer1Timer();
    EXPECT_EQ(d().Edit1->text(), "Not readable!");
    d().Button2Click();  // "&Ok" with "Not readable!"
    EXPECT_TRUE(Writes().empty());
    EXPECT_FALSE(boxes.empty()) << "the conversion error";
    EXPECT_TRUE(d().isVisible());
    // A typed rate is compared with the module's before it is sent.
    Clear();
    // With a number in the box the same button sends 50 as 0x0032 and closes the dialog, which it
    // had kept open on the text that is no number.
    d().Edit1->setText("50");
    d().Button2Click();
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(kStd, {0xDC, 0x00, 0x32})}));
    EXPECT_FALSE(d().isVisible());
}

TEST_F(CfgNim, AutoStartMasksOfBothChannelsOnlyWhenChanged) {
    NimModule& m = Std();
    d().SetDeviceClass(10);
    d().show();
    Choose(1);
    EXPECT_TRUE(d().CheckListBox1->isVisibleTo(&d()));
    EXPECT_TRUE(d().CheckListBox2->isVisibleTo(&d()));
    EXPECT_FALSE(d().Edit1->isVisibleTo(&d()));
    EXPECT_EQ(d().Label1->text(), "");
    ASSERT_EQ(d().CheckListBox1->count(), 4);
    EXPECT_EQ(d().CheckListBox1->item(3)->text(), "activate auto start");

    Clear();
    // 0x09 is bit 3, the "activate auto start" item, plus bit 0. Channel A's mask goes out with
    // 0xB9, channel B's with 0xBA, each followed by one mask byte.
    Check(d().CheckListBox1, 0x09);
    Enter();
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(kStd, {0xB9, 0x09})})) << "channel B unchanged: not sent";
    EXPECT_EQ(pauses, (std::vector<uint32_t>{500}));
    EXPECT_EQ(sim.At<NimModule>(12).AutoStartMask(0), 0x09);

    Clear();
    pauses.clear();
    Check(d().CheckListBox2, 0x06);
    Enter();
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(kStd, {0xBA, 0x06})}));
    EXPECT_EQ(m.AutoStartMask(1), 0x06);

    // The poll shows the module's masks; the lists follow on the next choice.
    d().Timer1Timer();
    // The masks appear in decimal, channel A in Edit1 and channel B in Edit2.
    EXPECT_EQ(d().Edit1->text(), "9");
    EXPECT_EQ(d().Edit2->text(), "6");
    // Unticking without Enter leaves the module's mask at 9. Choosing the entry again must
    // therefore bring back items 0 and 3 and leave item 1 clear.
    Check(d().CheckListBox1, 0);
    Choose(1);
    EXPECT_EQ(d().CheckListBox1->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(d().CheckListBox1->item(3)->checkState(), Qt::Checked);
    EXPECT_EQ(d().CheckListBox1->item(1)->checkState(), Qt::Unchecked);
}

// On the first opening the dialog is as large as the bit-rate line needs; choosing the masks shows
// both lists with their whole captions.
TEST_F(CfgNim, MaskListsShowTheirWholeCaptionsOnTheFirstOpening) {
    Std();
    d().SetDeviceClass(10);
    d().show();
    // Qt settles sizes and positions through posted events, so they are handled before the layout
    // is measured, here and again after the switch to the lists.
    QApplication::processEvents();
    layout::ExpectControlsClearAndWhole(&d());
    Choose(1);
    QApplication::processEvents();
    ASSERT_TRUE(d().CheckListBox2->isVisible());
    layout::ExpectControlsClearAndWhole(&d());
}

TEST_F(CfgNim, OneChannelModuleShowsAndWritesOnlyChannelA) {
    Hp("vnom=3000,inom=500,channels=1");
    d().SetDeviceClass(12);
    d().show();
    Choose(1);
    EXPECT_TRUE(d().CheckListBox1->isVisibleTo(&d()));
    EXPECT_FALSE(d().CheckListBox2->isVisibleTo(&d()));
    EXPECT_FALSE(d().StaticText2->isVisibleTo(&d()));
    Clear();
    Check(d().CheckListBox1, 0x0F);
    // Ticks in the hidden list of channel B must not lead to a 0xBA write; the comparison below
    // allows channel A's frame alone.
    Check(d().CheckListBox2, 0x0F);
    Enter();
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(kHp, {0xB9, 0x0F})}));
}

TEST_F(CfgNim, PollStopsTheRightWindowAndClosingRestartsIt) {
    Std("vnom=3000,inom=3000", 13);
    Hp();
    std_->FormActivate();
    hp_->FormActivate();
    d().SetDeviceClass(13);
    d().show();
    EXPECT_TRUE(d().Timer1->Enabled());
    EXPECT_EQ(d().Timer1->Interval(), 1000);
    // Fire runs one poll at once instead of waiting out the 1000 ms. Class 13 leads the dialog to
    // the standard window, so only that window's refresh may stop.
    d().Timer1->Fire();
    EXPECT_FALSE(std_->TimerHVChRefresh->Enabled());
    EXPECT_TRUE(hp_->TimerHVChRefresh->Enabled()) << "the other window goes on";

    // A key typed into Edit1 stops the poll; Enter starts it again.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
    QApplication::sendEvent(d().Edit1, &key);
    EXPECT_FALSE(d().Timer1->Enabled());
    d().Edit1->setText("100");
    Enter();
    EXPECT_TRUE(d().Timer1->Enabled());

    d().Button1Click();  // "&Cancel"
    EXPECT_FALSE(d().isVisible());
    EXPECT_FALSE(d().Timer1->Enabled());
    EXPECT_TRUE(std_->TimerHVChRefresh->Enabled()) << "the standard window refreshes again";

    // Without a module in the window the dialog does nothing.
    std_->SetModule(nullptr);
    d().show();
    Clear();
    d().Timer1->Fire();
    d().Edit1->setText("250");
    Enter();
    // The calls are not filtered by kind here, so a mere read request would fail the test as well.
    EXPECT_TRUE(driver.Sent().empty());
}

TEST_F(CfgNim, OpenedFromTheWindowsSetupButtonWithTheModulesClass) {
    Hp("vnom=3000,inom=500", 12);
    hp_->ToolButton2Click();
    EXPECT_FALSE(d().isVisible()) << "the button acts only with the setup code";
    Password(*hp_, QStringLiteral("Pyrnod"));
    hp_->ToolButton2Click();
    EXPECT_TRUE(d().isVisible());
    // Nothing in this test sets the dialog's class, and 12 is not the fixture's default of 11, so
    // the value must have come from the window's module.
    EXPECT_EQ(d().DeviceClass(), 12);
    EXPECT_EQ(d().windowTitle(), "Configurations of JPV");
}

}  // namespace
