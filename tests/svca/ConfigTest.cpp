// The module configuration dialog: the poll, the Enter handling of the three settings with its
// refusals, the service messages, and the window refresh timer it holds while it polls.
#include "SvcaFixture.h"

#include <QComboBox>

namespace {

class ConfigTest : public SvcaTest {
protected:
    // A class-0 module with firmware 3.10, 3000 V nominal, bit rate 125 kbit/s, threshold 5000
    // counts (300 V) and relay mask 0x80, passed by the 16-channel window.
    std::unique_ptr<CHVMod16Std> Module16(int major = 3, int minor = 10) {
        auto m = Classic<CHVMod16Std>(0);
        config_->SetModule(m.get(), w16->TimerHVChRefresh);
        Identity(kReadA, major, minor);
        Nominal(kReadA, 0xF4, 30, 2, 3, 253);
        On(kReadA, {0xDC}, {0xDC, 0x00, 125});
        On(kReadB, {0xD8}, {0xD8, 0x13, 0x88});
        On(kReadB, {0xD4}, {0xD4, 0x80});
        return m;
    }
    void Open(uint8_t deviceClass, int item) {
        config_->SetDeviceClass(deviceClass);
        config_->show();
        Pick(item);
    }
    void Pick(int item) {
        config_->ComboBox1->setCurrentIndex(item);
        config_->ComboBox1Click();
        config_->ComboBox1Change();
    }
    void Type(const QString& text) {
        config_->Edit1KeyPress('1');  // any key but Enter stops the poll
        config_->Edit1->setText(text);
        driver.ClearSent();
        boxes.clear();
        config_->Edit1KeyPress(13);
    }
    std::vector<SentFrame> ModuleWrites() const {
        std::vector<SentFrame> out;
        for (const SentFrame& f : Writes())
            if (f.id != kService) out.push_back(f);
        return out;
    }
    int LeaveMessages() const {
        int n = 0;
        for (const SentFrame& f : Writes())
            if (f.id == kService && f.data == std::vector<uint8_t>{0xC4}) ++n;
        return n;
    }
};

TEST_F(ConfigTest, BitRateEntry) {
    auto m = Module16();
    Open(0, 0);
    EXPECT_EQ(config_->Edit1->text(), "125");
    EXPECT_EQ(config_->Label1->text(), "kbit/s");

    // A rate the modules do not know: refused, the module's rate shown again, then leave configuration.
    Type("300");
    EXPECT_TRUE(BoxWith("Wrong bitrate, only 20, 50, 100, 125 or 250 kbit/s allowed!"));
    EXPECT_EQ(boxes.back().caption, "tavrHVM");
    EXPECT_TRUE(ModuleWrites().empty());
    EXPECT_EQ(config_->Edit1->text(), "125");
    EXPECT_EQ(LeaveMessages(), 2);  // at once for this family, and after every Enter
    EXPECT_TRUE(config_->Timer1->Enabled());

    // The rate the module already has: nothing written, no message, still one leave message.
    Type("125");
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(ModuleWrites().empty());
    EXPECT_EQ(LeaveMessages(), 1);

    // A new valid rate is written.
    Type("250");
    EXPECT_EQ(ModuleWrites(), (std::vector<SentFrame>{Write(kWord, {0xDC, 0x00, 0xFA})}));
    EXPECT_EQ(LeaveMessages(), 2);

    // A text that is no number: a conversion message, nothing sent, the poll stays stopped.
    Type("12a");
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(Writes().empty());
    EXPECT_FALSE(config_->Timer1->Enabled());
}

TEST_F(ConfigTest, ThresholdLimitAndSwitch) {
    auto m = Module16();
    Open(0, 1);
    EXPECT_EQ(config_->Edit1->text(), "300");
    EXPECT_EQ(config_->Label1->text(), "V");

    Type("700");  // above 20 % of 3000 V
    EXPECT_TRUE(BoxWith("Wrong value, max. is 20% of nominal voltage!"));
    EXPECT_TRUE(ModuleWrites().empty());
    EXPECT_EQ(config_->Edit1->text(), "300");
    EXPECT_EQ(LeaveMessages(), 1);

    platform::SetArguments({"hevoran", "VUHEPA"});
    Type("700");
    EXPECT_EQ(ModuleWrites(), (std::vector<SentFrame>{Write(0x22A, {0xD8, 0x2D, 0x92})}));  // 11666

    // Values no count stands for are refused, also with the switch.
    for (const char* text : {"-10", "4000"}) {
        SCOPED_TRACE(text);
        Type(text);
        EXPECT_TRUE(ModuleWrites().empty());
        EXPECT_EQ(boxes.size(), 1u);
    }
}

TEST_F(ConfigTest, ThresholdOfA24BitModule) {
    auto m = Classic<CHVMod24SHP>(2);
    config_->SetModule(m.get(), w8->TimerHVChRefresh);
    Identity(kReadA, 3, 0);
    Nominal(kReadA, 0xF4, 60, 2, 3, 253);             // 6000 V
    On(kReadB, {0xD8}, {0xD8, 0x1E, 0x84, 0x80});     // 2000000 counts
    Open(2, 1);
    EXPECT_EQ(config_->Edit1->text(), "1200");
    Type("1200");
    EXPECT_TRUE(ModuleWrites().empty());
    EXPECT_EQ(config_->Edit1->text(), "1200");
    Type("1000");
    EXPECT_EQ(ModuleWrites(), (std::vector<SentFrame>{Write(0x22A, {0xD8, 0x19, 0x6E, 0x6A})}));  // 1666666
}

TEST_F(ConfigTest, RelayMaskKeepsBitSeven) {
    auto m = Module16();
    Open(0, 2);
    EXPECT_FALSE(config_->CheckListBox1->isHidden());
    for (int j = 0; j < 7; ++j) config_->SetRelayItemChecked(j, j == 0 || j == 3);
    driver.ClearSent();
    config_->Edit1KeyPress(13);
    EXPECT_EQ(ModuleWrites(), (std::vector<SentFrame>{Write(0x22A, {0xD4, 0x89})}));
}

TEST_F(ConfigTest, ItemsAFamilyDoesNotOfferFallBackToTheBitRate) {
    {
        auto m = Module16(2, 50);
        for (int item : {1, 2}) {
            SCOPED_TRACE(item);
            Open(0, item);
            EXPECT_EQ(config_->ComboBox1->currentIndex(), 0);
            config_->close();
        }
        UnbindModelEverywhere(m.get());
    }
    auto k = Krlp(24, ProgramWindow::KrlpPanel);
    On(kReadA, {0xDC}, {0xDC, 0x00, 125});
    Open(24, 2);
    EXPECT_EQ(config_->ComboBox1->currentIndex(), 0);
    config_->close();
    auto io = Classic<CHVModIOStd>(254);
    config_->SetModule(io.get(), wio->TimerHVChRefresh);
    Open(254, 1);
    EXPECT_EQ(config_->ComboBox1->currentIndex(), 0);
}

TEST_F(ConfigTest, PollHoldsTheWindowRefreshUntilClosed) {
    auto m = Module16();
    w16->TimerHVChRefresh->SetEnabled(true);
    Open(0, 0);
    config_->Timer1->Fire();
    EXPECT_FALSE(w16->TimerHVChRefresh->Enabled());
    config_->close();
    EXPECT_FALSE(config_->Timer1->Enabled());
    EXPECT_TRUE(w16->TimerHVChRefresh->Enabled());

    // Class 21 in the 16-channel KRLP window.
    auto k = Krlp(21, ProgramWindow::KrlpPanel16);
    On(kReadA, {0xDC}, {0xDC, 0x00, 125});
    VclTimer& refresh = krlp.timers[static_cast<int>(ProgramWindow::KrlpPanel16)];
    refresh.SetEnabled(true);
    Open(21, 0);
    config_->Timer1->Fire();
    EXPECT_FALSE(refresh.Enabled());
    config_->close();
    EXPECT_TRUE(refresh.Enabled());

    // An I/O card of class 254.
    auto io = Classic<CHVModIOStd>(254);
    config_->SetModule(io.get(), wio->TimerHVChRefresh);
    wio->TimerHVChRefresh->SetEnabled(true);
    Open(254, 0);
    config_->Timer1->Fire();
    EXPECT_FALSE(wio->TimerHVChRefresh->Enabled());
    EXPECT_EQ(config_->Edit1->text(), "125");
    config_->close();
    EXPECT_TRUE(wio->TimerHVChRefresh->Enabled());
}

// Closing hands back only the refresh that the poll stopped: a window whose refresh the operator
// had switched off stays off, the opener's own included.
TEST_F(ConfigTest, ClosingRestartsOnlyTheRefreshThePollStopped) {
    auto k = Krlp(24, ProgramWindow::KrlpPanel);
    auto other = std::make_unique<CHVMod24f>();
    krlp.modules[static_cast<int>(ProgramWindow::KrlpGrid)] = k.get();
    krlp.modules[static_cast<int>(ProgramWindow::KrlpPanel16)] = other.get();
    On(kReadA, {0xDC}, {0xDC, 0x00, 125});
    auto timer = [this](ProgramWindow w) -> VclTimer& { return krlp.timers[static_cast<int>(w)]; };
    for (bool openerRefreshing : {true, false}) {
        SCOPED_TRACE(openerRefreshing);
        timer(ProgramWindow::KrlpPanel).SetEnabled(openerRefreshing);
        timer(ProgramWindow::KrlpPanel16).SetEnabled(false);
        timer(ProgramWindow::KrlpGrid).SetEnabled(false);
        Open(24, 0);
        config_->Timer1->Fire();
        EXPECT_FALSE(timer(ProgramWindow::KrlpPanel).Enabled());
        config_->close();
        EXPECT_EQ(timer(ProgramWindow::KrlpPanel).Enabled(), openerRefreshing);
        EXPECT_FALSE(timer(ProgramWindow::KrlpPanel16).Enabled());
        EXPECT_FALSE(timer(ProgramWindow::KrlpGrid).Enabled());
    }
    // The same for a classic window switched off before the dialog was opened.
    auto m = Module16();
    w16->TimerHVChRefresh->SetEnabled(false);
    Open(0, 0);
    config_->Timer1->Fire();
    config_->close();
    EXPECT_FALSE(w16->TimerHVChRefresh->Enabled());
}

TEST_F(ConfigTest, NoModuleStillLeavesConfigurationAndStoreButtonEntersIt) {
    Open(6, 0);
    Type("250");
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{Write(kService, {0xC4})}));
    driver.ClearSent();
    config_->Button4Click();
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{Write(kService, {0xC8})}));
}

