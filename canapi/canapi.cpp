// canapi: the per-process registries (hardware, nets, clients), the receiver thread that fills
// the clients' receive queues, the send scheduler, and the test controls.
#include "canapi/canapi.h"

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "canapi/canapi_testing.h"
#include "canapi/clock.h"
#include "canapi/config.h"
#include "canapi/socketcan/socketcan_mapping.h"
#include "canapi/socketcan/socketcan_port.h"
#include "canapi/virtual/virtual_bus.h"

namespace canapi {

using namespace detail;
using testing::Operation;

namespace {

constexpr int kMaxHw = 16;
constexpr int kMaxNet = 32;
constexpr int kMaxClient = 32;
constexpr std::size_t kQueueCapacity = 8192;
constexpr int kOperationCount = static_cast<int>(Operation::RemoveNet) + 1;

// A receive event handed over by a client: an eventfd we write into, or an epoll descriptor the
// client waits on. We keep our own duplicate, so a descriptor number the client closes and reuses
// never receives our writes. Into an epoll set we put an eventfd of our own, which tells of frames
// handed to the client's queue by someone else, and each bus puts what the frames arrive at, so
// their arrival itself wakes the client.
struct EventSignal {
    int fd = -1;      // what Signal writes: the client's eventfd, or our own one in its epoll set
    int waitFd = -1;  // the client's epoll descriptor; -1 for an eventfd
    std::uint64_t serial = 0;
    std::atomic<bool> raised{false};  // our eventfd in the epoll set may be set
    EventSignal() = default;
    ~EventSignal() {
        if (waitFd >= 0) {
            epoll_ctl(waitFd, EPOLL_CTL_DEL, fd, nullptr);
            close(waitFd);
        }
        if (fd >= 0) close(fd);
    }
    EventSignal(const EventSignal&) = delete;
    EventSignal& operator=(const EventSignal&) = delete;
    void Signal() {
        std::uint64_t one = 1;
        while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
        // After the write: a Settle that misses this write finds it next time.
        if (waitFd >= 0) raised.store(true);
    }
    // The client's queue was found empty: an epoll set is no longer made ready by our eventfd.
    // `always` reads it even when no signal is known to be pending, for a client that was woken
    // and found nothing twice in a row: whatever set it, the client must not be woken again and
    // again for nothing.
    void Settle(bool always = false) {
        if (waitFd < 0 || (!raised.exchange(false) && !always)) return;
        std::uint64_t count;
        while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
};
using Signals = std::vector<std::shared_ptr<EventSignal>>;

struct Range {
    std::uint32_t lo, hi;
};

struct Client {
    bool used = false;
    std::string name;
    std::array<bool, kMaxNet + 1> connected{};
    std::array<Port*, kMaxNet + 1> port{};  // the bus of each connected net
    std::array<std::vector<Range>, kMaxNet + 1> ranges;
    std::shared_ptr<EventSignal> event;
    std::intptr_t eventValue = 0;
    std::intptr_t txMode = 0;
    std::deque<ReadRecord> queue;
    bool emptyBefore = false;  // the last read found nothing
    bool overrun = false;      // frames were lost since the last read that said so
    std::uint32_t lost = 0;    // frames lost since the client was registered or reset
    std::uint16_t pendingStatus = 0;  // bus state change not yet reported by a read
};

struct Net {
    bool used = false;
    std::string name;
    std::uint8_t hw = 0;
    std::uint16_t btr = 0;
    std::uint64_t serial = 0;
    std::string portKey;  // its hardware's bus; fixed while the net is registered
};

struct LegacyHw {
    bool used = false;
    std::uint16_t type = 0;
};

struct PortEntry {
    std::shared_ptr<Port> port;
    int refs = 0;
    std::uint64_t id = 0;
};

struct ScheduledFrame {
    std::uint8_t client;
    std::string portKey;
    Message msg;
};

struct Fault {
    Status status = 0;
    int count = 0;
};

struct State {
    std::mutex mu;
    bool configLoaded = false;
    bool configFromTest = false;
    Config config;
    std::array<LegacyHw, kMaxHw + 1> legacy{};
    std::array<Net, kMaxNet + 1> nets{};
    std::array<Client, kMaxClient + 1> clients{};
    std::uint64_t netSerial = 0;
    std::int32_t correctionMs = 0;

    std::map<std::string, PortEntry> ports;  // by Backend::Text()
    std::map<std::uint64_t, std::shared_ptr<Port>> portsById;
    std::uint64_t nextPortId = 1;
    std::uint64_t nextEventSerial = 1;
    int epfd = -1;
    bool receiverStarted = false;

    std::condition_variable schedCv;
    std::multimap<std::pair<std::int64_t, std::uint64_t>, ScheduledFrame> schedule;
    std::uint64_t schedSeq = 0;
    bool schedulerStarted = false;

    std::array<Fault, kOperationCount> faults{};
    std::array<std::uint16_t, kMaxHw + 1> forced{};
    int dropEveryNth = 0;
    std::uint64_t sendCount = 0;
    int delayMs = 0;
    std::function<void()> beforeBusWait;
    std::function<void()> beforeEventWait;
};

std::atomic<State*> g_state{nullptr};

void PrepareFork();
void ParentAfterFork();
void ChildAfterFork();

State& S() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_state.store(new State);
        pthread_atfork(PrepareFork, ParentAfterFork, ChildAfterFork);
        std::atexit(RemoveOwnVirtualSockets);
    });
    return *g_state.load();
}

void PrepareFork() {
    S().mu.lock();
    LockOwnSocketList();
}

void ParentAfterFork() {
    UnlockOwnSocketList();
    S().mu.unlock();
}

