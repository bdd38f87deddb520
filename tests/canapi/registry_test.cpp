// The registries' answers: hardware presence and parameters, nets, clients, driver clock,
// fault switches.
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include <gtest/gtest.h>

#include "canapi/clock.h"
#include "canapi_test_support.h"

using namespace canapi;
using namespace canapi_test;
namespace ct = canapi::testing;

namespace {

// Calls the registration functions directly in the test process and compares the statuses and
// values they give back. The fixture puts hardware 3 and 7 and a legacy entry on one bus with a
// fresh name, so a frame sent on one number can arrive on the other. Nets, clients and fault
// switches belong to the whole process; tests may therefore end with nets and clients still
// registered, because configuring an empty text on the way out drops them. The clock conversion
// test works on plain values and does without the fixture.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = UniqueBus();
        ct::ClearFaults();
        ct::Configure("3=virtual:" + bus_ + "\n7=virtual:" + bus_ + "\nlegacy=virtual:" + bus_);
    }
    void TearDown() override {
        ct::ClearFaults();
        ct::Configure("");
    }
    // Returns the value and hands the status out through st. The value starts as 0xDEADBEEF, so a
    // caller can tell that a refused call left its output untouched.
    std::uint32_t Number(Status* st, std::uint8_t hw, std::uint16_t param) {
        std::uint32_t v = 0xDEADBEEF;
        *st = GetHardwareParam(hw, param, &v, kParamNumber);
        return v;
    }
    std::string bus_;
};

TEST_F(Registry, PlugAndPlayHardwareIsPresentExactlyWhereConfigured) {
    EXPECT_EQ(SelectDriver("pcan_usb"), kOk);
    // Numbers 0 and 17 are walked too and must be refused with the same kIllHw as an unconfigured
    // number between them.
    for (int hw = 0; hw <= 17; ++hw) {
        Status st;
        std::uint32_t v = Number(&st, static_cast<std::uint8_t>(hw), kHwParamPnp0);
        if (hw == 3 || hw == 7) {
            EXPECT_EQ(st, kOk) << hw;
            Number(&st, static_cast<std::uint8_t>(hw), kHwParamPnp3);
            EXPECT_EQ(st, kOk);
            EXPECT_EQ(Number(&st, static_cast<std::uint8_t>(hw), kHwParamType), 4u);
        } else {
            EXPECT_EQ(st, kIllHw) << hw;
            EXPECT_EQ(v, 0xDEADBEEF);
            // The literal pins the number a caller sees. It is what kIllHw looks like from this
            // call: the fault test below forces kIllHw and expects 5120 as well.
            EXPECT_EQ(GetHardwareStatus(static_cast<std::uint8_t>(hw)), 5120) << hw;
        }
    }
    EXPECT_EQ(GetHardwareStatus(7), 0);
    char name[255];
    ASSERT_EQ(GetHardwareParam(7, kHwParamName, name, kParamText), kOk);
    EXPECT_EQ(std::string(name), "virtual:" + bus_);
    // A text never overruns the buffer it is given.
    char small[5];
    // Five bytes hold four characters and the terminator, so the text is cut to "virt" and the
    // call still answers kOk. A caller gets no sign of the cut from the status.
    ASSERT_EQ(GetHardwareParam(7, kHwParamName, small, sizeof small), kOk);
    EXPECT_EQ(std::string(small), "virt");
    // Plug-and-play hardware cannot be removed or taken by a legacy registration.
    EXPECT_EQ(RemoveHardware(7), kOk);
    Status st;
    Number(&st, 7, kHwParamPnp0);
    EXPECT_EQ(st, kOk);
    EXPECT_NE(RegisterHardware(7, 2, 0, 0x378, 7), kOk);
}

