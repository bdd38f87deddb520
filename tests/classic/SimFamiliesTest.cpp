// The simulated classic 8-channel and NIM modules from the module's side.
#include <gtest/gtest.h>

#include <optional>

#include "family_hv8.h"
#include "family_nim.h"
#include "module_factory.h"

using namespace hvsim;

namespace {

// A fixed start time: modules get the time passed in with each frame, so ramps can be checked
// without waiting.
const TimePoint t0 = TimePoint(std::chrono::hours(1));

// Builds a module from its settings text. EXPECT is used because the ASSERT macros need a function
// that returns void.
std::unique_ptr<SimModule> Make(const std::string& text) {
    std::string error;
    auto config = ModuleConfig::Parse(text, &error);
    EXPECT_TRUE(config) << error;
    auto m = CreateModule(*config, &error);
    EXPECT_TRUE(m) << error;
    return m;
}

// Plays the bus side for one module. Frames are handed over directly at t0, and the replies come
// back in the same call. Start's own output is dropped, so tests see only replies to what they
// send.
struct Peer {
    explicit Peer(const std::string& text) : m(Make(text)) {
        Output out;
        m->Start(t0, out);
    }
    void LogOn() { Feed(Frame::Make(m->Identifier(), {0xD8, 0x01})); }
    Output Feed(const Frame& f) {
        Output out;
        m->HandleFrame(f, t0, out);
        return out;
    }
    // Gives the first reply, or nothing when the module stays silent, which lets a test compare
    // silence as a value.
    std::optional<Frame> Ask(std::uint16_t id, std::initializer_list<std::uint8_t> bytes) {
        Output out = Feed(Frame::Make(id, bytes));
        if (out.empty()) return std::nullopt;
        return out.front();
    }
    std::unique_ptr<SimModule> m;
};

// Class 7 is named by its voltages before log-on, so it must answer these reads while logged off.
// Class 1 stays silent until it gets the log-on frame.
TEST(SimClassic, Class7AnswersBeforeItsLogOnIsAnswered) {
    Peer seven("class=7,addr=7,vnom=3000,inom=500,vnom3=2000");
    EXPECT_EQ(seven.Ask(0x239, {0xF4}), Frame::Make(0x238, {0xF4, 3, 3, 5, 0xFC}));
    EXPECT_EQ(seven.Ask(0x239, {0xE0})->data[6], 8);
    // The setting for channel 3 overrides the module's 3000 V: 2 x 10^3 = 2000.
    EXPECT_EQ(seven.Ask(0x23B, {0x93}), Frame::Make(0x23A, {0x93, 2, 3, 5, 0xFC}));
    Peer one("class=1,addr=5");
    EXPECT_EQ(one.Ask(0x229, {0xE0}), std::nullopt);
    one.LogOn();
    EXPECT_TRUE(one.Ask(0x229, {0xE0}));
}

TEST(SimClassic, WidthsBanksAndRamps) {
    Peer one("class=1,addr=5,ramp=2000,ramp16=1");
    one.LogOn();
    // 0x011170 is 70000, more than 16 bits can hold, so reading it back proves the 24-bit width.
    one.Feed(Frame::Make(0x228, {0xA5, 0x01, 0x11, 0x70}));
    EXPECT_EQ(one.Ask(0x229, {0xA5}), Frame::Make(0x228, {0xA5, 0x01, 0x11, 0x70}));
    EXPECT_EQ(one.Ask(0x229, {0xD0}), Frame::Make(0x228, {0xD0, 0x00, 0x0A}));
    one.Feed(Frame::Make(0x22A, {0x82, 0x00, 0x10, 0x00}));
    EXPECT_EQ(one.Ask(0x22B, {0x82}), Frame::Make(0x22A, {0x82, 0x00, 0x10, 0x00}));
    EXPECT_EQ(one.Ask(0x22B, {0xC0})->len, 8);

    Peer six("class=6,addr=6");
    six.LogOn();
    six.Feed(Frame::Make(0x232, {0xA2, 0x12, 0x34}));  // current set value, bank B
    EXPECT_EQ(six.Ask(0x233, {0xA2}), Frame::Make(0x232, {0xA2, 0x12, 0x34}));
    // The same command byte in bank A is the voltage set value, which the current write must leave
    // at 0.
    EXPECT_EQ(six.Ask(0x231, {0xA2}), Frame::Make(0x230, {0xA2, 0x00, 0x00}));
    six.Feed(Frame::Make(0x230, {0xC0, 0x65}));  // kill enable
    EXPECT_EQ(six.Ask(0x231, {0xC0})->data[1] & 0x40, 0x40);

    Peer seven("class=7,addr=7,ramp=1193046");
    // 1193046 is 0x123456, so each of the three bytes is distinct and a wrong byte order would
    // show.
    EXPECT_EQ(seven.Ask(0x239, {0xD0}), Frame::Make(0x238, {0xD0, 0x12, 0x34, 0x56}));
    seven.Feed(Frame::Make(0x23A, {0xD0, 0x00, 0x03}));  // external inhibit group word
    EXPECT_EQ(seven.Ask(0x23B, {0xD0}), Frame::Make(0x23A, {0xD0, 0x00, 0x03}));
}

TEST(SimNim, StandardAndHighPrecision) {
    Peer nim("class=10,addr=12,vnom=6000,inom=50");
    nim.LogOn();
    EXPECT_EQ(nim.Ask(0x261, {0x99}), Frame::Make(0x260, {0x99, 0x06, 0x30, 0x5B}));  // 6000 V, 50 uA
    nim.Feed(Frame::Make(0x260, {0xA2, 0x0B, 0xB8}));
    // The low digit is the channel, and a command for a channel the module lacks gets no reply.
    EXPECT_EQ(nim.Ask(0x261, {0x83}), std::nullopt);  // no channel 3

    Peer hp("class=12,addr=13,noextramp=1");
    hp.LogOn();
    EXPECT_EQ(hp.Ask(0x269, {0xB5}), std::nullopt);
    hp.Feed(Frame::Make(0x268, {0xC0, 0x10}));
    EXPECT_EQ(hp.Ask(0x268, {0xC0}), Frame::Make(0x268, {0xC0, 0x10}));  // read on the write identifier
    EXPECT_EQ(hp.Ask(0x268, {0xE0})->data[0], 0xE0);
    hp.Feed(Frame::Make(0x268, {0xA1, 0x01, 0x86, 0xA0}));
    // The set value was sent without an exponent; the module adds 0xFD when it is read.
    EXPECT_EQ(hp.Ask(0x269, {0xA1}), Frame::Make(0x268, {0xA1, 0x01, 0x86, 0xA0, 0xFD}));
    Peer hp14("class=11,addr=14,ramp=5");
    hp14.LogOn();
    // The extended ramp counts tenths of a volt per second: 5 V/s is 50, or 0x32.
    EXPECT_EQ(hp14.Ask(0x271, {0xB4 | 1}), Frame::Make(0x270, {0xB5, 0x00, 0x32}));
}

TEST(SimNim, RampStatusBitsLamAndOneChannel) {
    Peer nim("class=10,addr=12,vnom=3000,inom=3000,ramp=10");
    nim.LogOn();
    // Asks at a chosen number of seconds after t0. Times should not go backwards within a test,
    // since the ramp moves on with them.
    auto at = [&](int seconds, std::initializer_list<std::uint8_t> bytes) {
        Output out;
        nim.m->HandleFrame(Frame::Make(0x261, bytes), t0 + std::chrono::seconds(seconds), out);
        return out.empty() ? std::optional<Frame>() : out.front();
    };
    nim.Feed(Frame::Make(0x260, {0xA1, 0x00, 0x64}));  // 100 V on channel A
    nim.Feed(Frame::Make(0x260, {0x89}));
    // Positive and moving upward (bits 2, 5, 6); channel B positive and stable.
    EXPECT_EQ(at(0, {0xC4}), Frame::Make(0x260, {0xC4, 0x04, 0x64}));
    EXPECT_EQ(at(5, {0x81}), Frame::Make(0x260, {0x81, 0x00, 0x32}));  // 10 V/s
    EXPECT_EQ(at(5, {0x91}), Frame::Make(0x260, {0x91, 0x00, 0x00}));
    // Twenty seconds at 10 V/s would make 200 V, but the ramp stops at the set value of 100 V.
    EXPECT_EQ(at(20, {0x81}), Frame::Make(0x260, {0x81, 0x00, 0x64}));
    EXPECT_EQ(at(20, {0xC4}), Frame::Make(0x260, {0xC4, 0x04, 0x04}));
    auto& family = dynamic_cast<NimModule&>(*nim.m);
    family.SetChannelBits(0, NimModule::kManual | NimModule::kOff | NimModule::kKillEnable);
    family.SetChannelError(1, true);
    // Channel A now shows just the three bits set above, 0x1A, and channel B adds the error bit
    // 0x80 to its 0x04.
    EXPECT_EQ(at(21, {0xC4}), Frame::Make(0x260, {0xC4, 0x84, 0x1A}));
    EXPECT_EQ(at(21, {0x81}), Frame::Make(0x260, {0x81, 0x00, 0x00}));  // off: 0 V at once
    family.SetLamStatus(0x1202);
    EXPECT_EQ(at(21, {0xC8}), Frame::Make(0x260, {0xC8, 0x12, 0x02}));

    Peer one("class=10,addr=13,channels=1,lam=0x0402");
    one.LogOn();
    EXPECT_EQ(one.Ask(0x269, {0xE0})->data[6], 1);
    EXPECT_EQ(one.Ask(0x269, {0x82}), std::nullopt);
    EXPECT_EQ(one.Ask(0x269, {0xC4}), Frame::Make(0x268, {0xC4, 0x00, 0x04}));
    // With one channel the high byte, channel B's half, is cleared: 0x0402 is sent as 0x0002.
    EXPECT_EQ(one.Ask(0x269, {0xC8}), Frame::Make(0x268, {0xC8, 0x00, 0x02}));

    // High precision: 4000 V and 500 uA; the extended ramp moves the counts of the exponent.
    Peer hp("class=11,addr=14,vnom=4000,inom=500,polarity=-1");
    hp.LogOn();
    // 04, 3, 05, C: 4 x 10^3 V and 5 x 10^-4 A, which is 500 uA.
    EXPECT_EQ(hp.Ask(0x271, {0x99}), Frame::Make(0x270, {0x99, 0x04, 0x30, 0x5C}));
    hp.Feed(Frame::Make(0x270, {0xB5, 0x00, 0x64}));        // 10.0 V/s
    hp.Feed(Frame::Make(0x270, {0xA1, 0x00, 0x4E, 0x20}));  // 20.000 V
    hp.Feed(Frame::Make(0x270, {0x89}));
    Output out;
    hp.m->HandleFrame(Frame::Make(0x271, {0x81}), t0 + std::chrono::seconds(1), out);
    ASSERT_EQ(out.size(), 1u);
    // One second at 10.0 V/s is 10 V, or 10000 counts of 10^-3 V, which is 0x2710.
    EXPECT_EQ(out.front(), Frame::Make(0x270, {0x81, 0x00, 0x27, 0x10, 0xFD}));  // 10.000 V
    // The ordinary ramp reads back the extended one in whole volts per second: 100 tenths become
    // 10.
    EXPECT_EQ(hp.Ask(0x271, {0xB1}), Frame::Make(0x270, {0xB1, 0x0A}));
    // Bit 2 is the positive sign; with negative polarity it is clear and only bits 5 and 6 remain.
    EXPECT_EQ(hp.Ask(0x271, {0xC4})->data[2], 0x60);  // negative, moving upward
}

}  // namespace
