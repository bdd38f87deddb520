// Frames on the virtual bus: within one process, across processes, timing, and the fault
// switches that act on sending.
#include <sched.h>
#include <signal.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "canapi/clock.h"
#include "canapi/virtual/virtual_bus.h"
#include "canapi_test_support.h"

using namespace canapi;
using namespace canapi_test;
namespace ct = canapi::testing;

namespace {

std::uint32_t Counter(const Message& m) {
    return (std::uint32_t(m.data[0]) << 24) | (std::uint32_t(m.data[1]) << 16) | (std::uint32_t(m.data[2]) << 8) |
           m.data[3];
}

Message Numbered(std::uint32_t id, std::uint32_t i) {
    return Frame(id, {std::uint8_t(i >> 24), std::uint8_t(i >> 16), std::uint8_t(i >> 8), std::uint8_t(i)});
}

// Pins this process to the first CPU it may use; `allowed` keeps what it may use for afterwards.
bool PinToOneCpu(cpu_set_t* allowed) {
    if (sched_getaffinity(0, sizeof *allowed, allowed) != 0) return false;
    int cpu = 0;
    while (!CPU_ISSET(cpu, allowed)) ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
}

// The end of an exchange the witness watched: this process may use its CPUs again, the witness
// tells what it heard, and the answering child and the witness end.
void EndWatchedRound(Endpoint& me, Child& echo, Child& witness, const cpu_set_t& allowed, const std::string& heard) {
    sched_setaffinity(0, sizeof allowed, &allowed);
    WriteLine(witness, "tell");
    EXPECT_EQ(ReadLine(witness, 10000), heard);
    ASSERT_EQ(SendNow(me, Frame(0x7FF, {})), kOk);
    EXPECT_EQ(Finish(echo, 10000), 0);
    EXPECT_EQ(Finish(witness, 10000), 0);
    Leave(me);
}

// Two clients of this process on two nets of one bus (hardware 1 and 2).
class SameProcess : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = UniqueBus();
        ct::ClearFaults();
        ct::Configure("1=virtual:" + bus_ + ";2=virtual:" + bus_);
        a_ = Join(1, 1, "neta");
        b_ = Join(2, 2, "netb");
    }
    void TearDown() override {
        Leave(a_);
        Leave(b_);
        ct::ClearFaults();
        ct::Configure("");
    }
    std::string bus_;
    Endpoint a_, b_;
};

TEST_F(SameProcess, FrameReachesTheOtherClientAndNotTheSender) {
    Message sent = Frame(0x209, {0x80});
    ASSERT_EQ(SendNow(a_, sent), kOk);
    ASSERT_TRUE(WaitEvent(b_.efd, 2000));
    Message m{};
    std::uint8_t net = 0;
    TimeStamp t{};
    ASSERT_EQ(Read(b_.client, &m, &net, &t), kOk);
    EXPECT_EQ(+m.id, 0x209u);
    EXPECT_EQ(+m.type, kMsgStandard);
    EXPECT_EQ(+m.len, 1);
    EXPECT_EQ(m.data[0], 0x80);
    EXPECT_EQ(net, b_.net);
    TimeStamp now{};
    ReadDriverClock(&now);
    EXPECT_LE(+now.millis - t.millis, 1000u);
    EXPECT_EQ(Read(b_.client, &m, &net, &t), kQRcvEmpty);
    // No echo to the sender.
    EXPECT_FALSE(WaitEvent(a_.efd, 50));
    EXPECT_EQ(Read(a_.client, &m, &net, &t), kQRcvEmpty);
}

TEST_F(SameProcess, RemoteAndExtendedFramesTravelToo) {
    ASSERT_EQ(SendNow(a_, Frame(0x7E9, {}, kMsgRtr)), kOk);
    ASSERT_EQ(SendNow(a_, Frame(0x0123, {1, 2}, kMsgExtended)), kOk);
    auto got = Collect(b_, 2, 2000);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(+got[0].msg.type, kMsgRtr);
    EXPECT_EQ(+got[0].msg.id, 0x7E9u);
    EXPECT_EQ(+got[1].msg.type, kMsgExtended);
    EXPECT_EQ(+got[1].msg.id, 0x123u);
    // Malformed frames are refused, not sent.
    EXPECT_EQ(SendNow(a_, Frame(0x800, {1})), kIllParamVal);
    Message longer = Frame(0x100, {1});
    longer.len = 9;
    EXPECT_EQ(SendNow(a_, longer), kIllParamVal);
    EXPECT_EQ(SendNow(a_, Frame(0x100, {1}, 3)), kIllParamVal);
}

TEST_F(SameProcess, ClientsReceiveOnlyTheirRangeAndOnlyWhileConnected) {
    Endpoint c = Join(2, 3, "netc", 0x200, 0x20F);
    std::uint8_t loose = 0;
    ASSERT_EQ(RegisterClient("loose", nullptr, &loose), kOk);  // never connected
    for (std::uint32_t id : {0x1FFu, 0x200u, 0x20Fu, 0x210u}) ASSERT_EQ(SendNow(a_, Frame(id, {1})), kOk);
    auto all = Collect(b_, 4, 2000);
    EXPECT_EQ(all.size(), 4u);
    auto some = Collect(c, 2, 2000);
    ASSERT_EQ(some.size(), 2u);
    EXPECT_EQ(+some[0].msg.id, 0x200u);
    EXPECT_EQ(+some[1].msg.id, 0x20Fu);
    EXPECT_TRUE(Collect(c, 1, 50).empty());
    Message m;
    std::uint8_t net;
    TimeStamp t;
    EXPECT_EQ(Read(loose, &m, &net, &t), kQRcvEmpty);
    // Disconnected: nothing more.
    ASSERT_EQ(DisconnectFromNet(c.client, c.net), kOk);
    ASSERT_EQ(SendNow(a_, Frame(0x205, {1})), kOk);
    ASSERT_EQ(Collect(b_, 1, 2000).size(), 1u);
    EXPECT_EQ(Read(c.client, &m, &net, &t), kQRcvEmpty);
    EXPECT_EQ(WriteAt(c.client, c.net, Frame(0x1, {}), TimeStamp{}), kIllNet);
    RemoveClient(loose);
    Leave(c);
}

