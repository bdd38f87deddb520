// kovilink: what kovilink_reply.cpp offers the other parts of the library: the request calls, and
// for the receive thread the offer of a frame as the reply of a waiting call.
#pragma once

#include <cstdint>

#include "kovilink_frame.h"

namespace kovilink_detail {

// ----- the request calls (the exported entry points of the same meaning) ------------------------
bool WriteRead(std::uint16_t id, std::uint8_t* buffer, char* timeText);        // WriteReadfCan
bool WriteReadRemote(std::uint16_t id, std::uint8_t* buffer, char* timeText);  // WriteReadRTRfCan
bool WriteReadOpen(std::uint16_t id, std::uint8_t* buffer, char* timeText);    // WriteReadfCanOpen
// WriteReadfCanFTime, or WriteReadfCanDBTFTime with identifierService.
bool WriteReadFileTime(std::uint16_t id, std::uint8_t* buffer, std::int32_t* fileTimeLow,
                       std::int32_t* fileTimeHigh, bool identifierService);
bool WaitLogOn(std::uint16_t* id, std::uint8_t* status, std::uint8_t* deviceClass, char* timeText);  // CanLogOnOff

// Cancels the match of a waiting call (a direct read of the driver queue).
void ClearWaitFlags();
// The reply time-out of the waiting calls in milliseconds.
void SetReplyTimeout(std::uint32_t milliseconds);

// ----- for the receive thread -------------------------------------------------------------------
// Offers a frame of a line to the waiting call; true when it became the reply.
bool OfferAsReply(int line, const Frame& frame);
// Forgets the request and a reply left from it (a new start of the receive thread).
void ForgetRequest();

}  // namespace kovilink_detail
