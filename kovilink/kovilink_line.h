// kovilink's own parts, shared by its source files: the connection object (the line table, the
// request slot, the received list, the time base) and the steps the exported entry points are
// made of. Not part of the exported boundary (the version script exports the entry points only).
//
//   kovilink.cpp          the line table, time texts, the received list, the exported entry points
//   kovilink_receive.cpp  the receive thread, the lines it watches, the clock alignment timer
//   kovilink_reply.cpp    requests: matching a reply, waiting for it, the fallback after a time-out
//   kovilink_clients.cpp  connecting a line: hardware, net, client and its name, bit rate
#pragma once

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "canapi/canapi.h"
#include "kovilink_internal.h"

namespace kovilink_detail {

using kovilink_internal::TimeOfDay;

constexpr int kLines = 16;
constexpr std::uint32_t kFlagLogOn = 1;
constexpr std::uint32_t kFlagWriteRead = 2;
constexpr std::uint32_t kFlagOpenAlt = 4;
constexpr std::uint32_t kFlagRemote = 8;
constexpr std::uint32_t kFlagOpen = 16;
constexpr std::uint32_t kFlagIdentifier = 32;
constexpr std::uint8_t kLogOnCommand = 0xD8;

// Status bits that may come with a frame; anything else (queue empty, error codes) means
// that nothing was read.
constexpr canapi::Status kFrameStatusBits = canapi::kXmtFull | canapi::kOverrun | canapi::kBusLight |
                                            canapi::kBusHeavy | canapi::kBusOff | canapi::kQOverrun |
                                            canapi::kQXmtFull;
inline bool FrameWasRead(canapi::Status status) { return (status & ~kFrameStatusBits) == 0; }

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

// A frame as the library keeps it: message, net it came on, its time stamp.
struct Frame {
    canapi::Message msg{};
    std::uint8_t net = 0;
    canapi::TimeStamp time{};
};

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

// Time base taken at every successful connection.
struct TimeBase {
    canapi::TimeStamp startDriverTime{};
    TimeOfDay startTimeOfDay{};
    std::int64_t startFileTime = 0;
};

// The request of the waiting call and the reply that the receive thread matched. The
// sequence number ties a reply to the request it answers, so a late answer to an earlier
// request never satisfies the next one.
struct RequestSlot {
    std::uint64_t sequence = 0;
    canapi::Message request{};
    int line = -1;
    std::uint8_t net = 0;
    bool replyReady = false;
    std::uint64_t replySequence = 0;
    Frame reply{};
};

struct CanConnection {
    std::atomic<std::uint8_t> client[kLines] = {};
    std::atomic<std::uint8_t> net[kLines] = {};
    std::atomic<std::uint8_t> hardware[kLines] = {};

    // Current request and its reply (guarded by replyMutex).
    std::mutex replyMutex;
    RequestSlot slot;
    std::atomic<std::uint32_t> waitFlags{0};

    AutoResetEvent messageQueued;

    // Receive thread.
    std::thread receiveThread;
    std::atomic<bool> threadRunning{false};
    std::atomic<int> stopFlag{0};
    // The lines' wait objects and the receive thread's set of them: created once and kept, so a
    // waiting caller never watches a closed one.
    int lineWait[kLines];
    int threadWait = -1;
    int stopEvent = -1;
    int replyEvent = -1;     // written when the receive thread stored the reply of a waiting caller
    bool replySignalled = false;  // replyEvent may be set (replyMutex)
    std::mutex drainLock[kLines];
    // Callers waiting on each line, and whether the receive thread's set leaves the line out
    // (waitingLock). See WaitingOnLine.
    std::mutex waitingLock[kLines];
    int waiting[kLines] = {};
    bool parked[kLines] = {};
    std::atomic<int> parkedLines{0};
    int parkEvent = -1;  // tells the receive thread that a line was left out
    std::mutex threadControl;  // start and stop of the receive thread

    std::atomic<std::uint32_t> replyTimeout{30};

    std::mutex listLock, writeReadLock, writeLock;
    ReceivedMessage* head = nullptr;  // newest node (listLock)

    std::mutex timeBaseLock;
    TimeBase timeBase;

    std::atomic<std::uint8_t> statusLine{0};
    // A read of the line reported frames lost (its queue or the bus could not keep up) that the
    // line's bus status has not told yet.
    std::atomic<bool> overrun[kLines] = {};
    char versionText[6] = {};
    std::mutex versionLock;

    // The 10-second clock alignment timer.
    std::mutex timerMutex;
    std::condition_variable timerCv;
    std::thread timerThread;
    bool timerStop = false;

    std::once_flag cleanupRegistered;

