// The channel status and control dialog: which module it works on, the channel cursor it leaves
// alone, the bits each list shows and the words its buttons send.
#include "SvcbFixture.h"

#include "dialogs/Chnstatctrl.h"
#include "dialogs/Modstatctrl.h"
#include "models/CommGuard.h"
#include "platform/VclTimer.h"

namespace {

// The dialog under test runs against the word tables in KrlpWords. Channel words are keyed by item
// and channel, with item 0 for status, 1 for control, 2 for event status and 3 for event mask;
// module words are keyed by item alone. Tests change the tables between ticks to play a module
// whose state changes.
class ChannelStatus : public ServiceDialogTest {
protected:
    TChnStatCtrlInfo dialog;
    KrlpWords words;
    void SetUp() override {
        ServiceDialogTest::SetUp();
        words.Serve(driver);
    }
    // A module bound to window `w`, which opens the dialog on it.
    CHVMod24f* Open(ProgramWindow w, uint8_t deviceClass) {
        // Bind enters the module for the window, and SetModule then gives the dialog that same
        // module.
        CHVMod24f* m = Bind(w, deviceClass);
        dialog.SetModule(m, w);
        return m;
    }
};

// Activation sets the caption and starts the timer even without a module, so the tick and the
// buttons have to cope with the missing module themselves.
TEST_F(ChannelStatus, WithoutAModuleOnlyTheCaptionAndTimer) {
    dialog.SetChannel(3);
    dialog.FormActivate();
    EXPECT_EQ(dialog.windowTitle(), "Channel 3");
    EXPECT_TRUE(dialog.ChStatTimer->Enabled());
    dialog.ChStatTimer->Fire();
    dialog.SetEventMaskClick();
    dialog.SelectAllClick();
    EXPECT_TRUE(driver.Sent().empty());
}

TEST_F(ChannelStatus, ActivationReadsTheChannelAndRestoresTheCursor) {
    CHVMod24f* panel16 = Open(ProgramWindow::KrlpPanel16, 21);
    Bind(ProgramWindow::KrlpGrid, 40);  // the grid holds a module too: the dialog stays on its opener's
    // The module's own cursor stands on 7 while the dialog works on channel 2, so a cursor left
    // behind by the dialog would show up in the check below.
    panel16->SelectChannel(7);
    words.channel[{0x03, 2}] = 0x0080;  // event mask: MECV
    words.channel[{0x01, 2}] = 0x0008;  // control: setON
    words.module[0x05] = 0x8001;        // module event channel mask: channels 15 and 0
    dialog.SetChannel(2);
    dialog.FormActivate();
    // Activation reads the two masks and the control word. The status words are missing here
    // because they belong to the timer tick.
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Read(kModule | 1, {0x40, 0x03, 2}), Read(kModule | 1, {0x40, 0x01, 2}),
                                                     Read(kModule | 1, {0x10, 0x05})}));
    EXPECT_EQ(panel16->GetChannel(), 7);
    // Items do not follow bit numbers. Bit 7 of the event mask is item 7, control bit 3 is item 1,
    // and in the module channel lists channel n is item 15 - n, so 0x8001 checks items 0 and 15.
    EXPECT_EQ(CheckedItems(dialog.CkLBoxEventMask), (std::vector<int>{7}));
    EXPECT_EQ(CheckedItems(dialog.CkLBoxCtrl), (std::vector<int>{1}));
    EXPECT_EQ(CheckedItems(dialog.CkLBoxMdECM), (std::vector<int>{0, 15}));
    EXPECT_TRUE(dialogs::IsBlankHeader(dialog.CkLBoxStatus, 14));  // class 21 has no polarity bit
    EXPECT_TRUE(dialogs::IsBlankHeader(dialog.CkLBoxEventStatus, 6));
    EXPECT_TRUE(dialogs::IsBlankHeader(dialog.CkLBoxEventMask, 6));
}