TEST_F(SameProcess, ManyFramesKeepTheirOrderAndReadMultiFillsUpToCapacity) {
    constexpr std::uint32_t kCount = 3000;
    for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(SendNow(a_, Numbered(0x300, i)), kOk);
    ReadRecord recs[10];
    std::uint16_t n = 0;
    ASSERT_EQ(ReadMulti(b_.client, recs, 10, &n), kOk);
    EXPECT_EQ(n, 10);
    std::vector<ReadRecord> got(recs, recs + n);
    auto rest = Collect(b_, kCount - n, 2000);
    got.insert(got.end(), rest.begin(), rest.end());
    ASSERT_EQ(got.size(), kCount);
    for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(Counter(got[i].msg), i);
    EXPECT_EQ(ReadMulti(b_.client, recs, 10, &n), kQRcvEmpty);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(ReadMulti(b_.client, recs, 0, &n), kIllParamVal);
}

TEST_F(SameProcess, FullReceiveQueueReportsOverrunOnce) {
    // Nobody reads b while far more frames arrive than its queue holds.
    for (std::uint32_t i = 0; i < 9000; ++i) ASSERT_EQ(SendNow(a_, Numbered(0x300, i)), kOk);
    Message m;
    std::uint8_t net;
    TimeStamp t;
    Status first = Read(b_.client, &m, &net, &t);
    EXPECT_EQ(first, kOverrun);
    EXPECT_EQ(Counter(m), 0u);  // the oldest frames are kept, the newest lost
    EXPECT_EQ(Read(b_.client, &m, &net, &t), kOk);
    std::uint32_t lost = 0;
    ASSERT_EQ(GetClientParam(b_.client, kClientParamLost, &lost, kParamNumber), kOk);
    EXPECT_EQ(lost, 9000u - 8192u);
    EXPECT_EQ(ResetClient(b_.client), kOk);
    EXPECT_EQ(Read(b_.client, &m, &net, &t), kQRcvEmpty);
    ASSERT_EQ(GetClientParam(b_.client, kClientParamLost, &lost, kParamNumber), kOk);
    EXPECT_EQ(lost, 0u);
}

// A frame for a later time goes then; one for now goes at once, ahead of it when it is sent before
// that time (whatever the scheduler does, the time stamps tell when each went, and the frames
// arrive in that order); one for a past time goes at once too.
TEST_F(SameProcess, WriteAtAFutureTimeSendsThen) {
    auto stampUs = [](const ReadRecord& r) { return canapi::detail::MicrosFromTimeStamp(r.time, 0); };
    TimeStamp now{};
    ReadDriverClock(&now);
    const std::int64_t dueUs = canapi::detail::MicrosFromTimeStamp(now, 0) + 80'000;
    ASSERT_EQ(WriteAt(a_.client, a_.net, Frame(0x101, {2}), canapi::detail::TimeStampFromMicros(dueUs, 0)), kOk);
    const std::int64_t beforeUs = canapi::detail::MonotonicMicros();
    ASSERT_EQ(SendNow(a_, Frame(0x100, {1})), kOk);
    const std::int64_t afterUs = canapi::detail::MonotonicMicros();
    auto got = Collect(b_, 2, 3000);
    ASSERT_EQ(got.size(), 2u);
    const ReadRecord& atOnce = got[0].msg.id == 0x100 ? got[0] : got[1];
    const ReadRecord& timed = got[0].msg.id == 0x101 ? got[0] : got[1];
    ASSERT_EQ(+atOnce.msg.id, 0x100u);
    ASSERT_EQ(+timed.msg.id, 0x101u);
    EXPECT_GE(stampUs(atOnce), beforeUs);
    EXPECT_LE(stampUs(atOnce), afterUs);
    EXPECT_GE(stampUs(timed), dueUs);
    EXPECT_LE(stampUs(got[0]), stampUs(got[1])) << "the frames arrived out of the order they were sent in";
    if (afterUs < dueUs) {
        EXPECT_EQ(+got[0].msg.id, 0x100u) << "the frame for now waited for the later one";
    }
    // A send time in the past sends at once.
    const std::int64_t pastSentUs = canapi::detail::MonotonicMicros();
    ASSERT_EQ(WriteAt(a_.client, a_.net, Frame(0x102, {3}), TimeStamp{}), kOk);
    auto past = Collect(b_, 1, 2000);
    ASSERT_EQ(past.size(), 1u);
    EXPECT_GE(stampUs(past[0]), pastSentUs);
    EXPECT_LE(stampUs(past[0]), canapi::detail::MonotonicMicros());
}

TEST_F(SameProcess, ForcedStatusComesWithTheFrameRead) {
    ct::ForceHardwareStatus(2, kBusLight);
    ASSERT_EQ(SendNow(a_, Frame(0x208, {0x80, 0x12})), kOk);
    ASSERT_EQ(SendNow(a_, Frame(0x208, {0x80, 0x13})), kOk);
    ASSERT_TRUE(WaitEvent(b_.efd, 2000));
    Message m{};
    std::uint8_t net;
    TimeStamp t;
    for (int i = 0; i < 100 && Read(b_.client, &m, &net, &t) == (kBusLight | kQRcvEmpty); ++i) usleep(1000);
    EXPECT_EQ(m.data[1], 0x12);
    // A reader that stops at the status is woken again for the frame left.
    EXPECT_TRUE(WaitEvent(b_.efd, 2000));
    EXPECT_EQ(Read(b_.client, &m, &net, &t), kBusLight);
    EXPECT_EQ(m.data[1], 0x13);
    EXPECT_EQ(Read(b_.client, &m, &net, &t), kBusLight | kQRcvEmpty);
    ct::ForceHardwareStatus(2, 0);
    EXPECT_EQ(Read(b_.client, &m, &net, &t), kQRcvEmpty);
}

