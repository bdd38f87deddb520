// A bus attachment of this process: one per virtual bus or SocketCAN interface, shared by every
// net and client of the process that uses it. The process's receiver thread waits on fd() and
// calls Receive(); senders call Send() from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "canapi/canapi.h"

namespace canapi::detail {

struct BusFrame {
    Message msg;
    std::int64_t monoMicros;  // when the frame was on the bus (CLOCK_MONOTONIC)
};

class Port {
public:
    virtual ~Port() = default;
    // Readable when frames or bus events have arrived.
    virtual int Fd() const = 0;
    // Sends to the other participants of the bus. Thread-safe.
    virtual Status Send(const Message& msg, std::int64_t monoMicros) = 0;
    // Takes what arrived without blocking. Returns true when the bus state changed
    // (the new one is BusState()).
    virtual bool Receive(std::vector<BusFrame>* frames) = 0;
    // Bus state bits (kBusLight, kBusHeavy, kBusOff); 0 when all is well.
    virtual std::uint16_t BusState() const { return 0; }
    // Forgets a bus error state (reset of the hardware).
    virtual void ClearBusState() {}
    // In a child process after fork: closes the descriptors without touching the bus
    // (the parent still uses it). The object is not used afterwards.
    virtual void CloseForFork() = 0;
    // The receive events of this process's clients on this bus. A bus that can may hand them to
    // the other participants, so a sender wakes a receiving client at once; the client's read
    // then takes the frame from the bus itself. Only a shortcut: frames arrive without it.
    virtual void SetWakeSet(const std::vector<int>& /*eventFds*/) {}

    // Held while frames are taken from the bus and handed to the clients, so frames taken by
    // the receiver thread and by a reading client keep their order.
    std::mutex drainMutex;
};

}  // namespace canapi::detail