TEST_F(Registry, NetsAnswerParameter19And3) {
    std::uint32_t hw = 0;
    for (int net : {1, 17, 32}) EXPECT_EQ(GetNetParam(static_cast<std::uint8_t>(net), kNetParamHardware, &hw, 0), kIllNet);
    // 0 and 33 get the same kIllNet as the unregistered 1, 17 and 32, so this status does not tell
    // a free number from an impossible one.
    EXPECT_EQ(GetNetParam(0, kNetParamHardware, &hw, 0), kIllNet);
    EXPECT_EQ(GetNetParam(33, kNetParamHardware, &hw, 0), kIllNet);

    EXPECT_EQ(RegisterNet(5, "tavrnet0", 7, 0x0014), kOk);
    EXPECT_EQ(RegisterNet(5, "other", 7, 0x0014), kIllNet);  // taken
    EXPECT_EQ(RegisterNet(6, "x", 9, 0x0014), kIllHw);      // no such hardware
    EXPECT_EQ(RegisterNet(6, "x", 7, 0x1234), kIllParamVal); // not a bit rate of ours
    ASSERT_EQ(GetNetParam(5, kNetParamHardware, &hw, 0), kOk);
    EXPECT_EQ(hw, 7u);
    char name[255];
    ASSERT_EQ(GetNetParam(5, kNetParamName, name, kParamText), kOk);
    // Still the first name: the refused second registration of net 5 must not have changed it.
    EXPECT_STREQ(name, "tavrnet0");
    std::uint32_t inUse = 0;
    ASSERT_EQ(GetHardwareParam(7, kHwParamInUse, &inUse, 0), kOk);
    // The refused attempts on hardware 7 must not count as use; removing net 5 below has to bring
    // this back to 0.
    EXPECT_EQ(inUse, 1u);

    EXPECT_EQ(RemoveNet(5), kOk);
    EXPECT_EQ(GetNetParam(5, kNetParamHardware, &hw, 0), kIllNet);
    ASSERT_EQ(GetHardwareParam(7, kHwParamInUse, &inUse, 0), kOk);
    EXPECT_EQ(inUse, 0u);
}

TEST_F(Registry, ClientParametersShowNameAndConnectedNets) {
    ASSERT_EQ(RegisterNet(4, "tavrnet1", 3, 0xC723), kOk);
    ASSERT_EQ(RegisterNet(9, "tavrnet2", 7, 0xC723), kOk);
    std::uint8_t client = 0, net = 0;
    ASSERT_EQ(RegisterClient("Hevoran", nullptr, &client), kOk);
    EXPECT_NE(client, 0);
    // One byte for each net number from 0 to 32, indexed by the number itself. Connecting to net 9
    // therefore sets nets[9] and leaves the other 32 at 0.
    std::uint8_t nets[33];
    ASSERT_EQ(GetClientParam(client, kClientParamNets, nets, sizeof nets), kOk);
    for (int i = 0; i < 33; ++i) EXPECT_EQ(nets[i], 0);
    EXPECT_EQ(ConnectToNet(client, "nonet", &net), kIllNet);
    ASSERT_EQ(ConnectToNet(client, "tavrnet2", &net), kOk);
    EXPECT_EQ(net, 9);
    ASSERT_EQ(GetClientParam(client, kClientParamNets, nets, sizeof nets), kOk);
    for (int i = 0; i < 33; ++i) EXPECT_EQ(nets[i], i == 9 ? 1 : 0) << i;
    std::uint8_t small[8];
    // Unlike a text, the net table is not cut to fit: 8 bytes are refused outright.
    EXPECT_EQ(GetClientParam(client, kClientParamNets, small, sizeof small), kIllParamVal);
    char name[40];
    ASSERT_EQ(GetClientParam(client, kClientParamName, name, sizeof name), kOk);
    EXPECT_STREQ(name, "Hevoran");

    Message lo{0, 1, 0, {}}, hi{0x7FF, 1, 0, {}};
    // Net 4 exists, but registered messages need a connection of this client to that net, not just
    // the net.
    EXPECT_EQ(RegisterMessages(client, 4, lo, hi), kIllNet);  // not connected there
    EXPECT_EQ(RegisterMessages(client, 9, lo, hi), kOk);
    EXPECT_EQ(SetClientParam(client, kClientParamTxMode, 0), kOk);

    EXPECT_EQ(DisconnectFromNet(client, 4), kIllNet);
    EXPECT_EQ(DisconnectFromNet(client, 9), kOk);
    EXPECT_EQ(DisconnectFromNet(client, 9), kIllNet);
    EXPECT_EQ(RemoveClient(client), kOk);
    EXPECT_EQ(GetClientParam(client, kClientParamName, name, sizeof name), kIllClient);
    EXPECT_EQ(RemoveClient(client), kIllClient);
}