// With another client of ours on the bus, a waiting read waits on the receive event: frames from
// that client, queued before or sent during the wait, come in order; nothing comes as empty.
TEST_F(SameProcess, WaitingReadTakesFramesFromAnotherClientOfOurs) {
    Message m{};
    std::uint8_t net;
    TimeStamp t;
    EXPECT_EQ(ReadWait(b_.client, &m, &net, &t, 20), kQRcvEmpty);
    EXPECT_EQ(ReadWait(0, &m, &net, &t, 20), kIllClient);
    EXPECT_EQ(ReadWait(b_.client, nullptr, &net, &t, 20), kIllParamVal);
    ASSERT_EQ(SendNow(a_, Numbered(0x300, 0)), kOk);
    std::thread later([&] {
        usleep(20'000);
        SendNow(a_, Numbered(0x300, 1));
    });
    for (std::uint32_t i = 0; i < 2; ++i) {
        ASSERT_EQ(ReadWait(b_.client, &m, &net, &t, 10'000), kOk) << i;
        EXPECT_EQ(Counter(m), i);
        EXPECT_EQ(net, 2);
    }
    later.join();
}

// A reader about to wait on its epoll set, after it found its queue empty and let go of the
// registries, gets a frame handed over by another client of ours in that moment: the wait ends at
// once instead of sleeping with the frame in the queue until its time is up.
TEST_F(SameProcess, ReaderAboutToWaitOnItsEventFindsWhatWasHandedOverMeanwhile) {
    Endpoint c = Join(2, 3, "netc", 0, 0x7FF, Wait::Epoll);
    std::chrono::steady_clock::time_point handedAt;
    ct::BeforeNextEventWait([&] {
        ASSERT_EQ(SendNow(a_, Numbered(0x300, 9)), kOk);
        handedAt = std::chrono::steady_clock::now();
    });
    Message m{};
    std::uint8_t net;
    TimeStamp t;
    ASSERT_EQ(ReadWait(c.client, &m, &net, &t, 20'000), kOk);
    const auto took = std::chrono::steady_clock::now() - handedAt;
    EXPECT_EQ(Counter(m), 9u);
    EXPECT_EQ(net, c.net);
    EXPECT_LT(took, std::chrono::seconds(10)) << "the reader slept with the frame in its queue";
    Leave(c);
}

TEST_F(SameProcess, DropEveryNthLosesExactlyThoseFrames) {
    ct::DropEveryNth(3);
    for (std::uint32_t i = 1; i <= 9; ++i) ASSERT_EQ(SendNow(a_, Numbered(0x300, i)), kOk);
    auto got = Collect(b_, 9, 200);
    std::vector<std::uint32_t> ids;
    for (auto& r : got) ids.push_back(Counter(r.msg));
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2, 4, 5, 7, 8}));
    ct::DropEveryNth(0);
    ASSERT_EQ(SendNow(a_, Numbered(0x300, 10)), kOk);
    EXPECT_EQ(Collect(b_, 1, 2000).size(), 1u);
}

TEST_F(SameProcess, DelayedFramesArriveLaterInTheirOrder) {
    ct::DelayFrames(60);
    std::int64_t sent[5];
    for (std::uint32_t i = 0; i < 5; ++i) {
        sent[i] = canapi::detail::MonotonicMicros();
        ASSERT_EQ(SendNow(a_, Numbered(0x300, i)), kOk);
    }
    // A frame that can be read already must have waited out its delay (the sends may have taken
    // that long on a busy machine).
    canapi::ReadRecord first{};
    std::vector<canapi::ReadRecord> got;
    if (Read(b_.client, &first.msg, &first.net, &first.time) == kOk) {
        EXPECT_GE(canapi::detail::MonotonicMicros() - sent[0], 60'000) << "a frame came before its delay";
        got.push_back(first);
    }
    for (const canapi::ReadRecord& r : Collect(b_, 5 - got.size(), 3000)) got.push_back(r);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_GE(canapi::detail::MonotonicMicros() - sent[4], 60'000);
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(Counter(got[i].msg), i);
}

// ----- across processes --------------------------------------------------------------------------

class AcrossProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = UniqueBus();
        ct::ClearFaults();
        ct::Configure("1=virtual:" + bus_);
    }
    void TearDown() override { ct::Configure(""); }
    std::string bus_;
};

TEST_F(AcrossProcesses, ChildAnswersEveryFrameInOrderWithoutEcho) {
    Child child = StartChild("echo", bus_);
    ASSERT_GT(child.pid, 0);
    ASSERT_EQ(ReadLine(child, 10000), "ready");
    Endpoint me = Join(1, 1, "parent");
    constexpr std::uint32_t kCount = 500;
    for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(SendNow(me, Numbered(0x120, i)), kOk);
    auto got = Collect(me, kCount, 5000);
    ASSERT_EQ(got.size(), kCount);
    for (std::uint32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(+got[i].msg.id, 0x121u) << "frame " << i << ": our own frame came back or the answer is wrong";
        ASSERT_EQ(Counter(got[i].msg), i);
    }
    ASSERT_EQ(SendNow(me, Frame(0x7FF, {})), kOk);
    EXPECT_EQ(Finish(child, 10000), 0);
    Leave(me);
}

// The bus is one medium, as a wire is: a third participant hears each request before the answer it
// caused, also when the answering process gets the request first and answers at once (all three
// share one CPU, so the answerer runs as soon as the request reaches it).
TEST_F(AcrossProcesses, AThirdParticipantHearsEachRequestBeforeItsAnswer) {
    cpu_set_t allowed;
    ASSERT_TRUE(PinToOneCpu(&allowed));  // the children inherit it
    // Started in this order, the answerer's socket comes before the witness's in our list.
    Child echo = StartChild("echo", bus_);
    ASSERT_EQ(ReadLine(echo, 10000), "ready");
    Child witness = StartChild("witness", bus_);
    ASSERT_EQ(ReadLine(witness, 10000), "ready");
    Endpoint me = Join(1, 1, "parent");
    constexpr std::uint32_t kRounds = 300;
    for (std::uint32_t i = 0; i < kRounds; ++i) {
        ASSERT_EQ(SendNow(me, Numbered(0x300, i)), kOk);
        auto got = Collect(me, 1, 5000);
        ASSERT_EQ(got.size(), 1u);
        ASSERT_EQ(Counter(got[0].msg), i);
    }
    EndWatchedRound(me, echo, witness, allowed, "requests=300 answers=300 crossed=0");
}

// Both ends wait in the bus's receive itself (each is its process's only client on the bus): the
// answers come in order, a burst read that way keeps its order, the third participant still hears
// every request before its answer, and a wait with nothing coming ends empty.
TEST_F(AcrossProcesses, ReadersWaitingInTheReceiveKeepEveryFrameAndItsOrder) {
    cpu_set_t allowed;
    ASSERT_TRUE(PinToOneCpu(&allowed));  // the children inherit it
    Child echo = StartChild("wait-echo", bus_);
    ASSERT_EQ(ReadLine(echo, 10000), "ready");
    Child witness = StartChild("witness", bus_);
    ASSERT_EQ(ReadLine(witness, 10000), "ready");
    // One client at a time, so each is its process's only one on the bus.
    const Wait waits[] = {Wait::Epoll, Wait::EventFd};
    Endpoint me;
    for (std::uint8_t k = 0; k < 2; ++k) {
        if (k > 0) Leave(me);
        me = Join(1, k + 1, "parent" + std::to_string(k), 0, 0x7FF, waits[k]);
        Message m{};
        std::uint8_t net;
        TimeStamp t;
        for (std::uint32_t i = 1000u * k; i < 1000u * k + 200; ++i) {
            ASSERT_EQ(SendNow(me, Numbered(0x300, i)), kOk);
            ASSERT_EQ(ReadWait(me.client, &m, &net, &t, 5000), kOk) << i;
            ASSERT_EQ(+m.id, 0x301u);
            ASSERT_EQ(Counter(m), i);
        }
        constexpr std::uint32_t kBurst = 300;
        for (std::uint32_t i = 0; i < kBurst; ++i) ASSERT_EQ(SendNow(me, Numbered(0x120, i)), kOk);
        for (std::uint32_t i = 0; i < kBurst; ++i) {
            ASSERT_EQ(ReadWait(me.client, &m, &net, &t, 5000), kOk) << i;
            ASSERT_EQ(Counter(m), i);
        }
        EXPECT_EQ(ReadWait(me.client, &m, &net, &t, 20), kQRcvEmpty);
    }
    EndWatchedRound(me, echo, witness, allowed, "requests=400 answers=400 crossed=0");
}

// A reader about to wait in the bus's receive whose answer our receiver thread took and handed
// over just before (its client waits on an eventfd, so that thread watches the bus too) finds
// the answer at once instead of waiting in the receive until its time is up.
TEST_F(AcrossProcesses, ReaderAboutToWaitFindsWhatTheReceiverThreadHandedOver) {
    Child echo = StartChild("echo", bus_);
    ASSERT_EQ(ReadLine(echo, 10000), "ready");
    Endpoint me = Join(1, 1, "parent");
    bool handedOver = false;
    std::chrono::steady_clock::time_point handedAt;
    ct::BeforeNextBusWait([&] {
        ASSERT_EQ(SendNow(me, Numbered(0x120, 5)), kOk);
        handedOver = WaitEvent(me.efd, 5000);
        handedAt = std::chrono::steady_clock::now();
    });
    Message m{};
    std::uint8_t net;
    TimeStamp t;
    ASSERT_EQ(ReadWait(me.client, &m, &net, &t, 20000), kOk);
    const auto took = std::chrono::steady_clock::now() - handedAt;
    ASSERT_TRUE(handedOver);
    EXPECT_EQ(+m.id, 0x121u);
    EXPECT_EQ(Counter(m), 5u);
    EXPECT_LT(took, std::chrono::seconds(5)) << "the reader waited in the receive for what it had";
    ASSERT_EQ(SendNow(me, Frame(0x7FF, {})), kOk);
    EXPECT_EQ(Finish(echo, 10000), 0);
    Leave(me);
}

TEST_F(AcrossProcesses, ParticipantKilledMidTrafficDisturbsNoOneElse) {
    Child echo = StartChild("echo", bus_);
    Child victim = StartChild("sink", bus_);
    ASSERT_EQ(ReadLine(echo, 10000), "ready");
    ASSERT_EQ(ReadLine(victim, 10000), "ready");
    Endpoint me = Join(1, 1, "parent");
    constexpr std::uint32_t kCount = 400;
    for (std::uint32_t i = 0; i < kCount; ++i) {
        if (i == kCount / 2) kill(victim.pid, SIGKILL);
        ASSERT_EQ(SendNow(me, Numbered(0x120, i)), kOk) << i;
    }
    auto got = Collect(me, kCount, 5000);
    ASSERT_EQ(got.size(), kCount);
    for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(Counter(got[i].msg), i);
    EXPECT_EQ(Finish(victim, 5000), -SIGKILL);
    ASSERT_EQ(SendNow(me, Frame(0x7FF, {})), kOk);
    EXPECT_EQ(Finish(echo, 10000), 0);
    Leave(me);
}

TEST_F(AcrossProcesses, LateJoinerIsFoundAtTheNextFrame) {
    Endpoint me = Join(1, 1, "parent");
    ASSERT_EQ(SendNow(me, Frame(0x100, {1})), kOk);  // nobody else on the bus yet
    Child echo = StartChild("echo", bus_);
    ASSERT_EQ(ReadLine(echo, 10000), "ready");
    ASSERT_EQ(SendNow(me, Numbered(0x120, 7)), kOk);
    auto got = Collect(me, 1, 5000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(+got[0].msg.id, 0x121u);
    ASSERT_EQ(SendNow(me, Frame(0x7FF, {})), kOk);
    EXPECT_EQ(Finish(echo, 10000), 0);

    // And the other way round: frames of a process that joined after us reach us.
    Child burst = StartChild("burst", bus_, "50");
    ASSERT_EQ(ReadLine(burst, 10000), "ready");
    WriteLine(burst, "go");
    EXPECT_EQ(ReadLine(burst, 10000), "done");
    got = Collect(me, 50, 5000);
    ASSERT_EQ(got.size(), 50u);
    for (std::uint32_t i = 0; i < 50; ++i) EXPECT_EQ(Counter(got[i].msg), i);
    EXPECT_EQ(Finish(burst, 10000), 0);
    Leave(me);
}

// A reader that found its bus empty and then sends frames of its own still finds every frame
// another process sends meanwhile, though it never waits for its event.
TEST_F(AcrossProcesses, ReaderThatNeverWaitsFindsEveryFrame) {
    Endpoint me = Join(1, 1, "parent");
    Message m;
    std::uint8_t net;
    TimeStamp t;
    EXPECT_EQ(Read(me.client, &m, &net, &t), kQRcvEmpty);
    Child burst = StartChild("burst", bus_, "300");
    ASSERT_EQ(ReadLine(burst, 10000), "ready");
    WriteLine(burst, "go");
    std::vector<std::uint32_t> got;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < 300 && std::chrono::steady_clock::now() < end) {
        ASSERT_EQ(SendNow(me, Frame(0x100, {1})), kOk);
        if (Read(me.client, &m, &net, &t) & kQRcvEmpty)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        else
            got.push_back(Counter(m));
    }
    ASSERT_EQ(got.size(), 300u);
    for (std::uint32_t i = 0; i < 300; ++i) ASSERT_EQ(got[i], i);
    EXPECT_EQ(ReadLine(burst, 10000), "done");
    EXPECT_EQ(Finish(burst, 10000), 0);
    Leave(me);
}

// The bus folder lasts while anyone is on the bus, whoever joined first, and goes with the last
// participant, also when that one simply ends.
TEST_F(AcrossProcesses, BusFolderGoesWithTheLastParticipant) {
    const std::string folder = canapi::detail::VirtualBusBase() + "/" + bus_;
    struct stat st {};
    Endpoint me = Join(1, 1, "parent");
    ASSERT_EQ(SendNow(me, Frame(0x100, {1})), kOk);
    ASSERT_EQ(stat((folder + "/counters").c_str(), &st), 0);
    Child burst = StartChild("burst", bus_, "1");
    ASSERT_EQ(ReadLine(burst, 10000), "ready");
    Leave(me);
    ct::Configure("");  // we leave the bus; the child is still on it
    EXPECT_EQ(stat(folder.c_str(), &st), 0);
    WriteLine(burst, "go");
    ASSERT_EQ(ReadLine(burst, 10000), "done");
    EXPECT_EQ(Finish(burst, 10000), 0);  // it ends without leaving by hand
    EXPECT_NE(stat(folder.c_str(), &st), 0) << folder << " is still there";

    // A bus joined afresh afterwards works as before.
    ct::Configure("1=virtual:" + bus_);
    Child echo = StartChild("echo", bus_);
    ASSERT_EQ(ReadLine(echo, 10000), "ready");
    me = Join(1, 1, "parent");
    ASSERT_EQ(SendNow(me, Numbered(0x120, 5)), kOk);
    auto answer = Collect(me, 1, 5000);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(Counter(answer[0].msg), 5u);
    ASSERT_EQ(SendNow(me, Frame(0x7FF, {})), kOk);
    EXPECT_EQ(Finish(echo, 10000), 0);
    Leave(me);
}

// A receiving client that does not read for a while: far more frames than a socket holds wait
// for it, complete and in order, and the sender is not held up by it.
TEST_F(AcrossProcesses, ClientThatDoesNotReadMeanwhileGetsEveryFrameInOrder) {
    Endpoint me = Join(1, 1, "parent");
    Child burst = StartChild("burst", bus_, "3000");
    ASSERT_EQ(ReadLine(burst, 10000), "ready");
    WriteLine(burst, "go");
    ASSERT_EQ(ReadLine(burst, 20000), "done");
    auto got = Collect(me, 3000, 5000);
    ASSERT_EQ(got.size(), 3000u);
    for (std::uint32_t i = 0; i < 3000; ++i) ASSERT_EQ(Counter(got[i].msg), i);
    EXPECT_EQ(Finish(burst, 10000), 0);
    Leave(me);
}

// Two processes flood each other from the moment they meet, neither reading meanwhile: no frame
// is lost either way.
TEST_F(AcrossProcesses, TwoProcessesFloodingEachOtherWithoutReadingLoseNothing) {
    constexpr std::uint32_t kCount = 2000;
    Child burst = StartChild("burst", bus_, std::to_string(kCount));
    ASSERT_EQ(ReadLine(burst, 10000), "ready");
    Endpoint me = Join(1, 1, "parent");
    WriteLine(burst, "go");
    for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(SendNow(me, Numbered(0x120, i)), kOk);
    ASSERT_EQ(ReadLine(burst, 20000), "done");
    auto got = Collect(me, kCount, 5000);
    ASSERT_EQ(got.size(), kCount);
    for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(Counter(got[i].msg), i);
    WriteLine(burst, "count");
    EXPECT_EQ(ReadLine(burst, 10000), "got=" + std::to_string(kCount) + " lost=0 overrun=0");
    EXPECT_EQ(Finish(burst, 10000), 0);
    Leave(me);
}

// Starts a child that sends nothing, joins the bus as `me` and stops the child (SIGSTOP): a
// process on the bus that takes nothing from its socket until it gets SIGCONT.
void StartStoppedListener(const std::string& bus, Child* child, Endpoint* me) {
    *child = StartChild("burst", bus, "0");
    ASSERT_EQ(ReadLine(*child, 10000), "ready");
    *me = Join(1, 1, "parent");
    WriteLine(*child, "go");
    ASSERT_EQ(ReadLine(*child, 10000), "done");
    ASSERT_TRUE(StopChild(*child));
}

// A receiving process that is held up for a while (here stopped for 400 ms, as a process the
// scheduler leaves waiting on a loaded machine) while frames keep coming: the sender waits for
// room in its socket, and the process gets every frame once it runs again.
TEST_F(AcrossProcesses, ParticipantHeldUpForAWhileLosesNothing) {
    constexpr std::uint32_t kCount = 2000;
    Child sink;
    Endpoint me;
    ASSERT_NO_FATAL_FAILURE(StartStoppedListener(bus_, &sink, &me));
    std::thread resume([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        kill(sink.pid, SIGCONT);
    });
    for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(SendNow(me, Numbered(0x120, i)), kOk);
    resume.join();
    WriteLine(sink, "count");
    EXPECT_EQ(ReadLine(sink, 20000), "got=" + std::to_string(kCount) + " lost=0 overrun=0");
    EXPECT_EQ(Finish(sink, 10000), 0);
    Leave(me);
}

// A receiving process that stays stopped while far more frames come than its socket holds loses
// frames (the bus does not wait for it for ever), but learns of every one: a read reports the
// overrun, and its client's count of lost frames makes up what it did not get.
TEST_F(AcrossProcesses, ParticipantStoppedTooLongLearnsOfEveryFrameItLost) {
    constexpr std::uint32_t kCount = 500;
    Child sink;
    Endpoint me;
    ASSERT_NO_FATAL_FAILURE(StartStoppedListener(bus_, &sink, &me));
    for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(SendNow(me, Numbered(0x120, i)), kOk);
    kill(sink.pid, SIGCONT);
    WriteLine(sink, "count");
    const std::string told = ReadLine(sink, 20000);
    unsigned got = 0, lost = 0, overrun = 0;
    ASSERT_EQ(std::sscanf(told.c_str(), "got=%u lost=%u overrun=%u", &got, &lost, &overrun), 3) << told;
    EXPECT_GT(lost, 0u) << told;
    EXPECT_EQ(got + lost, kCount) << told;
    EXPECT_EQ(overrun, 1u) << told;
    EXPECT_EQ(Finish(sink, 10000), 0);
    Leave(me);
}

// Frames keep reaching a process while its clients' receive events change: removed (the client
// reads without one), joined by a client without event, and set anew.
TEST_F(AcrossProcesses, FramesFlowWhileReceiveEventsChange) {
    Child echo = StartChild("echo", bus_);
    ASSERT_EQ(ReadLine(echo, 10000), "ready");
    Endpoint me = Join(1, 1, "parent");
    auto askAndPoll = [&](std::uint32_t i) {
        EXPECT_EQ(SendNow(me, Numbered(0x120, i)), kOk);
        Message m{};
        std::uint8_t net;
        TimeStamp t;
        for (int wait = 0; wait < 5000; ++wait) {
            if (!(Read(me.client, &m, &net, &t) & kQRcvEmpty)) return Counter(m) == i && m.id == 0x121;
            usleep(1000);
        }
        return false;
    };
    auto askAndWait = [&](std::uint32_t i) {
        EXPECT_EQ(SendNow(me, Numbered(0x120, i)), kOk);
        auto got = Collect(me, 1, 5000);
        return got.size() == 1 && Counter(got[0].msg) == i && got[0].msg.id == 0x121;
    };
    EXPECT_TRUE(askAndWait(1));
    ASSERT_EQ(SetClientParam(me.client, kClientParamEvent, 0), kOk);
    for (std::uint32_t i = 2; i < 5; ++i) EXPECT_TRUE(askAndPoll(i)) << i;
    int efd = me.efd;
    ASSERT_EQ(SetClientParam(me.client, kClientParamEvent, efd), kOk);
    for (std::uint32_t i = 5; i < 8; ++i) EXPECT_TRUE(askAndWait(i)) << i;
    std::uint8_t quiet = 0, net = 0;
    ASSERT_EQ(RegisterClient("quiet", nullptr, &quiet), kOk);
    ASSERT_EQ(ConnectToNet(quiet, "parent", &net), kOk);
    for (std::uint32_t i = 8; i < 11; ++i) EXPECT_TRUE(askAndWait(i)) << i;
    ASSERT_EQ(RemoveClient(quiet), kOk);
    me.efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_EQ(SetClientParam(me.client, kClientParamEvent, me.efd), kOk);
    close(efd);
    for (std::uint32_t i = 11; i < 14; ++i) EXPECT_TRUE(askAndWait(i)) << i;
    ASSERT_EQ(SendNow(me, Frame(0x7FF, {})), kOk);
    EXPECT_EQ(Finish(echo, 10000), 0);
    Leave(me);
}

}  // namespace

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "canapi/virtual/virtual_bus.h"

namespace {

std::string SocketOf(const std::string& bus, pid_t pid) {
    std::string dir = canapi::detail::VirtualBusBase() + "/" + bus;
    std::string prefix = std::to_string(pid) + ".";
    DIR* d = opendir(dir.c_str());
    std::string found;
    while (d && !found.size()) {
        dirent* e = readdir(d);
        if (!e) break;
        std::string name = e->d_name;
        if (name.rfind(prefix, 0) == 0 && name.size() > 5 && name.substr(name.size() - 5) == ".sock") found = name;
    }
    if (d) closedir(d);
    return found;
}

// Hands our own socket file `mine` (the frame socket, or the control socket beside it) a wake set
// that claims to come from `claimed`, carrying `fd`.
void ForgeWakeSet(const std::string& bus, const std::string& mine, const std::string& claimed, int fd) {
    canapi::detail::VirtualWakeSet set{};
    set.magic = canapi::detail::kVirtualWakeMagic;
    set.count = 2;
    set.generation = 7;
    set.flags = 0;
    std::snprintf(set.sender, sizeof set.sender, "%s", claimed.c_str());
    int fds[2] = {fd, fd};
    iovec iov{&set, sizeof set};
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof fds)];
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    mh.msg_control = control;
    mh.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&mh);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof fds);
    std::memcpy(CMSG_DATA(c), fds, sizeof fds);
    int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = canapi::detail::VirtualBusBase() + "/" + bus + "/" + mine;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    mh.msg_name = &addr;
    mh.msg_namelen = sizeof addr;
    EXPECT_EQ(sendmsg(s, &mh, 0), static_cast<ssize_t>(sizeof set));
    close(s);
}

