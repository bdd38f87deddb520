// kovilink: the words every part of the library speaks in: the lines, a frame as the library keeps
// it, what a read's status says. No state. Not part of the exported boundary.
//
// Who owns what (each file keeps its own state to itself and offers the others a small header):
//   kovilink.cpp          the line table, the time base and time texts, sending, the exported
//                         entry points                                         kovilink_lines.h
//   kovilink_receive.cpp  the receive thread, the lines' wait objects, the received list, the
//                         clock alignment timer                                kovilink_receive.h
//   kovilink_reply.cpp    requests: the request slot, the wait flags, matching a reply, waiting
//                         for it, the fallback after a time-out                kovilink_reply.h
//   kovilink_clients.cpp  connecting and disconnecting a line: hardware, net, client and its
//                         name, bit rate                                       kovilink_clients.h
#pragma once

#include <unistd.h>

#include <cstdint>

#include "canapi/canapi.h"

namespace kovilink_detail {

constexpr int kLines = 16;
constexpr std::uint8_t kLogOnCommand = 0xD8;

inline bool ValidLine(unsigned line) { return line < kLines; }

// Status bits that may come with a frame; anything else (queue empty, error codes) means
// that nothing was read.
constexpr canapi::Status kFrameStatusBits = canapi::kXmtFull | canapi::kOverrun | canapi::kBusLight |
                                            canapi::kBusHeavy | canapi::kBusOff | canapi::kQOverrun |
                                            canapi::kQXmtFull;
inline bool FrameWasRead(canapi::Status status) { return (status & ~kFrameStatusBits) == 0; }

// A frame as the library keeps it: message, net it came on, its time stamp.
struct Frame {
    canapi::Message msg{};
    std::uint8_t net = 0;
    canapi::TimeStamp time{};
};

// Normalises a frame read from the CAN-API: length at most 8, bytes past it zero.
inline void Normalise(canapi::Message& m) {
    if (m.len > 8) m.len = 8;
    for (int i = m.len; i < 8; ++i) m.data[i] = 0;
}

// Takes the signal of an event descriptor (eventfd or epoll), if it has one.
inline void ClearEvent(int fd) {
    std::uint64_t count;
    (void)!read(fd, &count, sizeof count);
}

}  // namespace kovilink_detail