// The child has none of the parent's threads and must not touch the parent's sockets: it
// starts with empty registries under the same configuration and test settings.
void ChildAfterFork() {
    ForgetOwnSocketListInChild();
    State* old = g_state.load();
    for (auto& [key, entry] : old->ports) entry.port->CloseForFork();
    if (old->epfd >= 0) close(old->epfd);
    auto* fresh = new State;
    fresh->configLoaded = old->configLoaded;
    fresh->configFromTest = old->configFromTest;
    fresh->config = old->config;
    fresh->correctionMs = old->correctionMs;
    fresh->faults = old->faults;
    fresh->forced = old->forced;
    fresh->dropEveryNth = old->dropEveryNth;
    fresh->delayMs = old->delayMs;
    g_state.store(fresh);  // the old state stays allocated: its lock is held by the fork
}

// ----- helpers working under the lock ---------------------------------------------------------

void EnsureConfig(State& s) {
    if (!s.configLoaded) {
        s.config = LoadConfig();
        s.configLoaded = true;
    }
}

bool Failing(State& s, Operation op, Status* status) {
    Fault& f = s.faults[static_cast<int>(op)];
    if (f.count <= 0) return false;
    --f.count;
    *status = f.status;
    return true;
}

bool BackendUsable(const Backend& b) {
    switch (b.kind) {
    case Backend::Kind::Virtual: return true;
    case Backend::Kind::SocketCan: return SocketCanPresent(b.name);
    case Backend::Kind::None: break;
    }
    return false;
}

bool PnpPresent(State& s, int hw) {
    return s.config.valid && hw >= 1 && hw <= kMaxHw && !s.legacy[hw].used &&
           s.config.hw[hw].Configured() && BackendUsable(s.config.hw[hw]);
}

bool HwPresent(State& s, int hw) {
    if (hw < 1 || hw > kMaxHw || !s.config.valid) return false;
    return s.legacy[hw].used || PnpPresent(s, hw);
}

const Backend& BackendOf(State& s, int hw) {
    return s.legacy[hw].used ? s.config.legacy : s.config.hw[hw];
}

bool NetUsed(State& s, int net) { return net >= 1 && net <= kMaxNet && s.nets[net].used; }
bool ClientUsed(State& s, int c) { return c >= 1 && c <= kMaxClient && s.clients[c].used; }

Status PutNumber(void* buf, std::uint16_t size, std::uint32_t value) {
    if (!buf) return kIllParamVal;
    if (size != kParamNumber && size < sizeof value) return kIllParamVal;
    std::memcpy(buf, &value, sizeof value);
    return kOk;
}

Status PutText(void* buf, std::uint16_t size, const std::string& text) {
    if (!buf || size == kParamNumber) return kIllParamVal;
    std::size_t n = text.size() < size ? text.size() : size - 1u;
    std::memcpy(buf, text.data(), n);
    static_cast<char*>(buf)[n] = '\0';
    return kOk;
}

std::uint32_t NameHash(const std::string& text) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text) h = (h ^ c) * 16777619u;
    return h;
}

void ReceiverLoop(State* s);
void SchedulerLoop(State* s);

Status AcquirePort(State& s, const Backend& b, Port** out) {
    std::string key = b.Text();
    auto it = s.ports.find(key);
    if (it != s.ports.end()) {
        ++it->second.refs;
        *out = it->second.port.get();
        return kOk;
    }
    std::string error;
    std::shared_ptr<Port> port;
    Status failure = kResource;
    if (b.kind == Backend::Kind::Virtual) {
        port = VirtualPort::Open(b.name, &error);
    } else if (b.kind == Backend::Kind::SocketCan) {
        port = SocketCanPort::Open(b.name, &error);
        failure = kIllHw;
    }
    if (!port) {
        std::fprintf(stderr, "canapi: cannot attach to %s: %s\n", key.c_str(), error.c_str());
        return failure;
    }
    if (s.epfd < 0) s.epfd = epoll_create1(EPOLL_CLOEXEC);
    std::uint64_t id = s.nextPortId++;
    if (s.epfd < 0 || !port->Watch(s.epfd, id)) {
        std::fprintf(stderr, "canapi: cannot wait on %s: %s\n", key.c_str(), std::strerror(errno));
        return kResource;
    }
    if (!s.receiverStarted) {
        std::thread(ReceiverLoop, &s).detach();
        s.receiverStarted = true;
    }
    s.ports[key] = PortEntry{port, 1, id};
    s.portsById[id] = port;
    *out = port.get();
    return kOk;
}

void ReleasePort(State& s, Port* port) {
    for (auto it = s.ports.begin(); it != s.ports.end(); ++it) {
        if (it->second.port.get() != port) continue;
        if (--it->second.refs > 0) return;
        port->Unwatch(s.epfd);
        s.portsById.erase(it->second.id);
        s.ports.erase(it);  // closes the port unless a sender still holds it
        return;
    }
}

// Hands each bus the wait objects of the clients listening on it (see Port::SetWakeSet) and the
// identifier ranges they accept (see Port::SetFilter).
void PublishToPorts(State& s) {
    for (auto& [key, entry] : s.ports) {
        std::vector<Port::WaitObject> waits;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
        bool all = true, any = false;
        for (int h = 1; h <= kMaxClient; ++h) {
            const Client& c = s.clients[h];
            if (!c.used) continue;
            bool listens = false;
            for (int n = 1; n <= kMaxNet; ++n) {
                if (!c.connected[n] || c.port[n] != entry.port.get()) continue;
                listens = true;
                for (const Range& r : c.ranges[n]) ranges.emplace_back(r.lo, r.hi);
            }
            if (!listens) continue;
            any = true;
            if (c.event && c.event->waitFd >= 0)
                waits.push_back(Port::WaitObject{c.event->serial, c.event->waitFd});
            else
                all = false;
        }
        entry.port->SetFilter(ranges);
        entry.port->SetWakeSet(waits, all && any);
    }
}