TEST_F(AcrossProcesses, ForgedWakeSetWithAnythingButReceiveEventsIsRefused) {
    Child echo = StartChild("echo", bus_);
    ASSERT_EQ(ReadLine(echo, 10000), "ready");
    Endpoint me = Join(1, 1, "parent");
    std::string mine = SocketOf(bus_, getpid()), theirs = SocketOf(bus_, echo.pid);
    ASSERT_FALSE(mine.empty());
    ASSERT_FALSE(theirs.empty());
    // One exchange first, so the echo participant's own announcement is behind us.
    ASSERT_EQ(SendNow(me, Numbered(0x120, 0)), kOk);
    ASSERT_EQ(Collect(me, 1, 5000).size(), 1u);
    // Someone of another process claims to be the echo participant and hands us an event of
    // its own; someone of our process (whose name matches its process) hands us a pipe.
    int foreign = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    int pipefd[2];
    ASSERT_EQ(pipe2(pipefd, O_NONBLOCK | O_CLOEXEC), 0);
    // Wake sets are taken from the control socket beside the frame socket; one put into the frame
    // socket is no frame, and its descriptors are closed as it is read.
    const std::string myControl = mine.substr(0, mine.size() - 5) + canapi::detail::kControlSuffix;
    for (const std::string& into : {myControl, mine}) {
        ForgeWakeSet(bus_, into, theirs, foreign);
        ForgeWakeSet(bus_, into, std::to_string(getpid()) + ".0000beef.sock", pipefd[1]);
    }
    usleep(100'000);
    // A read takes whatever waits on our frame socket, the announcements put there included.
    Message m;
    std::uint8_t net;
    TimeStamp t;
    EXPECT_EQ(Read(me.client, &m, &net, &t), kQRcvEmpty);
    // Frames still flow both ways, and nothing is ever written into the forged descriptors.
    for (std::uint32_t i = 0; i < 20; ++i) ASSERT_EQ(SendNow(me, Numbered(0x120, i)), kOk);
    auto got = Collect(me, 20, 5000);
    EXPECT_EQ(got.size(), 20u);
    char junk[8];
    EXPECT_LT(read(pipefd[0], junk, sizeof junk), 1);
    EXPECT_LT(read(foreign, junk, sizeof junk), 1);
    close(pipefd[0]);
    close(pipefd[1]);
    close(foreign);
    ASSERT_EQ(SendNow(me, Frame(0x7FF, {})), kOk);
    EXPECT_EQ(Finish(echo, 10000), 0);
    Leave(me);
}

// A client that waits on an epoll descriptor: the frame's arrival itself (from another process,
// or handed over within ours) makes it ready, and once the client has read what waits it is no
// longer ready, so it never wakes without cause.
TEST_F(AcrossProcesses, WaitObjectIsReadyWhileFramesWaitAndCalmOnceTheyAreRead) {
    ct::Configure("1=virtual:" + bus_ + ";2=virtual:" + bus_);
    Endpoint me = Join(1, 1, "waiting", 0, 0x7FF, Wait::Epoll);
    Endpoint local = Join(2, 2, "local");
    auto ready = [&](int ms) {
        pollfd p{me.efd, POLLIN, 0};
        return poll(&p, 1, ms) > 0;
    };
    auto readAll = [&] {
        Message m;
        std::uint8_t net;
        TimeStamp t;
        std::vector<Message> got;
        while (!(Read(me.client, &m, &net, &t) & kQRcvEmpty)) got.push_back(m);
        return got;
    };
    // Our receiver thread also hands frames over (our other client has an eventfd), and its
    // signal for a frame we already took from the queue may come at any moment after we read,
    // once: one more look, which finds nothing, calms it for good.
    auto calm = [&] {
        if (!ready(0)) return true;
        if (!readAll().empty()) return false;
        return !ready(0);
    };
    EXPECT_FALSE(ready(0));
    ASSERT_EQ(SendNow(local, Numbered(0x100, 1)), kOk);  // handed over within this process
    ASSERT_TRUE(ready(2000));
    auto got = readAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 0x100u);
    EXPECT_TRUE(calm()) << "still ready after everything was read";
    Child echo = StartChild("echo", bus_);
    ASSERT_EQ(ReadLine(echo, 10000), "ready");
    for (std::uint32_t i = 0; i < 50; ++i) {
        ASSERT_EQ(SendNow(me, Numbered(0x130, i)), kOk);
        ASSERT_TRUE(ready(2000)) << "the answer did not wake the client (" << i << ")";
        std::vector<Message> answers = readAll();
        // The echo's joining (its announcement, its acknowledgement of ours) may wake us before
        // the answer comes.
        for (int wake = 0; answers.empty() && wake < 5 && ready(2000); ++wake) answers = readAll();
        // The local client hears our frame and the answer; we hear only the answer.
        ASSERT_EQ(answers.size(), 1u) << i;
        EXPECT_EQ(answers[0].id, 0x131u);
        EXPECT_EQ(Counter(answers[0]), i);
        EXPECT_TRUE(calm()) << "still ready after everything was read (" << i << ")";
    }
    EXPECT_EQ(Collect(local, 101, 500).size(), 100u);
    ASSERT_EQ(SendNow(me, Frame(0x7FF, {})), kOk);
    EXPECT_EQ(Finish(echo, 10000), 0);
    Leave(me);
    Leave(local);
}

