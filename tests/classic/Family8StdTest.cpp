// The voltage-and-current family (class 6): command table and its own items.
#include "ClassicFixture.h"

#include "models/CHVMod8Std.h"

namespace {

using M = CHVMod8Std;

// Each row pairs a model call with the exact frame it must send, the scripted reply and a check of
// the stored result. The command byte carries the channel in its low digit, so channel 2 turns
// 0xA0 into 0xA2. The identifier picks the quantity: SetVset and SetIset send the same three
// bytes, the voltage to 0x228 and the current to 0x22A, and reads add 1 to either.
TEST_F(ClassicTest, Family8StdCommandTable) {
    const std::vector<Case<M>> table = {
        {"SetIset ch2 bank B", [](M& m) { m.SelectChannel(2); m.SetIset({0x1234, 192, ""}); }, Write(0x22A, {0xA2, 0x12, 0x34}),
         {}, [](M& m) { EXPECT_EQ(m.GetIset().value, 0x1234); }},
        {"SetVset ch2 bank A", [](M& m) { m.SelectChannel(2); m.SetVset({0x1234, 192, ""}); }, Write(0x228, {0xA2, 0x12, 0x34}),
         {}, nullptr},
        {"ReadIset", [](M& m) { m.ReadIset(); }, Read(0x22B, {0xA1}), {0xA1, 0xC3, 0x50},
         [](M& m) { EXPECT_EQ(m.GetIset().value, 50000); }},
        {"ReadVmeas", [](M& m) { m.ReadVmeas(); }, Read(0x229, {0x81}), {0x81, 0x61, 0xA8},
         [](M& m) { EXPECT_EQ(m.GetVmeas().value, 25000); }},
        {"channel nominal", [](M& m) { m.ReadChannelNominal(); }, Read(0x22B, {0x91}), {0x91, 0x06, 0x03, 0x01, 0xFD},
         [](M& m) {
             // The reply holds a mantissa and a signed power of ten for each quantity: 0x06, 0x03
             // is 6 x 10^3 = 6000.
             EXPECT_EQ(m.GetChannelNominal().voltage, 6000);
             // 0xFD is -3 as a signed byte, so 0x01, 0xFD is 1 x 10^-3, stored as 1000000 because
             // the model keeps this current in billionths.
             EXPECT_EQ(m.GetChannelNominal().current, 1000000);
         }},
        {"kill enable from the cached status", [](M& m) { m.StoreModuleStatus(0x04); m.SetKillEnable(1); },
         Write(0x228, {0xC0, 0x44}), {}, nullptr},
        {"adjustment from the same cached status", [](M& m) { m.StoreModuleStatus(0x04); m.SetAdjustment(1); },
         Write(0x228, {0xC0, 0x14}), {}, nullptr},
        {"kill enable read set", [](M& m) { EXPECT_EQ(m.ReadKillEnable(), 1); }, Read(0x229, {0xC0}), {0xC0, 0x40}, nullptr},
        {"kill enable read clear", [](M& m) { EXPECT_EQ(m.ReadKillEnable(), 0); }, Read(0x229, {0xC0}), {0xC0, 0xBF}, nullptr},
        {"general current set value", [](M& m) { m.SetIsetGeneral(0x0102); }, Write(0x22A, {0xE4, 0x01, 0x02}), {}, nullptr},
        {"general voltage set value", [](M& m) { m.SetVsetGeneral(0x0102); }, Write(0x228, {0xE4, 0x01, 0x02}), {}, nullptr},
        {"hw voltage limit 16", [](M& m) { EXPECT_EQ(m.ReadHwVoltageLimit(), 0xC350); }, Read(0x22B, {0xE8}),
         {0xE8, 0xC3, 0x50}, nullptr},
        {"error threshold 16 in bank B", [](M& m) { m.SetErrorThreshold(100); }, Write(0x22A, {0xD8, 0x00, 0x64}), {}, nullptr},
        {"supplies, five values", [](M& m) { m.ReadSupplies(); }, Read(0x22B, {0xC0}), {0xC0, 1, 2, 3, 4, 5, 0x01, 0x38},
         [](M& m) {
             EXPECT_EQ(m.GetSupplies().supply[4], 5);
             // The last two bytes form one value, high byte first: 0x0138 = 312.
             EXPECT_EQ(m.GetSupplies().temperature, 312);
         }},
        {"identity: channel count clamped to 8", [](M& m) { m.ReadModuleInfo(); }, Read(0x229, {0xE0}),
         {0xE0, 0x00, 0x12, 0x05, 0x04, 0x02, 0xFF}, [](M& m) { EXPECT_EQ(m.GetModuleInfo().channels, 8); }},
        {"identity: fewer channels kept", [](M& m) { m.ReadModuleInfo(); }, Read(0x229, {0xE0}),
         {0xE0, 0x00, 0x12, 0x05, 0x04, 0x02, 0x04}, [](M& m) { EXPECT_EQ(m.GetModuleInfo().channels, 4); }},
    };
    RunTable<M>(driver, 6, table);
}

// The two status words differ after a failed read: word 3 falls back to 0, while word 1 keeps its
// last good value. Both are first read successfully, so a 0 or a 9 afterwards can be told apart
// from a start value.
TEST_F(ClassicTest, Family8StdGroupStatus3IsZeroAfterAFailure) {
    M m;
    m.SetModuleId(0x228);
    m.SetDeviceClass(6);
    driver.Answer({0xF8, 0x00, 0x07});
    driver.Answer({0xC4, 0x00, 0x09});
    EXPECT_EQ(m.ReadGroupStatus3(), 0x0007);
    EXPECT_EQ(m.ReadGroupStatus1(), 0x0009);
    answer = platform::Answer::Ignore;
    driver.NoAnswer(10);
    EXPECT_EQ(m.ReadGroupStatus3(), 0);
    EXPECT_EQ(m.ReadGroupStatus1(), 0x0009);
    EXPECT_EQ(boxes.size(), 1u) << "after the Ignore the module is not asked about again";
}

TEST_F(ClassicTest, Family8StdDrainsIntoItsWindow) {
    M m;
    m.SetModuleId(0x228);
    m.SetDeviceClass(6);
    HV833xxx->TimerHVChRefresh->SetEnabled(true);
    // The module number comes from the identifier: 0x1F8 is 504, or 63 x 8. The frame is queued
    // ahead of the reply, so ReadVmeas must handle it on the way to its own answer.
    driver.QueueReceived(0x1F8, {0xC0, 0x00, 0x40});  // module 63: over temperature wins
    driver.Answer({0x81, 0, 0});
    m.ReadVmeas();
    EXPECT_EQ(HV833xxx->StatusLabel1->text(), QString::fromUtf8("Temperature greater than 55°C at CAN device 63"));
    EXPECT_TRUE(IsRed(HV833xxx->StatusLabel1));
    driver.NoAnswer(5);
    m.ReadVmeas();
    // The refresh timer was switched on at the start so that its stop after the unanswered read
    // can be seen here.
    EXPECT_FALSE(HV833xxx->TimerHVChRefresh->Enabled());
    EXPECT_TRUE(env.statusTimer.Enabled()) << "the main window's status reading goes on after Ignore";
}

}  // namespace