void Disconnect(State& s, Client& c, int net) {
    if (!c.connected[net]) return;
    Port* port = c.port[net];
    c.connected[net] = false;
    c.port[net] = nullptr;
    c.ranges[net].clear();
    ReleasePort(s, port);
}

void RemoveClientLocked(State& s, int handle) {
    Client& c = s.clients[handle];
    for (int n = 1; n <= kMaxNet; ++n) Disconnect(s, c, n);
    c = Client{};
}

void RemoveNetLocked(State& s, int net) {
    for (int c = 1; c <= kMaxClient; ++c)
        if (s.clients[c].used) Disconnect(s, s.clients[c], net);
    s.nets[net] = Net{};
}

void WipeLocked(State& s) {
    for (int c = 1; c <= kMaxClient; ++c)
        if (s.clients[c].used) RemoveClientLocked(s, c);
    for (int n = 1; n <= kMaxNet; ++n)
        if (s.nets[n].used) RemoveNetLocked(s, n);
    s.legacy = {};
    s.schedule.clear();
}

bool InRange(const std::vector<Range>& ranges, std::uint32_t id) {
    for (const Range& r : ranges)
        if (id >= r.lo && id <= r.hi) return true;
    return false;
}

// Hands frames that were on `port`'s bus to the clients of this process that listen there,
// except `exclude` (the sender), and tells them of `lost` frames the bus could not hand to this
// process (which of them they were for is not known: as a controller's overrun, it reaches every
// client on that bus). Collects the events to signal once the lock is released.
void DeliverLocked(State& s, Port* port, const std::vector<BusFrame>& frames, int exclude,
                   bool stateChanged, std::uint64_t lost, Signals* signals) {
    std::uint16_t busState = stateChanged ? port->BusState() : 0;
    for (int h = 1; h <= kMaxClient; ++h) {
        Client& c = s.clients[h];
        if (!c.used || h == exclude) continue;
        bool touched = false;
        for (int n = 1; (busState != 0 || lost != 0) && n <= kMaxNet; ++n) {
            if (!c.connected[n] || c.port[n] != port) continue;
            c.pendingStatus |= busState;
            if (lost != 0) {
                c.overrun = true;
                c.lost += static_cast<std::uint32_t>(lost);
            }
            touched = true;
            break;
        }
        for (const BusFrame& f : frames) {
            for (int n = 1; n <= kMaxNet; ++n) {
                if (!c.connected[n] || c.port[n] != port || !InRange(c.ranges[n], f.msg.id)) continue;
                if (c.queue.size() >= kQueueCapacity) {
                    c.overrun = true;
                    ++c.lost;
                    continue;
                }
                ReadRecord r{};
                r.msg = f.msg;
                r.net = static_cast<std::uint8_t>(n);
                r.time = TimeStampFromMicros(f.monoMicros, s.correctionMs);
                c.queue.push_back(r);
                touched = true;
            }
        }
        if (touched && c.event) signals->push_back(c.event);
    }
}

void Raise(const Signals& signals) {
    for (const auto& e : signals) e->Signal();
}

void ReceiverLoop(State* s) {
    std::vector<BusFrame> frames;
    epoll_event events[16];
    int epfd;
    {
        std::lock_guard<std::mutex> lock(s->mu);
        epfd = s->epfd;
    }
    int timeout = -1;
    for (;;) {
        int n = epoll_wait(epfd, events, 16, timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "canapi: receiver stops: %s\n", std::strerror(errno));
            return;
        }
        // A bus that could not hand over what it owes the others (their queues were full) tries
        // again now and then, also when nothing arrives.
        if (timeout >= 0) {
            std::vector<std::shared_ptr<Port>> owing;
            {
                std::lock_guard<std::mutex> lock(s->mu);
                for (auto& [id, port] : s->portsById)
                    if (port->Owes()) owing.push_back(port);
            }
            for (auto& port : owing) port->Retry();
        }
        for (int i = 0; i < n; ++i) {
            // epoll_event is packed: its data field is no place to bind a reference to.
            const std::uint64_t portId = events[i].data.u64;
            std::shared_ptr<Port> port;
            {
                std::lock_guard<std::mutex> lock(s->mu);
                auto it = s->portsById.find(portId);
                if (it == s->portsById.end()) continue;
                port = it->second;
            }
            port->ReceiverWoke();
            Signals signals;
            {
                // A reader waiting in the bus's receive takes what arrives and hands it over;
                // the bus stays ready for us while anything is left.
                std::unique_lock<std::mutex> drain(port->drainMutex, std::defer_lock);
                if (port->readerWaits.load(std::memory_order_acquire)) {
                    if (!drain.try_lock()) continue;
                } else {
                    drain.lock();
                }
                frames.clear();
                bool changed = port->Receive(&frames);
                const std::uint64_t lost = port->TakeLost();
                if (frames.empty() && !changed && lost == 0) continue;
                std::lock_guard<std::mutex> lock(s->mu);
                if (!s->portsById.count(portId)) continue;
                DeliverLocked(*s, port.get(), frames, 0, changed, lost, &signals);
            }
            Raise(signals);
        }
        timeout = -1;
        std::lock_guard<std::mutex> lock(s->mu);
        for (auto& [id, port] : s->portsById)
            if (port->Owes()) timeout = 10;
    }
}

