// The 8-channel 24-bit family (classes 1 to 3): command table, decodings, windows of class 3.
#include "ClassicFixture.h"

#include "models/CHVMod24SHP.h"

#include <cstring>

namespace {

using M = CHVMod24SHP;

TEST_F(ClassicTest, Family24CommandTable) {
    // The rows are built as in a plain command list: call, expected frame, scripted reply, check.
    // The 24-bit ramp has two reply forms in this family. Two value bytes 0x000A = 10 are
    // multiplied by 200 and give 2000; three value bytes 0x000A00 are taken as they are, 2560. The
    // length of the reply decides, so a change to the length check changes the value. The
    // adjustment row clears bit 4 of the cached status: 0x14 becomes 0x04.
    const std::vector<Case<M>> table = {
        {"SetVset ch5 70000", [](M& m) { m.SelectChannel(5); m.SetVset({70000, 192, "00:00:00.000"}); },
         Write(0x228, {0xA5, 0x01, 0x11, 0x70}), {},
         [](M& m) { EXPECT_EQ(m.GetVset().value, 70000u); EXPECT_STREQ(m.GetVset().time, "09:08:07.006"); }},
        {"ReadVmeas ch2", [](M& m) { m.SelectChannel(2); m.ReadVmeas(); }, Read(0x229, {0x82}), {0x82, 0x01, 0x02, 0x03},
         [](M& m) {
             // The first value byte is the highest; 03 02 01 in the cell would mean a reversed
             // order.
             EXPECT_EQ(m.GetVmeas().value, 0x010203u);
             EXPECT_EQ(m.GetVmeas().valid, 192);
             // The stamp belongs to the reply. On a write the cell likewise ignores the time
             // handed in by the caller: the first row passes 00:00:00.000 and finds 09:08:07.006.
             EXPECT_STREQ(m.GetVmeas().time, "11:22:33.444");
         }},
        {"ReadImeas ch1", [](M& m) { m.ReadImeas(); }, Read(0x229, {0x91}), {0x91, 0x98, 0x96, 0x80},
         [](M& m) { EXPECT_EQ(m.GetImeas().value, 10000000u); }},
        {"ReadChannelStatus", [](M& m) { m.ReadChannelStatus(); }, Read(0x229, {0xB1}), {0xB1, 0x04, 0x00},
         [](M& m) { EXPECT_EQ(m.GetChannelStatus().value, 0x0400); }},
        {"SetItrip bank B", [](M& m) { m.SetItrip({0x123456, 192, ""}); }, Write(0x22A, {0x81, 0x12, 0x34, 0x56}), {}, nullptr},
        {"ReadItrip bank B", [](M& m) { m.ReadItrip(); }, Read(0x22B, {0x81}), {0x81, 0x00, 0x01, 0x00},
         [](M& m) { EXPECT_EQ(m.GetItrip().value, 256u); }},
        {"channel nominal", [](M& m) { m.ReadChannelNominal(); }, Read(0x22B, {0x91}), {0x91, 0x02, 0x03, 0x05, 0xFA},
         [](M& m) {
             // Factor 2 and exponent 3 give 2000. The current below is 5 * 10^-6 scaled by 10^9,
             // which is 5000.
             EXPECT_EQ(m.GetChannelNominal().voltage, 2000);
             EXPECT_EQ(m.GetChannelNominal().current, 5000);
             EXPECT_EQ(m.GetChannelNominal().valid, 192);
         }},
        {"ramp 24 short form", [](M& m) { EXPECT_EQ(m.ReadVramp24(), 2000u); }, Read(0x229, {0xD0}), {0xD0, 0x00, 0x0A}, nullptr},
        {"ramp 24 long form", [](M& m) { EXPECT_EQ(m.ReadVramp24(), 2560u); }, Read(0x229, {0xD0}), {0xD0, 0x00, 0x0A, 0x00},
         nullptr},
        {"SetVramp24", [](M& m) { m.SetVramp24(0x0186A0); }, Write(0x228, {0xD0, 0x01, 0x86, 0xA0}), {}, nullptr},
        {"on mask write updates the cell", [](M& m) { m.SetChannelOnMask(0x00F0); }, Write(0x228, {0xCC, 0x00, 0xF0}), {},
         [](M& m) {
             // With the module silent, the read can return 0x00F0 just because the write has
             // stored the mask in the cell. The driver is reached through current, as this lambda
             // captures nothing of the fixture.
             RecordingDriver::current->NoAnswer(5);
             EXPECT_EQ(m.ReadChannelOnMask(), 0x00F0);
         }},
        {"kill mask", [](M& m) { EXPECT_EQ(m.ReadKillEnableMask(), 0x0003); }, Read(0x229, {0xEC}), {0xEC, 0x00, 0x03}, nullptr},
        {"general set value 24-bit", [](M& m) { m.SetVsetGeneral(0x0A0B0C); }, Write(0x228, {0xE4, 0x0A, 0x0B, 0x0C}), {},
         nullptr},
        {"general trip bank B", [](M& m) { m.SetItripGeneral(0x0A0B0C); }, Write(0x22A, {0xE4, 0x0A, 0x0B, 0x0C}), {}, nullptr},
        {"supplies", [](M& m) { m.ReadSupplies(); }, Read(0x22B, {0xC0}), {0xC0, 240, 150, 50, 150, 50, 0x01, 0xF4},
         [](M& m) {
             // The supplies follow the command byte, so supply[2] is the fourth byte of the reply.
             // The last two bytes form the temperature, 0x01F4 = 500.
             EXPECT_EQ(m.GetSupplies().supply[2], 50);
             EXPECT_EQ(m.GetSupplies().temperature, 500);
             EXPECT_EQ(m.GetSupplies().valid, 192);
         }},
        {"channels available mask", [](M& m) { EXPECT_EQ(m.ReadChannelsAvailableMask(), 0x00FF); }, Read(0x22B, {0xC8}),
         {0xC8, 0x00, 0xFF}, nullptr},
        {"channels available", [](M& m) { EXPECT_EQ(m.ReadChannelsAvailable(), 8); }, Read(0x22B, {0xCC}), {0xCC, 0x00, 0x08},
         nullptr},
        {"hw current limit 24", [](M& m) { EXPECT_EQ(m.ReadHwCurrentLimit(), 0x989680u); }, Read(0x229, {0xE8}),
         {0xE8, 0x98, 0x96, 0x80}, nullptr},
        {"hw voltage limit 24", [](M& m) { EXPECT_EQ(m.ReadHwVoltageLimit(), 0x123456u); }, Read(0x22B, {0xE8}),
         {0xE8, 0x12, 0x34, 0x56}, nullptr},
        {"error threshold write", [](M& m) { m.SetErrorThreshold(0x000102); }, Write(0x22A, {0xD8, 0x00, 0x01, 0x02}), {},
         nullptr},
        {"error threshold read", [](M& m) { EXPECT_EQ(m.ReadErrorThreshold(), 0x000102u); }, Read(0x22B, {0xD8}),
         {0xD8, 0x00, 0x01, 0x02}, nullptr},
        {"group status 4 in bank B", [](M& m) { EXPECT_EQ(m.ReadGroupStatus4(), 0x0101); }, Read(0x22B, {0xE0}),
         {0xE0, 0x01, 0x01}, nullptr},
        {"relay mask", [](M& m) { m.SetRelayMask(0x05); }, Write(0x22A, {0xD4, 0x05}), {}, nullptr},
        {"identity: channel count clamped to 8",
         [](M& m) { m.ReadModuleInfo(); }, Read(0x229, {0xE0}), {0xE0, 0x01, 0x02, 0x03, 0x03, 0x07, 0x40},
         [](M& m) {
             EXPECT_STREQ(m.GetModuleInfo().serial, "10203");
             // The minor version is written with two digits: bytes 3 and 7 give 3.07, not 3.7.
             EXPECT_STREQ(m.GetModuleInfo().firmware, "3.07");
             // The reply reports 0x40 = 64 channels; the count is limited to the eight this family
             // has.
             EXPECT_EQ(m.GetModuleInfo().channels, 8);
         }},
        {"control byte from the cached status", [](M& m) { m.StoreModuleStatus(0x14); m.SetAdjustment(0); },
         Write(0x228, {0xC0, 0x04}), {}, nullptr},
        {"log-on", [](M& m) { m.SetLogOn(1); }, SentFrame{Call::LogOnOff, 0x228, {1}, ""}, {}, nullptr},
    };
    // The table runs with device class 1; classes 2 and 3 are set up separately in the tests
    // below.
    RunTable<M>(driver, 1, table);
}

// Fields read from a reply shorter than the item count as no answer: retried, then put to the
// operator, and the record stays invalid.
TEST_F(ClassicTest, Family24ShortRepliesCountAsNoAnswer) {
    M m;
    m.SetModuleId(0x228);
    m.SetDeviceClass(1);
    // Each reply starts with the right command byte, so its length alone must disqualify it. The
    // identity reply lacks just the final channel count, which shows that a nearly complete record
    // is not accepted in part.
    driver.SetResponder([](const SentFrame& f) -> std::optional<ScriptedReply> {
        if (f.data[0] == 0xC0) return ScriptedReply{{0xC0, 0x01, 0xF4}};
        if (f.data[0] == 0xE0) return ScriptedReply{{0xE0, 0x01, 0x02, 0x03, 0x03, 0x07}};
        return ScriptedReply{{f.data[0], 0x00}};
    });
    EXPECT_EQ(m.ReadSupplies().valid, 0);
    EXPECT_EQ(Requests(), 5);
    // After the Ignore the module counts as not answering: one attempt each, no further question.
    EXPECT_EQ(m.ReadModuleInfo().valid, 0);
    EXPECT_EQ(m.ReadVmeas().valid, 0);
    // Five attempts for the supplies, then one each for the identity and the measured value.
    EXPECT_EQ(Requests(), 7);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(m.GetCommState(), CommIgnored);
}

// No channel cursor turns a channel command into another command.
TEST_F(ClassicTest, Family24CursorStaysInsideTheCommand) {
    M m;
    m.SetModuleId(0x228);
    // The cursor is limited to 7 because it becomes part of the command byte. Unlimited, channel
    // 17 would turn the voltage read 0x80 into 0x91, which is the current read of channel 1.
    m.SelectChannel(200);
    EXPECT_EQ(m.GetChannel(), 7);
    driver.Answer({0x87, 0, 0, 0});
    m.ReadVmeas();
    EXPECT_EQ(driver.Sent().front(), Read(0x229, {0x87}));
    // The name lookup limits its own argument in the same way.
    EXPECT_STREQ(m.ChannelName(200), "Channel 7");
}

TEST_F(ClassicTest, Family24Class3WorksWithItsOwnWindow) {
    M m3;
    m3.SetModuleId(0x228);
    m3.SetDeviceClass(3);
    HV832xx3->SetModule(&m3);
    // Safety-loop event and sum-error event of module 5, drained by a channel request.
    driver.QueueBuffered(0x028, {0xC0, 0xFB, 0x00});  // safety loop open
    driver.Answer({0x81, 0, 0, 1});
    m3.ReadVmeas();
    EXPECT_EQ(HV832xx3->StatusLabel1->text().toStdString(), "Savetyloop is not closed at CAN device 5");
    EXPECT_TRUE(IsRed(HV832xx3->StatusLabel1));
    // The text must appear in the class 3 window alone, so the window of the other classes is
    // checked to be empty.
    EXPECT_TRUE(HV832xxx->StatusLabel1->text().isEmpty());
    driver.QueueBuffered(0x028, {0xC0, 0xFE, 0x00});  // sum error
    driver.Answer({0x81, 0, 0, 1});
    m3.ReadVmeas();
    // The sum error is expected in HV832xxx, although this module works with HV832xx3; the two
    // events are shown in different windows.
    EXPECT_EQ(HV832xxx->StatusLabel1->text().toStdString(), "Sumbit ErrV, ErrC, ErrT or ErrF is occured at CAN device 5");
    // No hardware-voltage-limit text in this family.
    HV832xxx->StatusLabel1->clear();
    driver.QueueBuffered(0x028, {0xC0, 0xBF, 0x00});
    driver.Answer({0x81, 0, 0, 1});
    m3.ReadVmeas();
    EXPECT_TRUE(HV832xxx->StatusLabel1->text().isEmpty());

    // The communication error stops THV832xx3's refresh timer and leaves the bus label's colour.
    HV832xx3->TimerHVChRefresh->SetEnabled(true);
    HV832xxx->TimerHVChRefresh->SetEnabled(true);
    driver.SetBusStatus("BUSHEAVY");
    answer = platform::Answer::Ignore;
    driver.NoAnswer(5);
    EXPECT_EQ(m3.ReadVmeas().valid, 0);
    EXPECT_EQ(boxes, std::vector<std::string>{"Communication error!"});
    EXPECT_FALSE(HV832xx3->TimerHVChRefresh->Enabled());
    EXPECT_TRUE(HV832xxx->TimerHVChRefresh->Enabled());
    // The driver's bus status is copied to the label as text, while the label keeps its normal
    // colour.
    EXPECT_EQ(env.busLabel.text().toStdString(), "BUSHEAVY");
    EXPECT_FALSE(IsRed(&env.busLabel));
}

TEST_F(ClassicTest, Family24RetryRestartsTheWindowTimer) {
    M m;
    m.SetModuleId(0x228);
    m.SetDeviceClass(2);
    HV832xxx->TimerHVChRefresh->SetEnabled(true);
    bool timerStoppedDuringBox = false;
    platform::Script script;
    int asked = 0;
    // The fixture's script returns one fixed answer, so it is replaced by one that says Retry
    // first and Ignore after that. The timer flag is overwritten at each question, so the value
    // checked below is that of the second box.
    script.onMessage = [&](const platform::MessageRequest&) {
        timerStoppedDuringBox = !HV832xxx->TimerHVChRefresh->Enabled();
        return ++asked == 1 ? platform::Answer::Retry : platform::Answer::Ignore;
    };
    platform::InstallScript(script);
    // Two rounds of five attempts: the first ends in Retry, the second in Ignore. With fewer
    // silent replies the second question would not come.
    driver.NoAnswer(10);
    m.ReadGroupStatus1();
    EXPECT_EQ(Requests(), 10);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(timerStoppedDuringBox);
    EXPECT_FALSE(HV832xxx->TimerHVChRefresh->Enabled());  // Ignore leaves it stopped
}

}  // namespace