TEST_F(ConfigTest, KrlpThresholdInPercent) {
    auto k = Krlp(24, ProgramWindow::KrlpGrid);
    On(kReadA, {0x11, 7}, WithFloat({0x11, 7}, 12.5f));
    Open(24, 1);
    EXPECT_EQ(config_->Edit1->text(), "12.5");
    config_->Timer1->Fire();
    EXPECT_EQ(config_->Label1->text(), "%");
    Type("25");
    EXPECT_TRUE(BoxWith("Wrong value, max. is 20% of nominal voltage!"));
    EXPECT_TRUE(ModuleWrites().empty());
    Type("7,5");
    EXPECT_EQ(ModuleWrites(), (std::vector<SentFrame>{Write(0x22A, WithFloat({0x11, 7}, 7.5f))}));
}

TEST_F(ConfigTest, TheSixteenChannelWindowOpensItOnItsModule) {
    auto m = Module16();
    auto before = Classic<CHVMod16Std>(0);
    config_->SetModule(before.get(), nullptr);  // an opening before
    w16->SetModule(m.get());
    w16->ToolButton19Click();
    EXPECT_EQ(config_->Module().Mod16(), m.get());
    EXPECT_EQ(config_->Module().RefreshTimer(), w16->TimerHVChRefresh);
    EXPECT_EQ(config_->GetDeviceClass(), 0);
    EXPECT_TRUE(config_->isVisible());
    EXPECT_TRUE(config_->Timer1->Enabled());
}

}  // namespace
