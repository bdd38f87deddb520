// The standard (classes 10, 13) and high-precision (classes 11, 12) NIM families: channels 1 and
// 2, echo checks, the shared retry budget, the exponent cells and the extended ramp.
#include "ClassicFixture.h"

#include "models/CHVModNIMHP.h"
#include "models/CHVModNIMStd.h"
#include "models/CHVMod244SHP.h"
#include "dialogs/Confighvm.h"

namespace {

using S = CHVModNIMStd;
using H = CHVModNIMHP;

// Checks the frames and the decoding of the standard family. Voltage, current and trip commands
// carry the channel in their low digits, as in 0xA1 and 0xA2, while the status, LAM, identity and
// bit rate commands serve the whole module. Writes go to 0x228 and reads to 0x229.
TEST_F(ClassicTest, NimStdCommandTable) {
    const std::vector<Case<S>> table = {
        {"ReadVset channel A", [](S& m) { m.ReadVset(); }, Read(0x229, {0xA1}), {0xA1, 0x0F, 0xA0},
         [](S& m) { EXPECT_EQ(m.GetVset().value, 4000); EXPECT_EQ(m.GetVset().valid, 192); }},
        {"ReadVmeas channel B", [](S& m) { m.SelectChannel(2); m.ReadVmeas(); }, Read(0x229, {0x82}), {0x82, 0x00, 0x10},
         [](S& m) { EXPECT_EQ(m.GetVmeas().value, 16); }},
        {"ReadImeas", [](S& m) { m.ReadImeas(); }, Read(0x229, {0x91}), {0x91, 0x00, 0x02}, nullptr},
        {"nominal", [](S& m) { m.ReadChannelNominal(); }, Read(0x229, {0x99}), {0x99, 0x06, 0x30, 0x5B},
         [](S& m) {
             // The three bytes hold two pairs of an 8-bit mantissa and a 4-bit power of ten. 0x06,
             // 0x30, 0x5B splits into 06, 3, 05, B, and the first pair gives 6 x 10^3 = 6000.
             EXPECT_EQ(m.GetChannelNominal().voltage, 6000);
             // The digit B is -5 in four signed bits, so 5 x 10^-5 A is stored as 50 microamperes.
             EXPECT_EQ(m.GetChannelNominal().current, 50);
         }},
        {"nominal voltage clamped to its field", [](S& m) { m.ReadChannelNominal(); }, Read(0x229, {0x99}),
         {0x99, 0xFF, 0xFF, 0xFF},
         [](S& m) {
             // The voltage digit is not signed: 255 x 10^15 is far beyond the field and ends at
             // 32767, the largest signed 16-bit value.
             EXPECT_EQ(m.GetChannelNominal().voltage, 32767);
             // The same digit F counts as -1 for the current: 255 x 10^-1 A = 25.5 A, which fits
             // as 25500000 microamperes.
             EXPECT_EQ(m.GetChannelNominal().current, 25500000);
         }},
        {"short nominal reply is no answer", [](S& m) { RecordingDriver::current->NoAnswer(4); m.ReadChannelNominal(); },
         Read(0x229, {0x99}), {0x99, 0x06, 0x30}, [](S& m) { EXPECT_EQ(m.GetChannelNominal().valid, 0); }},
        {"SetItrip", [](S& m) { m.SetItrip({0x0102, 192, ""}); }, Write(0x228, {0xA9, 0x01, 0x02}), {},
         [](S& m) { EXPECT_EQ(m.GetItrip().valid, 192); }},
        {"ReadItrip", [](S& m) { m.ReadItrip(); }, Read(0x229, {0xA9}), {0xA9, 0x01, 0x02}, nullptr},
        {"SetVramp", [](S& m) { m.SetVramp(7); }, Write(0x228, {0xB1, 0x07}), {}, nullptr},
        {"ReadVramp", [](S& m) { EXPECT_EQ(m.ReadVramp(), 7); }, Read(0x229, {0xB1}), {0xB1, 0x07}, nullptr},
        {"auto start", [](S& m) { m.SelectChannel(2); m.SetAutoStartMask(0x0A); }, Write(0x228, {0xBA, 0x0A}), {}, nullptr},
        {"start voltage change", [](S& m) { m.StartVoltageChange(); }, Write(0x228, {0x89}), {}, nullptr},
        {"status echo C5 accepted, channel B in error", [](S& m) { EXPECT_EQ(m.ReadChannelStatus(), 0x8000); },
         Read(0x229, {0xC4}), {0xC5, 0x80, 0x00}, [](S& m) { EXPECT_EQ(m.GetModuleStatus(), 0); }},
        {"status without error", [](S& m) { m.ReadChannelStatus(); }, Read(0x229, {0xC4}), {0xC4, 0x00, 0x02},
         [](S& m) { EXPECT_EQ(m.GetModuleStatus(), 1); }},
        {"LAM", [](S& m) { EXPECT_EQ(m.ReadLamStatus(), 0x0101); }, Read(0x229, {0xC8}), {0xCA, 0x01, 0x01}, nullptr},
        {"identity, channel count clamped to 2", [](S& m) { m.ReadModuleInfo(); }, Read(0x229, {0xE0}),
         {0xE0, 0x00, 0x01, 0x02, 0x02, 0x15, 0x09},
         [](S& m) {
             // The last reply byte claims 9 channels; the model must not take over more than the
             // family's two.
             EXPECT_EQ(m.GetModuleInfo().channels, 2);
             // The version bytes are printed as hex digits, so 0x02, 0x15 reads "2.15" and not
             // "2.21".
             EXPECT_STREQ(m.GetModuleInfo().firmware, "2.15");
         }},
        {"bit rate", [](S& m) { EXPECT_EQ(m.ReadBitRate(), 250); }, Read(0x229, {0xDC}), {0xDC, 0x00, 0xFA}, nullptr},
        {"bit rate write", [](S& m) { m.SetBitRate(125); }, Write(0x228, {0xDC, 0x00, 0x7D}), {}, nullptr},
    };
    // The extra step stores module status 1, so the 0 expected after the channel B error must come
    // from the reply itself.
    RunTable<S>(driver, 10, table, [](S& m) { m.StoreModuleStatus(1); });
}

TEST_F(ClassicTest, NimStdEchoChecks) {
    S m;
    m.SetModuleId(0x228);
    // A reply to [A1] that echoes channel B is no answer: retried, then put to the operator.
    driver.SetResponder([](const SentFrame& f) -> std::optional<ScriptedReply> {
        if (f.data[0] == 0xA1) return ScriptedReply{{0xA2, 0x00, 0x05}};
        if (f.data[0] == 0xDC) return ScriptedReply{{0xDD, 0x00, 0x7D}};
        return std::nullopt;
    });
    EXPECT_EQ(m.ReadVset().valid, 0);
    // Four silent repeats follow the first request; only then is the operator asked.
    EXPECT_EQ(Requests(), 5);
    // After the Ignore: one attempt, no further question.
    EXPECT_EQ(m.ReadBitRate(), 0);
    EXPECT_EQ(Requests(), 6);
    EXPECT_EQ(boxes.size(), 1u);
    // SetVset changes only the value of the cell.
    m.SetVset({0x0100, 0, "12:00:00.000"});
    EXPECT_EQ(m.GetVset().value, 0x0100);
    EXPECT_EQ(m.GetVset().valid, 0);
}

// Kept as the modules expect it: a good answer does not restore the silent retries.
TEST_F(ClassicTest, NimStdRetryBudgetIsShared) {
    S m;
    m.SetModuleId(0x228);
    // Each pass loses one request and then gets a good answer, so the count climbs 1, 2, 3, 4
    // across separate successful reads.
    for (int i = 0; i < 4; ++i) {
        driver.NoAnswer(1);
        driver.Answer({0x81, 0x00, 0x01});
        EXPECT_EQ(m.ReadVmeas().valid, 192);
        EXPECT_EQ(m.GetRetryCount(), i + 1);
    }
    EXPECT_TRUE(boxes.empty());
    driver.NoAnswer(1);
    // This is the fifth loss in total, though only the first within this read, and it is enough to
    // bring up the question.
    m.ReadVmeas();
    EXPECT_EQ(boxes.size(), 1u);
    // Asking the operator is what returns the count to 0.
    EXPECT_EQ(m.GetRetryCount(), 0);
}

TEST_F(ClassicTest, NimStdOnLine2) {
    env.line = 2;
    S m;
    m.SetModuleId(0x228);
    driver.Answer({0xC4, 0, 0});
    driver.Answer({0x81, 0, 0});
    m.ReadChannelStatus();
    m.ReadVmeas();
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Read(0x2229, {0xC4}), Read(0x2229, {0x81})}));
}