// Puts one frame on the bus now: to the other clients of this process, then to the other
// processes. Called with the lock held; returns with it released.
Status Transmit(State& s, std::unique_lock<std::mutex>& lock, int sender, const std::string& key,
                const Message& msg) {
    auto it = s.ports.find(key);
    if (it == s.ports.end()) {
        lock.unlock();
        return kOk;  // nobody of ours on that bus any more
    }
    std::shared_ptr<Port> port = it->second.port;
    std::int64_t now = MonotonicMicros();
    Signals signals;
    thread_local std::vector<BusFrame> frame(1);  // a send allocates nothing
    frame.assign(1, BusFrame{msg, now});
    DeliverLocked(s, port.get(), frame, sender, false, 0, &signals);
    lock.unlock();
    Raise(signals);
    return port->Send(msg, now);
}

void SchedulerLoop(State* s) {
    std::unique_lock<std::mutex> lock(s->mu);
    for (;;) {
        if (s->schedule.empty()) {
            s->schedCv.wait(lock);
            continue;
        }
        auto first = s->schedule.begin();
        std::int64_t due = first->first.first;
        std::int64_t now = MonotonicMicros();
        if (due > now) {
            s->schedCv.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::microseconds(due)));
            continue;
        }
        ScheduledFrame f = first->second;
        s->schedule.erase(first);
        Transmit(*s, lock, f.client, f.portKey, f.msg);
        lock.lock();
    }
}

// A reading client whose queue is empty takes what waits on its buses itself: the frame's
// arrival may have woken it directly, ahead of our receiver thread. A bus is read only when
// something may have arrived, unless `force`: a client that waits on the bus itself and found
// nothing the last time looks anyway, so it is never woken again and again by something the
// bus did not count. Called with the lock held; releases it while it reads the buses and holds
// it again on return.
void DrainForClient(State& s, std::unique_lock<std::mutex>& lock, int client, bool force) {
    // Kept from read to read, so a read allocates nothing.
    thread_local std::vector<std::pair<std::uint64_t, std::shared_ptr<Port>>> ports;
    thread_local std::vector<BusFrame> frames;
    thread_local Signals signals;
    ports.clear();
    for (auto& [key, entry] : s.ports) {
        const Client& c = s.clients[client];
        for (int n = 1; n <= kMaxNet; ++n) {
            if (c.connected[n] && c.port[n] == entry.port.get()) {
                if (force || entry.port->MayHaveArrived()) ports.emplace_back(entry.id, entry.port);
                break;
            }
        }
    }
    if (ports.empty()) return;
    lock.unlock();
    signals.clear();
    for (auto& [id, port] : ports) {
        std::lock_guard<std::mutex> drain(port->drainMutex);
        frames.clear();
        bool changed = port->Receive(&frames);
        const std::uint64_t lost = port->TakeLost();
        if (frames.empty() && !changed && lost == 0) continue;
        std::lock_guard<std::mutex> relock(s.mu);
        if (!s.portsById.count(id)) continue;
        // The reader itself is not woken again: it is reading.
        DeliverLocked(s, port.get(), frames, 0, changed, lost, &signals);
    }
    ports.clear();
    lock.lock();
    if (signals.empty()) return;
    std::shared_ptr<EventSignal> self = ClientUsed(s, client) ? s.clients[client].event : nullptr;
    lock.unlock();
    for (const auto& e : signals)
        if (e != self) e->Signal();
    signals.clear();
    lock.lock();
}

bool ValidMessage(const Message& m) {
    if (m.len > 8) return false;
    switch (m.type) {
    case kMsgStandard:
    case kMsgRtr: return m.id <= 0x7FF;
    case kMsgExtended: return m.id <= 0x1FFFFFFF;
    default: return false;
    }
}

std::uint16_t ForcedForClient(State& s, const Client& c) {
    std::uint16_t st = 0;
    for (int n = 1; n <= kMaxNet; ++n)
        if (c.connected[n] && s.nets[n].used) st |= s.forced[s.nets[n].hw];
    return st;
}

bool LooksAnyway(const Client& c) { return c.emptyBefore && c.event && c.event->waitFd >= 0; }

// A reading client whose queue is empty takes what waits on its buses; false when the client
// went meanwhile.
bool DrainIfEmpty(State& s, std::unique_lock<std::mutex>& lock, int client) {
    if (s.clients[client].queue.empty()) DrainForClient(s, lock, client, LooksAnyway(s.clients[client]));
    return ClientUsed(s, client);
}

// A read that found nothing: the status bits that come with it (an overrun is told also when
// none of the frames that came before it is left to read).
Status ReadEmpty(State& s, Client& c) {
    Status st = ForcedForClient(s, c) | c.pendingStatus | (c.overrun ? Status{kOverrun} : Status{0});
    c.pendingStatus = 0;
    c.overrun = false;
    const bool again = c.emptyBefore;
    c.emptyBefore = true;
    if (c.event) c.event->Settle(again);
    return st | kQRcvEmpty;
}

// Status bits that accompany a read, and whether the client must be woken again because
// frames remain that a reader stopping at a non-zero status would leave behind.
Status ReadStatus(State& s, Client& c, bool* rewake) {
    Status st = ForcedForClient(s, c) | c.pendingStatus;
    c.pendingStatus = 0;
    if (c.overrun) {
        st |= kOverrun;
        c.overrun = false;
    }
    *rewake = st != 0 && !c.queue.empty();
    return st;
}

}  // namespace

// ----- operations ------------------------------------------------------------------------------

#define CANAPI_ENTER(op)                          \
    State& s = S();                               \
    std::unique_lock<std::mutex> lock(s.mu);      \
    EnsureConfig(s);                              \
    {                                             \
        Status injected;                          \
        if (Failing(s, op, &injected)) return injected; \
    }

