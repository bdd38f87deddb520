// kovilink: the receive thread. It sleeps on one epoll set holding the lines' wait objects (the
// epoll descriptors registered with the CAN-API as the line clients' receive events), offers every
// standard data frame to a waiting call and queues the others; and the 10-second clock alignment.
#include "kovilink_line.h"

#include <sys/resource.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdlib>

using namespace kovilink_internal;

namespace kovilink_detail {

// ----- receive thread ---------------------------------------------------------------------

void ProcessFrame(int line, Frame frame) {
    if (frame.msg.type != canapi::kMsgStandard) return;  // remote and extended frames are dropped
    Normalise(frame.msg);
    if (OfferAsReply(line, frame)) return;
    QueueReceived(frame.msg, line, frame.time);
    CanClient.messageQueued.Set();
}

void DrainLine(int line) {
    std::lock_guard<std::mutex> order(CanClient.drainLock[line]);
    std::uint8_t client = CanClient.client[line].load();
    bool busOffHandled = false;
    while (CanClient.stopFlag.load() == 0) {
        Frame frame;
        canapi::Status status = NoteRead(line, canapi::Read(client, &frame.msg, &frame.net, &frame.time));
        if ((status & canapi::kBusOff) && !busOffHandled) {
            canapi::ResetHardware(CanClient.hardware[line].load());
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
    epoll_ctl(CanClient.threadWait, EPOLL_CTL_MOD, CanClient.lineWait[line], &ev);
}


// Takes back the lines no caller waits on (receive thread, and at a new start).
void UnparkIdleLines() {
    for (int line = 0; line < kLines; ++line) {
        std::lock_guard<std::mutex> lock(CanClient.waitingLock[line]);
        if (!CanClient.parked[line] || CanClient.waiting[line] != 0) continue;
        WatchLineFromThread(line, true);
        CanClient.parked[line] = false;
        CanClient.parkedLines.fetch_sub(1);
    }
}

void ReceiveThread() {
    using Clock = std::chrono::steady_clock;
    LowerOwnPriority();
    epoll_event events[kLines + 2];
    auto unparkAt = Clock::time_point::max();
    while (CanClient.stopFlag.load() == 0) {
        int timeout = -1;
        if (CanClient.parkedLines.load() > 0) {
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
        int n = epoll_wait(CanClient.threadWait, events, kLines + 2, timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (CanClient.stopFlag.load() != 0) break;
        for (int i = 0; i < n; ++i) {
            std::uint32_t line = events[i].data.u32;
            if (line < kLines) DrainLine(static_cast<int>(line));
            if (line == kLines + 1) ClearEvent(CanClient.parkEvent);
        }
    }
    for (int line = 0; line < kLines; ++line)
        canapi::SetClientParam(CanClient.client[line].load(), canapi::kClientParamEvent, 0);
}

void StopReceiveThread() {
    std::lock_guard<std::mutex> control(CanClient.threadControl);
    if (CanClient.receiveThread.joinable()) {
        CanClient.stopFlag.store(1);
        std::uint64_t one = 1;
        (void)!write(CanClient.stopEvent, &one, sizeof one);
        CanClient.receiveThread.join();
    }
    CanClient.threadRunning.store(false);
    ClearEvent(CanClient.stopEvent);
}

void StopTimeSyncTimer() {
    {
        std::lock_guard<std::mutex> lock(CanClient.timerMutex);
        CanClient.timerStop = true;
    }
    CanClient.timerCv.notify_all();
    if (CanClient.timerThread.joinable()) CanClient.timerThread.join();
}

void UnloadCleanup() {
    StopTimeSyncTimer();
    StopReceiveThread();
    FreeReceivedList();
}

void RegisterCleanup() {
    std::call_once(CanClient.cleanupRegistered, [] { std::atexit(UnloadCleanup); });
}

void StartReceiveThread() {
    RegisterCleanup();
    std::lock_guard<std::mutex> control(CanClient.threadControl);
    CanClient.replyTimeout.store(30);
    for (int line = 0; line < kLines; ++line) {
        std::uint8_t client = CanClient.client[line].load();
        canapi::SetClientParam(client, canapi::kClientParamEvent, CanClient.lineWait[line]);
        canapi::SetClientParam(client, canapi::kClientParamTxMode, 0);
    }
    CanClient.messageQueued.Reset();
    UnparkIdleLines();
    ClearEvent(CanClient.parkEvent);
    {
        std::lock_guard<std::mutex> lock(CanClient.replyMutex);
        CanClient.waitFlags.store(0);
        CanClient.slot.replyReady = false;
    }
    CanClient.stopFlag.store(0);
    CanClient.receiveThread = std::thread(ReceiveThread);
    CanClient.threadRunning.store(true);
}

// ----- clock alignment timer --------------------------------------------------------------

void StartTimeSyncTimer() {
    RegisterCleanup();
    std::lock_guard<std::mutex> lock(CanClient.timerMutex);
    if (CanClient.timerThread.joinable()) return;  // already running since an earlier connection
    CanClient.timerStop = false;
    CanClient.timerThread = std::thread([] {
        std::unique_lock<std::mutex> lock(CanClient.timerMutex);
        while (!CanClient.timerStop) {
            if (CanClient.timerCv.wait_for(lock, std::chrono::seconds(10),
                                           [] { return CanClient.timerStop; }))
                break;
            lock.unlock();
            TimeSyncTimerProc();
            lock.lock();
        }
    });
}

}  // namespace kovilink_detail