TEST_F(ClassicTest, NimStdCursorStaysInsideTheCommand) {
    S m;
    m.SetModuleId(0x228);
    m.SelectChannel(9);
    // Channel 9 is brought down to 2, the last one. The limit matters because the channel becomes
    // part of the command byte: 0xB0 with 9 would be 0xB9, which falls in the auto start commands
    // (0xBA for channel 2) instead of the ramp ones.
    EXPECT_EQ(m.GetChannel(), 2);
    m.SetVramp(1);
    EXPECT_EQ(driver.Sent().front(), Write(0x228, {0xB2, 0x01}));
}

// High-precision values are 24 bits wide and come back with an exponent byte, which the model
// stores but never sends with a set value. The table also fixes which identifier each read uses:
// adjustment and identity are read on 0x228, the write identifier, while the others use 0x229.
TEST_F(ClassicTest, NimHpCommandTable) {
    const std::vector<Case<H>> table = {
        {"ReadVset with exponent", [](H& m) { m.ReadVset(); }, Read(0x229, {0xA1}), {0xA1, 0x01, 0x86, 0xA0, 0xFD},
         [](H& m) {
             // 0x0186A0 = 100000 does not fit in 16 bits, so a cell that was too narrow would show
             // up here.
             EXPECT_EQ(m.GetVset().value, 100000u);
             // The exponent is kept as the raw byte. Read as signed it is -3, so the cell stands
             // for 100000 x 10^-3 = 100.
             EXPECT_EQ(m.GetVset().exponent, 0xFD);
             EXPECT_EQ(m.GetVset().valid, 192);
         }},
        {"SetVset 24-bit, exponent not sent", [](H& m) { m.SelectChannel(2); m.SetVset({0x0186A0, 0xFD, 192, ""}); },
         Write(0x228, {0xA2, 0x01, 0x86, 0xA0}), {}, [](H& m) { EXPECT_EQ(m.GetVset().exponent, 0xFD); }},
        {"SetItrip", [](H& m) { m.SetItrip({0x000064, 0xFA, 192, ""}); }, Write(0x228, {0xA9, 0x00, 0x00, 0x64}), {}, nullptr},
        {"SetExtendedRamp", [](H& m) { m.SetExtendedRamp(25); }, Write(0x228, {0xB5, 0x00, 0x19}), {}, nullptr},
        {"ReadExtendedRamp", [](H& m) { EXPECT_EQ(m.ReadExtendedRamp(), 25); }, Read(0x229, {0xB5}), {0xB5, 0x00, 0x19},
         nullptr},
        {"adjustment on", [](H& m) { m.SetAdjustment(1); }, Write(0x228, {0xC0, 0x10}), {}, nullptr},
        {"adjustment off", [](H& m) { m.SetAdjustment(0); }, Write(0x228, {0xC0, 0x00}), {}, nullptr},
        {"adjustment read on the write identifier", [](H& m) { EXPECT_EQ(m.ReadAdjustment(), 1); }, Read(0x228, {0xC0}),
         {0xC0, 0x10}, nullptr},
        {"identity on the write identifier", [](H& m) { m.ReadModuleInfo(); }, Read(0x228, {0xE0}),
         {0xE0, 0x00, 0x00, 0x2A, 0x01, 0x00, 0x02}, [](H& m) { EXPECT_STREQ(m.GetModuleInfo().serial, "2a"); }},
        {"status on the read identifier", [](H& m) { EXPECT_EQ(m.ReadChannelStatus(), 0x0080); }, Read(0x229, {0xC4}),
         {0xC4, 0x00, 0x80}, [](H& m) { EXPECT_EQ(m.GetModuleStatus(), 0); }},
        {"LAM", [](H& m) { m.ReadLamStatus(); }, Read(0x229, {0xC8}), {0xC8, 0x00, 0x00}, nullptr},
        {"nominal", [](H& m) { m.ReadChannelNominal(); }, Read(0x229, {0x99}), {0x99, 0x06, 0x30, 0x5B},
         [](H& m) { EXPECT_EQ(m.GetChannelNominal().voltage, 6000); }},
        {"log-on", [](H& m) { m.SetLogOn(1); }, SentFrame{Call::LogOnOff, 0x228, {1}, ""}, {}, nullptr},
    };
    RunTable<H>(driver, 11, table);
}