Status SelectDriver(const char* /*driverName*/) {
    CANAPI_ENTER(Operation::SelectDriver);
    // Nothing registered yet: take the configuration afresh, so a changed file counts at
    // the next connection.
    bool idle = true;
    for (int i = 1; i <= kMaxHw; ++i) idle = idle && !s.legacy[i].used;
    for (int i = 1; i <= kMaxNet; ++i) idle = idle && !s.nets[i].used;
    for (int i = 1; i <= kMaxClient; ++i) idle = idle && !s.clients[i].used;
    if (idle && !s.configFromTest) s.config = LoadConfig();
    if (!s.config.valid) return kNoVxd;
    for (int hw = 1; hw <= kMaxHw; ++hw)
        if (PnpPresent(s, hw)) return kOk;
    if (s.config.legacyGiven && BackendUsable(s.config.legacy)) return kOk;
    return kNoVxd;
}

Status RegisterHardware(std::uint8_t hw, std::uint16_t type, std::uint32_t, std::uint16_t, std::uint16_t) {
    CANAPI_ENTER(Operation::RegisterHardware);
    if (hw < 1 || hw > kMaxHw || !s.config.valid) return kIllHw;
    if (type < 1 || type > 3) return kIllParamVal;  // plug-and-play hardware registers itself
    if (s.legacy[hw].used || s.config.hw[hw].Configured()) return kIllHw;
    if (!BackendUsable(s.config.legacy)) return kRegTest;
    s.legacy[hw] = LegacyHw{true, type};
    return kOk;
}

Status GetHardwareParam(std::uint8_t hw, std::uint16_t param, void* buf, std::uint16_t size) {
    CANAPI_ENTER(Operation::GetHardwareParam);
    if (!HwPresent(s, hw)) return kIllHw;
    const Backend& b = BackendOf(s, hw);
    switch (param) {
    case kHwParamType: return PutNumber(buf, size, s.legacy[hw].used ? s.legacy[hw].type : 4u);
    case kHwParamName: return PutText(buf, size, b.Text());
    case kHwParamInUse: {
        std::uint32_t count = 0;
        for (int n = 1; n <= kMaxNet; ++n) count += s.nets[n].used && s.nets[n].hw == hw;
        return PutNumber(buf, size, count);
    }
    case kHwParamPnp0:
    case kHwParamPnp1:
    case kHwParamPnp2:
    case kHwParamPnp3: {
        if (s.legacy[hw].used) return kIllParamType;
        std::uint32_t v = 0;
        if (param == kHwParamPnp0) v = b.kind == Backend::Kind::Virtual ? 1 : 2;
        if (param == kHwParamPnp1) v = b.kind == Backend::Kind::SocketCan ? if_nametoindex(b.name.c_str()) : 0;
        if (param == kHwParamPnp2) v = NameHash(b.name);
        if (param == kHwParamPnp3) v = hw;
        return PutNumber(buf, size, v);
    }
    default: return kIllParamType;
    }
}

Status GetNetParam(std::uint8_t net, std::uint16_t param, void* buf, std::uint16_t size) {
    CANAPI_ENTER(Operation::GetNetParam);
    if (!NetUsed(s, net)) return kIllNet;
    const Net& n = s.nets[net];
    switch (param) {
    case kNetParamName: return PutText(buf, size, n.name);
    case kNetParamHardware: return PutNumber(buf, size, n.hw);
    default: return kIllParamType;
    }
}

Status GetClientParam(std::uint8_t client, std::uint16_t param, void* buf, std::uint16_t size) {
    CANAPI_ENTER(Operation::GetClientParam);
    if (!ClientUsed(s, client)) return kIllClient;
    const Client& c = s.clients[client];
    switch (param) {
    case kClientParamName: return PutText(buf, size, c.name);
    case kClientParamNets: {
        if (!buf || size < kMaxNet + 1) return kIllParamVal;
        auto* bytes = static_cast<std::uint8_t*>(buf);
        for (int n = 0; n <= kMaxNet; ++n) bytes[n] = c.connected[n] ? 1 : 0;
        return kOk;
    }
    case kClientParamEvent: return PutNumber(buf, size, static_cast<std::uint32_t>(c.eventValue));
    case kClientParamTxMode: return PutNumber(buf, size, static_cast<std::uint32_t>(c.txMode));
    case kClientParamLost: return PutNumber(buf, size, c.lost);
    default: return kIllParamType;
    }
}

Status RegisterNet(std::uint8_t net, const char* name, std::uint8_t hw, std::uint16_t btr0btr1) {
    CANAPI_ENTER(Operation::RegisterNet);
    if (net < 1 || net > kMaxNet || s.nets[net].used) return kIllNet;
    if (!HwPresent(s, hw)) return kIllHw;
    if (!name || !*name) return kIllParamVal;
    if (BitRateFromBtr0Btr1(btr0btr1) == 0) return kIllParamVal;
    s.nets[net] = Net{true, std::string(name).substr(0, 255), hw, btr0btr1, ++s.netSerial, BackendOf(s, hw).Text()};
    return kOk;
}

Status RegisterClient(const char* name, void* /*window*/, std::uint8_t* client) {
    CANAPI_ENTER(Operation::RegisterClient);
    if (!name || !client) return kIllParamVal;
    for (int h = 1; h <= kMaxClient; ++h) {
        if (s.clients[h].used) continue;
        s.clients[h] = Client{};
        s.clients[h].used = true;
        s.clients[h].name = std::string(name).substr(0, 255);
        *client = static_cast<std::uint8_t>(h);
        return kOk;
    }
    return kResource;
}

