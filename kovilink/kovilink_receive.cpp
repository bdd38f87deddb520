// kovilink: the receive thread. It sleeps on one epoll set holding the lines' wait objects (the
// epoll descriptors registered with the CAN-API as the line clients' receive events), offers every
// standard data frame to a waiting call and queues the others in the received list; and the
// 10-second clock alignment. Everything here is this file's own; the others reach it through
// kovilink_receive.h.
#include "kovilink_receive.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "kovilink_internal.h"
#include "kovilink_lines.h"
#include "kovilink_reply.h"

using namespace kovilink_internal;

namespace kovilink_detail {

namespace {

// An auto-reset event: Set wakes one waiter; a wait consumes the signal.
class AutoResetEvent {
public:
    void Set() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            signalled_ = true;
        }
        cv_.notify_one();
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = false;
    }
    bool Wait(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cv_.wait_for(lock, timeout, [this] { return signalled_; })) return false;
        signalled_ = false;
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

// The receive side of the connection. Never destroyed: the clean-up runs from an exit handler
// registered after the CAN-API was first used, so it runs while the CAN-API still exists.
struct Receiving {
    // The lines' wait objects and the receive thread's set of them: created once and kept, so a
    // waiting caller never watches a closed one.
    int lineWait[kLines];
    int threadWait = -1;
    int stopEvent = -1;
    int parkEvent = -1;  // tells the receive thread that a line was left out
    // Keeps the frames of a line in order whoever reads them (LineTurn).
    std::mutex drainLock[kLines];
    // Callers waiting on each line, and whether the receive thread's set leaves the line out
    // (waitingLock). See WaitingOnLine.
    std::mutex waitingLock[kLines];
    int waiting[kLines] = {};
    bool parked[kLines] = {};
    std::atomic<int> parkedLines{0};

    // Receive thread.
    std::thread receiveThread;
    std::atomic<bool> threadRunning{false};
    std::atomic<int> stopFlag{0};
    std::mutex threadControl;  // start and stop of the receive thread

    // The received list and its signal.
    std::mutex listLock;
    ReceivedMessage* head = nullptr;  // newest node (listLock)
    AutoResetEvent messageQueued;

    // The 10-second clock alignment timer.
    std::mutex timerMutex;
    std::condition_variable timerCv;
    std::thread timerThread;
    bool timerStop = false;

    std::once_flag cleanupRegistered;