TEST_F(Registry, NetNameRegisteredTwiceConnectsToTheNewerNet) {
    // A reconnection after only the client was released registers the same net name again.
    ASSERT_EQ(RegisterNet(1, "tavrnet0", 7, 0xC723), kOk);
    // A net number can be held once, but a name may repeat. Net 1 stays registered here, so the
    // lookup by name has two candidates.
    ASSERT_EQ(RegisterNet(2, "tavrnet0", 7, 0xC723), kOk);
    std::uint8_t client, net;
    ASSERT_EQ(RegisterClient("Hevoran", nullptr, &client), kOk);
    ASSERT_EQ(ConnectToNet(client, "tavrnet0", &net), kOk);
    EXPECT_EQ(net, 2);
}

TEST_F(Registry, LegacyRegistrationTakesAFreeNumber) {
    EXPECT_EQ(RegisterHardware(0, 2, 0, 0x378, 7), kIllHw);
    EXPECT_EQ(RegisterHardware(1, 9, 0, 0x378, 7), kIllParamVal);
    ASSERT_EQ(RegisterHardware(1, 2, 0, 0x378, 7), kOk);
    EXPECT_EQ(RegisterHardware(1, 2, 0, 0x378, 7), kIllHw);
    EXPECT_EQ(RegisterHardware(3, 2, 0, 0x378, 7), kIllHw);  // configured plug-and-play
    Status st;
    EXPECT_EQ(Number(&st, 1, kHwParamType), 2u);
    // The type can be read while the plug-and-play parameter is refused for the same number.
    Number(&st, 1, kHwParamPnp0);
    EXPECT_NE(st, kOk);  // not plug-and-play: a walk over parameter 32 does not find it
    ASSERT_EQ(RegisterNet(1, "tavrnet1", 1, 0xC723), kOk);
    EXPECT_NE(RemoveHardware(1), kOk);  // still carries a net
    // The net has to go first; the same RemoveHardware call that was just refused then succeeds.
    ASSERT_EQ(RemoveNet(1), kOk);
    EXPECT_EQ(RemoveHardware(1), kOk);
    Number(&st, 1, kHwParamType);
    EXPECT_EQ(st, kIllHw);
}

TEST_F(Registry, ConfigureRemovesEverythingOfTheProcess) {
    ASSERT_EQ(RegisterHardware(1, 1, 0, 0, 0), kOk);
    ASSERT_EQ(RegisterNet(1, "n", 7, 0xC723), kOk);
    std::uint8_t client, net;
    ASSERT_EQ(RegisterClient("c", nullptr, &client), kOk);
    ASSERT_EQ(ConnectToNet(client, "n", &net), kOk);
    // The new text lists hardware 7 alone, so 3 has to vanish along with the legacy hardware 1,
    // the net and the client.
    ct::Configure("7=virtual:" + bus_);
    std::uint32_t v;
    EXPECT_EQ(GetNetParam(1, kNetParamHardware, &v, 0), kIllNet);
    EXPECT_EQ(GetClientParam(client, kClientParamTxMode, &v, 0), kIllClient);
    EXPECT_EQ(GetHardwareParam(1, kHwParamType, &v, 0), kIllHw);
    EXPECT_EQ(GetHardwareParam(3, kHwParamPnp0, &v, 0), kIllHw);
    EXPECT_EQ(GetHardwareParam(7, kHwParamPnp0, &v, 0), kOk);
}

