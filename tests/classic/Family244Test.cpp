// The multi-channel family (class 7): command table, 24-bit ramps, clamps and the general writes.
#include "ClassicFixture.h"

#include "models/CHVMod244SHP.h"

#include <type_traits>

namespace {

using M = CHVMod244SHP;

// The module never answers a write: nothing a caller could take for a result.
static_assert(std::is_void_v<decltype(std::declval<M&>().SetVsetGeneral(0))>);
static_assert(std::is_void_v<decltype(std::declval<M&>().SetIsetGeneral(0))>);

TEST_F(ClassicTest, Family244CommandTable) {
    // Each row holds a name, the call, the frame it must send, the scripted reply and an optional
    // check. Writes carry an empty reply. The identifiers show the pattern: 0x228 writes and 0x229
    // reads, 0x22A and 0x22B do the same for bank B. A channel is added to the command, so channel
    // 3 of 0xA0 is 0xA3. Values are sent high byte first. Both ramp reads use the same reply:
    // 0x123456 is 1193046, its upper two bytes 0x1234 are 4660.
    const std::vector<Case<M>> table = {
        {"SetVset ch3", [](M& m) { m.SelectChannel(3); m.SetVset({0x989680, 192, ""}); },
         Write(0x228, {0xA3, 0x98, 0x96, 0x80}), {}, [](M& m) { EXPECT_EQ(m.GetVset().valid, 192); }},
        {"SetIset ch3 bank B", [](M& m) { m.SelectChannel(3); m.SetIset({0x000010, 192, ""}); },
         Write(0x22A, {0xA3, 0x00, 0x00, 0x10}), {}, [](M& m) { EXPECT_EQ(m.GetIset().value, 16u); }},
        {"ReadIset", [](M& m) { m.ReadIset(); }, Read(0x22B, {0xA1}), {0xA1, 0x00, 0x01, 0x02},
         [](M& m) { EXPECT_EQ(m.GetIset().value, 258u); }},
        {"ReadImeas", [](M& m) { m.ReadImeas(); }, Read(0x229, {0x91}), {0x91, 0x00, 0x00, 0x05},
         [](M& m) { EXPECT_EQ(m.GetImeas().value, 5u); }},
        {"ramp 24 three bytes", [](M& m) { EXPECT_EQ(m.ReadVramp24(), 1193046u); }, Read(0x229, {0xD0}),
         {0xD0, 0x12, 0x34, 0x56}, nullptr},
        {"ramp 16 from the same reply", [](M& m) { EXPECT_EQ(m.ReadVramp(), 4660); }, Read(0x229, {0xD0}),
         {0xD0, 0x12, 0x34, 0x56}, nullptr},
        {"ramp 24 write", [](M& m) { m.SetVramp24(0x000BB8); }, Write(0x228, {0xD0, 0x00, 0x0B, 0xB8}), {}, nullptr},
        {"group status 4 external inhibit, bank B", [](M& m) { EXPECT_EQ(m.ReadGroupStatus4(), 0x00FF); },
         Read(0x22B, {0xD0}), {0xD0, 0x00, 0xFF}, nullptr},
        {"group status 4 write", [](M& m) { m.SetGroupStatus4(0x0003); }, Write(0x22A, {0xD0, 0x00, 0x03}), {}, nullptr},
        {"hw voltage limit bank B", [](M& m) { EXPECT_EQ(m.ReadHwVoltageLimit(), 0x7FFFFFu); }, Read(0x22B, {0xE8}),
         {0xE8, 0x7F, 0xFF, 0xFF}, nullptr},
        {"general voltage set value", [](M& m) { m.SetVsetGeneral(0x123456); }, Write(0x228, {0xE4, 0x12, 0x34, 0x56}), {},
         nullptr},
        {"general current set value", [](M& m) { m.SetIsetGeneral(0x123456); }, Write(0x22A, {0xE4, 0x12, 0x34, 0x56}), {},
         nullptr},
        {"module nominal", [](M& m) { m.ReadModuleNominal(); }, Read(0x229, {0xF4}), {0xF4, 0x03, 0x03, 0x05, 0xFA},
         [](M& m) {
             // Each nominal value is a factor and a power of ten: 3 and 3 give 3 * 10^3 = 3000.
             EXPECT_EQ(m.GetModuleNominal().voltage, 3000);
             // The exponent is a signed byte, 0xFA = -6, and the result is scaled by 10^9: 5 *
             // 10^-6 * 10^9 = 5000.
             EXPECT_EQ(m.GetModuleNominal().current, 5000);
         }},
        {"nominal voltage clamped to its field", [](M& m) { m.ReadModuleNominal(); }, Read(0x229, {0xF4}),
         {0xF4, 0xFF, 0x09, 0xFF, 0xFF},
         [](M& m) {
             // 255 * 10^9 does not fit, so it is limited to 32767 instead of wrapping round; the
             // record stays valid.
             EXPECT_EQ(m.GetModuleNominal().voltage, 32767);
             // 0xFF as exponent is -1, so this is 255 * 10^-1 * 10^9. The result is beyond 32 bits
             // and needs a wider field.
             EXPECT_EQ(m.GetModuleNominal().current, 25500000000);
             EXPECT_EQ(m.GetModuleNominal().valid, 192);
         }},
        {"identity: channel count clamped to 16", [](M& m) { m.ReadModuleInfo(); }, Read(0x229, {0xE0}),
         {0xE0, 0x03, 0x4A, 0x01, 0x01, 0x10, 0x31}, [](M& m) { EXPECT_EQ(m.GetModuleInfo().channels, 16); }},
        {"identity: eight channels", [](M& m) { m.ReadModuleInfo(); }, Read(0x229, {0xE0}),
         {0xE0, 0x03, 0x4A, 0x01, 0x01, 0x10, 0x08},
         [](M& m) {
             // Eight is kept as it is, while the 0x31 (49) of the row before is limited to 16.
             EXPECT_EQ(m.GetModuleInfo().channels, 8);
             // The serial number is the three bytes 03 4A 01 in hex, with the leading zero
             // dropped.
             EXPECT_STREQ(m.GetModuleInfo().serial, "34a01");
         }},
        {"supplies", [](M& m) { m.ReadSupplies(); }, Read(0x22B, {0xC0}), {0xC0, 1, 2, 3, 4, 5, 0x02, 0x00},
         [](M& m) {
             // The temperature is the last two bytes of the reply, 0x0200 = 512.
             EXPECT_EQ(m.GetSupplies().temperature, 512);
             EXPECT_EQ(m.GetSupplies().valid, 192);
         }},
    };
    RunTable<M>(driver, 7, table);
}

TEST_F(ClassicTest, Family244ControlWritesShareTheCachedByte) {
    M m;
    m.SetModuleId(0x228);
    // The cached byte is the base of both writes. Adjustment sets bit 4, 0x25 to 0x35; kill enable
    // sets bit 6, 0x25 to 0x65. The second frame is not 0x75, since a write leaves the cached byte
    // alone and the next one starts from 0x25 again.
    m.StoreModuleStatus(0x25);
    m.SetAdjustment(1);
    m.SetKillEnable(1);
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Write(0x228, {0xC0, 0x35}), Write(0x228, {0xC0, 0x65})}));
    EXPECT_EQ(m.GetModuleStatus(), 0x25);
}