    CanConnection() {
        threadWait = epoll_create1(EPOLL_CLOEXEC);
        for (int line = 0; line < kLines; ++line) {
            lineWait[line] = epoll_create1(EPOLL_CLOEXEC);
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u32 = static_cast<std::uint32_t>(line);
            epoll_ctl(threadWait, EPOLL_CTL_ADD, lineWait[line], &ev);
        }
        stopEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        replyEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        parkEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = kLines;
        epoll_ctl(threadWait, EPOLL_CTL_ADD, stopEvent, &ev);
        ev.data.u32 = kLines + 1;
        epoll_ctl(threadWait, EPOLL_CTL_ADD, parkEvent, &ev);
    }
};

// Never destroyed (see kovilink.cpp).
extern CanConnection& CanClient;

inline bool ValidLine(unsigned line) { return line < kLines; }

inline void ClearEvent(int fd) {
    std::uint64_t count;
    (void)!read(fd, &count, sizeof count);
}

// The status of a read of the line, after noting an overrun it reports for the line's bus status
// (GetCanStatus), whether or not a frame came with it.
inline canapi::Status NoteRead(int line, canapi::Status status) {
    if (status & canapi::kOverrun) CanClient.overrun[line].store(true);
    return status;
}

// ----- line table, time texts, received list (kovilink.cpp) ---------------------------------
TimeBase GetTimeBase();
TimeOfDay LocalTimeOfDay();
// Time text of a driver time stamp; microsCorrection takes a millisecond off when the stamp's
// microseconds are below the start's.
void TimeTextOf(const canapi::TimeStamp& stamp, char* out, bool microsCorrection = false);
void SplitFileTime(std::int64_t fileTime, std::int32_t* low, std::int32_t* high);
canapi::TimeStamp AddMillis(canapi::TimeStamp t, std::uint32_t ms);
void QueueReceived(const canapi::Message& msg, int line, const canapi::TimeStamp& time);
ReceivedMessage* TakeOldest();
void PutBackAsNewest(ReceivedMessage* node);
void FreeReceivedList();

// ----- receive thread (kovilink_receive.cpp) ---------------------------------------------------
void ProcessFrame(int line, Frame frame);
void DrainLine(int line);
void WatchLineFromThread(int line, bool watch);
void UnparkIdleLines();
void StopReceiveThread();
void StartReceiveThread();
void StartTimeSyncTimer();
void StopTimeSyncTimer();
void RegisterCleanup();

class WaitingOnLine {
public:
    explicit WaitingOnLine(int line) : line_(line) {
        std::lock_guard<std::mutex> lock(CanClient.waitingLock[line_]);
        CanClient.waiting[line_]++;
        if (CanClient.parked[line_]) return;
        WatchLineFromThread(line_, false);
        CanClient.parked[line_] = true;
        if (CanClient.parkedLines.fetch_add(1) == 0) {
            std::uint64_t one = 1;
            (void)!write(CanClient.parkEvent, &one, sizeof one);
        }
    }
    ~WaitingOnLine() {
        std::lock_guard<std::mutex> lock(CanClient.waitingLock[line_]);
        CanClient.waiting[line_]--;
    }
    WaitingOnLine(const WaitingOnLine&) = delete;
    WaitingOnLine& operator=(const WaitingOnLine&) = delete;

private:
    int line_;
};

// ----- requests (kovilink_reply.cpp) ------------------------------------------------------------
bool MatchWriteRead(const canapi::Message& r, const canapi::Message& f);
bool Matches(std::uint32_t flags, const canapi::Message& r, const canapi::Message& f);
bool MatchFallback(const canapi::Message& r, const canapi::Message& f);
bool MatchIdentifierFallback(const canapi::Message& r, const canapi::Message& f);
void Normalise(canapi::Message& m);
bool OfferAsReply(int line, const Frame& frame);
std::uint64_t BeginRequest(const canapi::Message& request, int line, std::uint32_t flag);
bool TakeReply(std::uint64_t sequence, Frame* reply);
bool WaitReply(std::uint64_t sequence, int line, std::chrono::milliseconds timeout, Frame* reply);
canapi::TimeStamp SendAt(int line, const canapi::Message& msg, std::uint32_t delayMs);
std::uint32_t DelayOf(const char* timeText);
canapi::Message DataFrame(std::uint16_t id, const std::uint8_t* buffer);
bool CopyReply(const Frame& reply, std::uint8_t* buffer, char* timeText);
void RaiseTimeoutBelow(std::uint32_t limit);
bool WaitTwoHalves(std::uint64_t sequence, int line, bool yieldBetween, Frame* reply);
bool WriteReadFileTime(std::uint16_t id, std::uint8_t* buffer, std::int32_t* fileTimeLow,
                       std::int32_t* fileTimeHigh, bool identifierService);
bool IsLogOn(std::uint8_t length, const std::uint8_t* data);

// ----- connecting a line (kovilink_clients.cpp) -------------------------------------------------
void WriteResult(char* buffer, const char* text);
void ReadName(const char* buffer, char (&name)[128]);
bool BitRateWord(unsigned kbit, bool allow1000, std::uint16_t* btr);
bool HardwarePresent(std::uint8_t hw);
std::uint8_t FindFreeNet();
void TakeTimeBase();
const char* ConnectLine(int line, std::uint8_t hw, const char* netName, unsigned kbit, bool allow1000,
                        void* window, const char* name);
void WriteClientName(char* buffer, const char* name);
bool ConnectEx(unsigned line, unsigned kbit, bool allow1000, void* window, char* nameInResultOut);
void RemoveUnconnectedClients();

// Net pass of the disconnection calls: every net (1-32) of the line's hardware (or of no
// hardware) is handed to the action.
template <typename Action>
void ForEachLineNet(unsigned line, Action action) {
    std::uint8_t lineHw = CanClient.hardware[line].load();
    for (int net = 1; net <= 32; ++net) {
        char text[256];
        if (canapi::GetNetParam(static_cast<std::uint8_t>(net), canapi::kNetParamName, text,
                                canapi::kParamText) != canapi::kOk)
            continue;
        std::uint32_t netHw = 0;
        canapi::GetNetParam(static_cast<std::uint8_t>(net), canapi::kNetParamHardware, &netHw,
                            canapi::kParamNumber);
        std::uint32_t type = 0;
        if (canapi::GetHardwareParam(static_cast<std::uint8_t>(netHw), canapi::kHwParamType, &type,
                                     canapi::kParamNumber) != canapi::kOk)
            continue;
        if (netHw != 0 && netHw != lineHw) continue;
        action(static_cast<std::uint8_t>(net), static_cast<std::uint8_t>(netHw), type, lineHw);
    }
}


}  // namespace kovilink_detail