TEST_F(ChannelStatus, TickShowsStatusBitsAndSlowsDownAfterTheFirst) {
    Open(ProgramWindow::KrlpPanel, 40);
    dialog.SetChannel(1);
    dialog.FormActivate();
    EXPECT_EQ(dialog.CkLBoxStatus->item(14)->text(), "isPOS");
    struct Row {
        uint16_t status;
        std::vector<int> items;
    };
    // One bit at a time shows the gaps in the list: bit 15 is item 0 and bit 8 is item 6, while
    // bit 9 has no item and must check nothing.
    for (const Row& r : {Row{0x8000, {0}}, Row{0x0100, {6}}, Row{0x0200, {}}, Row{0x0001, {14}}, Row{0x0002, {13}}}) {
        SCOPED_TRACE(r.status);
        words.channel[{0x00, 1}] = r.status;
        dialog.ChStatTimer->Fire();
        EXPECT_EQ(CheckedItems(dialog.CkLBoxStatus), r.items);
    }
    EXPECT_EQ(dialog.ChStatTimer->Interval(), 1000);
    // Event status 0x0300 has no item for bits 9 and 8; module event channel status channel 3.
    words.channel[{0x02, 1}] = 0x0380;
    // Bit 3 stands for channel 3, which is item 15 - 3 = 12.
    words.module[0x04] = 0x0008;
    dialog.ChStatTimer->Fire();
    EXPECT_EQ(CheckedItems(dialog.CkLBoxEventStatus), (std::vector<int>{7}));
    EXPECT_EQ(CheckedItems(dialog.CkLBoxMdECS), (std::vector<int>{12}));

    // A module of class 21 shows no polarity bit.
    env.windows[static_cast<int>(ProgramWindow::KrlpPanel)] = nullptr;
    Open(ProgramWindow::KrlpPanel16, 21);
    dialog.FormActivate();
    // The same word checked item 14 for class 40 above; for class 21 it must leave the list empty.
    words.channel[{0x00, 1}] = 0x0001;
    dialog.ChStatTimer->Fire();
    EXPECT_TRUE(CheckedItems(dialog.CkLBoxStatus).empty());
}

TEST_F(ChannelStatus, ButtonsSendOnlyBitsThatHaveItems) {
    CHVMod24f* m = Open(ProgramWindow::KrlpPanel16, 21);
    m->SelectChannel(9);
    dialog.SetChannel(4);
    dialog.FormActivate();
    driver.ClearSent();

    Check(dialog.CkLBoxEventMask, {7});  // MECV
    // The click writes the mask and then reads it back, so the table needs the matching answer
    // before the click. The control word below works the same way.
    words.channel[{0x03, 4}] = 0x0080;
    dialog.SetEventMaskClick();
    Check(dialog.CkLBoxCtrl, {1});  // setON
    words.channel[{0x01, 4}] = 0x0008;
    dialog.SetControlClick();
    // Items 0 and 14 are channels 15 and 1, which gives 0x8002. This button sends its word without
    // reading it back.
    Check(dialog.CkLBoxMdECM, {0, 14});
    dialog.SetModuleEventChnMaskClick();
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Write(kModule, {0x40, 0x03, 4, 0x00, 0x80}),
                                                     Read(kModule | 1, {0x40, 0x03, 4}),
                                                     Write(kModule, {0x40, 0x01, 4, 0x00, 0x08}),
                                                     Read(kModule | 1, {0x40, 0x01, 4}),
                                                     Write(kModule, {0x10, 0x05, 0x80, 0x02})}));
    EXPECT_EQ(CheckedItems(dialog.CkLBoxEventMask), (std::vector<int>{7}));
    EXPECT_EQ(m->GetChannel(), 9);

    // Reset sends the events the last tick showed; the blank header carries no bit.
    words.channel[{0x02, 4}] = 0xFFFF;
    words.module[0x04] = 0x0101;
    // The tick has to come before the reset clicks because they send what the lists show. Of
    // 0xFFFF, bits 9, 8 and 0 have no item for this class, which leaves 0xFCFE.
    dialog.ChStatTimer->Fire();
    driver.ClearSent();
    dialog.ResetEventStatusClick();
    dialog.ResetModuleEventChnStatClick();
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Write(kModule, {0x40, 0x02, 4, 0xFC, 0xFE}),
                                                     Write(kModule, {0x10, 0x04, 0x01, 0x01})}));
}