Status ConnectToNet(std::uint8_t client, const char* netName, std::uint8_t* net) {
    CANAPI_ENTER(Operation::ConnectToNet);
    if (!ClientUsed(s, client)) return kIllClient;
    if (!netName || !net) return kIllParamVal;
    // Several nets may carry one name: the one registered last counts.
    int found = 0;
    for (int n = 1; n <= kMaxNet; ++n)
        if (s.nets[n].used && s.nets[n].name == netName && (!found || s.nets[n].serial > s.nets[found].serial))
            found = n;
    if (!found) return kIllNet;
    Client& c = s.clients[client];
    if (!c.connected[found]) {
        Port* port = nullptr;
        Status st = AcquirePort(s, BackendOf(s, s.nets[found].hw), &port);
        if (st != kOk) return st;
        c.connected[found] = true;
        c.port[found] = port;
        PublishToPorts(s);
    }
    *net = static_cast<std::uint8_t>(found);
    return kOk;
}

Status RegisterMessages(std::uint8_t client, std::uint8_t net, const Message& lower, const Message& upper) {
    CANAPI_ENTER(Operation::RegisterMessages);
    if (!ClientUsed(s, client)) return kIllClient;
    Client& c = s.clients[client];
    if (net < 1 || net > kMaxNet || !c.connected[net]) return kIllNet;
    if (lower.id > upper.id || upper.id > 0x1FFFFFFF) return kIllParamVal;
    c.ranges[net].push_back(Range{lower.id, upper.id});
    PublishToPorts(s);
    return kOk;
}

Status ResetHardware(std::uint8_t hw) {
    CANAPI_ENTER(Operation::ResetHardware);
    if (!HwPresent(s, hw)) return kIllHw;
    auto it = s.ports.find(BackendOf(s, hw).Text());
    if (it != s.ports.end()) it->second.port->ClearBusState();
    return kOk;
}

Status ResetClient(std::uint8_t client) {
    CANAPI_ENTER(Operation::ResetClient);
    if (!ClientUsed(s, client)) return kIllClient;
    Client& c = s.clients[client];
    c.queue.clear();
    c.overrun = false;
    c.lost = 0;
    c.pendingStatus = 0;
    return kOk;
}

Status SetClientParam(std::uint8_t client, std::uint16_t param, std::intptr_t value) {
    CANAPI_ENTER(Operation::SetClientParam);
    if (!ClientUsed(s, client)) return kIllClient;
    Client& c = s.clients[client];
    switch (param) {
    case kClientParamEvent: {
        if (value == 0) {
            c.event.reset();
            c.eventValue = 0;
            PublishToPorts(s);
            return kOk;
        }
        if (value < 0 || value > INT32_MAX) return kIllParamVal;
        int given = static_cast<int>(value);
        bool epoll = IsEpollFd(given);
        if (!epoll && !IsEventFd(given)) return kIllParamVal;
        auto event = std::make_shared<EventSignal>();
        if (epoll) {
            event->waitFd = fcntl(given, F_DUPFD_CLOEXEC, 3);
            event->fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            epoll_event ev{};
            ev.events = EPOLLIN;
            if (event->waitFd < 0 || event->fd < 0 || epoll_ctl(event->waitFd, EPOLL_CTL_ADD, event->fd, &ev) != 0)
                return kResource;
        } else {
            event->fd = fcntl(given, F_DUPFD_CLOEXEC, 3);
            if (event->fd < 0) return kResource;
        }
        event->serial = s.nextEventSerial++;
        c.event = std::move(event);
        c.eventValue = value;
        if (!c.queue.empty() || c.pendingStatus || c.overrun) c.event->Signal();
        PublishToPorts(s);
        return kOk;
    }
    case kClientParamTxMode: c.txMode = value; return kOk;
    default: return kIllParamType;
    }
}

Status ReadDriverClock(TimeStamp* now) {
    CANAPI_ENTER(Operation::ReadDriverClock);
    if (!now) return kIllParamVal;
    *now = TimeStampFromMicros(MonotonicMicros(), s.correctionMs);
    return kOk;
}

Status GetDriverParam(std::uint16_t param, void* value, std::uint16_t size) {
    CANAPI_ENTER(Operation::GetDriverParam);
    if (param != kDriverParamClockCorrection) return kIllParamType;
    return PutNumber(value, size, static_cast<std::uint32_t>(s.correctionMs));
}

Status SetDriverParam(std::uint16_t param, std::int32_t value) {
    CANAPI_ENTER(Operation::SetDriverParam);
    if (param != kDriverParamClockCorrection) return kIllParamType;
    s.correctionMs = value;
    return kOk;
}

Status WriteAt(std::uint8_t client, std::uint8_t net, const Message& msg, const TimeStamp& sendTime) {
    CANAPI_ENTER(Operation::WriteAt);
    if (!ClientUsed(s, client)) return kIllClient;
    Client& c = s.clients[client];
    if (net < 1 || net > kMaxNet || !c.connected[net]) return kIllNet;
    if (!ValidMessage(msg)) return kIllParamVal;
    ++s.sendCount;
    if (s.dropEveryNth > 0 && s.sendCount % static_cast<std::uint64_t>(s.dropEveryNth) == 0)
        return kOk;  // lost on the way, as on a disturbed bus
    const std::string& key = s.nets[net].portKey;  // a send builds no text
    std::int64_t now = MonotonicMicros();
    std::int64_t due = MicrosFromTimeStamp(sendTime, s.correctionMs);
    if (due < now) due = now;
    due += static_cast<std::int64_t>(s.delayMs) * 1000;
    if (due <= now) return Transmit(s, lock, client, key, msg);
    s.schedule.emplace(std::make_pair(due, s.schedSeq++), ScheduledFrame{client, key, msg});
    if (!s.schedulerStarted) {
        std::thread(SchedulerLoop, &s).detach();
        s.schedulerStarted = true;
    }
    s.schedCv.notify_one();
    return kOk;
}

