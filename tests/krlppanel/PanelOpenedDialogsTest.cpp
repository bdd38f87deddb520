// What the panel windows hand to the dialogs they open, and the commands for all channels: the
// status dialogs act on the opener's module and the channel its panel shows, the bounds chooser's
// buttons open the window's bound dialogs, and the all-channel masks reach every channel.
#include "PanelFixture.h"

#include "bus/ModelBinding.h"
#include "support/LostReplySweep.h"
#include "dialogs/Chnstatctrl.h"
#include "dialogs/Confighvm.h"
#include "dialogs/Hwcvlimit.h"
#include "dialogs/Modstatctrl.h"
#include "dialogs/Modulestatus_q580m7.h"
#include "dialogs/WordCheckList.h"
#include "dialogs/Supply.h"
#include "windows/Bounds.h"
#include "windows/Krlp_hv_channels.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QToolButton>

#include <set>

namespace {

TEST_F(PanelTest, TheStatusDialogsActOnTheModuleAndChannelOfTheWindowThatOpenedThem) {
    TChnStatCtrlInfo channelDialog;
    TModStatCtrlInfo moduleDialog;
    ChnStatCtrlInfo = &channelDialog;
    ModStatCtrlInfo = &moduleDialog;
    CHVMod24f* m20 = AddModule("class=20,addr=5,vnom=3000,inom=3000");
    CHVMod24f* m21 = AddModule("class=21,addr=7,channels=16,vnom=3000,inom=3000");
    w8->SetModule(m20);
    w16->SetModule(m21);  // the (hidden) 16-channel window holds a module of its own
    w8->N15Click();       // the 0-3/8-11 view: panel 6 shows channel 9
    typed = {QStringLiteral("9")};
    w8->SelectChFMClick();
    ASSERT_EQ(w8->SelectedChannel(), 5);

    w8->StatusControl1Click();
    w8->FormDeactivate();
    EXPECT_EQ(channelDialog.GetModule(), m20);
    EXPECT_EQ(channelDialog.GetChannel(), 9);
    // Another window's deactivation leaves the dialog on the channel of its opener.
    w16->SelectChannel(3);
    w16->FormDeactivate();
    EXPECT_EQ(channelDialog.GetChannel(), 9);
    channelDialog.FormActivate();  // the operator's click activates it before a button is pressed
    ClearSent();
    channelDialog.SetControlClick();
    const std::vector<SentFrame> written = Writes();
    ASSERT_FALSE(written.empty());
    for (const SentFrame& f : written) {
        EXPECT_EQ(f.id, 0x228);
        EXPECT_EQ(f.data.at(2), 9);
    }

    w8->StatusControl2Click();
    EXPECT_EQ(moduleDialog.GetModule(), m20);
    moduleDialog.FormActivate();
    // Opened by the eight-channel window: no hardware-voltage-limit items, whatever the 16-channel
    // window holds.
    for (const QListWidget* l :
         {moduleDialog.CkLBoxMdStat, moduleDialog.CkLBoxMdEvntStat, moduleDialog.CkLBoxMdEvntMask})
        EXPECT_TRUE(dialogs::IsBlankHeader(l, 9)) << l->objectName().toStdString();
    ClearSent();
    moduleDialog.SetControlClick();
    ASSERT_FALSE(Writes().empty());
    for (const SentFrame& f : Writes()) EXPECT_EQ(f.id, 0x228) << "written to the module shown";

    // A released module leaves the dialogs without one: their buttons send nothing.
    UnbindModelEverywhere(m20);
    EXPECT_EQ(channelDialog.GetModule(), nullptr);
    EXPECT_EQ(moduleDialog.GetModule(), nullptr);
    ClearSent();
    channelDialog.SetControlClick();
    moduleDialog.SetControlClick();
    EXPECT_TRUE(Writes().empty());
    ChnStatCtrlInfo = nullptr;
    ModStatCtrlInfo = nullptr;
}

// The class-60 status window opened by the eight-channel window shows no hardware-voltage-limit
// items while the 16-channel window holds a module.
TEST_F(PanelTest, TheClass60StatusWindowFollowsTheEightChannelWindowThatOpenedIt) {
    TfrmModuleStatusQ580M7 class60;
    frmModuleStatusQ580M7 = &class60;
    CHVMod24f* m60 = AddModule("class=60,addr=5,vnom=3000,inom=3000");
    w8->SetModule(m60);
    w16->SetModule(AddModule("class=21,addr=7,channels=16,vnom=3000,inom=3000"));
    w8->StatusControl2Click();
    ASSERT_EQ(class60.GetModule(), m60);
    class60.FormActivate();
    for (const QListWidget* l : {class60.CkLBoxMdStat, class60.CkLBoxMdEvntStat, class60.CkLBoxMdEvntMask})
        EXPECT_TRUE(dialogs::IsBlankHeader(l, 9)) << l->objectName().toStdString();
    class60.hide();
    frmModuleStatusQ580M7 = nullptr;
}

// The panel window and the channel grid show modules of the same class: the supplies, setup and
// hardware-limit dialogs read the module of the window that opened them, and the setup dialog
// stops only that window's refresh.
TEST_F(PanelTest, TheServiceDialogsActOnTheOpenersModuleWhileTheGridShowsAnother) {
    TSupplies supplies;
    TConfig config;
    THWLim limits;
    TKrlpChannels grid;
    Supplies = &supplies;
    Config = &config;
    HWLim = &limits;
    KrlpChannels = &grid;
    CHVMod24f* panelModule = AddModule("class=24,addr=5,vnom=3000,inom=3000");
    CHVMod24f* gridModule = AddModule("class=24,addr=6,vnom=3000,inom=3000");
    w8->SetModule(panelModule);
    grid.SetModule(gridModule);
    // The module addresses of the requests sent since the last ClearSent.
    auto asked = [this] {
        std::set<int> addresses;
        for (const SentFrame& f : driver.Sent(Call::WriteRead)) addresses.insert((f.id >> 3) & 0x3F);
        return addresses;
    };

    w8->ToolButton9->click();
    ClearSent();
    supplies.SupplyTimer->Fire();
    EXPECT_EQ(asked(), std::set<int>{5}) << "supplies opened by the panel window";
    supplies.close();

    w8->TimerHVChRefresh->SetEnabled(true);
    grid.TimerHVChRefresh->SetEnabled(true);
    grid.ToolButton19Click();
    ClearSent();
    config.Timer1->Fire();
    EXPECT_EQ(asked(), std::set<int>{6}) << "setup opened by the grid";
    EXPECT_FALSE(grid.TimerHVChRefresh->Enabled());
    EXPECT_TRUE(w8->TimerHVChRefresh->Enabled());
    config.close();

    std::set<int> limitsAsked;
    ModuleControlWindow::ModalRunner() = [&](QDialog*) {
        ClearSent();
        limits.Timer1->Fire();
        limitsAsked = asked();
        return int(QDialog::Rejected);
    };
    grid.Hardwarelimits1Click();
    EXPECT_EQ(limitsAsked, std::set<int>{6}) << "hardware limits opened by the grid";
    EXPECT_EQ(limits.VLimit->text().count(QLatin1Char('.')) + limits.VLimit->text().count(QLatin1Char(',')), 1)
        << "one decimal from the grid";
    w8->Hardwarelimits1Click();
    EXPECT_EQ(limitsAsked, std::set<int>{5}) << "hardware limits opened by the panel window";
    ModuleControlWindow::ModalRunner() = nullptr;

    KrlpChannels = nullptr;
    Supplies = nullptr;
    Config = nullptr;
    HWLim = nullptr;
}

// The lost-reply sweep of the status dialogs: a word they show from a read the module did not
// answer is not written back by its button.
TEST_F(PanelTest, TheStatusDialogsWriteNoWordTheModuleDidNotAnswer) {
    TChnStatCtrlInfo channelDialog;
    TModStatCtrlInfo moduleDialog;
    ChnStatCtrlInfo = &channelDialog;
    ModStatCtrlInfo = &moduleDialog;
    w8->SetModule(AddModule("class=30,addr=3,channels=8,vnom=3000,inom=3000"));
    w8->SelectChannel(2);
    w8->StatusControl1Click();
    w8->StatusControl2Click();
    ASSERT_EQ(channelDialog.GetChannel(), 2);
    // What the operator sees before pressing the button: the activation's reads, then a tick.
    const auto channel = [&channelDialog](void (TChnStatCtrlInfo::*button)()) {
        return [&channelDialog, button] {
            channelDialog.FormActivate();
            channelDialog.ChStatTimerTimer();
            (channelDialog.*button)();
        };
    };
    const auto module = [&moduleDialog](void (TModStatCtrlInfo::*button)()) {
        return [&moduleDialog, button] {
            moduleDialog.FormActivate();
            moduleDialog.MdStatTimerTimer();
            (moduleDialog.*button)();
        };
    };
    const std::vector<LostReplyRow> rows = {
        {"channel control word", {0x40, 0x01, 2}, channel(&TChnStatCtrlInfo::SetControlClick)},
        {"channel event mask", {0x40, 0x03, 2}, channel(&TChnStatCtrlInfo::SetEventMaskClick)},
        {"channel event status reset", {0x40, 0x02, 2}, channel(&TChnStatCtrlInfo::ResetEventStatusClick)},
        {"module event channel mask", {0x10, 0x05}, channel(&TChnStatCtrlInfo::SetModuleEventChnMaskClick)},
        {"module event channel status reset", {0x10, 0x04},
         channel(&TChnStatCtrlInfo::ResetModuleEventChnStatClick)},
        {"module control word", {0x10, 0x01}, module(&TModStatCtrlInfo::SetControlClick)},
        {"module event mask", {0x10, 0x03}, module(&TModStatCtrlInfo::SetEventMaskClick)},
        {"module event status reset", {0x10, 0x02}, module(&TModStatCtrlInfo::ResetEventStatusClick)},
    };
    SweepLostReplies(sim, *this, 3, rows);

    // Answered again, the same buttons write.
    for (const LostReplyRow& row : rows) {
        SCOPED_TRACE(row.name);
        ClearSent();
        row.command();
        EXPECT_FALSE(Writes().empty());
    }
    ChnStatCtrlInfo = nullptr;
    ModStatCtrlInfo = nullptr;
}

TEST_F(PanelTest, KeyBOpensTheBoundsChooserWhoseButtonsOpenTheWindowsBoundDialogs) {
    TBoundForm chooser;
    BoundForm = &chooser;
    CHVMod24f* m24 = AddModule("class=24,addr=5,channels=8,vnom=3000,inom=3000");
    CHVMod24f* m21 = AddModule("class=21,addr=7,channels=16,vnom=3000,inom=3000");
    w8->SetModule(m24);
    w16->SetModule(m21);
    struct Case {
        KrlpPanelWindow* window;
        bool voltage;
        const char* caption;
    };
    const Case cases[] = {
        {w8.get(), true, "Input a bound for the voltage"},
        {w8.get(), false, "Input a bound for the current"},
        {w16.get(), true, "Input a bound for the voltage"},
        {w16.get(), false, "Input a bound for the current"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window->objectName().toStdString() + (c.voltage ? " V" : " I"));
        c.window->SelectChannel(1);
        ClearSent();
        modals.clear();
        typed = {QStringLiteral("0")};
        onModal = [&](QDialog* d) {
            if (d == &chooser) c.voltage ? chooser.Button2Click() : chooser.Button1Click();
            return int(QDialog::Rejected);
        };
        QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier);
        QApplication::sendEvent(c.window, &press);
        ASSERT_EQ(modals.size(), 1u);
        EXPECT_EQ(modals[0], &chooser);
        ASSERT_EQ(inputs.size(), 1u);
        EXPECT_EQ(inputs[0].caption, QString::fromLatin1(c.caption));
        EXPECT_FALSE(Writes().empty()) << "the bound was sent";
    }
    onModal = nullptr;
    BoundForm = nullptr;
}

TEST_F(PanelTest, OnOffAndEmergencyForAllChannelsReachEveryChannelOfTheModule) {
    struct Case {
        const char* spec;
        int address;
        uint32_t all;
    };
    for (const Case& c : {Case{"class=24,addr=5,channels=8,vnom=3000,inom=3000", 5, 0xFFu},
                          Case{"class=70,addr=6,channels=32", 6, 0xFFFFFFFFu}}) {
        SCOPED_TRACE(c.spec);
        w8->SetModule(AddModule(c.spec));
        w8->OnFMClick();
        EXPECT_EQ(Simulated(c.address).OnMask() & c.all, c.all);
        w8->OffFMClick();
        EXPECT_EQ(Simulated(c.address).OnMask() & c.all, 0u);
        w8->EmergencySetGenClick();
        EXPECT_EQ(Simulated(c.address).EmergencyMask() & c.all, c.all);
        w8->EmergencyResetGenClick();
        EXPECT_EQ(Simulated(c.address).EmergencyMask() & c.all, 0u);
    }
}

}  // namespace