TEST_F(ChannelStatus, MeasurementControlOnlyForTheGridClasses) {
    Open(ProgramWindow::KrlpGrid, 21);
    dialog.FormActivate();
    EXPECT_TRUE(dialogs::IsBlankHeader(dialog.CkLBoxCtrl, 2));
    EXPECT_TRUE(dialogs::IsBlankHeader(dialog.CkLBoxCtrl, 3));
    // All four items are checked, yet the blank ones at 2 and 3 add nothing: item 0 gives 0x0020
    // and item 1 gives 0x0008, together 0x0028. For class 90 below, items 2 and 3 carry bits and
    // give 0x0006.
    Check(dialog.CkLBoxCtrl, {0, 1, 2, 3});
    driver.ClearSent();
    dialog.SetControlClick();
    EXPECT_EQ(driver.Sent().at(0), Write(kModule, {0x40, 0x01, 0, 0x00, 0x28}));

    env.windows[static_cast<int>(ProgramWindow::KrlpGrid)] = nullptr;
    Open(ProgramWindow::KrlpGrid, 90);
    dialog.FormActivate();
    EXPECT_EQ(dialog.CkLBoxCtrl->item(2)->text(), "setExternalMeasurement");
    Check(dialog.CkLBoxCtrl, {2, 3});
    driver.ClearSent();
    dialog.SetControlClick();
    EXPECT_EQ(driver.Sent().at(0), Write(kModule, {0x40, 0x01, 0, 0x00, 0x06}));
}

TEST_F(ChannelStatus, GridClass43HasNoEventWords) {
    Open(ProgramWindow::KrlpGrid, 43);
    dialog.FormActivate();
    dialog.ChStatTimer->Fire();
    // The length tells the reads apart: a channel request has three bytes, 0x40, item and channel,
    // and a module request has two, 0x10 and item. Other channel words may still be read.
    for (const SentFrame& f : driver.Sent()) {
        EXPECT_FALSE(f.data.size() == 3 && f.data[1] == 0x03) << f;    // channel event mask
        EXPECT_FALSE(f.data.size() == 2 && f.data[0] == 0x10) << f;   // module event channel words
    }
    EXPECT_TRUE(CheckedItems(dialog.CkLBoxMdECM).empty());
}

TEST_F(ChannelStatus, SelectAllFollowsTheChannelCount) {
    Open(ProgramWindow::KrlpGrid, 30);
    words.channels = 8;
    dialog.SelectAllClick();
    // With eight channels, channels 7 to 0 are the last eight items. With 24 the selection stops
    // at the sixteen items the list has.
    EXPECT_EQ(CheckedItems(dialog.CkLBoxMdECM), (std::vector<int>{8, 9, 10, 11, 12, 13, 14, 15}));
    words.channels = 24;
    dialog.SelectAllClick();
    EXPECT_EQ(CheckedItems(dialog.CkLBoxMdECM).size(), 16u);
    dialog.ResetAllClick();
    EXPECT_TRUE(CheckedItems(dialog.CkLBoxMdECM).empty());
    // Selecting and resetting items changes the list alone; nothing is written to the module.
    EXPECT_TRUE(driver.Sent(Call::Write).empty());
}

TEST_F(ChannelStatus, SecondShowingRefreshesEverySecondFromTheStart) {
    Open(ProgramWindow::KrlpPanel, 30);
    EXPECT_EQ(dialog.ChStatTimer->Interval(), 100);
    dialog.show();
    dialog.FormActivate();
    dialog.ChStatTimer->Fire();
    EXPECT_EQ(dialog.ChStatTimer->Interval(), 1000);
    dialog.hide();
    EXPECT_FALSE(dialog.ChStatTimer->Enabled());
    // The short first interval of 100 applies once in the dialog's life: after hiding and
    // activating again it stays at 1000.
    dialog.FormActivate();
    EXPECT_EQ(dialog.ChStatTimer->Interval(), 1000);
}

TEST_F(ChannelStatus, TicksStayOffTheBusWhileCommunicationErrorIsAsked) {
    Open(ProgramWindow::KrlpPanel16, 21);
    TModStatCtrlInfo moduleDialog;
    dialog.FormActivate();
    moduleDialog.FormActivate();
    driver.ClearSent();
    {
        // The hold lasts as long as this object, so the inner block sets its end. Ticks inside it
        // must send nothing, and the same ticks after the closing brace reach the bus again.
        BusRequestHold asking;
        dialog.ChStatTimer->Fire();
        moduleDialog.MdStatTimer->Fire();
        EXPECT_TRUE(driver.Sent().empty());
    }
    dialog.ChStatTimer->Fire();
    moduleDialog.MdStatTimer->Fire();
    EXPECT_FALSE(driver.Sent().empty());
}

}  // namespace