Status Read(std::uint8_t client, Message* msg, std::uint8_t* net, TimeStamp* time) {
    CANAPI_ENTER(Operation::Read);
    if (!ClientUsed(s, client)) return kIllClient;
    if (!msg) return kIllParamVal;
    if (!DrainIfEmpty(s, lock, client)) return kIllClient;
    Client& c = s.clients[client];
    if (c.queue.empty()) return ReadEmpty(s, c);
    c.emptyBefore = false;
    ReadRecord r = c.queue.front();
    c.queue.pop_front();
    bool rewake = false;
    Status st = ReadStatus(s, c, &rewake);
    *msg = r.msg;
    if (net) *net = r.net;
    if (time) *time = r.time;
    if (rewake && c.event) c.event->Signal();
    return st;
}

// Whether a read of the client would find something: a frame or status bits. Called with the lock
// held.
bool ReadableLocked(State& s, const Client& c) {
    return !c.queue.empty() || c.pendingStatus || c.overrun || ForcedForClient(s, c);
}

// Whether a reader waiting for the client may stop: the client has something to read, or went.
// Called with the lock held.
bool WaitIsOverLocked(State& s, std::uint8_t client) {
    return !ClientUsed(s, client) || ReadableLocked(s, s.clients[client]);
}

// Waits on a client's receive event up to `timeoutMs` until something waits for the client. An
// epoll set ends the wait whenever it is ready; an eventfd that does not block is read, so a
// signal already taken care of does not end the wait. Called without the lock.
void WaitOnEvent(State& s, std::uint8_t client, EventSignal& event, int timeoutMs) {
    const bool epoll = event.waitFd >= 0;
    if (epoll) {
        // The lock was free since the caller found the queue empty: what was handed over and
        // signalled meanwhile is there to read, and its signal must not be settled away.
        std::lock_guard<std::mutex> lock(s.mu);
        if (WaitIsOverLocked(s, client)) return;
        event.Settle();  // nothing waits: our own eventfd in the set need not be ready
    }
    const int flags = epoll ? 0 : fcntl(event.fd, F_GETFL);
    const bool take = !epoll && flags >= 0 && (flags & O_NONBLOCK);
    const std::int64_t deadline = MonotonicMicros() + std::int64_t(timeoutMs) * 1000;
    for (;;) {
        std::int64_t left = deadline - MonotonicMicros();
        if (left <= 0) return;
        pollfd p{epoll ? event.waitFd : event.fd, POLLIN, 0};
        int n = poll(&p, 1, int((left + 999) / 1000));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || !take) return;
        std::uint64_t count;
        if (read(event.fd, &count, sizeof count) < 0 && errno != EAGAIN) return;
        std::unique_lock<std::mutex> lock(s.mu);
        if (!ClientUsed(s, client)) return;
        if (s.clients[client].queue.empty()) DrainForClient(s, lock, client, false);
        if (WaitIsOverLocked(s, client)) return;
    }
}

Status ReadWait(std::uint8_t client, Message* msg, std::uint8_t* net, TimeStamp* time, int timeoutMs) {
    {
        CANAPI_ENTER(Operation::Read);
        if (!ClientUsed(s, client)) return kIllClient;
        if (!msg) return kIllParamVal;
        if (!DrainIfEmpty(s, lock, client)) return kIllClient;
        const Client& c = s.clients[client];
        if (timeoutMs > 0 && !ReadableLocked(s, c)) {
            // The one bus of the client, when no other client of ours hears it: then nothing
            // reaches the client but through that bus's receive.
            std::shared_ptr<Port> port;
            std::uint64_t portId = 0;
            bool single = true;
            for (int n = 1; n <= kMaxNet && single; ++n) {
                if (!c.connected[n]) continue;
                if (port && c.port[n] != port.get()) single = false;
                for (auto& [key, entry] : s.ports) {
                    if (entry.port.get() != c.port[n]) continue;
                    port = entry.port;
                    portId = entry.id;
                }
            }
            for (int h = 1; h <= kMaxClient && single && port; ++h) {
                const Client& o = s.clients[h];
                if (h == client || !o.used) continue;
                for (int n = 1; n <= kMaxNet; ++n)
                    if (o.connected[n] && o.port[n] == port.get()) single = false;
            }
            std::shared_ptr<EventSignal> event = c.event;
            bool waited = false;
            if (single && port) {
                std::function<void()> hook;
                if (s.beforeBusWait) hook.swap(s.beforeBusWait);
                lock.unlock();
                if (hook) hook();
                // Held by another drain: that one hands over what arrives.
                std::unique_lock<std::mutex> drain(port->drainMutex, std::try_to_lock);
                // A drain that ended just before we took the bus may have handed the client what
                // it waits for: then the bus holds nothing more for it to wait on.
                if (drain.owns_lock()) {
                    std::lock_guard<std::mutex> relock(s.mu);
                    if (WaitIsOverLocked(s, client)) {
                        waited = true;
                        drain.unlock();
                    }
                }
                if (drain.owns_lock()) {
                    // Until something is for this client: what arrives may be bus business or
                    // frames outside its ranges.
                    const std::int64_t deadline = MonotonicMicros() + std::int64_t(timeoutMs) * 1000;
                    thread_local std::vector<BusFrame> frames;
                    for (std::int64_t left = std::int64_t(timeoutMs) * 1000; left > 0;
                         left = deadline - MonotonicMicros()) {
                        frames.clear();
                        bool changed = false;
                        port->readerWaits.store(true, std::memory_order_release);
                        waited = port->ReceiveWaiting(&frames, int((left + 999) / 1000), &changed);
                        port->readerWaits.store(false, std::memory_order_release);
                        if (!waited) break;
                        const std::uint64_t lost = port->TakeLost();
                        if (frames.empty() && !changed && lost == 0) continue;
                        Signals signals;
                        bool mine = true;
                        {
                            std::lock_guard<std::mutex> relock(s.mu);
                            if (s.portsById.count(portId))
                                DeliverLocked(s, port.get(), frames, 0, changed, lost, &signals);
                            mine = WaitIsOverLocked(s, client);
                        }
                        // The reader itself is not woken again: it is reading.
                        for (const auto& e : signals)
                            if (e != event) e->Signal();
                        if (mine) break;
                    }
                }
            }
            if (!waited && event) {
                std::function<void()> hook;
                if (!lock.owns_lock()) lock.lock();
                if (s.beforeEventWait) hook.swap(s.beforeEventWait);
                lock.unlock();
                if (hook) hook();
                WaitOnEvent(s, client, *event, timeoutMs);
            }
        }
    }
    return Read(client, msg, net, time);
}