// A process is sent only the frames its clients accept, so others' traffic never wakes it, and a
// range it adds counts from the next frame on.
TEST_F(AcrossProcesses, FramesGoOnlyToProcessesWhoseRangesAcceptThem) {
    Child narrow = StartChild("narrow", bus_);
    ASSERT_EQ(ReadLine(narrow, 10000), "ready");
    Endpoint me = Join(1, 1, "parent");
    auto look = [&] {
        WriteLine(narrow, "look");
        return ReadLine(narrow, 5000);
    };
    // Our joining tells it how to reach us (that may wake it once); then frames only count.
    ASSERT_EQ(SendNow(me, Numbered(0x650, 0)), kOk);
    EXPECT_EQ(look(), "woken 1");
    for (std::uint32_t i = 0; i < 20; ++i) ASSERT_EQ(SendNow(me, Numbered(0x120, i)), kOk);
    EXPECT_EQ(look(), "quiet");
    ASSERT_EQ(SendNow(me, Numbered(0x650, 0)), kOk);
    EXPECT_EQ(look(), "woken 1");
    WriteLine(narrow, "widen");
    ASSERT_EQ(ReadLine(narrow, 5000), "widened");
    ASSERT_EQ(SendNow(me, Numbered(0x120, 0)), kOk);
    ASSERT_EQ(SendNow(me, Numbered(0x700, 0)), kOk);
    EXPECT_EQ(look(), "woken 1");
    EXPECT_EQ(Finish(narrow, 10000), 0);
    Leave(me);
}

