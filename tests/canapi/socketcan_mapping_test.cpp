// SocketCAN: the translation of bit rates, frames, error frames and time stamps, and what
// selecting SocketCAN answers on a kernel without CAN support.
#include <linux/can/error.h>

#include <gtest/gtest.h>

#include "canapi/config.h"
#include "canapi/socketcan/socketcan_mapping.h"
#include "canapi/socketcan/socketcan_port.h"
#include "canapi_test_support.h"

using namespace canapi;
using namespace canapi::detail;
namespace ct = canapi::testing;

namespace {

// A word with no known rate must give 0 rather than some nearby rate. That is why the table ends
// with 0x0000 and 0x1234, which are not among the supported settings.
TEST(SocketCanMapping, Btr0Btr1WordsGiveTheirBitRates) {
    const std::pair<std::uint16_t, std::uint32_t> table[] = {
        {0xE7B4, 20000}, {0xCFB4, 50000}, {0xC7B4, 100000}, {0xC723, 125000},
        {0x0323, 250000}, {0x0014, 1000000}, {0x0000, 0}, {0x1234, 0},
    };
    // The word goes into the failure text in hex, since the loop would otherwise not show which
    // row failed.
    for (auto [word, rate] : table) EXPECT_EQ(BitRateFromBtr0Btr1(word), rate) << std::hex << word;
}

// Builds an error frame as the kernel reports it: the error class sits in the identifier beside
// CAN_ERR_FLAG, and the controller details are in data[1]. That byte means something only together
// with CAN_ERR_CRTL, so the bus-off and restart cases leave it 0.
can_frame ErrorFrame(canid_t what, std::uint8_t ctrl = 0) {
    can_frame f{};
    f.can_id = CAN_ERR_FLAG | what;
    f.len = CAN_ERR_DLC;
    f.data[1] = ctrl;
    return f;
}

// The new state depends on the frame and on the state before it, so each case carries both. When
// warning and passive bits arrive together the heavier state wins: TX_PASSIVE with TX_WARNING
// gives kBusHeavy. A restart or CAN_ERR_CRTL_ACTIVE brings the state back to 0, and an overflow
// leaves it as it was.
TEST(SocketCanMapping, ErrorFramesGiveTheBusState) {
    struct Case {
        can_frame frame;
        std::uint16_t before, after;
    };
    const Case cases[] = {
        {ErrorFrame(CAN_ERR_CRTL, CAN_ERR_CRTL_RX_WARNING), 0, kBusLight},
        {ErrorFrame(CAN_ERR_CRTL, CAN_ERR_CRTL_TX_WARNING), 0, kBusLight},
        {ErrorFrame(CAN_ERR_CRTL, CAN_ERR_CRTL_RX_PASSIVE), kBusLight, kBusHeavy},
        {ErrorFrame(CAN_ERR_CRTL, CAN_ERR_CRTL_TX_PASSIVE | CAN_ERR_CRTL_TX_WARNING), 0, kBusHeavy},
        {ErrorFrame(CAN_ERR_BUSOFF), kBusHeavy, kBusOff},
        {ErrorFrame(CAN_ERR_RESTARTED), kBusOff, 0},
        {ErrorFrame(CAN_ERR_CRTL, CAN_ERR_CRTL_ACTIVE), kBusHeavy, 0},
        {ErrorFrame(CAN_ERR_CRTL, CAN_ERR_CRTL_RX_OVERFLOW), kBusLight, kBusLight},  // no state news
    };
    for (const Case& k : cases)
        EXPECT_EQ(StatusFromErrorFrame(k.frame, k.before), k.after) << std::hex << k.frame.can_id;
    // A frame without CAN_ERR_FLAG is ordinary traffic and must not change the state, whatever its
    // identifier.
    can_frame data{};
    data.can_id = 0x208;
    EXPECT_EQ(StatusFromErrorFrame(data, kBusLight), kBusLight);
}

// The age of a frame is measured on the wall clock and then subtracted from the monotonic one.
// Here the stamp is 1,699,999,998.25 s against 1,700,000,000 s, so the result is 5,000,000,000 -
// 1,750,000 = 4,998,250,000 µs.
TEST(SocketCanMapping, KernelTimeStampsBecomeMonotonicInstants) {
    const std::int64_t realNow = 1'700'000'000'000'000;  // µs since 1970
    const std::int64_t monoNow = 5'000'000'000;
    timeval tv{1'700'000'000 - 2, 250'000};  // 1.75 s ago
    EXPECT_EQ(MonotonicFromTimeval(tv, realNow, monoNow), monoNow - 1'750'000);
    // A stamp one second ahead gives a negative age. It counts as zero, so no frame is dated later
    // than now.
    timeval future{1'700'000'001, 0};  // the wall clock went back meanwhile
    EXPECT_EQ(MonotonicFromTimeval(future, realNow, monoNow), monoNow);
}

TEST(SocketCanMapping, FramesTranslateBothWays) {
    Message m{0x209, kMsgStandard, 3, {0x80, 0x12, 0x34}};
    can_frame f;
    ASSERT_TRUE(FrameFromMessage(m, &f));
    EXPECT_EQ(f.can_id, 0x209u);
    EXPECT_EQ(+f.len, 3);
    Message back = MessageFromFrame(f);
    EXPECT_EQ(+back.id, 0x209u);
    EXPECT_EQ(+back.len, 3);
    EXPECT_EQ(back.data[2], 0x34);

    // The same frame variable is reused on purpose of the exact comparisons: a flag left over from
    // the previous translation would show up in can_id.
    Message rtr{0x7E9, kMsgRtr, 0, {}};
    ASSERT_TRUE(FrameFromMessage(rtr, &f));
    EXPECT_EQ(f.can_id, 0x7E9u | CAN_RTR_FLAG);
    EXPECT_EQ(+MessageFromFrame(f).type, kMsgRtr);

    Message ext{0x12345, kMsgExtended, 1, {7}};
    ASSERT_TRUE(FrameFromMessage(ext, &f));
    EXPECT_EQ(f.can_id, 0x12345u | CAN_EFF_FLAG);
    EXPECT_EQ(+MessageFromFrame(f).id, 0x12345u);
    EXPECT_EQ(+MessageFromFrame(f).type, kMsgExtended);

    // 0x800 needs twelve bits and a standard identifier has eleven (up to 0x7FF), so the message
    // is refused instead of being cut. The next line refuses nine data bytes for the same reason.
    EXPECT_FALSE(FrameFromMessage(Message{0x800, kMsgStandard, 0, {}}, &f));
    EXPECT_FALSE(FrameFromMessage(Message{0x1, kMsgStandard, 9, {}}, &f));
    // Towards the program the length is limited rather than refused: 15 becomes 8, the size of the
    // data array, so a reader looping over len stays inside it.
    can_frame odd{};
    odd.can_id = 0x100;
    odd.len = 15;  // more than 8 reported
    EXPECT_EQ(+MessageFromFrame(odd).len, 8);
}

// Runs just where the kernel offers no CAN sockets. The skip comes before the first Configure, so
// a skipped run leaves the configuration untouched.
TEST(SocketCanSelect, WithoutKernelSupportTheDriverIsNotLoaded) {
    if (SocketCanSupported()) GTEST_SKIP() << "this kernel has CAN sockets";
    ct::Configure("16=socketcan:can0");
    EXPECT_EQ(SelectDriver("pcan_usb"), kNoVxd);
    std::uint32_t v;
    EXPECT_EQ(GetHardwareParam(16, kHwParamPnp0, &v, 0), kIllHw);
    EXPECT_EQ(GetHardwareStatus(16), 5120);
    ct::Configure("legacy=socketcan:can0");
    EXPECT_EQ(SelectDriver("peakcan"), kNoVxd);
    EXPECT_EQ(RegisterHardware(1, 2, 0, 0x378, 7), kRegTest);
    EXPECT_TRUE(SocketCanInterfaces().empty());
    // The socketcan setting is replaced at the end so that it does not carry over into the tests
    // that follow.
    ct::Configure("");
}

}  // namespace
