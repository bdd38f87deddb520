// The driver clock: CLOCK_MONOTONIC, shared by every process of the machine, plus the
// per-process correction in milliseconds (driver parameter 95).
#pragma once

#include <cstdint>

#include "canapi/canapi.h"

namespace canapi::detail {

// CLOCK_MONOTONIC in microseconds.
std::int64_t MonotonicMicros();

// Driver time stamp of a monotonic instant under the given correction. Instants that the
// correction would move before zero are stamped zero.
TimeStamp TimeStampFromMicros(std::int64_t monoMicros, std::int32_t correctionMs);

// The monotonic instant of a driver time stamp under the given correction.
std::int64_t MicrosFromTimeStamp(const TimeStamp& stamp, std::int32_t correctionMs);

}  // namespace canapi::detail