// Something in our socket that no sender counted (here a frame put there from outside the bus)
// does not keep a client that waits on the socket waking for nothing: its next look takes it.
TEST_F(AcrossProcesses, UncountedDatagramIsTakenAtTheNextLook) {
    Endpoint me = Join(1, 1, "waiting", 0, 0x7FF, Wait::Epoll);
    std::string mine = SocketOf(bus_, getpid());
    ASSERT_FALSE(mine.empty());
    canapi::detail::VirtualDatagram d{};
    d.magic = canapi::detail::kVirtualMagic;
    d.senderPid = 1;
    d.msg = Numbered(0x155, 7);
    int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s",
                  (canapi::detail::VirtualBusBase() + "/" + bus_ + "/" + mine).c_str());
    ASSERT_EQ(sendto(s, &d, sizeof d, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr),
              static_cast<ssize_t>(sizeof d));
    close(s);
    pollfd p{me.efd, POLLIN, 0};
    std::vector<Message> got;
    for (int wake = 0; wake < 3 && poll(&p, 1, 1000) > 0; ++wake) {
        Message m;
        std::uint8_t net;
        TimeStamp t;
        while (!(Read(me.client, &m, &net, &t) & kQRcvEmpty)) got.push_back(m);
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 0x155u);
    EXPECT_EQ(poll(&p, 1, 0), 0) << "the client would wake again and again";
    Leave(me);
}

