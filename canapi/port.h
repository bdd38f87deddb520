// A bus attachment of this process: one per virtual bus or SocketCAN interface, shared by every
// net and client of the process that uses it. The process's receiver thread waits on fd() and
// calls Receive(); senders call Send() from any thread.
#pragma once

#include <sys/epoll.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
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
    // Puts the descriptors the receiver thread waits on for this bus into `epfd`, each
    // reporting `id`; false when that failed. Unwatch takes them out again.
    virtual bool Watch(int epfd, std::uint64_t id) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = id;
        return epoll_ctl(epfd, EPOLL_CTL_ADD, Fd(), &ev) == 0;
    }
    virtual void Unwatch(int epfd) { epoll_ctl(epfd, EPOLL_CTL_DEL, Fd(), nullptr); }
    // The receiver thread was woken for this bus; called before Receive().
    virtual void ReceiverWoke() {}
    // Sends to the other participants of the bus. Thread-safe.
    virtual Status Send(const Message& msg, std::int64_t monoMicros) = 0;
    // Takes what arrived without blocking. Returns true when the bus state changed
    // (the new one is BusState()).
    virtual bool Receive(std::vector<BusFrame>* frames) = 0;
    // Frames the bus could not hand to this process since the last call (a sender gave up waiting
    // for room in its queue). Called with drainMutex held, after Receive() or ReceiveWaiting().
    virtual std::uint64_t TakeLost() { return 0; }
    // As Receive(), but when nothing waits blocks in the receive itself up to `timeoutMs` for the
    // first datagram. Called with drainMutex held. False when this bus cannot; the caller then
    // waits on its event instead.
    virtual bool ReceiveWaiting(std::vector<BusFrame>* /*frames*/, int /*timeoutMs*/, bool* /*changed*/) {
        return false;
    }
    // False when nothing can have arrived since the last Receive() that emptied the bus's
    // queue and no frame was lost since the last TakeLost(), so a reading client need not look.
    // Never false while something waits.
    virtual bool MayHaveArrived() const { return true; }
    // Bus state bits (kBusLight, kBusHeavy, kBusOff); 0 when all is well.
    virtual std::uint16_t BusState() const { return 0; }
    // Forgets a bus error state (reset of the hardware).
    virtual void ClearBusState() {}
    // In a child process after fork: closes the descriptors without touching the bus
    // (the parent still uses it). The object is not used afterwards.
    virtual void CloseForFork() = 0;
    // A wait object of a client: an epoll descriptor the client waits on, and a number that
    // tells one wait object from the next (descriptor numbers are reused).
    struct WaitObject {
        std::uint64_t serial = 0;
        int epfd = -1;
    };
    // The wait objects of this process's clients on this bus; `all` when every client on the bus
    // waits on one. A bus that can puts what the frames arrive at into them, so a frame's arrival
    // itself wakes the waiting client and the client's read takes it from the bus, without our
    // receiver thread.
    virtual void SetWakeSet(const std::vector<WaitObject>& /*waitObjects*/, bool /*all*/) {}
    // The identifier ranges the clients of this process accept on this bus (closed ranges). A
    // bus that can tells the other participants, so frames nobody here accepts are not sent.
    virtual void SetFilter(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& /*ranges*/) {}
    // True while the bus owes the others something it could not hand over yet; the receiver
    // thread then calls Retry() now and then.
    virtual bool Owes() const { return false; }
    virtual void Retry() {}

    // Held while frames are taken from the bus and handed to the clients, so frames taken by
    // the receiver thread and by a reading client keep their order.
    std::mutex drainMutex;
    // True while a reader holds drainMutex blocked in ReceiveWaiting().
    std::atomic<bool> readerWaits{false};
};

}  // namespace canapi::detail
