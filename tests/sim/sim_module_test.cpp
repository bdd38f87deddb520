// The module frame: log-on, restart, silence, events, line-wide messages, settings.
#include <gtest/gtest.h>

#include "module_factory.h"
#include "sim_module.h"

using namespace hvsim;
using namespace std::chrono_literals;

namespace {

// A minimal family: answers a read of [11] with [11 42] and of [13] with [13 44], nothing else.
class TinyModule : public SimModule {
public:
    explicit TinyModule(const ModuleConfig& c) : SimModule(c) {}
    std::uint8_t StatusByte() const override { return status_; }
    void SetStatusByte(std::uint8_t s) override { status_ = s; }
    int restarts = 0;

protected:
    // Checks the kind and the exact length, so a read in bank B or a request with extra bytes goes
    // unanswered. Answer is given the payload alone; the reply carries the command byte in front
    // of it.
    void OnRequest(const Frame& r, int kind, TimePoint, Output& out) override {
        if (kind == kReadA && r.len == 1 && r.data[0] == 0x11) Answer(r, {0x42}, out);
        if (kind == kReadA && r.len == 1 && r.data[0] == 0x13) Answer(r, {0x44}, out);
    }
    // Counts restarts, so a test can tell a real restart from a mere new log-on, which sends the
    // same frame.
    void OnRestart() override { ++restarts; }

private:
    std::uint8_t status_ = 0x65;
};

ModuleConfig Config(int cls, int addr) {
    ModuleConfig c;
    c.deviceClass = cls;
    c.address = addr;
    return c;
}

const TimePoint t0 = TimePoint(std::chrono::hours(1));

// The module is not started here: each test calls Start itself and so chooses the moment from
// which the log-on period runs.
class FrameTest : public ::testing::Test {
protected:
    TinyModule m{Config(9, 5)};
    Output out;
    // Returns what was sent since the last call and empties out, so consecutive checks do not see
    // the same frame twice.
    Output Take() { Output o; o.swap(out); return o; }
    void Feed(const Frame& f, TimePoint t) { m.HandleFrame(f, t, out); }
};

// The log-on of address 5 on 0x228: command D8, the status 0x65 of TinyModule and the device class
// 9 from Config.
const Frame kLogOn = Frame::Make(0x228, {0xD8, 0x65, 0x09});

TEST_F(FrameTest, LogOnRepeatsEvery500msUntilAnswered) {
    m.Start(t0, out);
    EXPECT_EQ(Take(), Output{kLogOn});
    m.Tick(t0 + 499ms, out);
    EXPECT_TRUE(Take().empty());
    // The wake-up time tells the caller when the next Tick is due; here it must be the end of the
    // 500 ms period, not 500 ms from the time of asking.
    EXPECT_EQ(*m.NextWakeup(t0 + 499ms), t0 + 500ms);
    m.Tick(t0 + 500ms, out);
    EXPECT_EQ(Take(), Output{kLogOn});
    m.Tick(t0 + 1000ms, out);
    EXPECT_EQ(Take(), Output{kLogOn});
    EXPECT_TRUE(m.LogOnPending());

    Feed(Frame::Make(0x228, {0xD8, 0x01}), t0 + 1100ms);
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(m.LoggedOn());
    // A logged-on module has nothing left to do by itself in this family, so it asks for no
    // wake-up.
    EXPECT_FALSE(m.NextWakeup(t0 + 1100ms).has_value());
    m.Tick(t0 + 10s, out);
    EXPECT_TRUE(Take().empty());
}

TEST_F(FrameTest, LogOnAnswerForAnotherModuleIsIgnored) {
    m.Start(t0, out);
    Take();
    // 0x230 is 0x200 + 8 x 6. Had the answer been taken as its own, module 5 would no longer send
    // the log-on at 500 ms.
    Feed(Frame::Make(0x230, {0xD8, 0x01}), t0 + 10ms);  // address 6
    EXPECT_TRUE(m.LogOnPending());
    m.Tick(t0 + 500ms, out);
    EXPECT_EQ(Take(), Output{kLogOn});
}

TEST_F(FrameTest, LogOffSilencesLogOnForAQuietPeriodThenItResumes) {
    m.Start(t0, out);
    Feed(Frame::Make(0x228, {0xD8, 0x01}), t0);
    Take();
    Feed(Frame::Make(0x228, {0xD8, 0x00}), t0 + 1s);
    EXPECT_FALSE(m.LoggedOn());
    // One millisecond before the end of the quiet period and then exactly at its end: the two
    // ticks pin the limit from both sides.
    m.Tick(t0 + 1s + SimModule::kQuietAfterLogOff - 1ms, out);
    EXPECT_TRUE(Take().empty());
    m.Tick(t0 + 1s + SimModule::kQuietAfterLogOff, out);
    EXPECT_EQ(Take(), Output{kLogOn});
}

TEST_F(FrameTest, RequestsAnsweredOnRequestIdentifierWithBit0Cleared) {
    m.Start(t0, out);
    Take();
    Feed(Frame::Make(0x229, {0x11}), t0);
    EXPECT_EQ(Take(), Output{Frame::Make(0x228, {0x11, 0x42})});
    // Unsupported command, other bank, write kind, other module, empty frame, remote frame: silence.
    Frame rtr = Frame::Make(0x229, {});
    // Type 1 marks a remote frame. It has the right identifier for a read but carries no command.
    rtr.type = 1;
    for (const Frame& f : {Frame::Make(0x229, {0x12}), Frame::Make(0x22B, {0x11}), Frame::Make(0x228, {0x11}),
                           Frame::Make(0x231, {0x11}), Frame::Make(0x229, {}), rtr}) {
        Feed(f, t0);
        EXPECT_TRUE(Take().empty()) << FormatFrame(f);
    }
}

TEST_F(FrameTest, DroppedReplyStaysLostForTheRepeatsOfThatRequestOnly) {
    m.Start(t0, out);
    Take();
    const Frame read11 = Frame::Make(0x229, {0x11});
    const Frame read13 = Frame::Make(0x229, {0x13});
    // Drops wait in a queue and are taken in the order of these calls: [13] is at the head, so the
    // read of [11] just below is still answered.
    m.DropReplyOnce({0x13});
    m.DropReplyOnce({0x11});
    // Requests before the named one are answered; the named one and its repeats are not.
    Feed(read11, t0);
    EXPECT_EQ(Take().size(), 1u);
    for (int attempt = 0; attempt < 5; ++attempt) {
        Feed(read13, t0);
        EXPECT_TRUE(Take().empty()) << attempt;
    }
    // The drop of [13] is in progress and no longer counts as waiting; the one for [11] is left.
    // The five lost attempts used up a single drop.
    EXPECT_EQ(m.DropsWaiting(), 1u);
    // Another request ends that drop; the next one queued takes [11], once.
    Feed(read11, t0);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(m.DropsWaiting(), 0u);
    Feed(read13, t0);
    // This read ends the drop of [11], and with the queue empty it is answered. The read of [11]
    // after it is then answered as well.
    EXPECT_EQ(Take(), Output{Frame::Make(0x228, {0x13, 0x44})});
    Feed(read11, t0);
    EXPECT_EQ(Take(), Output{Frame::Make(0x228, {0x11, 0x42})});
    // Events and log-ons are no replies: they still go out while a drop is armed.
    m.DropReplyOnce({0x11});
    m.SendEvent(0x01, 0x00, out);
    EXPECT_EQ(Take().size(), 1u);
    EXPECT_EQ(m.DropsWaiting(), 1u);
    m.ClearDrops();
    // The drop of [11] was armed but had not started; ClearDrops removes it, so this read gets its
    // reply.
    Feed(read11, t0);
    EXPECT_EQ(Take().size(), 1u);
}

TEST_F(FrameTest, SilentModuleAnswersNothingAndLogsOnWhenHeardAgain) {
    m.Start(t0, out);
    Take();
    m.SetSilent(true);
    Feed(Frame::Make(0x229, {0x11}), t0);
    m.Tick(t0 + 2s, out);
    // An event sent while silent is lost and not kept: after the silence ends, the log-on is the
    // one frame that comes out.
    m.SendEvent(0x00, 0x00, out);
    EXPECT_TRUE(Take().empty());
    m.SetSilent(false);
    // Same time as the tick during the silence. The log-on must still be due, so a silent tick may
    // not use up its turn.
    m.Tick(t0 + 2s, out);
    EXPECT_EQ(Take(), Output{kLogOn});
    Feed(Frame::Make(0x229, {0x11}), t0 + 2s);
    EXPECT_EQ(Take().size(), 1u);
}

TEST_F(FrameTest, RestartsLogOnAgain) {
    m.Start(t0, out);
    Feed(Frame::Make(0x228, {0xD8, 0x01}), t0);
    Take();
    // Restart sends the log-on in the same call, without waiting for a Tick, and makes an earlier
    // log-on answer void.
    m.Restart(t0 + 1s, out);
    EXPECT_EQ(Take(), Output{kLogOn});
    EXPECT_EQ(m.restarts, 1);
    EXPECT_TRUE(m.LogOnPending());

    // The same by the service message [D0] on identifier 4 (all modules of the line).
    Feed(Frame::Make(0x228, {0xD8, 0x01}), t0 + 2s);
    Feed(Frame::Make(0x004, {0xD0}), t0 + 3s);
    EXPECT_EQ(Take(), Output{kLogOn});
    EXPECT_EQ(m.restarts, 2);

    // Line command 1 (after a reconnection of the program) and CAN reset [CC]: log-on, no restart.
    Feed(Frame::Make(0x228, {0xD8, 0x01}), t0 + 4s);
    Feed(Frame::Make(0x000, {0x01}), t0 + 4s);
    EXPECT_EQ(Take(), Output{kLogOn});
    Feed(Frame::Make(0x228, {0xD8, 0x01}), t0 + 5s);
    Feed(Frame::Make(0x004, {0xCC}), t0 + 5s);
    EXPECT_EQ(Take(), Output{kLogOn});
    // Still 2: neither line command 1 nor [CC] has gone through OnRestart, although both brought a
    // log-on.
    EXPECT_EQ(m.restarts, 2);
    // Other line commands are not for modules.
    Feed(Frame::Make(0x228, {0xD8, 0x01}), t0 + 6s);
    Feed(Frame::Make(0x000, {0x02}), t0 + 6s);
    EXPECT_TRUE(Take().empty());
}

TEST(SimEvents, StatusEventComesFromTheEventIdentifier) {
    TinyModule m5(Config(9, 5)), m63(Config(9, 63));
    Output out;
    m5.Start(t0, out);
    m63.Start(t0, out);
    out.clear();
    // The event identifier is 8 x address without the 0x200 of the other frames: 5 gives 0x028 and
    // 63, the highest address, gives 0x1F8.
    m5.SendEvent(0x00, 0x40, out);
    m63.SendEvent(0xFF, 0x00, out);
    EXPECT_EQ(out, (Output{Frame::Make(0x028, {0xC0, 0x00, 0x40}), Frame::Make(0x1F8, {0xC0, 0xFF, 0x00})}));
}

TEST(SimConfig, ParsesModuleSpecs) {
    std::string error;
    auto c = ModuleConfig::Parse("class=0,addr=5,channels=16,vnom=3000,inom=2.5,serial=0x10203,fw=3.07,status=0x25,ramp=200", &error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->deviceClass, 0);
    EXPECT_EQ(c->address, 5);
    EXPECT_EQ(c->channels, 16);
    EXPECT_EQ(c->vnom, 3000);
    EXPECT_EQ(c->inom, 2.5);
    EXPECT_EQ(*c->serial, 0x10203u);
    EXPECT_EQ(c->fwMajor, 3);
    EXPECT_EQ(c->fwMinor, 0x07);
    EXPECT_EQ(*c->status, 0x25);
    // A key that the general parser does not know is kept as text in extra, for the module family
    // to interpret.
    EXPECT_EQ(c->extra.at("ramp"), "200");
    // The leading zero must not make the number octal, where 8 is no digit.
    auto leading0 = ModuleConfig::Parse("class=0,addr=08", &error);
    ASSERT_TRUE(leading0) << error;
    EXPECT_EQ(leading0->address, 8);

    // Several entries lie just past a limit: address 64 after 63, class 256 after one byte, serial
    // 0x1000000 after three bytes. Others lack a required key, a value or a key name.
    for (const char* bad : {"", "addr=5", "class=0", "class=0,addr=64", "class=256,addr=1", "class=0,addr=-1",
                            "class=0,addr=5,vnom=abc", "class=0,addr=5,fw=4.2", "class=0,addr=5,fw=16.00",
                            "class=0,addr=5,serial=0x1000000", "class=0,addr=5,junk", "class=0,addr=5,=3",
                            "class=0,addr=5,channels=0"}) {
        // Cleared for every entry, so the check below sees the message of this specification and
        // not one left from the entry before.
        error.clear();
        EXPECT_FALSE(ModuleConfig::Parse(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(SimConfig, FactoryRefusesUnknownClassesAndKeys) {
    std::string error;
    EXPECT_NE(CreateModule(*ModuleConfig::Parse("class=0,addr=1,ramp=50", &error), &error), nullptr) << error;
    EXPECT_EQ(CreateModule(*ModuleConfig::Parse("class=250,addr=1", &error), &error), nullptr);
    EXPECT_NE(error.find("not simulated"), std::string::npos);
    // Parse accepts the misspelt key because it goes into extra; the factory has to refuse it and
    // name it, or the setting would be lost without a word.
    EXPECT_EQ(CreateModule(*ModuleConfig::Parse("class=0,addr=1,rmap=50", &error), &error), nullptr);
    EXPECT_NE(error.find("rmap"), std::string::npos);
    // The key is right and the value is no number. That too shows up in CreateModule, since Parse
    // has not looked into the text.
    EXPECT_EQ(CreateModule(*ModuleConfig::Parse("class=0,addr=1,ramp=fast", &error), &error), nullptr);
    EXPECT_NE(error.find("ramp"), std::string::npos);
}

}  // namespace