    Receiving() {
        threadWait = epoll_create1(EPOLL_CLOEXEC);
        for (int line = 0; line < kLines; ++line) {
            lineWait[line] = epoll_create1(EPOLL_CLOEXEC);
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u32 = static_cast<std::uint32_t>(line);
            epoll_ctl(threadWait, EPOLL_CTL_ADD, lineWait[line], &ev);
        }
        stopEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        parkEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = kLines;
        epoll_ctl(threadWait, EPOLL_CTL_ADD, stopEvent, &ev);
        ev.data.u32 = kLines + 1;
        epoll_ctl(threadWait, EPOLL_CTL_ADD, parkEvent, &ev);
    }
};

Receiving& Rx = *new Receiving;

// ----- received list ---------------------------------------------------------------------

void FreeReceivedList() {
    std::lock_guard<std::mutex> lock(Rx.listLock);
    while (Rx.head != nullptr) {
        ReceivedMessage* next = Rx.head->next;
        delete Rx.head;
        Rx.head = next;
    }
}

// ----- receive thread ---------------------------------------------------------------------

void ProcessFrame(int line, Frame frame) {
    if (frame.msg.type != canapi::kMsgStandard) return;  // remote and extended frames are dropped
    Normalise(frame.msg);
    if (OfferAsReply(line, frame)) return;
    QueueReceived(frame.msg, line, frame.time);
    SignalQueued();
}

void DrainLine(int line) {
    std::lock_guard<std::mutex> order(Rx.drainLock[line]);
    std::uint8_t client = Lines.Client(line);
    bool busOffHandled = false;
    while (Rx.stopFlag.load() == 0) {
        Frame frame;
        canapi::Status status = Lines.NoteRead(line, canapi::Read(client, &frame.msg, &frame.net, &frame.time));
        if ((status & canapi::kBusOff) && !busOffHandled) {
            canapi::ResetHardware(Lines.Hardware(line));
            busOffHandled = true;
        }
        if (!FrameWasRead(status)) break;
        ProcessFrame(line, frame);
    }
}

void LowerOwnPriority() {
    // Best effort: two steps below the callers.
    auto tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    int current = getpriority(PRIO_PROCESS, tid);
    if (errno == 0) setpriority(PRIO_PROCESS, tid, std::min(current + 2, 19));
}

// While a caller waits on a line, the receive thread's set leaves the line out: a frame for the
// line wakes the caller alone, which reads the line itself. The line stays out after the caller
// is done, so a run of requests costs no change of the set per request; the receive thread takes
// it back once no caller has waited on it for a moment (kParkedMs), and then takes what arrived
// meanwhile.
constexpr int kParkedMs = 2;

void WatchLineFromThread(int line, bool watch) {
    epoll_event ev{};
    ev.events = watch ? std::uint32_t{EPOLLIN} : 0u;
    ev.data.u32 = static_cast<std::uint32_t>(line);
    epoll_ctl(Rx.threadWait, EPOLL_CTL_MOD, Rx.lineWait[line], &ev);
}

// Takes back the lines no caller waits on (receive thread, and at a new start).
void UnparkIdleLines() {
    for (int line = 0; line < kLines; ++line) {
        std::lock_guard<std::mutex> lock(Rx.waitingLock[line]);
        if (!Rx.parked[line] || Rx.waiting[line] != 0) continue;
        WatchLineFromThread(line, true);
        Rx.parked[line] = false;
        Rx.parkedLines.fetch_sub(1);
    }
}

void ReceiveThread() {
    using Clock = std::chrono::steady_clock;
    LowerOwnPriority();
    epoll_event events[kLines + 2];
    auto unparkAt = Clock::time_point::max();
    while (Rx.stopFlag.load() == 0) {
        int timeout = -1;
        if (Rx.parkedLines.load() > 0) {
            auto now = Clock::now();
            if (unparkAt == Clock::time_point::max()) unparkAt = now + std::chrono::milliseconds(kParkedMs);
            if (now >= unparkAt) {
                // A caller that waited since is still waiting: the line stays out a while longer.
                UnparkIdleLines();
                unparkAt = Clock::time_point::max();
                continue;
            }
            timeout = static_cast<int>(
                std::chrono::ceil<std::chrono::milliseconds>(unparkAt - now).count());
        } else {
            unparkAt = Clock::time_point::max();
        }
        int n = epoll_wait(Rx.threadWait, events, kLines + 2, timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (Rx.stopFlag.load() != 0) break;
        for (int i = 0; i < n; ++i) {
            std::uint32_t line = events[i].data.u32;
            if (line < kLines) DrainLine(static_cast<int>(line));
            if (line == kLines + 1) ClearEvent(Rx.parkEvent);
        }
    }
    for (int line = 0; line < kLines; ++line)
        canapi::SetClientParam(Lines.Client(line), canapi::kClientParamEvent, 0);
}

void StopTimeSyncTimer() {
    {
        std::lock_guard<std::mutex> lock(Rx.timerMutex);
        Rx.timerStop = true;
    }
    Rx.timerCv.notify_all();
    if (Rx.timerThread.joinable()) Rx.timerThread.join();
}

void UnloadCleanup() {
    StopTimeSyncTimer();
    StopReceiveThread();
    FreeReceivedList();
}

void RegisterCleanup() {
    std::call_once(Rx.cleanupRegistered, [] { std::atexit(UnloadCleanup); });
}

}  // namespace

void StopReceiveThread() {
    std::lock_guard<std::mutex> control(Rx.threadControl);
    if (Rx.receiveThread.joinable()) {
        Rx.stopFlag.store(1);
        std::uint64_t one = 1;
        (void)!write(Rx.stopEvent, &one, sizeof one);
        Rx.receiveThread.join();
    }
    Rx.threadRunning.store(false);
    ClearEvent(Rx.stopEvent);
}

void StartReceiveThread() {
    RegisterCleanup();
    std::lock_guard<std::mutex> control(Rx.threadControl);
    SetReplyTimeout(30);
    for (int line = 0; line < kLines; ++line) {
        std::uint8_t client = Lines.Client(line);
        canapi::SetClientParam(client, canapi::kClientParamEvent, Rx.lineWait[line]);
        canapi::SetClientParam(client, canapi::kClientParamTxMode, 0);
    }
    Rx.messageQueued.Reset();
    UnparkIdleLines();
    ClearEvent(Rx.parkEvent);
    ForgetRequest();
    Rx.stopFlag.store(0);
    Rx.receiveThread = std::thread(ReceiveThread);
    Rx.threadRunning.store(true);
}

// ----- a caller's turn on a line ----------------------------------------------------------

WaitingOnLine::WaitingOnLine(int line) : line_(line) {
    std::lock_guard<std::mutex> lock(Rx.waitingLock[line_]);
    Rx.waiting[line_]++;
    if (Rx.parked[line_]) return;
    WatchLineFromThread(line_, false);
    Rx.parked[line_] = true;
    if (Rx.parkedLines.fetch_add(1) == 0) {
        std::uint64_t one = 1;
        (void)!write(Rx.parkEvent, &one, sizeof one);
    }
}

WaitingOnLine::~WaitingOnLine() {
    std::lock_guard<std::mutex> lock(Rx.waitingLock[line_]);
    Rx.waiting[line_]--;
}

int WaitingOnLine::WaitObject() const { return Rx.lineWait[line_]; }

void WaitingOnLine::ReadLine() const { DrainLine(line_); }

LineTurn::LineTurn(int line) : line_(line) { Rx.drainLock[line_].lock(); }

LineTurn::~LineTurn() { Rx.drainLock[line_].unlock(); }

// ----- clock alignment timer --------------------------------------------------------------

void StartTimeSyncTimer() {
    RegisterCleanup();
    std::lock_guard<std::mutex> lock(Rx.timerMutex);
    if (Rx.timerThread.joinable()) return;  // already running since an earlier connection
    Rx.timerStop = false;
    Rx.timerThread = std::thread([] {
        std::unique_lock<std::mutex> lock(Rx.timerMutex);
        while (!Rx.timerStop) {
            if (Rx.timerCv.wait_for(lock, std::chrono::seconds(10), [] { return Rx.timerStop; }))
                break;
            lock.unlock();
            TimeSyncTimerProc();
            lock.lock();
        }
    });
}

// ----- received list ---------------------------------------------------------------------

void QueueReceived(const canapi::Message& msg, int line, const canapi::TimeStamp& time) {
    auto* node = new ReceivedMessage;
    node->idWord = static_cast<std::uint16_t>((msg.id & 0xFFFFu) | (static_cast<unsigned>(line) << 12));
    node->length = std::min<std::uint8_t>(msg.len, 8);
    std::memcpy(node->data, msg.data, node->length);
    TimeTextOf(time, node->timeText);
    node->driverMillis = time.millis;
    node->driverWraps = time.wraps;
    node->driverMicros = time.micros;
    std::lock_guard<std::mutex> lock(Rx.listLock);
    node->next = Rx.head;
    Rx.head = node;
}

void SignalQueued() { Rx.messageQueued.Set(); }

bool WaitQueued(std::chrono::milliseconds timeout) { return Rx.messageQueued.Wait(timeout); }

ReceivedMessage* TakeOldest() {
    std::lock_guard<std::mutex> lock(Rx.listLock);
    ReceivedMessage** link = &Rx.head;
    if (*link == nullptr) return nullptr;
    while ((*link)->next != nullptr) link = &(*link)->next;
    ReceivedMessage* node = *link;
    *link = nullptr;
    return node;
}

void PutBackAsNewest(ReceivedMessage* node) {
    std::lock_guard<std::mutex> lock(Rx.listLock);
    node->next = Rx.head;
    Rx.head = node;
}

}  // namespace kovilink_detail

namespace kovilink_internal {

bool ReceiveThreadRunning() { return kovilink_detail::Rx.threadRunning.load(); }

}  // namespace kovilink_internal
