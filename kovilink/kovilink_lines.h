// kovilink: what kovilink.cpp offers the other parts of the library: the line table, the time texts
// of the time base taken at connection, and sending a frame on a line.
#pragma once

#include <atomic>
#include <cstdint>

#include "canapi/canapi.h"
#include "kovilink_frame.h"

namespace kovilink_detail {

// The line table: per line the CAN-API client, net and hardware of the connection (set while the
// line is connected, read by every call on it), and whether a read of the line reported frames
// lost (its queue or the bus could not keep up) that the line's bus status has not told yet.
class LineTable {
public:
    std::uint8_t Client(unsigned line) const { return client_[line].load(); }
    std::uint8_t Net(unsigned line) const { return net_[line].load(); }
    std::uint8_t Hardware(unsigned line) const { return hardware_[line].load(); }
    void SetClient(unsigned line, std::uint8_t client) { client_[line].store(client); }
    void SetNet(unsigned line, std::uint8_t net) { net_[line].store(net); }
    void SetHardware(unsigned line, std::uint8_t hw) { hardware_[line].store(hw); }

    // The status of a read of the line, after noting an overrun it reports for the line's bus
    // status (GetCanStatus), whether or not a frame came with it.
    canapi::Status NoteRead(unsigned line, canapi::Status status) {
        if (status & canapi::kOverrun) overrun_[line].store(true);
        return status;
    }
    void ClearOverrun(unsigned line) { overrun_[line].store(false); }
    // Whether an overrun waits to be told; it is told once.
    bool TakeOverrun(unsigned line) { return overrun_[line].exchange(false); }

private:
    std::atomic<std::uint8_t> client_[kLines] = {};
    std::atomic<std::uint8_t> net_[kLines] = {};
    std::atomic<std::uint8_t> hardware_[kLines] = {};
    std::atomic<bool> overrun_[kLines] = {};
};

extern LineTable Lines;

// Time text of a driver time stamp; microsCorrection takes a millisecond off when the stamp's
// microseconds are below the start's.
void TimeTextOf(const canapi::TimeStamp& stamp, char* out, bool microsCorrection = false);
void SplitFileTime(std::int64_t fileTime, std::int32_t* low, std::int32_t* high);
// Takes the time base of a new connection: the driver clock, the local time of day, the system time.
void TakeTimeBase();

// Sends a frame on a line at the driver time now + delay; returns the send time.
canapi::TimeStamp SendAt(int line, const canapi::Message& msg, std::uint32_t delayMs);
// The send delay of a caller's time text.
std::uint32_t DelayOf(const char* timeText);
// A standard data frame of a caller's message buffer (length at most 8).
canapi::Message DataFrame(std::uint16_t id, const std::uint8_t* buffer);

}  // namespace kovilink_detail
