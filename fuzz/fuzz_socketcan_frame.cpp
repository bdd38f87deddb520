// SocketCAN frames as the kernel hands them to a raw socket: error frames change the bus state,
// every other frame becomes a record that is a valid frame to send again, unchanged.
#include "canapi/socketcan/socketcan_mapping.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace canapi::detail;

namespace {

bool WellFormed(const canapi::Message& m) {
    if (m.len > 8) return false;
    switch (m.type) {
    case canapi::kMsgStandard:
    case canapi::kMsgRtr: return m.id <= CAN_SFF_MASK;
    case canapi::kMsgExtended: return m.id <= CAN_EFF_MASK;
    default: return false;
    }
}

bool KnownState(std::uint16_t s, std::uint16_t before) {
    return s == before || s == 0 || s == canapi::kBusLight || s == canapi::kBusHeavy || s == canapi::kBusOff;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::uint16_t state = 0;
    // Per frame: the 16 bytes of a can_frame as read() gives them.
    for (size_t at = 0; at + sizeof(can_frame) <= size; at += sizeof(can_frame)) {
        can_frame frame;
        std::memcpy(&frame, data + at, sizeof frame);
        if (frame.can_id & CAN_ERR_FLAG) {
            const std::uint16_t after = StatusFromErrorFrame(frame, state);
            if (!KnownState(after, state)) std::abort();
            state = after;
            continue;
        }
        const canapi::Message m = MessageFromFrame(frame);
        if (!WellFormed(m)) std::abort();
        can_frame again;
        if (!FrameFromMessage(m, &again)) std::abort();
        const canapi::Message back = MessageFromFrame(again);
        if (back.id != m.id || back.type != m.type || back.len != m.len ||
            std::memcmp(back.data, m.data, m.len) != 0)
            std::abort();
    }
    // The tail: a receive time stamp and the two clocks of now, within what a kernel hands out
    // (seconds below 2^40, microseconds below a million).
    if (size % sizeof(can_frame) >= 12) {
        const uint8_t* t = data + size - size % sizeof(can_frame);
        std::uint64_t sec = 0, now = 0;
        std::memcpy(&sec, t, 5);
        std::uint32_t usec = 0;
        std::memcpy(&usec, t + 5, 3);
        std::memcpy(&now, t + 8, 4);
        timeval stamp{static_cast<time_t>(sec), static_cast<suseconds_t>(usec % 1000000)};
        const std::int64_t realNow = static_cast<std::int64_t>(sec) * 1000000 + static_cast<std::int64_t>(now) - (1 << 30);
        const std::int64_t monoNow = static_cast<std::int64_t>(now) * 1000;
        if (MonotonicFromTimeval(stamp, realNow, monoNow) > monoNow) std::abort();  // never from the future
    }
    return 0;
}