// After a failed read the measured voltage loses both value and validity, but the trip keeps its
// value and loses only its validity. Both cells are filled by good answers first so that the
// difference shows.
TEST_F(ClassicTest, NimHpFailuresAndEchoes) {
    H m;
    m.SetModuleId(0x228);
    EXPECT_EQ(m.GetModuleStatus(), 1);  // nothing known before the first status read
    driver.Answer({0x81, 0x00, 0x00, 0x10, 0xFD});
    driver.Answer({0xA9, 0x00, 0x00, 0x20});
    m.ReadVmeas();
    m.ReadItrip();
    answer = platform::Answer::Ignore;
    driver.NoAnswer(6);  // five attempts and the question, then one attempt
    const ValueCell24Exp vmeas = m.ReadVmeas();
    EXPECT_EQ(vmeas.value, 0u);
    EXPECT_EQ(vmeas.valid, 0);
    const ValueCell24Exp itrip = m.ReadItrip();
    EXPECT_EQ(itrip.value, 0x20u);
    EXPECT_EQ(itrip.valid, 0);

    // A status reply echoing C5 is refused by this family. (The module answers once first: after
    // the Ignore it is not asked about until it answers again.)
    driver.Answer({0x81, 0x00, 0x00, 0x10, 0xFD});
    m.ReadVmeas();
    // The question from the first part and the frames sent so far are dropped, so the counts below
    // belong to the status read alone.
    boxes.clear();
    driver.ClearSent();
    driver.SetResponder([](const SentFrame&) { return std::optional<ScriptedReply>(ScriptedReply{{0xC5, 0x00, 0x00}}); });
    // The standard family accepts the same C5 echo for a C4 request; here it counts as no answer
    // and the result is 0.
    EXPECT_EQ(m.ReadChannelStatus(), 0);
    EXPECT_EQ(Requests(), 5);
    EXPECT_EQ(boxes.size(), 1u);
}