TEST_F(Registry, DriverClockFollowsTheMonotonicClockAndItsCorrection) {
    // Joins both fields into one 64-bit count of milliseconds, a wrap being worth 2^32 of them, so
    // that stamps can be subtracted.
    auto ms = [](const TimeStamp& t) { return (std::int64_t(t.wraps) << 32) + t.millis; };
    TimeStamp t{};
    ASSERT_EQ(SetDriverParam(kDriverParamClockCorrection, 0), kOk);
    ASSERT_EQ(ReadDriverClock(&t), kOk);
    std::int64_t mono = canapi::detail::MonotonicMicros() / 1000;
    // The two clocks are read one after the other and cut to whole milliseconds, hence the 2 ms of
    // slack.
    EXPECT_LE(std::llabs(ms(t) - mono), 2);
    // The unary plus passes a copy of the value, so the macro's reference parameter does not bind
    // to the struct field itself.
    EXPECT_LT(+t.micros, 1000);
    for (std::int32_t corr : {1500, -700}) {
        ASSERT_EQ(SetDriverParam(kDriverParamClockCorrection, corr), kOk);
        std::int32_t back = 0;
        ASSERT_EQ(GetDriverParam(kDriverParamClockCorrection, &back, 4), kOk);
        EXPECT_EQ(back, corr);
        ASSERT_EQ(ReadDriverClock(&t), kOk);
        mono = canapi::detail::MonotonicMicros() / 1000;
        EXPECT_LE(std::llabs(ms(t) - (mono + corr)), 2) << corr;
    }
    EXPECT_EQ(SetDriverParam(94, 1), kIllParamType);
    // Puts the correction back to zero so that it does not shift stamps read later in this
    // process.
    SetDriverParam(kDriverParamClockCorrection, 0);
}

TEST(Clock, TimeStampsCarryWrapsAndSurviveARoundTrip) {
    using canapi::detail::MicrosFromTimeStamp;
    using canapi::detail::TimeStampFromMicros;
    std::int64_t us = ((std::int64_t(1) << 32) + 5) * 1000 + 123;  // one wrap and 5.123 ms
    TimeStamp t = TimeStampFromMicros(us, 0);
    EXPECT_EQ(+t.wraps, 1);
    EXPECT_EQ(+t.millis, 5u);
    EXPECT_EQ(+t.micros, 123);
    EXPECT_EQ(MicrosFromTimeStamp(t, 0), us);
    // The correction is in milliseconds: 10,000 ms less 3,000 gives 7,000, and the 250
    // microseconds are kept. Going back needs the same correction to add the 3,000 again.
    TimeStamp c = TimeStampFromMicros(10'000'250, -3000);
    EXPECT_EQ(+c.millis, 7000u);
    EXPECT_EQ(MicrosFromTimeStamp(c, -3000), 10'000'250);
    // 1 ms less 5,000 would be -4,999 ms. The clamp loses that value, so no round trip is expected
    // here.
    TimeStamp neg = TimeStampFromMicros(1000, -5000);  // before zero: stamped zero
    EXPECT_EQ(+neg.millis, 0u);
    EXPECT_EQ(+neg.wraps, 0);
}

