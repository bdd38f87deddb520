// kovilink: what kovilink_receive.cpp offers the other parts of the library: starting and stopping
// the receive thread and the clock alignment timer, a caller's turn on a line, and the received list.
#pragma once

#include <chrono>
#include <cstdint>

#include "canapi/canapi.h"
#include "kovilink_frame.h"

namespace kovilink_detail {

// ----- receive thread and timer ---------------------------------------------------------------
void StartReceiveThread();
void StopReceiveThread();
// Starts the 10-second clock alignment; it runs on from an earlier connection.
void StartTimeSyncTimer();

// A caller waiting for a reply on a line. While it lives the receive thread's set leaves the line
// out: a frame for the line makes the line's wait object ready, and the caller reads the line
// itself (every frame read goes the receive thread's way: offered as the reply, else queued).
class WaitingOnLine {
public:
    explicit WaitingOnLine(int line);
    ~WaitingOnLine();
    WaitingOnLine(const WaitingOnLine&) = delete;
    WaitingOnLine& operator=(const WaitingOnLine&) = delete;

    // Ready (POLLIN) when a frame came for the line.
    int WaitObject() const;
    // Reads what the line holds.
    void ReadLine() const;

private:
    int line_;
};

// A direct read of a line in turn with the receive thread: while it lives, nobody else reads the
// line, so a frame the thread has taken from the line but not yet queued is never overtaken by a
// later one read by the holder.
class LineTurn {
public:
    explicit LineTurn(int line);
    ~LineTurn();
    LineTurn(const LineTurn&) = delete;
    LineTurn& operator=(const LineTurn&) = delete;

private:
    int line_;
};

// ----- received list ----------------------------------------------------------------------------

// One node of the received list; next points to the next older node.
struct ReceivedMessage {
    std::uint16_t idWord = 0;
    std::uint8_t length = 0;
    std::uint8_t data[8] = {};
    char timeText[20] = {};
    std::uint32_t driverMillis = 0;
    std::uint16_t driverWraps = 0;
    std::uint16_t driverMicros = 0;
    ReceivedMessage* next = nullptr;
};

// Queues a frame of a line as the newest node. SignalQueued then tells a waiting CanRcvEvnt.
void QueueReceived(const canapi::Message& msg, int line, const canapi::TimeStamp& time);
void SignalQueued();
// Waits at most timeout for the queued signal and consumes it.
bool WaitQueued(std::chrono::milliseconds timeout);
// Unlinks and returns the oldest node (the caller frees it), or null.
ReceivedMessage* TakeOldest();
void PutBackAsNewest(ReceivedMessage* node);

}  // namespace kovilink_detail