// The eventfd canapi put into a client's epoll set (for frames handed over within the process),
// found through the set's own listing in /proc.
int OwnEventIn(int epfd) {
    FILE* f = std::fopen(("/proc/self/fdinfo/" + std::to_string(epfd)).c_str(), "r");
    char line[256];
    int found = -1;
    while (f && found < 0 && std::fgets(line, sizeof line, f)) {
        int tfd = -1;
        char link[64] = {};
        if (std::sscanf(line, "tfd: %d", &tfd) == 1 &&
            readlink(("/proc/self/fd/" + std::to_string(tfd)).c_str(), link, sizeof link - 1) > 0 &&
            std::strcmp(link, "anon_inode:[eventfd]") == 0)
            found = tfd;
    }
    if (f) std::fclose(f);
    return found;
}

// Whatever set a waiting client's event without a frame for it (here a count written into the
// event from outside), the client's looks calm it: it is not woken again and again for nothing.
TEST_F(AcrossProcesses, StrayWakeOfTheWaitObjectEndsWithTheNextLooks) {
    Endpoint me = Join(1, 1, "waiting", 0, 0x7FF, Wait::Epoll);
    const int own = OwnEventIn(me.efd);
    ASSERT_GE(own, 0) << "no eventfd in the client's epoll set";
    pollfd p{me.efd, POLLIN, 0};
    auto readAll = [&] {
        Message m;
        std::uint8_t net;
        TimeStamp t;
        int n = 0;
        while (!(Read(me.client, &m, &net, &t) & kQRcvEmpty)) ++n;
        return n;
    };
    for (int round = 0; round < 3; ++round) {
        std::uint64_t one = 1;
        ASSERT_EQ(write(own, &one, sizeof one), static_cast<ssize_t>(sizeof one));
        int wakes = 0;
        while (poll(&p, 1, 0) > 0 && wakes < 5) {
            EXPECT_EQ(readAll(), 0);
            ++wakes;
        }
        EXPECT_LE(wakes, 2) << "woken again and again for nothing (round " << round << ")";
    }
    Leave(me);
}

