/*
 * Connects simulated modules to a CAN bus and runs them on one background thread. Open sets up the
 * net, client, message filter and event descriptors and starts the thread last; the destructor
 * stops the thread before it takes the rest down. The thread sleeps in poll until a frame, a
 * wake-up or the earliest moment a module asked for, then Process passes the frames on and sends
 * the answers. Modules and monitor are shared with calling threads under mutex_, and AddModule and
 * Run call Wake so that the sleep time is worked out anew.
 */
#include "bus_attachment.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>

#include "canapi/canapi.h"
#include "canapi/canapi_testing.h"

namespace hvsim {

namespace {

std::string Hex(canapi::Status s) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(s));
    return buf;
}

// Each read empties the counter, so the second one finds nothing. The descriptor has to be
// non-blocking, or that second read would hang the thread.
void ClearEvent(int fd) {
    std::uint64_t counter = 0;
    while (::read(fd, &counter, sizeof counter) == static_cast<ssize_t>(sizeof counter)) {
    }
}

}  // namespace

std::unique_ptr<BusAttachment> BusAttachment::Open(const BusOptions& o, std::string* error) {
    if (o.bus.empty() || o.bus.find_first_of(";\n#=:") != std::string::npos) {
        *error = "bad bus name \"" + o.bus + "\"";
        return nullptr;
    }
    if (o.configure) {
        canapi::testing::Configure(std::to_string(o.hardware) + "=virtual:" + o.bus);
    }
    canapi::Status st = canapi::SelectDriver("");
    if (st != canapi::kOk) {
        *error = "no CAN driver (" + Hex(st) + ")";
        return nullptr;
    }
    // Created before anything is registered: on each later error return the destructor releases
    // just what was set up so far, going by client_, net_, ownNet_ and the descriptors.
    std::unique_ptr<BusAttachment> a(new BusAttachment());
    // Our own net on the hardware: the given number, or the next free one below it. A net
    // of this process with the same name is shared.
    st = canapi::kIllNet;
    // With 32 and 31 taken under other names, 30 is registered. A taken number is passed over,
    // kIllNet moves on to the next one down, and another error ends the search. With net 0 the
    // loop does not run, st is still kIllNet and the open fails.
    for (int n = o.net; n >= 1 && st != canapi::kOk; --n) {
        char name[256] = {};
        if (canapi::GetNetParam(static_cast<std::uint8_t>(n), canapi::kNetParamName, name, sizeof name) == canapi::kOk) {
            if (o.netName == name) {
                // ownNet_ stays false for a shared net, so the destructor does not remove it.
                st = canapi::kOk;
            }
            continue;
        }
        st = canapi::RegisterNet(static_cast<std::uint8_t>(n), o.netName.c_str(), o.hardware, o.btr0btr1);
        if (st == canapi::kOk) {
            a->ownNet_ = true;
            a->netNumber_ = static_cast<std::uint8_t>(n);
        } else if (st != canapi::kIllNet) {
            break;
        }
    }
    if (st != canapi::kOk) {
        *error = "cannot register a net on hardware " + std::to_string(o.hardware) + " (" + Hex(st) + ")";
        return nullptr;
    }
    st = canapi::RegisterClient(o.clientName.c_str(), nullptr, &a->client_);
    if (st != canapi::kOk) {
        *error = "cannot register client (" + Hex(st) + ")";
        return nullptr;
    }
    st = canapi::ConnectToNet(a->client_, o.netName.c_str(), &a->net_);
    if (st != canapi::kOk) {
        *error = "cannot connect to net " + o.netName + " (" + Hex(st) + ")";
        return nullptr;
    }
    canapi::Message lower{0, 1, 0, {}}, upper{0x7FF, 1, 0, {}};
    st = canapi::RegisterMessages(a->client_, a->net_, lower, upper);
    if (st != canapi::kOk) {
        *error = "cannot register messages (" + Hex(st) + ")";
        return nullptr;
    }
    // The receive event is an epoll set, which a frame's arrival itself makes ready.
    a->rxEvent_ = ::epoll_create1(EPOLL_CLOEXEC);
    a->wakeEvent_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (a->rxEvent_ < 0 || a->wakeEvent_ < 0) {
        *error = std::string("receive event: ") + std::strerror(errno);
        return nullptr;
    }
    st = canapi::SetClientParam(a->client_, canapi::kClientParamEvent, a->rxEvent_);
    if (st != canapi::kOk) {
        *error = "cannot set the receive event (" + Hex(st) + ")";
        return nullptr;
    }
    // The last step, because Loop uses the client and both descriptors without checking them. The
    // thread keeps the raw pointer, which stays valid when the unique_ptr moves to the caller.
    a->thread_ = std::thread(&BusAttachment::Loop, a.get());
    return a;
}

