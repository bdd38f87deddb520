// Translation between canapi's records and SocketCAN's: bit rates, frames, error frames and
// kernel time stamps. Pure functions, so they can be checked without a CAN interface.
#pragma once

#include <sys/time.h>

#include <cstdint>

#include <linux/can.h>

#include "canapi/canapi.h"

namespace canapi::detail {

// Bit rate in bit/s of a BTR0BTR1 word (SJA1000 timing at 8 MHz as the program uses them);
// 0 for a word that is not one of the program's bit rates.
std::uint32_t BitRateFromBtr0Btr1(std::uint16_t btr0btr1);

// Frame to send; false when the record is not a valid frame.
bool FrameFromMessage(const Message& msg, can_frame* out);
// Received frame (not an error frame) to a record; lengths above 8 become 8.
Message MessageFromFrame(const can_frame& frame);

// Bus state after an error frame, given the state before it. Controller warnings give
// kBusLight, passive states kBusHeavy, bus-off kBusOff; a restart or return to the
// active state clears the state.
std::uint16_t StatusFromErrorFrame(const can_frame& frame, std::uint16_t previous);

// CLOCK_MONOTONIC instant of a kernel receive time stamp (CLOCK_REALTIME), given the two
// clocks read together now.
std::int64_t MonotonicFromTimeval(const timeval& stamp, std::int64_t realtimeNowMicros,
                                  std::int64_t monotonicNowMicros);

}  // namespace canapi::detail