Status ReadMulti(std::uint8_t client, ReadRecord* records, std::uint16_t capacity, std::uint16_t* count) {
    CANAPI_ENTER(Operation::ReadMulti);
    if (!ClientUsed(s, client)) return kIllClient;
    if (!records || !count || capacity == 0) return kIllParamVal;
    *count = 0;
    if (!DrainIfEmpty(s, lock, client)) return kIllClient;
    Client& c = s.clients[client];
    if (c.queue.empty()) return ReadEmpty(s, c);
    c.emptyBefore = false;
    std::uint16_t n = 0;
    while (n < capacity && !c.queue.empty()) {
        records[n++] = c.queue.front();
        c.queue.pop_front();
    }
    *count = n;
    bool rewake = false;
    Status st = ReadStatus(s, c, &rewake);
    if (rewake && c.event) c.event->Signal();
    return st;
}

std::uint16_t GetHardwareStatus(std::uint8_t hw) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    EnsureConfig(s);
    Status injected;
    if (Failing(s, Operation::GetHardwareStatus, &injected)) return static_cast<std::uint16_t>(injected);
    if (!HwPresent(s, hw)) return static_cast<std::uint16_t>(kIllHw);
    if (s.forced[hw]) return s.forced[hw];
    const Backend& b = BackendOf(s, hw);
    if (b.kind == Backend::Kind::SocketCan && !SocketCanRunning(b.name)) return kBusOff;
    auto it = s.ports.find(b.Text());
    return it != s.ports.end() ? it->second.port->BusState() : 0;
}

Status DisconnectFromNet(std::uint8_t client, std::uint8_t net) {
    CANAPI_ENTER(Operation::DisconnectFromNet);
    if (!ClientUsed(s, client)) return kIllClient;
    Client& c = s.clients[client];
    if (net < 1 || net > kMaxNet || !c.connected[net]) return kIllNet;
    Disconnect(s, c, net);
    PublishToPorts(s);
    return kOk;
}

Status RemoveClient(std::uint8_t client) {
    CANAPI_ENTER(Operation::RemoveClient);
    if (!ClientUsed(s, client)) return kIllClient;
    RemoveClientLocked(s, client);
    PublishToPorts(s);
    return kOk;
}

Status RemoveHardware(std::uint8_t hw) {
    CANAPI_ENTER(Operation::RemoveHardware);
    if (!HwPresent(s, hw)) return kIllHw;
    if (!s.legacy[hw].used) return kOk;  // plug-and-play hardware stays present
    for (int n = 1; n <= kMaxNet; ++n)
        if (s.nets[n].used && s.nets[n].hw == hw) return kResource;
    s.legacy[hw] = LegacyHw{};
    return kOk;
}

Status RemoveNet(std::uint8_t net) {
    CANAPI_ENTER(Operation::RemoveNet);
    if (!NetUsed(s, net)) return kIllNet;
    RemoveNetLocked(s, net);
    PublishToPorts(s);
    return kOk;
}

#undef CANAPI_ENTER

// ----- test controls --------------------------------------------------------------------------

namespace testing {

void Configure(const std::string& configText) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    WipeLocked(s);
    s.config = ConfigFromText(configText, "test configuration");
    s.configLoaded = true;
    s.configFromTest = true;
}

void FailNext(Operation op, Status status, int count) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    int i = static_cast<int>(op);
    if (i < 0 || i >= kOperationCount) return;
    s.faults[i] = Fault{status, count < 0 ? 0 : count};
}

void ForceHardwareStatus(std::uint8_t hw, std::uint16_t status) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    if (hw >= 1 && hw <= kMaxHw) s.forced[hw] = status;
}

void DropEveryNth(int n) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    s.dropEveryNth = n < 0 ? 0 : n;
    s.sendCount = 0;
}

void DelayFrames(int ms) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    s.delayMs = ms < 0 ? 0 : ms;
}

void ClearFaults() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    s.faults = {};
    s.forced = {};
    s.dropEveryNth = 0;
    s.sendCount = 0;
    s.delayMs = 0;
    s.beforeBusWait = nullptr;
    s.beforeEventWait = nullptr;
}

void BeforeNextBusWait(std::function<void()> hook) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    s.beforeBusWait = std::move(hook);
}

void BeforeNextEventWait(std::function<void()> hook) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    s.beforeEventWait = std::move(hook);
}

}  // namespace testing

}  // namespace canapi
