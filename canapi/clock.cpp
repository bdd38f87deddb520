/*
 * Reads the monotonic clock in microseconds and converts it to and from driver time stamps; both
 * directions need the same correction to round-trip.
 */
#include "canapi/clock.h"

#include <ctime>

namespace canapi::detail {

std::int64_t MonotonicMicros() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

TimeStamp TimeStampFromMicros(std::int64_t monoMicros, std::int32_t correctionMs) {
    TimeStamp t{};
    if (monoMicros < 0) monoMicros = 0;
    std::int64_t ms = monoMicros / 1000 + correctionMs;
    // A correction reaching back before zero yields the all-zero stamp, micros included: 5000 us
    // with -10 ms gives ms = -5.
    if (ms < 0) return t;
    t.millis = static_cast<std::uint32_t>(ms & 0xFFFFFFFFll);
    t.wraps = static_cast<std::uint16_t>((ms >> 32) & 0xFFFF);
    t.micros = static_cast<std::uint16_t>(monoMicros % 1000);
    return t;
}

std::int64_t MicrosFromTimeStamp(const TimeStamp& stamp, std::int32_t correctionMs) {
    std::int64_t ms = (static_cast<std::int64_t>(stamp.wraps) << 32) + stamp.millis;
    // Clamped so an oversized field cannot spill into the next millisecond.
    std::int64_t micros = stamp.micros > 999 ? 999 : stamp.micros;
    return (ms - correctionMs) * 1000 + micros;
}

}  // namespace canapi::detail
