/*
 * Converts messages to SocketCAN frames and back, and reduces error frames and kernel time stamps
 * to the bus state and clock the driver uses. The functions keep no state: the previous bus state
 * and both clock readings come in as arguments. SocketCAN packs the frame kind into flag bits of
 * can_id, so the identifier is checked or masked separately from them.
 */
#include "canapi/socketcan/socketcan_mapping.h"

#include <linux/can/error.h>

#include <cstring>

namespace canapi::detail {

std::uint32_t BitRateFromBtr0Btr1(std::uint16_t btr0btr1) {
    switch (btr0btr1) {
    case 0xE7B4: return 20000;
    case 0xCFB4: return 50000;
    case 0xC7B4: return 100000;
    case 0xC723: return 125000;
    case 0x0323: return 250000;
    case 0x0014: return 1000000;
    default: return 0;
    }
}

bool FrameFromMessage(const Message& msg, can_frame* out) {
    // Cleared first, so unused data bytes go out as zero and *out is defined even when the message
    // is refused.
    std::memset(out, 0, sizeof *out);
    if (msg.len > 8) return false;
    switch (msg.type) {
    case kMsgStandard:
    case kMsgRtr:
        if (msg.id > CAN_SFF_MASK) return false;
        out->can_id = msg.id;
        break;
    case kMsgExtended:
        if (msg.id > CAN_EFF_MASK) return false;
        out->can_id = msg.id | CAN_EFF_FLAG;
        break;
    default:
        return false;
    }
    // A remote frame keeps its length, which states how much data is requested, but carries no
    // data bytes.
    if (msg.type == kMsgRtr) out->can_id |= CAN_RTR_FLAG;
    out->len = msg.len;
    if (msg.type != kMsgRtr) std::memcpy(out->data, msg.data, msg.len);
    return true;
}

Message MessageFromFrame(const can_frame& frame) {
    Message m{};
    if (frame.can_id & CAN_EFF_FLAG) {
        m.type = kMsgExtended;
        m.id = frame.can_id & CAN_EFF_MASK;
    } else {
        m.type = (frame.can_id & CAN_RTR_FLAG) ? kMsgRtr : kMsgStandard;
        m.id = frame.can_id & CAN_SFF_MASK;
    }
    m.len = frame.len > 8 ? 8 : frame.len;
    if (m.type != kMsgRtr) std::memcpy(m.data, frame.data, m.len);
    return m;
}

std::uint16_t StatusFromErrorFrame(const can_frame& frame, std::uint16_t previous) {
    if (!(frame.can_id & CAN_ERR_FLAG)) return previous;
    if (frame.can_id & CAN_ERR_BUSOFF) return kBusOff;
    if (frame.can_id & CAN_ERR_RESTARTED) return 0;
    if (frame.can_id & CAN_ERR_CRTL) {
        std::uint8_t c = frame.data[1];
        // Passive is tested before warning, so a frame with both bits set gives the more serious
        // state. A controller frame with none of the bits tested here, such as a receive overflow,
        // keeps the previous state.
        if (c & (CAN_ERR_CRTL_RX_PASSIVE | CAN_ERR_CRTL_TX_PASSIVE)) return kBusHeavy;
        if (c & (CAN_ERR_CRTL_RX_WARNING | CAN_ERR_CRTL_TX_WARNING)) return kBusLight;
        if (c & CAN_ERR_CRTL_ACTIVE) return 0;
    }
    return previous;
}

std::int64_t MonotonicFromTimeval(const timeval& stamp, std::int64_t realtimeNowMicros,
                                  std::int64_t monotonicNowMicros) {
    std::int64_t stampMicros = static_cast<std::int64_t>(stamp.tv_sec) * 1000000 + stamp.tv_usec;
    // The frame's age is measured on the wall clock and subtracted from the monotonic one: stamped
    // 300 microseconds ago with the monotonic clock at 1000000, it gives 999700.
    std::int64_t age = realtimeNowMicros - stampMicros;
    if (age < 0) age = 0;  // the wall clock was set back since: take the frame as new
    return monotonicNowMicros - age;
}

}  // namespace canapi::detail
