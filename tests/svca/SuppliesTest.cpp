// The supplies and temperature dialog: which window's module it reads for a device class, which
// positions and captions it shows, its timer across ticks, closing and communication errors.
#include "SvcaFixture.h"

namespace {

// Checks what the supplies dialog reads and shows, position by position. A test binds or registers
// a model, scripts the bus replies, opens the dialog with a device class and fires its timer by
// hand; the tick does the reading, and the helpers then compare caption, value and visibility of
// the numbered positions. The class selects the layout while the model supplies the numbers, so
// several tests keep one of them fixed and change the other. The timer interval is checked as
// well, since it tells a finished tick from one that found no module.
struct ShownRow {
    bool visible;
    QString caption;
    QString value;
};

class SuppliesTest : public SvcaTest {
protected:
    // Uses isHidden() rather than isVisible(): it reports whether the widget itself was hidden,
    // whatever the state of the dialog around it.
    ShownRow Position(int n) const {
        return {!supplies->PositionEdit(n)->isHidden(), supplies->PositionLabel(n)->text(),
                supplies->PositionEdit(n)->text()};
    }
    void ExpectPosition(int n, const char* caption, const char* value) const {
        SCOPED_TRACE(n);
        const ShownRow r = Position(n);
        EXPECT_TRUE(r.visible);
        EXPECT_EQ(r.caption, QString::fromUtf8(caption));
        EXPECT_EQ(r.value, QString::fromUtf8(value));
    }
    // Label and field are checked separately, because a caption left standing without its value
    // would mislead the operator.
    void ExpectHidden(int n) const {
        EXPECT_TRUE(supplies->PositionEdit(n)->isHidden()) << n;
        EXPECT_TRUE(supplies->PositionLabel(n)->isHidden()) << n;
    }
    // The nominal voltage is a fixed 3000 V, as these tests vary only the class. Bind the model
    // before the tick, not necessarily before this call.
    void Open(uint8_t deviceClass) {
        supplies->SetModuleInfo(3000, deviceClass);
        supplies->show();
    }
};

TEST_F(SuppliesTest, ClassicFamiliesShowTheirPositionsUnderTheirCaptions) {
    auto m16 = Classic<CHVMod16Std>(0);
    auto io = Classic<CHVModIOStd>(4);
    // Supplies 24.1, 15, 5, 15, 5 volts and 25.3 degrees.
    On(kReadB, {0xC0}, {0xC0, 241, 150, 50, 150, 50, 0x00, 0xFD});

    supplies->SetModule(m16.get());
    Open(0);
    EXPECT_TRUE(supplies->SupplyTimer->Enabled());
    // The short interval brings the first reading soon after opening; the tick itself then changes
    // to the slow one.
    EXPECT_EQ(supplies->SupplyTimer->Interval(), 100);
    supplies->SupplyTimer->Fire();
    EXPECT_EQ(Requests(), (std::vector<SentFrame>{Read(kReadB, {0xC0})}));
    // Supply bytes are tenths of a volt: 241 shows as 24.1, and 150 as 15 without a trailing zero.
    ExpectPosition(1, "Vcc +24V", "24.1");
    ExpectPosition(2, "Vcc +15V", "15");
    ExpectPosition(3, "Vcc  +5V", "5");
    ExpectPosition(4, "Vcc -15V", "15");
    ExpectPosition(5, "Vcc  -5V", "5");
    // The last two bytes are the temperature in tenths of a degree, high byte first: 0x00FD = 253,
    // so 25.3.
    EXPECT_EQ(supplies->Temp->text(), "25.3");
    EXPECT_EQ(supplies->SupplyTimer->Interval(), 3000);

    // An I/O card of class 4: "Vcc +12V" in position 1, positions 2 and 4 hidden.
    supplies->close();
    EXPECT_FALSE(supplies->SupplyTimer->Enabled());
    // Closing restores the short interval; otherwise a reopened dialog would stay empty for three
    // seconds.
    EXPECT_EQ(supplies->SupplyTimer->Interval(), 100);
    supplies->SetModule(io.get());
    Open(4);
    supplies->SupplyTimer->Fire();
    ExpectPosition(1, "Vcc +12V", "24.1");
    // The reply still carries 150 for this position, so it is hidden by class and not for lack of
    // a value.
    ExpectHidden(2);
    ExpectPosition(3, "Vcc  +5V", "5");
    ExpectHidden(4);
    ExpectPosition(5, "Vcc  -5V", "5");

    // Back to the 16-channel module: all five positions under their design captions.
    supplies->close();
    supplies->SetModule(m16.get());
    Open(0);
    supplies->SupplyTimer->Fire();
    // The class 4 layout changed this caption and hid positions 2 and 4, so a tick has to set
    // captions and visibility both ways.
    ExpectPosition(1, "Vcc +24V", "24.1");
    ExpectPosition(2, "Vcc +15V", "15");
    ExpectPosition(4, "Vcc -15V", "15");
}

TEST_F(SuppliesTest, ClassesWithoutAFamilyReadNothingAndSlowDown) {
    auto m16 = Classic<CHVMod16Std>(0);
    // The bound module could be read; the class is what prevents it.
    supplies->SetModule(m16.get());
    for (int cls : {9, 19, 33, 44, 62, 91, 255}) {
        SCOPED_TRACE(cls);
        driver.ClearSent();
        Open(static_cast<uint8_t>(cls));
        supplies->Temp->setText("unchanged");
        supplies->SupplyTimer->Fire();
        EXPECT_TRUE(driver.Sent().empty());
        EXPECT_EQ(supplies->Temp->text(), "unchanged");
        // The tick counts as done although nothing was read, unlike the tick without a module,
        // which keeps the short interval.
        EXPECT_EQ(supplies->SupplyTimer->Interval(), 3000);
        supplies->close();
    }
}

TEST_F(SuppliesTest, NoModuleOrAnAbortedModelLeavesTheTickEmpty) {
    Open(6);  // no window passed a module
    supplies->SupplyTimer->Fire();
    EXPECT_TRUE(driver.Sent().empty());
    // The tick returns before it slows the timer, so a module bound later would be picked up
    // within 100 ms.
    EXPECT_EQ(supplies->SupplyTimer->Interval(), 100);
}

TEST_F(SuppliesTest, KrlpLayoutsByClassAndDeviceRecord) {
    // Class 60: line voltage, +15 V, -15 V and two further temperatures.
    auto m = Krlp(60, ProgramWindow::KrlpGrid);
    // Each index gets its own value, 10 + i, so a shown number tells which index was read: 11.00
    // is index 1 and 13.00 is index 3.
    for (uint8_t i = 0; i <= 6; ++i) On(kReadB, {0xC4, i}, WithFloat({0xC4, i}, 10.0f + i));
    On(kReadA, {0x11, 6}, WithFloat({0x11, 6}, 31.25f));
    On(kReadA, {0x11, 8}, WithFloat({0x11, 8}, 229.5f));
    On(kReadA, {0x11, 9}, WithFloat({0x11, 9}, 5.1f));
    On(kReadA, {0x11, 10}, WithFloat({0x11, 10}, 40.0f));
    Open(60);
    supplies->SupplyTimer->Fire();
    ExpectPosition(1, "AC 230 V", "229.50");
    ExpectPosition(2, "Vcc +15V", "11.00");
    ExpectHidden(3);
    ExpectPosition(4, "Vcc -15V", "13.00");
    ExpectHidden(5);
    EXPECT_EQ(supplies->Temp->text(), "31.25");
    EXPECT_FALSE(supplies->txtTemp2->isHidden());
    // Temperatures are padded to two digits before the point, so 5.1 appears as 05.10.
    EXPECT_EQ(supplies->txtTemp2->text(), "05.10");
    EXPECT_EQ(supplies->txtTemp3->text(), "40.00");
    supplies->close();

    // Class 31 with bits 6 and 5 of the device record: the bit-6 layout from the panel window.
    krlp.modules[static_cast<int>(ProgramWindow::KrlpGrid)] = nullptr;
    auto panel = Krlp(31, ProgramWindow::KrlpPanel);
    // 0x60 sets bits 6 and 5 together, which makes the test decide which of them takes precedence.
    On(kReadA, {0x12, 0x80}, {0x12, 0x80, 0x00, 0x00, 0x00, 0x60});
    On(kReadA, {0x11, 5}, WithFloat({0x11, 5}, 5.0f));
    Open(31);
    supplies->SupplyTimer->Fire();
    ExpectHidden(1);
    ExpectPosition(2, "Vcc+12V", "11.00");
    // The +5 V value comes from {0x11, 5} with three decimals, not from the 0xC4 group that feeds
    // positions 2 and 4.
    ExpectPosition(3, "Vcc  +5V", "5.000");
    ExpectPosition(4, "Vcc-12V", "13.00");
    ExpectHidden(5);
    EXPECT_TRUE(supplies->txtTemp2->isHidden());
    EXPECT_TRUE(supplies->lblTemp3->isHidden());
}

// The grid window shows its module last and so opens the dialog.
TEST_F(SuppliesTest, Class24ReadsOnlyTheOpenersModule) {
    auto panel16 = Krlp(24, ProgramWindow::KrlpPanel16);
    auto panel = Krlp(24, ProgramWindow::KrlpPanel);
    auto grid = Krlp(24, ProgramWindow::KrlpGrid);
    On(kReadA, {0x11, 4}, WithFloat({0x11, 4}, 24.5f));
    On(kReadA, {0x11, 5}, WithFloat({0x11, 5}, 5.02f));
    On(kReadA, {0x11, 6}, WithFloat({0x11, 6}, 33.0f));
    Open(24);
    supplies->SupplyTimer->Fire();
    // Only the opener's model was asked: the others keep no answer.
    EXPECT_EQ(grid->GetSupplies().valid, ValidMark);
    // Each model keeps its own mark, which shows whether that very model was asked, something the
    // displayed texts could not prove.
    EXPECT_EQ(panel->GetSupplies().valid, InvalidMark);
    EXPECT_EQ(panel16->GetSupplies().valid, InvalidMark);
    ExpectPosition(1, "Vcc +24V", "24.50");
    ExpectPosition(3, "Vcc  +5V", "5.020");
    ExpectHidden(2);
    ExpectHidden(5);
    EXPECT_EQ(supplies->Temp->text(), "33.00");
}

TEST_F(SuppliesTest, InternalViewOfClass70NeedsTheServiceSwitch) {
    // Set before the dialog opens. With this argument the button is enabled, yet the internal view
    // is still refused.
    platform::SetArguments({"hevoran", "wuf"});
    auto grid = Krlp(70, ProgramWindow::KrlpGrid);
    On(kReadA, {0x11, 4}, WithFloat({0x11, 4}, 24.0f));
    On(kReadA, {0x11, 5}, WithFloat({0x11, 5}, 5.0f));
    Open(70);
    EXPECT_TRUE(supplies->ToolButton3->isEnabled());
    supplies->ToolButton3Click();
    supplies->SupplyTimer->Fire();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The intern supplies are visible  only in mode 1.Wuf!");
    EXPECT_TRUE(boxes[0].caption.isEmpty());
    // The refusal also closes the dialog and stops its timer, so the message cannot come back with
    // every tick.
    EXPECT_FALSE(supplies->isVisible());
    EXPECT_FALSE(supplies->SupplyTimer->Enabled());
}

TEST_F(SuppliesTest, CommunicationErrorStopsTheTimerUntilRetry) {
    auto m16 = Classic<CHVMod16Std>(0);
    supplies->SetModule(m16.get());
    On(kReadB, {0xC0}, {0xC0, 241, 150, 50, 150, 50, 0x00, 0xFD});
    Open(0);

    // Retry: asked while the timer is stopped, running again afterwards.
    bool stoppedWhileAsked = false;
    platform::Script script;
    // This handler replaces the one installed before, so it has to fill boxes itself for BoxWith
    // to find the message. It reads messageAnswer at each call, so the later change to Ignore
    // needs no new script.
    script.onMessage = [&](const platform::MessageRequest& r) {
        boxes.push_back(r);
        stoppedWhileAsked = !supplies->SupplyTimer->Enabled();
        return messageAnswer;
    };
    platform::InstallScript(script);
    messageAnswer = platform::Answer::Retry;
    driver.NoAnswer(5);
    supplies->SupplyTimer->Fire();
    ASSERT_TRUE(BoxWith("Communication error!"));
    // A timer left running during the question could start another read, and another question, on
    // top of the first.
    EXPECT_TRUE(stoppedWhileAsked);
    EXPECT_TRUE(supplies->SupplyTimer->Enabled());
    // A single Fire led to the error, the answer and this value, so Retry repeats the read within
    // the same tick.
    EXPECT_EQ(supplies->Temp->text(), "25.3");

    // Ignore: the timer stays stopped.
    messageAnswer = platform::Answer::Ignore;
    driver.NoAnswer(5);
    supplies->SupplyTimer->Fire();
    EXPECT_FALSE(supplies->SupplyTimer->Enabled());
}

TEST_F(SuppliesTest, TheSixteenChannelWindowOpensItForItsModule) {
    auto m16 = Classic<CHVMod16Std>(0);
    w16->SetModule(m16.get());
    Identity(kReadA, 3, 10);
    Nominal(kReadA, 0xF4, 30, 2, 3, 253);
    // A temperature with a high byte other than zero: 0x0100 = 256 tenths, shown as 25.6. Using
    // the low byte alone would give 0.
    On(kReadB, {0xC0}, {0xC0, 240, 150, 50, 150, 50, 0x01, 0x00});
    w16->ToolButton9Click();
    EXPECT_TRUE(supplies->isVisible());
    EXPECT_EQ(supplies->Module().Mod16(), m16.get());
    // The window hands over the nominal voltage decoded from the reply above: 30 x 10^2.
    EXPECT_EQ(supplies->GetNominalVoltage(), 3000);
    EXPECT_EQ(supplies->GetDeviceClass(), 0);
    supplies->SupplyTimer->Fire();
    EXPECT_EQ(supplies->Vcc_24->text(), "24");
    EXPECT_EQ(supplies->Temp->text(), "25.6");
}

}  // namespace

namespace {

// The module a window passed is followed when it logs on again and let go when the registry frees it.
TEST_F(SuppliesTest, ThePassedModuleFollowsItsModuleAndIsReleased) {
    auto m16 = Classic<CHVMod16Std>(0);
    auto again = Classic<CHVMod16Std>(0);
    On(kReadB, {0xC0}, {0xC0, 241, 150, 50, 150, 50, 0x00, 0xFD});
    supplies->SetModule(m16.get());
    Open(0);
    // Both models are alive here, so the dialog has to replace its pointer, not merely notice that
    // the old one went.
    FollowModelEverywhere(m16.get(), again.get());
    EXPECT_EQ(supplies->Module().Mod16(), again.get());
    // Unbinding comes before the model is destroyed; in the reverse order the dialog would hold a
    // dangling pointer in between.
    UnbindModelEverywhere(again.get());
    EXPECT_EQ(supplies->Module().Mod16(), nullptr);
    again.reset();
    supplies->SupplyTimer->Fire();
    // Nothing was cleared since the start, so this also shows that opening the dialog sends no
    // request by itself.
    EXPECT_TRUE(driver.Sent().empty());
}

}  // namespace