TEST_F(ClassicTest, Family244ShortRampAndFailedStatus) {
    M m;
    m.SetModuleId(0x228);
    // Puts a valid 7 into the measured value first, so that the end of the test can show it
    // survived the failures.
    driver.Answer({0x81, 0x00, 0x00, 0x07});
    m.ReadVmeas();
    // Two bytes cannot carry the 24-bit ramp: no answer, retried, put to the operator.
    driver.SetResponder([](const SentFrame&) { return std::optional<ScriptedReply>(ScriptedReply{{0xD0, 0x00, 0x0A}}); });
    EXPECT_EQ(m.ReadVramp24(), 0u);
    // One request for ReadVmeas and five attempts for the ramp.
    EXPECT_EQ(Requests(), 6);
    EXPECT_EQ(boxes.size(), 1u);
    // The responder has to go first, or it would go on answering instead of the scripted silence.
    driver.SetResponder(nullptr);
    driver.NoAnswer(5);
    EXPECT_EQ(m.ReadChannelStatus().valid, 0);
    // A failed read invalidates its own cell; the measured value beside it keeps its 7 and its
    // valid mark.
    EXPECT_EQ(m.GetVmeas().value, 7u);
    EXPECT_EQ(m.GetVmeas().valid, 192);
}

TEST_F(ClassicTest, Family244StatusTextsAndAbort) {
    M m;
    m.SetModuleId(0x228);
    HV834xxx->SetModule(&m);
    // The event bits are active low: 0xDF has bit 5 cleared. The device number is taken from the
    // identifier, 0x028 / 8 = 5.
    driver.QueueBuffered(0x028, {0xC0, 0xDF, 0x00});  // supplies out of bounds
    driver.QueueBuffered(0x228, {0xC0, 0x00, 0x00});  // bit 9 set: no event
    driver.Answer({0x81, 0, 0, 0});
    // The request drains both queued frames before its own answer. The second must leave the text
    // of the first in place.
    m.ReadVmeas();
    EXPECT_EQ(HV834xxx->StatusLabel1->text().toStdString(), "Voltage supplies are out of bounds at CAN device 5");
    // An event of device 6 is drained by a request of device 5, so the text has to name the sender
    // and not the module that is asking.
    driver.QueueBuffered(0x030, {0xC0, 0xFE, 0x00});
    driver.Answer({0x81, 0, 0, 0});
    m.ReadVmeas();
    EXPECT_EQ(HV834xxx->StatusLabel1->text().toStdString(), "Sumbit ErrV, ErrC, ErrT or ErrI is occured at CAN device 6");

    answer = platform::Answer::Abort;
    // All five attempts must stay unanswered before the operator is asked.
    driver.NoAnswer(5);
    // The exit hook records the code and returns, and the exception then leaves the call. The
    // state is already CommAborted by that time.
    EXPECT_THROW(m.ReadVmeas(), platform::ExitRequested);
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(m.GetCommState(), CommAborted);
}

}  // namespace
