// kovilink internals that the library's own tests reach: time texts, the version text,
// the clock alignment step and the pcan.cfg writer. Not part of the exported boundary.
#pragma once

#include <cstdint>
#include <cstdio>

#include "canapi/canapi.h"

namespace kovilink_internal {

// Local time of day taken at connection.
struct TimeOfDay {
    std::uint16_t year = 0, month = 0, dayOfWeek = 0, day = 0;
    std::uint16_t hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Time of day of a frame: start time of day plus elapsed driver milliseconds, hour modulo 24.
// out receives 12 characters and a terminating zero.
inline void FormatTimeOfDay(std::uint32_t elapsed, const TimeOfDay& start, char* out) {
    std::uint32_t hours = elapsed / 3600000u;
    std::uint32_t minutes = (elapsed % 3600000u) / 60000u;
    std::uint32_t seconds = (elapsed % 60000u) / 1000u;
    std::uint32_t millis = elapsed % 1000u;
    millis += start.millisecond;
    if (millis >= 1000u) { millis -= 1000u; ++seconds; }
    seconds += start.second;
    if (seconds >= 60u) { seconds -= 60u; ++minutes; }
    minutes += start.minute;
    if (minutes >= 60u) { minutes -= 60u; ++hours; }
    hours = (hours + start.hour) % 24u;
    // Every field is within its width here; the mask only tells the compiler so.
    std::snprintf(out, 13, "%02u:%02u:%02u.%03u", hours % 100u, minutes % 100u, seconds % 100u,
                  millis % 1000u);
}

namespace detail {
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Up to two digits that end just before position end (exclusive); 0 when there are none.
inline int DigitsBefore(const char* text, int end) {
    int value = 0, weight = 1;
    for (int i = end - 1, n = 0; i >= 0 && n < 2 && IsDigit(text[i]); --i, ++n) {
        value += (text[i] - '0') * weight;
        weight *= 10;
    }
    return value;
}
// Up to two digits from position begin on; 0 when there are none.
inline int DigitsFrom(const char* text, int begin) {
    int value = 0;
    for (int i = begin, n = 0; n < 2 && IsDigit(text[i]); ++i, ++n) value = value * 10 + (text[i] - '0');
    return value;
}
}  // namespace detail

// Reads a time text "HH:MM:SS.mmm" as a delay in milliseconds. Fields may be shorter
// ("1.5" is 1500 ms); only digits are read, anything else ends a field.
inline std::int32_t ParseTimeString(const char* text) {
    using detail::IsDigit;
    if (text == nullptr) return 0;
    int length = 0;
    while (length < 20 && text[length] != '\0') ++length;  // callers reserve 20 characters
    int dot = -1, firstColon = -1, lastColon = -1, colons = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] == '.' && dot < 0) dot = i;
        if (text[i] == ':') {
            if (firstColon < 0) firstColon = i;
            lastColon = i;
            ++colons;
        }
    }
    int millis = 0;
    if (dot >= 0) {
        static const int weights[3] = {100, 10, 1};
        for (int n = 0; n < 3 && dot + 1 + n < length && IsDigit(text[dot + 1 + n]); ++n)
            millis += (text[dot + 1 + n] - '0') * weights[n];
    }
    int seconds = 0;
    if (dot >= 1) seconds = detail::DigitsBefore(text, dot);
    else if (lastColon >= 0) seconds = detail::DigitsFrom(text, lastColon + 1);
    int minutes = 0, hours = 0;
    if (colons >= 2) {
        minutes = detail::DigitsBefore(text, lastColon);
        hours = detail::DigitsBefore(text, firstColon);
    }
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + millis;
}

// The version text: major, ".", minor, build, "p" (the revision is not shown).
inline void BuildVersionString(unsigned major, unsigned minor, unsigned build, char* out /* 6 */) {
    out[0] = static_cast<char>('0' + major);
    out[1] = '.';
    out[2] = static_cast<char>('0' + minor);
    out[3] = static_cast<char>('0' + build);
    out[4] = 'p';
    out[5] = '\0';
}

// Driver-clock time from first to now in microseconds, safe across a wrap of the
// millisecond counter (the difference of the milliseconds is taken modulo 2^32).
inline std::int64_t ElapsedMicros(const canapi::TimeStamp& first, const canapi::TimeStamp& now) {
    std::uint32_t millis = now.millis - first.millis;
    return static_cast<std::int64_t>(millis) * 1000 + (static_cast<std::int64_t>(now.micros) - first.micros);
}

// Bus status text of a hardware status word.
void StatusText(std::uint16_t status, char* out /* at least 9 bytes */);

// System time as a file time: 100 ns since 1601-01-01 UTC.
std::int64_t SystemFileTime();

// File time of a driver time stamp, from the time base of the last connection.
std::int64_t DriverTimeToFileTime(const canapi::TimeStamp& stamp);

// One step of the clock alignment (run every 10 s by the library's own timer).
void TimeSyncTimerProc();

// Writes pcan.cfg in the current folder: parameters 32-35 of the hardware, one a line;
// a parameter that cannot be read leaves its line empty.
void WritePcanCfg(std::uint8_t hw);

// Sets the start time of day used for time texts (tests).
void SetStartTimeOfDay(const TimeOfDay& start);

// True while the receive thread runs (tests).
bool ReceiveThreadRunning();

}  // namespace kovilink_internal