// The extended ramp is optional in a module, so silence is an ordinary result: one request, no
// repeat, no question, and a marker value instead of a ramp. The loss still counts towards the
// shared retry count.
TEST_F(ClassicTest, NimHpExtendedRampNotAnswered) {
    H m;
    m.SetModuleId(0x228);
    HV862xxx->SetModule(&m);
    driver.NoAnswer(1);
    EXPECT_EQ(m.ReadExtendedRamp(), CHVChnNIMHP::NoExtendedRamp);
    EXPECT_EQ(Requests(), 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(m.GetRetryCount(), 1);
    // Every read drains through the window's model: status texts go to THV862xxx.
    driver.QueueBuffered(0x028, {0xC0, 0xFB, 0x00});
    // The status frame queued above is handled while this reply is awaited. Its 0xFB has bit 0x04
    // clear, which is what the text about the loop reports, and 0x028 is 5 x 8, hence device 5.
    driver.Answer({0xE0, 0, 0, 1, 1, 0, 2});
    m.ReadModuleInfo();
    EXPECT_EQ(HV862xxx->StatusLabel1->text().toStdString(), "Savetyloop is not closed at CAN device 5");
}

}  // namespace

namespace {

// Of the service dialogs' timers, a NIM communication error stops the configuration dialog's only;
// the other families stop every one that runs.
TEST_F(ClassicTest, NimStopsOnlyTheConfigurationTimer) {
    if (!Config) Config = new TConfig;
    VclTimer supplies(nullptr, 1000, true);
    Config->Timer1->SetEnabled(true);
    // The list holds the address of a timer local to this test, so it has to be emptied before the
    // test ends.
    env.serviceTimers = {Config->Timer1, &supplies};
    S nim;
    nim.SetModuleId(0x228);
    answer = platform::Answer::Retry;
    bool configStopped = false, suppliesStopped = false;
    platform::Script script;
    script.onMessage = [&](const platform::MessageRequest&) {
        // The timers are sampled while the question is open. Retry starts the configuration timer
        // again, so a check after the read alone would miss the stop.
        configStopped = !Config->Timer1->Enabled();
        suppliesStopped = !supplies.Enabled();
        return platform::Answer::Retry;
    };
    platform::InstallScript(script);
    driver.NoAnswer(5);
    driver.Answer({0x81, 0, 1});
    EXPECT_EQ(nim.ReadVmeas().valid, 192);
    EXPECT_TRUE(configStopped);
    EXPECT_FALSE(suppliesStopped);
    EXPECT_TRUE(Config->Timer1->Enabled());  // running again after Retry

    CHVMod244SHP m7;
    m7.SetModuleId(0x228);
    // The same five losses with a class 7 module bring up the question again, and the handler
    // overwrites both flags. The second one changing from false to true shows the difference
    // between the families.
    driver.NoAnswer(5);
    driver.Answer({0x81, 0, 0, 1});
    m7.ReadVmeas();
    EXPECT_TRUE(configStopped);
    EXPECT_TRUE(suppliesStopped);
    env.serviceTimers.clear();
}

}  // namespace
