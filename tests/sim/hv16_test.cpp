// Device class 0 from the module's side: the classic command set, ramps, trips, status.
#include <gtest/gtest.h>

#include <cmath>

#include "family_hv16.h"

using namespace hvsim;
using namespace std::chrono_literals;

namespace {

// Fixed instant from which the tests count. Every time reaches the module as an argument (t0 + 1s
// and so on), so ramps and time-outs are exact and no test has to sleep.
const TimePoint t0 = TimePoint(std::chrono::hours(1));

// Fixture with one module at address 5, driven directly through HandleFrame and Tick without a
// bus. Frames that the module sends collect in out until a test clears it or Feed takes them.
class Hv16Test : public ::testing::Test {
protected:
    // The ramp of 1000 counts per second gives round numbers below: one second moves a channel by
    // 1000 counts. Start sends a log-on; the answer [D8 01] ends its repeats, and clearing out
    // leaves the tests with just the frames they cause themselves.
    Hv16Test() : m(MakeConfig("class=0,addr=5,vnom=3000,inom=3000,serial=0x010203,fw=4.02,ramp=1000")) {
        m.Start(t0, out);
        m.HandleFrame(Frame::Make(0x228, {0xD8, 0x01}), t0, out);
        out.clear();
    }
    static ModuleConfig MakeConfig(const std::string& text) {
        std::string error;
        auto c = ModuleConfig::Parse(text, &error);
        EXPECT_TRUE(c) << error;
        return *c;
    }
    // Hands over everything collected in out and leaves it empty by the swap. Frames left there by
    // an earlier Tick would come first in the result, so tests that look at element 0 must clear
    // out after a Tick that sent something.
    Output Feed(const Frame& f, TimePoint t = t0) {
        m.HandleFrame(f, t, out);
        Output o;
        o.swap(out);
        return o;
    }
    // Bank A / bank B requests of module 5.
    static Frame ReadA(std::uint8_t cmd) { return Frame::Make(0x229, {cmd}); }
    // The identifier is 0x200 + 8 x address, plus 1 for a read and plus 2 for bank B: module 5 has
    // 0x228 and 0x229 in bank A, 0x22A and 0x22B in bank B.
    static Frame ReadB(std::uint8_t cmd) { return Frame::Make(0x22B, {cmd}); }
    static Frame WriteA(std::initializer_list<std::uint8_t> b) { return Frame::Make(0x228, b); }
    static Frame WriteB(std::initializer_list<std::uint8_t> b) { return Frame::Make(0x22A, b); }
    // A reply comes on the request's identifier with bit 0 cleared, which makes it the same
    // identifier as a write to that bank.
    static Frame ReplyA(std::initializer_list<std::uint8_t> b) { return Frame::Make(0x228, b); }
    static Frame ReplyB(std::initializer_list<std::uint8_t> b) { return Frame::Make(0x22A, b); }
    Output out;
    Hv16Module m;
};

// One row of the command table: a frame sent to the module and the single frame expected back. The
// text in what names the row in a failure message.
struct Step {
    const char* what;
    Frame in;
    std::optional<Frame> reply;   // nullopt: no answer
};

TEST_F(Hv16Test, CommandSetFromTheModulesSide) {
    // The rows run in order on one module and build on each other: kill mask 0x8001 has bit 0 set,
    // so the later status of channel 0 reads 0x20 in its first byte. A row moved or inserted can
    // change what later rows read. Words travel high byte first: [61 A8] is 0x61A8 = 25000, and
    // [01 38] is 312, meaning 31.2 degrees.
    const Step steps[] = {
        // Channel items, bank A: set value written, read back; measured values; status.
        {"Vset ch3 write", WriteA({0xA3, 0x61, 0xA8}), std::nullopt},
        {"Vset ch3 read", ReadA(0xA3), ReplyA({0xA3, 0x61, 0xA8})},
        {"Vset ch0 untouched", ReadA(0xA0), ReplyA({0xA0, 0x00, 0x00})},
        {"Vmeas ch3 (off)", ReadA(0x83), ReplyA({0x83, 0x00, 0x00})},
        {"Imeas ch3 (off)", ReadA(0x93), ReplyA({0x93, 0x00, 0x00})},
        {"status ch3 off", ReadA(0xB3), ReplyA({0xB3, 0x00, 0x00})},
        // Current trip in bank B, same command byte as Vmeas in bank A.
        {"Itrip ch15 write", WriteB({0x8F, 0x01, 0xF4}), std::nullopt},
        {"Itrip ch15 read", ReadB(0x8F), ReplyB({0x8F, 0x01, 0xF4})},
        {"Vmeas ch15 still bank A", ReadA(0x8F), ReplyA({0x8F, 0x00, 0x00})},
        // Module words, bank A.
        {"ramp write", WriteA({0xD0, 0x00, 0xA7}), std::nullopt},
        {"ramp read", ReadA(0xD0), ReplyA({0xD0, 0x00, 0xA7})},
        {"kill mask write", WriteA({0xEC, 0x80, 0x01}), std::nullopt},
        {"kill mask read", ReadA(0xEC), ReplyA({0xEC, 0x80, 0x01})},
        {"status ch0 kill enable", ReadA(0xB0), ReplyA({0xB0, 0x20, 0x00})},
        {"emergency mask write", WriteA({0xD4, 0x00, 0x02}), std::nullopt},
        {"emergency mask read", ReadA(0xD4), ReplyA({0xD4, 0x00, 0x02})},
        {"status ch1 emergency", ReadA(0xB1), ReplyA({0xB1, 0x10, 0x00})},
        {"emergency reset", WriteA({0xD4, 0x00, 0x00}), std::nullopt},
        {"filter write", WriteA({0xF0, 0x00, 0x64}), std::nullopt},
        {"filter read", ReadA(0xF0), ReplyA({0xF0, 0x00, 0x64})},
        {"group status 1", WriteA({0xC4, 0x0A, 0x05}), std::nullopt},
        {"group status 1 read", ReadA(0xC4), ReplyA({0xC4, 0x0A, 0x05})},
        {"group status 2", WriteA({0xC8, 0x00, 0x02}), std::nullopt},
        {"group status 2 read", ReadA(0xC8), ReplyA({0xC8, 0x00, 0x02})},
        {"group status 3", WriteA({0xF8, 0x00, 0x03}), std::nullopt},
        {"group status 3 read", ReadA(0xF8), ReplyA({0xF8, 0x00, 0x03})},
        {"group status 4 (bank B)", WriteB({0xE0, 0x80, 0x01}), std::nullopt},
        {"group status 4 read", ReadB(0xE0), ReplyB({0xE0, 0x80, 0x01})},
        {"bit rate default", ReadA(0xDC), ReplyA({0xDC, 0x00, 0xFA})},
        {"bit rate write", WriteA({0xDC, 0x01, 0xF4}), std::nullopt},
        {"bit rate read", ReadA(0xDC), ReplyA({0xDC, 0x01, 0xF4})},
        {"error threshold", WriteB({0xD8, 0x00, 0x20}), std::nullopt},
        {"error threshold read", ReadB(0xD8), ReplyB({0xD8, 0x00, 0x20})},
        {"relay mask (one byte)", WriteB({0xD4, 0x05}), std::nullopt},
        {"relay mask read", ReadB(0xD4), ReplyB({0xD4, 0x05})},
        {"PWM calibration", WriteB({0xDC, 0x01}), std::nullopt},
        {"PWM calibration read", ReadB(0xDC), ReplyB({0xDC, 0x01})},
        {"hardware current limit", ReadA(0xE8), ReplyA({0xE8, 0xC3, 0x50})},
        {"hardware voltage limit", ReadB(0xE8), ReplyB({0xE8, 0xC3, 0x50})},
        // Records.
        {"module status", ReadA(0xC0), ReplyA({0xC0, 0x65, 0x00})},
        {"identity", ReadA(0xE0), ReplyA({0xE0, 0x01, 0x02, 0x03, 0x04, 0x02, 0x10})},
        {"nominal 3000 V, 3 mA", ReadA(0xF4), ReplyA({0xF4, 0x03, 0x03, 0x03, 0xFD})},
        {"supplies and 31.2 degrees", ReadB(0xC0), ReplyB({0xC0, 240, 150, 50, 150, 50, 0x01, 0x38})},
        // General set values: every channel.
        {"Vset general", WriteA({0xE4, 0x12, 0x34}), std::nullopt},
        {"Vset ch9 after general", ReadA(0xA9), ReplyA({0xA9, 0x12, 0x34})},
        {"Itrip general", WriteB({0xE4, 0x00, 0x10}), std::nullopt},
        {"Itrip ch0 after general", ReadB(0x80), ReplyB({0x80, 0x00, 0x10})},
        // Left unanswered.
        {"unknown command A", ReadA(0xFE), std::nullopt},
        {"unknown command B", ReadB(0xA0), std::nullopt},
        {"read with a value", Frame::Make(0x229, {0x80, 0x00}), std::nullopt},
        {"short write ignored", WriteA({0xD0, 0x05}), std::nullopt},
        {"ramp unchanged by it", ReadA(0xD0), ReplyA({0xD0, 0x00, 0xA7})},
        {"other module", Frame::Make(0x231, {0x80}), std::nullopt},
        {"event identifier", Frame::Make(0x029, {0x80}), std::nullopt},
    };
    // Writes must be silent as well as unknown commands, so every step checks the number of
    // frames. The ASSERT on the size has to come before o[0] is touched.
    for (const Step& s : steps) {
        Output o = Feed(s.in);
        if (s.reply) {
            ASSERT_EQ(o.size(), 1u) << s.what;
            EXPECT_EQ(o[0], *s.reply) << s.what << ": " << FormatFrame(o[0]);
        } else {
            // The message reads o[0] when a frame did come; the inner test keeps it from indexing
            // an empty list.
            EXPECT_TRUE(o.empty()) << s.what << ": " << (o.empty() ? "" : FormatFrame(o[0]));
        }
    }
}

TEST_F(Hv16Test, NominalValuesEncodeAsTheModelDecodesThem) {
    // The nominal record carries voltage and current each as a mantissa byte and an exponent byte.
    // 2.5 uA is 2500 nA = 25 x 10^2, so the bytes are 25 and 247 + 2 = 249 = 0xF9. The value 255
    // is the largest mantissa that fits in a byte, with voltage exponent 0.
    struct Case { const char* spec; std::vector<std::uint8_t> bytes; };
    const Case cases[] = {
        {"class=0,addr=1,vnom=3000,inom=5", {0xF4, 3, 3, 5, 0xFA}},     // 3000 V, 5 uA
        {"class=0,addr=1,vnom=6000,inom=1000", {0xF4, 6, 3, 1, 0xFD}},  // 6000 V, 1 mA
        {"class=0,addr=1,vnom=500,inom=2.5", {0xF4, 5, 2, 25, 0xF9}},  // 500 V, 2.5 uA
        {"class=0,addr=1,vnom=255,inom=255", {0xF4, 255, 0, 255, 0xFA}},
    };
    for (const Case& c : cases) {
        Hv16Module mod(MakeConfig(c.spec));
        Output o;
        mod.Start(t0, o);
        // Drops the log-on sent by Start, so that the size check below counts the reply alone.
        o.clear();
        // 0x209 is the bank A read of address 1: 0x200 + 8 + 1.
        mod.HandleFrame(Frame::Make(0x209, {0xF4}), t0, o);
        ASSERT_EQ(o.size(), 1u) << c.spec;
        // Compares just the len bytes in use, since data may be longer than the frame's contents.
        EXPECT_EQ(std::vector<std::uint8_t>(o[0].data.begin(), o[0].data.begin() + o[0].len), c.bytes) << c.spec;
        // As the program reads it: d1 x 10^d2 V, d3 x 10^(d4 - 247) nA.
        double volts = o[0].data[1] * std::pow(10.0, o[0].data[2]);
        // The result is in nA while the configuration holds uA, hence the factor 1000 in the
        // comparison below.
        double nanoamps = o[0].data[3] * std::pow(10.0, o[0].data[4] - 247);
        EXPECT_NEAR(volts, mod.Config().vnom, 1e-9) << c.spec;
        EXPECT_NEAR(nanoamps, mod.Config().inom * 1000, 1e-6) << c.spec;
    }
}

TEST_F(Hv16Test, ChannelRampsAtRampSpeedAndDownWhenSwitchedOff) {
    // 50000 counts stand for the nominal voltage, here 3000 V, so 25000 counts are half of it.
    Feed(WriteA({0xA0, 0x61, 0xA8}));  // 25000 counts = 1500 V
    Feed(WriteA({0xCC, 0x00, 0x01}));  // channel 0 on
    // In the first status byte 0x04 is on and 0x08 is ramping, together 0x0C. The second 0x04
    // alone, further down, means that the set value has been reached.
    EXPECT_EQ(Feed(ReadA(0xB0))[0], ReplyA({0xB0, 0x0C, 0x00}));  // on, ramping
    EXPECT_TRUE(m.NextWakeup(t0).has_value());

    m.Tick(t0 + 1s, out);
    EXPECT_NEAR(m.MeasuredVoltage(0), 1000, 1e-6);
    m.Tick(t0 + 2500ms, out);
    EXPECT_EQ(Feed(ReadA(0x80), t0 + 2500ms)[0], ReplyA({0x80, 0x09, 0xC4}));  // 2500
    // The simulated load draws one current count per 100 voltage counts: 2500 / 100 = 25 = 0x19.
    EXPECT_EQ(Feed(ReadA(0x90), t0 + 2500ms)[0], ReplyA({0x90, 0x00, 0x19}));  // 25: 1 % load

    // Reaches the set value exactly and stops there; no more ticks wanted.
    m.Tick(t0 + 30s, out);
    // 30 s at 1000 counts per second would give 30000; the ramp is cut off at the set value, so an
    // exact comparison is right here.
    EXPECT_EQ(m.MeasuredVoltage(0), 25000);
    EXPECT_EQ(Feed(ReadA(0xB0), t0 + 30s)[0], ReplyA({0xB0, 0x04, 0x00}));
    EXPECT_FALSE(m.NextWakeup(t0 + 30s).has_value());

    // A read between ticks sees the voltage of that moment.
    Feed(WriteA({0xD0, 0x07, 0xD0}), t0 + 30s);  // ramp 2000 counts/s
    Feed(WriteA({0xCC, 0x00, 0x00}), t0 + 30s);  // off: ramps down
    // No Tick came between t0 + 30s and this read, so HandleFrame itself must bring the voltage up
    // to its time argument: 25000 - 2 x 2000 = 21000 = 0x5208.
    EXPECT_EQ(Feed(ReadA(0x80), t0 + 32s)[0], ReplyA({0x80, 0x52, 0x08}));  // 21000
    EXPECT_EQ(Feed(ReadA(0xB0), t0 + 32s)[0], ReplyA({0xB0, 0x08, 0x00}));  // off, ramping
    m.Tick(t0 + 60s, out);
    // The way down from 25000 takes 12.5 s at 2000 counts per second; the remaining time must not
    // carry the value below zero.
    EXPECT_EQ(m.MeasuredVoltage(0), 0);
}

TEST_F(Hv16Test, EmergencyDropsAtOnceAndVoltageStopsAtHardwareLimit) {
    // At 40000 counts per second the set value of 25000 would be reached after 0.625 s, so within
    // the first second the channel runs into the limit of 20000.
    Hv16Module lim(MakeConfig("class=0,addr=5,hwvlimit=20000,ramp=40000"));
    Output o;
    lim.Start(t0, o);
    lim.HandleFrame(Frame::Make(0x228, {0xA2, 0x61, 0xA8}), t0, o);  // 25000
    lim.HandleFrame(Frame::Make(0x228, {0xCC, 0x00, 0x04}), t0, o);
    lim.Tick(t0 + 1s, o);
    EXPECT_EQ(lim.MeasuredVoltage(2), 20000);
    EXPECT_TRUE(lim.ChannelStatus(2) & Hv16Module::kStVoltageError);
    // These status bits are 1 in the good state and 0 on a fault, so both must read 0 while the
    // limit error stands.
    EXPECT_EQ(lim.StatusByte() & (Hv16Module::kMsHwVoltageLimit | Hv16Module::kMsNoError), 0);
    // The limit error stays until reset, and the reset holds once the cause is gone.
    lim.HandleFrame(Frame::Make(0x228, {0xA2, 0x27, 0x10}), t0 + 1s, o);  // 10000
    // A lower set value takes away the cause but leaves the fault bit at 0; the control write that
    // follows brings it back.
    EXPECT_EQ(lim.StatusByte() & Hv16Module::kMsHwVoltageLimit, 0);
    lim.HandleFrame(Frame::Make(0x228, {0xC0, 0x40}), t0 + 1s, o);
    // The mask compares the bits of the normal status 0x65 and leaves the others out.
    EXPECT_EQ(lim.StatusByte() & 0x65, 0x65);

    lim.Tick(t0 + 2s, o);
    EXPECT_EQ(lim.MeasuredVoltage(2), 10000);
    lim.HandleFrame(Frame::Make(0x228, {0xD4, 0x00, 0x04}), t0 + 2s, o);
    EXPECT_EQ(lim.MeasuredVoltage(2), 10000);  // takes effect from that moment
    lim.Tick(t0 + 2s + 1ms, o);
    EXPECT_EQ(lim.MeasuredVoltage(2), 0);
    // Emergency removes the voltage without switching the channel off: kStOn remains set, and the
    // ramp bit is clear because the drop is not a ramp.
    EXPECT_EQ(lim.ChannelStatus(2), Hv16Module::kStOn | Hv16Module::kStEmergency);
}

TEST_F(Hv16Test, TripWithKillSwitchesOffAndReportsAnEvent) {
    Feed(WriteB({0x81, 0x00, 0x64}));  // trip 100 counts
    Feed(WriteA({0xEC, 0x00, 0x02}));  // kill enable ch1
    Feed(WriteA({0xA1, 0xC3, 0x50}));  // 50000: load current reaches 500
    Feed(WriteA({0xCC, 0x00, 0x02}));
    // The trip compares strictly: 10000 counts give a current of 100, equal to the trip value. 100
    // ms later the voltage would be 10100 and the current 101, which trips.
    m.Tick(t0 + 10s, out);             // 10000 counts: 100, not above the trip yet
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(m.OnMask(), 0x0002);
    m.Tick(t0 + 10100ms, out);
    EXPECT_EQ(m.OnMask(), 0x0000);
    EXPECT_EQ(m.MeasuredVoltage(1), 0);
    EXPECT_EQ(m.ChannelStatus(1), Hv16Module::kStCurrentTrip | Hv16Module::kStKillEnable);
    // One event on 0x028, which is 8 x address: bit 0 of the status byte has gone, 0x65 to 0x64.
    EXPECT_EQ(out, Output{Frame::Make(0x028, {0xC0, 0x64, 0x00})});
    // Without this the event would come out of the next Feed ahead of the reply, and element 0
    // would be the wrong frame.
    out.clear();
    EXPECT_EQ(Feed(ReadA(0xC0), t0 + 11s)[0], ReplyA({0xC0, 0x64, 0x00}));

    // Switching the channel on again clears the trip; the recovery is reported too.
    EXPECT_EQ(Feed(WriteA({0xCC, 0x00, 0x02}), t0 + 12s), Output{Frame::Make(0x028, {0xC0, 0x65, 0x00})});
    // The voltage had dropped to 0 at the trip, so the channel starts to ramp again from there,
    // and its kill enable is still set.
    EXPECT_EQ(m.ChannelStatus(1), Hv16Module::kStOn | Hv16Module::kStRamp | Hv16Module::kStKillEnable);
}

TEST_F(Hv16Test, TripWithoutKillIsShownWhileTheCurrentIsAbove) {
    Feed(WriteB({0x81, 0x00, 0x64}));
    Feed(WriteA({0xA1, 0x4E, 0x20}));  // 20000: current 200
    Feed(WriteA({0xCC, 0x00, 0x02}));
    // 20 s are just enough to reach 20000 counts, so the ramp bit is clear in the status below.
    // The current of 200 is above the trip value of 100, yet the channel stays on.
    m.Tick(t0 + 20s, out);
    EXPECT_EQ(m.OnMask(), 0x0002);
    EXPECT_EQ(m.ChannelStatus(1), Hv16Module::kStOn | Hv16Module::kStCurrentTrip);
    out.clear();
    Feed(WriteB({0x81, 0x01, 0x00}), t0 + 20s);  // trip 256: above the current
    EXPECT_EQ(m.ChannelStatus(1), Hv16Module::kStOn);
    // Without kill nothing is latched: raising the trip value is enough to bring the status back
    // to 0x65, with no reset and no switching.
    EXPECT_EQ(m.StatusByte(), 0x65);
}

TEST_F(Hv16Test, ControlByteSetsAdjustmentStoreAndResetsLatchedErrors) {
    // The program sends the cached status with one bit changed, e.g. [C0 94].
    Feed(WriteA({0xC0, 0x94}));
    // The bits 0x80 and 0x10 of the control byte 0x94 appear in the status: 0x65 | 0x90 = 0xF5.
    // Writing 0x04 without them clears both again.
    EXPECT_EQ(Feed(ReadA(0xC0))[0], ReplyA({0xC0, 0xF5, 0x00}));
    Feed(WriteA({0xC0, 0x04}));
    EXPECT_EQ(m.StatusByte(), 0x65);

    m.SetSafetyLoopOpen(true);
    m.Tick(t0 + 1s, out);
    // The open loop takes bit 0x04 out of the status, 0x65 to 0x61.
    EXPECT_EQ(out, Output{Frame::Make(0x028, {0xC0, 0x61, 0x00})});
    out.clear();
    m.SetSafetyLoopOpen(false);
    EXPECT_EQ(m.StatusByte(), 0x61);  // latched until reset
    // Feed also empties out, so the comparison after the temperature change sees that event alone.
    Feed(WriteA({0xC0, 0x04}), t0 + 2s);
    EXPECT_EQ(m.StatusByte(), 0x65);

    // Over-temperature goes out as s2 bit 6.
    m.SetTemperature(56);
    m.Tick(t0 + 3s, out);
    EXPECT_EQ(out, Output{Frame::Make(0x028, {0xC0, 0x65, 0x40})});
}

TEST_F(Hv16Test, RestartSwitchesOffAndKeepsOnlyStoredValues) {
    Feed(WriteA({0xA0, 0x10, 0x00}));
    Feed(WriteA({0xD0, 0x00, 0x50}));
    Feed(WriteA({0xC0, 0x80}));        // store
    Feed(WriteA({0xA0, 0x20, 0x00}));  // not stored
    Feed(WriteA({0xCC, 0xFF, 0xFF}));
    // At the ramp of 0x50 = 80 counts per second channel 0 stands at 400 counts after 5 s, so the
    // restart has a real voltage and a full on mask to clear.
    m.Tick(t0 + 5s, out);
    out.clear();
    m.Restart(t0 + 5s, out);
    EXPECT_EQ(out, Output{Frame::Make(0x228, {0xD8, 0x65, 0x00})});
    // The stored 0x1000 is back and not the 0x2000 written afterwards: storing copies the values
    // of that moment and does not follow later writes.
    EXPECT_EQ(m.SetVoltage(0), 0x1000);
    EXPECT_EQ(m.Ramp(), 0x50);
    EXPECT_EQ(m.OnMask(), 0);
    EXPECT_EQ(m.MeasuredVoltage(0), 0);
}

TEST_F(Hv16Test, FewerChannelsLeaveTheOthersUnanswered) {
    Hv16Module small(MakeConfig("class=0,addr=5,channels=8"));
    Output o;
    small.Start(t0, o);
    o.clear();
    // Channel 7 is the last of eight and is answered. Output then piles up in o, so the size still
    // being 1 at the end shows that channel 8, its write and bank B channel 15 brought nothing.
    small.HandleFrame(Frame::Make(0x229, {0x87}), t0, o);
    EXPECT_EQ(o.size(), 1u);
    small.HandleFrame(Frame::Make(0x229, {0x88}), t0, o);
    small.HandleFrame(Frame::Make(0x228, {0xA8, 0x10, 0x00}), t0, o);
    small.HandleFrame(Frame::Make(0x22B, {0x8F}), t0, o);
    EXPECT_EQ(o.size(), 1u);
}

}  // namespace