TEST_F(Registry, FailNextAnswersTheGivenStatusForCountCalls) {
    std::uint8_t client;
    ct::FailNext(ct::Operation::RegisterClient, kResource, 2);
    EXPECT_EQ(RegisterClient("a", nullptr, &client), kResource);
    EXPECT_EQ(RegisterClient("a", nullptr, &client), kResource);
    EXPECT_EQ(RegisterClient("a", nullptr, &client), kOk);
    // Without a count the fault applies to one call, as the kOk on the second SelectDriver shows.
    ct::FailNext(ct::Operation::SelectDriver, kNoVxd);
    EXPECT_EQ(SelectDriver("peakcan"), kNoVxd);
    EXPECT_EQ(SelectDriver("peakcan"), kOk);
    ct::FailNext(ct::Operation::GetHardwareStatus, kIllHw);
    EXPECT_EQ(GetHardwareStatus(7), 5120);
    EXPECT_EQ(GetHardwareStatus(7), 0);
    // This fault is never used up: ClearFaults has to drop it, or the GetNetParam at the end would
    // fail.
    ct::FailNext(ct::Operation::GetNetParam, kIllNet);
    ct::ClearFaults();
    ASSERT_EQ(RegisterNet(2, "n", 7, 0xC723), kOk);
    std::uint32_t hw;
    EXPECT_EQ(GetNetParam(2, kNetParamHardware, &hw, 0), kOk);
}

TEST_F(Registry, ForcedHardwareStatusIsReportedUntilCleared) {
    ct::ForceHardwareStatus(7, kBusHeavy);
    EXPECT_EQ(GetHardwareStatus(7), kBusHeavy);
    EXPECT_EQ(GetHardwareStatus(3), 0);
    // Forcing 0 lifts the forced status for this hardware; ClearFaults does the same below.
    ct::ForceHardwareStatus(7, 0);
    EXPECT_EQ(GetHardwareStatus(7), 0);
    ct::ForceHardwareStatus(7, kBusOff);
    ct::ClearFaults();
    EXPECT_EQ(GetHardwareStatus(7), 0);
}

TEST_F(Registry, ReceiveEventMustBeAnEventDescriptorAndIsKeptApartFromTheCallers) {
    Endpoint a = Join(3, 1, "a");
    Endpoint b = Join(7, 2, "b");
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    // An open descriptor is not enough: a pipe end is refused because it is no eventfd.
    EXPECT_EQ(SetClientParam(b.client, kClientParamEvent, fds[0]), kIllParamVal);
    EXPECT_EQ(SetClientParam(b.client, kClientParamEvent, 1234567), kIllParamVal);
    close(fds[0]);
    close(fds[1]);
    // The caller closes its descriptor while registered; its number is reused for a pipe.
    int number = b.efd;
    close(b.efd);
    // The number is about to belong to the pipe, so the endpoint must stop naming it.
    b.efd = -1;
    ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    // Moves the read end above the old number so that the write end can take that number. If
    // number is 9 and pipe2 gives 9 and 10, the reader is copied to 11, 9 is closed, and the
    // writer goes from 10 to 9. A write through the stale number would then show up at the reader.
    int reader = fcntl(fds[0], F_DUPFD_CLOEXEC, number + 1);
    close(fds[0]);
    int writer = fds[1];
    if (writer != number) {
        ASSERT_EQ(dup2(writer, number), number);
        close(writer);
        writer = number;
    }
    ASSERT_EQ(SendNow(a, Frame(0x100, {1})), kOk);
    Message m;
    std::uint8_t net;
    TimeStamp t;
    // Waits up to about 200 ms for the frame by polling. Its arrival matters: an empty pipe would
    // prove nothing if no frame had reached b.
    for (int i = 0; i < 200 && (Read(b.client, &m, &net, &t) & kQRcvEmpty); ++i) usleep(1000);
    EXPECT_EQ(+m.id, 0x100u);
    char junk[16];
    // The pipe is non-blocking and the copied reader shares that flag, so with nothing written
    // read returns -1 at once instead of hanging.
    EXPECT_LT(read(reader, junk, sizeof junk), 1) << "a write reached a descriptor the caller reused";
    close(reader);
    close(writer);
    EXPECT_EQ(SetClientParam(b.client, kClientParamEvent, 0), kOk);
    Leave(a);
    Leave(b);
}

}  // namespace
