// The hardware limits dialog: scaled and raw limits per family, the firmware test, the channel
// cursor it borrows, and the KRLP windows' percent limits.
#include "SvcaFixture.h"

#include "bus/CInit.h"
#include "windows/ModuleControlWindow.h"

namespace {

// Drives the hardware limits dialog against scripted bus answers and compares its texts with the
// expected limits. A test binds a module model, scripts replies with On, Identity and Nominal,
// opens the dialog and calls Fire on its timer, so a tick runs at once without waiting. Replies
// have to be in place before the tick that reads them. Where a window's own menu handler opens the
// dialog, ModalRunner replaces the modal loop, so the handler returns and the test goes on.
class HwLimitsTest : public SvcaTest {
protected:
    // Class and channel are set before show(), so whatever the dialog does on opening already sees
    // them. The model is not passed here; a test binds it first.
    void Open(uint8_t deviceClass, uint8_t channel = 0) {
        hwlim->SetDeviceClass(deviceClass);
        hwlim->SetChannel(channel);
        hwlim->show();
    }
};

TEST_F(HwLimitsTest, SixteenChannelModuleScaledByItsNominalValues) {
    auto m = Classic<CHVMod16Std>(0);
    hwlim->SetModule(m.get());
    Identity(kReadA, 3, 10);
    // Mantissa and exponent pairs: 30 x 10^2 V, then 3 x 10^253, where 253 is -3 as a signed byte.
    Nominal(kReadA, 0xF4, 30, 2, 3, 253);      // 3000 V, 3 mA
    // Full scale for this 16-bit family is 50000 counts, so 50000 gives the whole 3000 V and 25000
    // gives half of 3 mA, 1.5 mA.
    On(kReadB, {0xE8}, {0xE8, 0xC3, 0x50});    // voltage limit 50000 counts
    On(kReadA, {0xE8}, {0xE8, 0x61, 0xA8});    // current limit 25000 counts
    Open(0);
    EXPECT_TRUE(hwlim->Timer1->Enabled());
    EXPECT_EQ(hwlim->Timer1->Interval(), 50);
    hwlim->Timer1->Fire();
    const CInit& format = ModuleControlWindow::Formatter();
    EXPECT_EQ(hwlim->VLimit->text(), format.FormatValue('V', 3000, 3000.0, 0));
    EXPECT_EQ(hwlim->CLimit->text(), format.FormatValue('C', 3e-3, 1.5e-3, 0));
    EXPECT_EQ(hwlim->UnitLabelV->text(), format.GetVoltageExponent(0) == 3 ? "kV" : "V");

    // Firmware 2.90: unsupported.
    Identity(kReadA, 2, 90);
    // The dialog stays open between the two identities, so this tick has to test the firmware anew
    // and replace the values already shown.
    hwlim->Timer1->Fire();
    EXPECT_EQ(hwlim->VLimit->text(), "unsupported");
    EXPECT_EQ(hwlim->CLimit->text(), "unsupported");
    hwlim->close();
    EXPECT_FALSE(hwlim->Timer1->Enabled());
}

TEST_F(HwLimitsTest, ChannelNominalIsReadAtTheChosenChannelAndTheCursorPutBack) {
    auto m = Classic<CHVMod8Std>(6);
    hwlim->SetModule(m.get());
    m->SelectChannel(2);
    // The request byte is 0x90 plus the channel number, here 5. A read at the model's own cursor,
    // 2, would ask for 0x92 and miss this reply.
    Nominal(kReadB, 0x95, 50, 1, 2, 253);     // channel 5: 500 V, 2 mA
    On(kReadB, {0xE8}, {0xE8, 0x61, 0xA8});   // 25000 counts: 250 V
    On(kReadA, {0xE8}, {0xE8, 0x9C, 0x40});   // 40000 counts: 1.6 mA
    Open(6, 5);
    hwlim->Timer1->Fire();
    const std::vector<SentFrame> requests = Requests();
    ASSERT_FALSE(requests.empty());
    // The nominal values come first because the counts are scaled by them: 25000 / 50000 x 500 V =
    // 250 V.
    EXPECT_EQ(requests.front(), Read(kReadB, {0x95}));
    // The model is shared with its window, so a cursor left on 5 would move the window's channel
    // too.
    EXPECT_EQ(m->GetChannel(), 2);
    const CInit& format = ModuleControlWindow::Formatter();
    EXPECT_EQ(hwlim->VLimit->text(), format.FormatValue('V', 500, 250.0, 6));
    EXPECT_EQ(hwlim->CLimit->text(), format.FormatValue('C', 2e-3, 1.6e-3, 6));

    // Raw display: the counts.
    platform::SetArguments({"hevoran", "pomvy"});
    // The arguments changed while the dialog was open, and the next tick already follows them.
    hwlim->Timer1->Fire();
    EXPECT_EQ(hwlim->CLimit->text(), "40000");
    EXPECT_EQ(hwlim->VLimit->text(), "25000");
}

// The module of the window that opens the dialog, not the one another window of the family shows.
TEST_F(HwLimitsTest, TheOpeningWindowsModuleNotAnotherWindows) {
    auto other = Classic<CHVMod24SHP>(3);
    other->SetModuleId(0x208);  // address 1: requests on 0x209 and 0x20B
    auto m = Classic<CHVMod24SHP>(3);
    w8->SetModule(other.get());
    w8m->SetModule(m.get());
    Identity(kReadA, 3, 0);
    Nominal(kReadB, 0x90, 40, 2, 1, 253);                // channel 0: 4000 V, 1 mA
    // Full scale is 10000000 counts in the 24-bit family: 5000000 / 10000000 x 4000 V = 2000 V.
    On(kReadB, {0xE8}, {0xE8, 0x4C, 0x4B, 0x40});         // 5000000 counts: 2000 V
    On(kReadA, {0xE8}, {0xE8, 0x00, 0x00, 0x00});
    // The tick runs inside the runner, while the window's handler is still waiting for the dialog
    // to return.
    ModuleControlWindow::ModalRunner() = [&](QDialog*) {
        hwlim->Timer1->Fire();
        return int(QDialog::Rejected);
    };
    w8m->Hardwarelimits1Click();
    // The runner captures this test's locals by reference, so it is removed before they go out of
    // scope.
    ModuleControlWindow::ModalRunner() = nullptr;
    EXPECT_EQ(hwlim->Module().Mod24SHP(), m.get());
    EXPECT_EQ(hwlim->VLimit->text(), ModuleControlWindow::Formatter().FormatValue('V', 4000, 2000.0, 3));
    ASSERT_FALSE(Requests().empty());
    for (const SentFrame& f : Requests()) EXPECT_TRUE(f.id == kReadA || f.id == kReadB) << std::hex << f.id;
}

TEST_F(HwLimitsTest, KrlpLimitsInPercentTheLaterWindowWins) {
    auto panel = Krlp(24, ProgramWindow::KrlpPanel);
    auto grid = Krlp(24, ProgramWindow::KrlpGrid);
    // A cursor different from the dialog's channel 3, so that the check below notices if it is not
    // restored.
    grid->SelectChannel(7);
    On(kReadA, {0x11, 2}, WithFloat({0x11, 2}, 80.26f));
    On(kReadA, {0x11, 3}, WithFloat({0x11, 3}, 50.0f));
    Open(24, 3);
    hwlim->Timer1->Fire();
    EXPECT_EQ(hwlim->UnitLabelV->text(), "%");
    EXPECT_EQ(hwlim->UnitLabelI->text(), "%");
    // One decimal, rounded: 80.26 becomes 80.3.
    EXPECT_EQ(hwlim->VLimit->text(), "80.3");
    EXPECT_EQ(hwlim->CLimit->text(), "50.0");
    EXPECT_EQ(grid->GetChannel(), 7);

    hwlim->close();
    Open(21);  // class 21 takes no decimals
    auto panel16 = Krlp(21, ProgramWindow::KrlpPanel16);
    // With the grid's entry left in place the later window would win again, and the 16-channel
    // panel would not be the one read.
    krlp.modules[static_cast<int>(ProgramWindow::KrlpGrid)] = nullptr;
    hwlim->Timer1->Fire();
    EXPECT_EQ(hwlim->VLimit->text(), "80");
}

TEST_F(HwLimitsTest, ClassesWithoutLimitsLeaveTheTexts) {
    // A model is bound on purpose: the class alone has to keep the dialog off the bus.
    auto io = Classic<CHVModIOStd>(5);
    hwlim->SetModule(io.get());
    for (int cls : {4, 5, 9, 43, 60, 255}) {
        SCOPED_TRACE(cls);
        Open(static_cast<uint8_t>(cls));
        hwlim->Timer1->Fire();
        // The record is not cleared between classes, so it has to stay empty through the whole
        // loop.
        EXPECT_TRUE(driver.Sent().empty());
        EXPECT_EQ(hwlim->VLimit->text(), "Voltage limit");
        EXPECT_EQ(hwlim->CLimit->text(), "Current limit");
        hwlim->close();
    }
}

TEST_F(HwLimitsTest, TheSixteenChannelWindowRunsItModally) {
    auto m = Classic<CHVMod16Std>(0);
    w16->SetModule(m.get());
    std::vector<QDialog*> modals;
    ModuleControlWindow::ModalRunner() = [&](QDialog* d) {
        modals.push_back(d);
        return int(QDialog::Rejected);
    };
    hwlim->SetChannel(4);
    w16->HardwareLimits1Click();
    ModuleControlWindow::ModalRunner() = nullptr;
    ASSERT_EQ(modals, (std::vector<QDialog*>{hwlim.get()}));
    EXPECT_EQ(hwlim->Module().Mod16(), m.get());
    EXPECT_EQ(hwlim->GetDeviceClass(), 0);
}

}  // namespace