BusAttachment::~BusAttachment() {
    // Set before the wake-up so that the thread finds it true after poll returns. The join comes
    // before the client is removed, because Process reads from that client.
    stop_ = true;
    if (thread_.joinable()) {
        Wake();
        thread_.join();
    }
    if (client_ != 0) {
        canapi::SetClientParam(client_, canapi::kClientParamEvent, 0);
        if (net_ != 0) canapi::DisconnectFromNet(client_, net_);
        canapi::RemoveClient(client_);
    }
    if (ownNet_) canapi::RemoveNet(netNumber_);
    if (rxEvent_ >= 0) ::close(rxEvent_);
    if (wakeEvent_ >= 0) ::close(wakeEvent_);
}

void BusAttachment::Wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeEvent_, &one, sizeof one);
}

// The monitor is called with mutex_ held, so it must not call SetMonitor, AddModule, Run or Send:
// the mutex is not recursive.
void BusAttachment::SetMonitor(Monitor monitor) {
    std::lock_guard<std::mutex> lock(mutex_);
    monitor_ = std::move(monitor);
}

void BusAttachment::AddModule(std::unique_ptr<SimModule> module) {
    SimModule* m = module.get();
    {
        // Adding and starting share one lock, so the thread cannot hand the module a frame or a
        // tick before Start.
        std::lock_guard<std::mutex> lock(mutex_);
        modules_.push_back(std::move(module));
        Output out;
        m->Start(Clock::now(), out);
        SendLocked(out);
    }
    Wake();
}

void BusAttachment::Run(const std::function<void(Modules&, TimePoint, Output&)>& f) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Output out;
        f(modules_, Clock::now(), out);
        SendLocked(out);
    }
    Wake();
}

void BusAttachment::Send(const Frame& frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    SendLocked(Output{frame});
}

void BusAttachment::SendLocked(const Output& out) {
    for (const Frame& f : out) {
        canapi::Message m{};
        m.id = f.id;
        m.type = f.type;
        m.len = f.len > 8 ? 8 : f.len;
        std::memcpy(m.data, f.data.data(), 8);
        canapi::TimeStamp at{0, 0, 0};  // at once
        canapi::WriteAt(client_, net_, m, at);
        ++sent_;
        if (monitor_) monitor_(f, true);
    }
}

void BusAttachment::Process(TimePoint now) {
    Output out;
    for (;;) {
        canapi::Message m{};
        std::uint8_t net = 0;
        canapi::TimeStamp time{};
        canapi::Status st = canapi::Read(client_, &m, &net, &time);
        // Bus-state bits and an empty queue mean that no frame was read; error words
        // (0x100 and up) too. Overrun bits come with a frame.
        if (st >= 0x100 || (st & (canapi::kBusLight | canapi::kBusHeavy | canapi::kBusOff | canapi::kQRcvEmpty))) break;
        Frame f;
        f.id = static_cast<std::uint16_t>(m.id & 0x7FF);
        f.type = m.type;
        f.len = m.len > 8 ? 8 : m.len;
        std::memcpy(f.data.data(), m.data, f.len);
        ++received_;
        if (monitor_) monitor_(f, false);
        // The identifier was cut to 11 bits above, so an extended 0x12345 would reach the modules
        // as 0x345 and could be taken for a standard frame.
        if (m.type == canapi::kMsgExtended) continue;
        for (auto& module : modules_) module->HandleFrame(f, now, out);
        SendLocked(out);
        out.clear();
    }
    for (auto& module : modules_) module->Tick(now, out);
    SendLocked(out);
}

void BusAttachment::Loop() {
    while (!stop_) {
        int timeout = -1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            TimePoint now = Clock::now();
            std::optional<TimePoint> next;
            for (auto& module : modules_) {
                auto t = module->NextWakeup(now);
                if (t && (!next || *t < *next)) next = t;
            }
            if (next) {
                // Rounded up, because 0.3 ms cut to 0 would make the loop spin until the moment
                // came. A moment already past gives 0, and after the 60 s cap the time is simply
                // worked out again.
                auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
                timeout = ms < 0 ? 0 : static_cast<int>(ms > 60000 ? 60000 : ms);
            }
        }
        pollfd fds[2] = {{rxEvent_, POLLIN, 0}, {wakeEvent_, POLLIN, 0}};
        // The lock is free during the sleep. A Wake that comes between the block above and this
        // call is not lost, as the counter stays readable until ClearEvent.
        int n = ::poll(fds, 2, timeout);
        if (n < 0 && errno != EINTR) break;
        if (stop_) break;
        ClearEvent(wakeEvent_);
        std::lock_guard<std::mutex> lock(mutex_);
        Process(Clock::now());
    }
}

}  // namespace hvsim