TEST(FilterRanges, AreSortedMergedAndFittedWithoutLosingAnyIdentifier) {
    using R = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    using canapi::detail::CompactRanges;
    EXPECT_EQ(CompactRanges({}), R{});
    EXPECT_EQ(CompactRanges({{0x300, 0x3FF}, {0x100, 0x1FF}, {0x150, 0x250}, {0x251, 0x260}}),
              (R{{0x100, 0x260}, {0x300, 0x3FF}}));
    EXPECT_EQ(CompactRanges({{5, 5}, {5, 5}, {0, 0x1FFFFFFF}}), (R{{0, 0x1FFFFFFF}}));
    // More ranges than a published file holds: the closest are joined.
    R many;
    for (std::uint32_t i = 0; i < 40; ++i) many.emplace_back(i * 100, i * 100 + (i == 7 ? 95 : 10));
    R fitted = CompactRanges(many);
    EXPECT_EQ(fitted.size(), static_cast<std::size_t>(canapi::detail::kMaxFilterRanges));
    for (const auto& r : many) {
        bool covered = false;
        for (const auto& f : fitted) covered = covered || (r.first >= f.first && r.second <= f.second);
        EXPECT_TRUE(covered) << r.first;
    }
    EXPECT_EQ(fitted.front().first, 0u);
    EXPECT_EQ(fitted.back().second, 3910u);
}

}  // namespace