namespace {

// While "Communication error!" is asked, the dialogs' ticks stay off the bus.
TEST_F(HwLimitsTest, TicksStayOffTheBusWhileTheOperatorIsAsked) {
    auto m = Classic<CHVMod16Std>(0);
    w16->SetModule(m.get());
    Identity(kReadA, 3, 10);
    Nominal(kReadA, 0xF4, 30, 2, 3, 253);
    On(kReadA, {0xDC}, {0xDC, 0x00, 125});
    supplies->SetModule(m.get());
    supplies->SetModuleInfo(3000, 0);
    config_->SetModule(m.get(), w16->TimerHVChRefresh);
    config_->SetDeviceClass(0);
    hwlim->SetModule(m.get());
    config_->show();
    hwlim->SetDeviceClass(0);
    // Drops whatever was sent while the dialogs were being prepared, so that the check after the
    // hold sees the three ticks alone.
    driver.ClearSent();
    {
        BusRequestHold hold;
        for (VclTimer* t : {supplies->SupplyTimer, config_->Timer1, hwlim->Timer1}) t->Fire();
    }
    EXPECT_TRUE(driver.Sent().empty());
    // The counter-check: once the hold is gone the same tick sends again, so the silence above
    // came from the hold and not from a dialog with nothing to read.
    config_->Timer1->Fire();
    EXPECT_FALSE(driver.Sent().empty());
}

}  // namespace
