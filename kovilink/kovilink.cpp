// kovilink: the CAN driver library.
//
// One connection object (CanClient) holds the per-line handle tables, the request and reply
// of the current waiting call, the received list and the time base. A receive thread sleeps
// on one eventfd per line (registered with the CAN-API as the line client's receive event),
// matches every standard data frame against the wait flags of a waiting call and queues the
// others. A caller that waits for a reply watches its line's event as well and reads the line
// itself when the event comes first to it, so a reply costs no extra hand-over between threads;
// the line's drain lock keeps the frames of a line in order whoever reads them. The callers'
// entry points are below the thread.

#include "kovilink.h"

#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "canapi/canapi.h"
#include "kovilink_internal.h"

#ifndef KOVILINK_VERSION_MAJOR
#define KOVILINK_VERSION_MAJOR 0
#endif
#ifndef KOVILINK_VERSION_MINOR
#define KOVILINK_VERSION_MINOR 0
#endif
#ifndef KOVILINK_VERSION_BUILD
#define KOVILINK_VERSION_BUILD 0
#endif

using namespace kovilink_internal;

namespace {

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
bool FrameWasRead(canapi::Status status) { return (status & ~kFrameStatusBits) == 0; }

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
    // Receive events: created once and kept, so a waiting caller never watches a closed one.
    int receiveEvent[kLines];
    int stopEvent = -1;
    int replyEvent = -1;  // written when a reply was stored
    std::mutex drainLock[kLines];
    std::mutex threadControl;  // start and stop of the receive thread

    std::atomic<std::uint32_t> replyTimeout{30};

    std::mutex listLock, writeReadLock, writeLock;
    ReceivedMessage* head = nullptr;  // newest node (listLock)

    std::mutex timeBaseLock;
    TimeBase timeBase;

    std::atomic<std::uint8_t> statusLine{0};
    char versionText[6] = {};
    std::mutex versionLock;

    // The 10-second clock alignment timer.
    std::mutex timerMutex;
    std::condition_variable timerCv;
    std::thread timerThread;
    bool timerStop = false;

    std::once_flag cleanupRegistered;

    CanConnection() {
        for (int& fd : receiveEvent) fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        stopEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        replyEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
};

// Never destroyed: the clean-up runs from an exit handler registered after the CAN-API was
// first used, so it runs while the CAN-API still exists.
CanConnection& CanClient = *new CanConnection;

bool ValidLine(unsigned line) { return line < kLines; }

TimeBase GetTimeBase() {
    std::lock_guard<std::mutex> lock(CanClient.timeBaseLock);
    return CanClient.timeBase;
}

TimeOfDay LocalTimeOfDay() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    TimeOfDay t;
    t.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    t.month = static_cast<std::uint16_t>(local.tm_mon + 1);
    t.dayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
    t.day = static_cast<std::uint16_t>(local.tm_mday);
    t.hour = static_cast<std::uint16_t>(local.tm_hour);
    t.minute = static_cast<std::uint16_t>(local.tm_min);
    t.second = static_cast<std::uint16_t>(local.tm_sec);
    t.millisecond = static_cast<std::uint16_t>(ts.tv_nsec / 1000000);
    return t;
}

// Time text of a driver time stamp; oneLess takes a millisecond off when the stamp's
// microseconds are below the start's.
void TimeTextOf(const canapi::TimeStamp& stamp, char* out, bool microsCorrection = false) {
    if (out == nullptr) return;
    TimeBase base = GetTimeBase();
    std::uint32_t elapsed = stamp.millis - base.startDriverTime.millis;
    if (microsCorrection && stamp.micros < base.startDriverTime.micros) --elapsed;
    FormatTimeOfDay(elapsed, base.startTimeOfDay, out);
}

void SplitFileTime(std::int64_t fileTime, std::int32_t* low, std::int32_t* high) {
    auto value = static_cast<std::uint64_t>(fileTime);
    if (low) *low = static_cast<std::int32_t>(static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
    if (high) *high = static_cast<std::int32_t>(static_cast<std::uint32_t>(value >> 32));
}

canapi::TimeStamp AddMillis(canapi::TimeStamp t, std::uint32_t ms) {
    std::uint32_t sum = t.millis + ms;
    if (sum < t.millis) ++t.wraps;
    t.millis = sum;
    return t;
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
    std::lock_guard<std::mutex> lock(CanClient.listLock);
    node->next = CanClient.head;
    CanClient.head = node;
}

// Unlinks and returns the oldest node, or null.
ReceivedMessage* TakeOldest() {
    std::lock_guard<std::mutex> lock(CanClient.listLock);
    ReceivedMessage** link = &CanClient.head;
    if (*link == nullptr) return nullptr;
    while ((*link)->next != nullptr) link = &(*link)->next;
    ReceivedMessage* node = *link;
    *link = nullptr;
    return node;
}

void PutBackAsNewest(ReceivedMessage* node) {
    std::lock_guard<std::mutex> lock(CanClient.listLock);
    node->next = CanClient.head;
    CanClient.head = node;
}

void FreeReceivedList() {
    std::lock_guard<std::mutex> lock(CanClient.listLock);
    while (CanClient.head != nullptr) {
        ReceivedMessage* next = CanClient.head->next;
        delete CanClient.head;
        CanClient.head = next;
    }
}

// ----- matching ---------------------------------------------------------------------------

// Write-and-read: the answer echoes the command (and, for commands with bit 7 clear, the item)
// and may differ from the request in identifier bits 0 and 2 (bits 0 to 2 for bit 7 clear).
bool MatchWriteRead(const canapi::Message& r, const canapi::Message& f) {
    if (r.data[0] & 0x80) return f.data[0] == r.data[0] && (r.id & 0x7FEu) == (f.id & 0x7FAu);
    return f.data[0] == r.data[0] && f.data[1] == r.data[1] && (r.id & 0x7FEu) == (f.id & 0x7F8u);
}

bool Matches(std::uint32_t flags, const canapi::Message& r, const canapi::Message& f) {
    switch (flags) {
    case kFlagLogOn: return f.data[0] == kLogOnCommand;
    case kFlagWriteRead: return MatchWriteRead(r, f);
    case kFlagOpenAlt:
    case kFlagOpen: return f.id == (r.id & 0x7FEu) && f.data[0] == r.data[0];
    case kFlagRemote: return f.id + 1u == (r.id & 0x7FEu);
    case kFlagIdentifier:
        return f.id == static_cast<std::uint16_t>(r.id - 1u) && f.data[0] == r.data[1];
    default: return false;
    }
}

// The fallback rule of the write-and-read calls after a time-out: exact identifier.
bool MatchFallback(const canapi::Message& r, const canapi::Message& f) {
    if (f.id != (r.id & 0x7FEu)) return false;
    if (f.data[0] & 0x80) return f.data[0] == r.data[0];
    return f.data[0] == r.data[0] && f.data[1] == r.data[1];
}

bool MatchIdentifierFallback(const canapi::Message& r, const canapi::Message& f) {
    return f.id == static_cast<std::uint16_t>(r.id - 1u) && f.data[0] == r.data[1];
}

// Normalises a frame read from the CAN-API: length at most 8, bytes past it zero.
void Normalise(canapi::Message& m) {
    if (m.len > 8) m.len = 8;
    for (int i = m.len; i < 8; ++i) m.data[i] = 0;
}

// Offers a frame of a line to the waiting call; true when it became the reply.
bool OfferAsReply(int line, const Frame& frame) {
    std::lock_guard<std::mutex> lock(CanClient.replyMutex);
    RequestSlot& s = CanClient.slot;
    std::uint32_t flags = CanClient.waitFlags.load();
    if (flags == 0 || s.line != line || frame.net != s.net) return false;
    if (!Matches(flags, s.request, frame.msg)) return false;
    s.reply = frame;
    s.replyReady = true;
    s.replySequence = s.sequence;
    CanClient.waitFlags.fetch_and(~flags);
    std::uint64_t one = 1;
    (void)!write(CanClient.replyEvent, &one, sizeof one);
    return true;
}

void ClearEvent(int fd) {
    std::uint64_t count;
    (void)!read(fd, &count, sizeof count);
}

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
        canapi::Status status = canapi::Read(client, &frame.msg, &frame.net, &frame.time);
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

void ReceiveThread(std::array<int, kLines> events, int stopEvent) {
    LowerOwnPriority();
    pollfd fds[kLines + 1];
    for (int i = 0; i < kLines; ++i) fds[i] = pollfd{events[static_cast<std::size_t>(i)], POLLIN, 0};
    fds[kLines] = pollfd{stopEvent, POLLIN, 0};
    while (CanClient.stopFlag.load() == 0) {
        int n = poll(fds, kLines + 1, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (CanClient.stopFlag.load() != 0) break;
        for (int line = 0; line < kLines; ++line) {
            if (!(fds[line].revents & POLLIN)) continue;
            ClearEvent(fds[line].fd);
            DrainLine(line);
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
    std::array<int, kLines> events{};
    for (int line = 0; line < kLines; ++line) {
        int fd = CanClient.receiveEvent[line];
        ClearEvent(fd);
        events[static_cast<std::size_t>(line)] = fd;
        std::uint8_t client = CanClient.client[line].load();
        canapi::SetClientParam(client, canapi::kClientParamEvent, fd);
        canapi::SetClientParam(client, canapi::kClientParamTxMode, 0);
    }
    CanClient.messageQueued.Reset();
    {
        std::lock_guard<std::mutex> lock(CanClient.replyMutex);
        CanClient.waitFlags.store(0);
        CanClient.slot.replyReady = false;
    }
    CanClient.stopFlag.store(0);
    CanClient.receiveThread = std::thread(ReceiveThread, events, CanClient.stopEvent);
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

// ----- connection -------------------------------------------------------------------------

void WriteResult(char* buffer, const char* text) {
    if (buffer == nullptr) return;
    std::snprintf(buffer, 128, "%s", text);
}

// Copies the client name out of the caller's 128-byte buffer.
void ReadName(const char* buffer, char (&name)[128]) {
    name[0] = '\0';
    if (buffer == nullptr) return;
    std::size_t n = strnlen(buffer, 127);
    std::memcpy(name, buffer, n);
    name[n] = '\0';
}

bool BitRateWord(unsigned kbit, bool allow1000, std::uint16_t* btr) {
    switch (kbit) {
    case 20: *btr = 0xE7B4; return true;
    case 50: *btr = 0xCFB4; return true;
    case 100: *btr = 0xC7B4; return true;
    case 125: *btr = 0xC723; return true;
    case 250: *btr = 0x0323; return true;
    case 1000: *btr = 0x0014; return allow1000;
    default: return false;
    }
}

bool HardwarePresent(std::uint8_t hw) {
    std::uint32_t value = 0;
    return canapi::GetHardwareParam(hw, canapi::kHwParamPnp0, &value, canapi::kParamNumber) == canapi::kOk;
}

std::uint8_t FindFreeNet() {
    for (int net = 1; net <= 32; ++net) {
        std::uint32_t value = 0;
        if (canapi::GetNetParam(static_cast<std::uint8_t>(net), canapi::kNetParamHardware, &value,
                                canapi::kParamNumber) == canapi::kIllNet)
            return static_cast<std::uint8_t>(net);
    }
    return 0;
}

void TakeTimeBase() {
    TimeBase base;
    canapi::ReadDriverClock(&base.startDriverTime);
    base.startTimeOfDay = LocalTimeOfDay();
    base.startFileTime = SystemFileTime();
    std::lock_guard<std::mutex> lock(CanClient.timeBaseLock);
    CanClient.timeBase = base;
}

// Steps shared by both connection calls once the hardware is known: net, client, connect,
// resets, filter, time base. Returns the error text or null.
const char* ConnectLine(int line, std::uint8_t hw, const char* netName, unsigned kbit, bool allow1000,
                        void* window, const char* name) {
    std::uint8_t freeNet = FindFreeNet();
    if (freeNet == 0) return "Error while registering net !";
    std::uint16_t btr = 0;
    if (!BitRateWord(kbit, allow1000, &btr)) return "Error while registering net!";
    if (canapi::RegisterNet(freeNet, netName, hw, btr) != canapi::kOk) return "Error while registering net!";
    CanClient.net[line].store(freeNet);
    std::uint8_t client = 0;
    if (canapi::RegisterClient(name, window, &client) != canapi::kOk) return "Error while registering client";
    CanClient.client[line].store(client);
    std::uint8_t netHandle = 0;
    if (canapi::ConnectToNet(client, netName, &netHandle) != canapi::kOk) return "Error while connecting to net";
    CanClient.net[line].store(netHandle);
    canapi::ResetHardware(hw);
    canapi::ResetClient(client);
    canapi::Message lower{0, canapi::kMsgRtr, 0, {}};
    canapi::Message upper{0x7FF, canapi::kMsgRtr, 0, {}};
    if (canapi::RegisterMessages(client, freeNet, lower, upper) != canapi::kOk)
        return "Error while registering message";
    TakeTimeBase();
    return nullptr;
}

void WriteClientName(char* buffer, const char* name) {
    if (buffer == nullptr) return;
    // "Client " and the name, cut to the caller's 128 bytes.
    std::snprintf(buffer, 128, "Client %.120s", name);
}

bool ConnectEx(unsigned line, unsigned kbit, bool allow1000, void* window, char* nameInResultOut) {
    char name[128];
    ReadName(nameInResultOut, name);
    if (!ValidLine(line)) {
        WriteResult(nameInResultOut, "Error while registering hardware !");
        return false;
    }
    std::uint8_t hw = 0;
    unsigned present = 0;
    for (int number = 16; number >= 1; --number) {
        if (!HardwarePresent(static_cast<std::uint8_t>(number))) continue;
        if (present++ == line) {
            hw = static_cast<std::uint8_t>(number);
            break;
        }
    }
    if (hw == 0) {
        WriteResult(nameInResultOut, "Error while registering hardware !");
        return false;
    }
    CanClient.hardware[line].store(hw);
    char netName[16];
    std::snprintf(netName, sizeof netName, "tavrnet%u", line);
    if (const char* error = ConnectLine(static_cast<int>(line), hw, netName, kbit, allow1000, window, name)) {
        WriteResult(nameInResultOut, error);
        return false;
    }
    canapi::SetDriverParam(canapi::kDriverParamClockCorrection, 0);
    WriteClientName(nameInResultOut, name);
    StopReceiveThread();
    StartReceiveThread();
    StartTimeSyncTimer();
    return true;
}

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

void RemoveUnconnectedClients() {
    for (int client = 1; client <= 32; ++client) {
        std::uint8_t nets[33] = {};
        if (canapi::GetClientParam(static_cast<std::uint8_t>(client), canapi::kClientParamNets, nets,
                                   sizeof nets) != canapi::kOk)
            continue;
        if (std::find(std::begin(nets), std::end(nets), 1) == std::end(nets))
            canapi::RemoveClient(static_cast<std::uint8_t>(client));
    }
}

// Common part of the waiting calls: a fresh request slot, the wait flag set before the
// request goes out so that an answer that comes at once is not missed.
std::uint64_t BeginRequest(const canapi::Message& request, int line, std::uint32_t flag) {
    std::lock_guard<std::mutex> lock(CanClient.replyMutex);
    CanClient.waitFlags.exchange(0);
    ClearEvent(CanClient.replyEvent);
    RequestSlot& s = CanClient.slot;
    s.sequence++;
    s.request = request;
    s.line = line;
    s.net = CanClient.net[line].load();
    s.replyReady = false;
    CanClient.waitFlags.store(flag);
    return s.sequence;
}

bool TakeReply(std::uint64_t sequence, Frame* reply) {
    std::lock_guard<std::mutex> lock(CanClient.replyMutex);
    RequestSlot& s = CanClient.slot;
    if (!s.replyReady || s.replySequence != sequence) return false;
    s.replyReady = false;
    *reply = s.reply;
    return true;
}

// Waits for the reply to the request `sequence` on `line`: woken by the receive thread's
// reply signal, or by the line's receive event, in which case the caller reads the line itself.
bool WaitReply(std::uint64_t sequence, int line, std::chrono::milliseconds timeout, Frame* reply) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + timeout;
    for (;;) {
        if (TakeReply(sequence, reply)) return true;
        auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return false;
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        pollfd fds[2] = {{CanClient.receiveEvent[line], POLLIN, 0}, {CanClient.replyEvent, POLLIN, 0}};
        int n = ppoll(fds, 2, &wait, nullptr);
        if (n <= 0) continue;
        if (fds[1].revents & POLLIN) ClearEvent(CanClient.replyEvent);
        if (fds[0].revents & POLLIN) {
            ClearEvent(CanClient.receiveEvent[line]);
            if (CanClient.threadRunning.load()) DrainLine(line);
        }
    }
}

// Sends a frame on a line at the driver time now + delay; returns the send time.
canapi::TimeStamp SendAt(int line, const canapi::Message& msg, std::uint32_t delayMs) {
    canapi::TimeStamp now{};
    canapi::ReadDriverClock(&now);
    canapi::TimeStamp at = AddMillis(now, delayMs);
    canapi::WriteAt(CanClient.client[line].load(), CanClient.net[line].load(), msg, at);
    return at;
}

std::uint32_t DelayOf(const char* timeText) {
    std::int32_t delay = ParseTimeString(timeText);
    return delay > 0 ? static_cast<std::uint32_t>(delay) : 0u;
}

canapi::Message DataFrame(std::uint16_t id, const std::uint8_t* buffer) {
    canapi::Message m{};
    m.id = id & 0x7FFu;
    m.type = canapi::kMsgStandard;
    m.len = std::min<std::uint8_t>(buffer[0], 8);
    std::memcpy(m.data, buffer + 1, m.len);
    return m;
}

// Copies a reply into the caller's buffer; false for a reply without data.
bool CopyReply(const Frame& reply, std::uint8_t* buffer, char* timeText) {
    std::uint8_t len = std::min<std::uint8_t>(reply.msg.len, 8);
    if (len == 0) return false;
    std::memcpy(buffer + 1, reply.msg.data, len);
    buffer[0] = len;
    TimeTextOf(reply.time, timeText);
    return true;
}

void RaiseTimeoutBelow(std::uint32_t limit) {
    std::uint32_t t = CanClient.replyTimeout.load();
    if (t < limit) CanClient.replyTimeout.store(t + 1);
}

// Waits of the FTime calls: two halves of the reply time-out.
bool WaitTwoHalves(std::uint64_t sequence, int line, bool yieldBetween, Frame* reply) {
    auto half = std::chrono::milliseconds(CanClient.replyTimeout.load() / 2);
    if (WaitReply(sequence, line, half, reply)) return true;
    if (yieldBetween) sched_yield();
    return WaitReply(sequence, line, half, reply);
}

// The FTime write-and-read calls; identifierService selects the identifier-distribution form.
bool WriteReadFileTime(std::uint16_t id, std::uint8_t* buffer, std::int32_t* fileTimeLow,
                       std::int32_t* fileTimeHigh, bool identifierService) {
    if (buffer == nullptr) return false;
    std::lock_guard<std::mutex> lock(CanClient.writeReadLock);
    CanClient.waitFlags.exchange(0);
    if (buffer[0] == 0) return false;
    int line = id >> 12;
    canapi::Message request = DataFrame(id, buffer);
    std::uint32_t flag = identifierService ? kFlagIdentifier : kFlagWriteRead;
    std::uint64_t sequence = BeginRequest(request, line, flag);
    std::int32_t delay = fileTimeLow ? *fileTimeLow : 0;
    SendAt(line, request, delay > 0 ? static_cast<std::uint32_t>(delay) : 0u);
    CanDelayUS(100);
    Frame reply;
    bool got = WaitTwoHalves(sequence, line, !identifierService, &reply);
    if (!got) {
        std::uint32_t t = CanClient.replyTimeout.load();
        if (t > 2) CanClient.replyTimeout.store(t - 1);
        Frame frame;
        canapi::Status status =
            canapi::Read(CanClient.client[line].load(), &frame.msg, &frame.net, &frame.time);
        if (!FrameWasRead(status)) return false;
        if (frame.msg.type != canapi::kMsgStandard) return false;
        Normalise(frame.msg);
        bool match = identifierService ? MatchIdentifierFallback(request, frame.msg)
                                       : MatchFallback(request, frame.msg);
        if (!match) {
            QueueReceived(frame.msg, line, frame.time);
            CanClient.messageQueued.Set();
            return false;
        }
        CanClient.waitFlags.fetch_and(~flag);
        reply = frame;
    }
    std::uint8_t len = std::min<std::uint8_t>(reply.msg.len, 8);
    if (len == 0) return false;
    std::memcpy(buffer + 1, reply.msg.data, len);
    buffer[0] = len;
    SplitFileTime(DriverTimeToFileTime(reply.time), fileTimeLow, fileTimeHigh);
    RaiseTimeoutBelow(identifierService ? 90 : 30);
    return true;
}

// A log-on message: [D8 status] or [D8 status class].
bool IsLogOn(std::uint8_t length, const std::uint8_t* data) {
    return (length == 2 || length == 3) && data[0] == kLogOnCommand;
}

// The delays busy-wait on the driver clock. Elapsed time is a wrap-safe difference; when the
// clock cannot be read the wait goes on by the system's steady clock, and it never runs much
// longer than asked even if the driver clock stands still.
template <class Done>
void BusyWait(std::chrono::microseconds wait, Done done) {
    using namespace std::chrono;
    auto begin = steady_clock::now();
    auto limit = wait + milliseconds(100);
    canapi::TimeStamp first{};
    bool clock = canapi::ReadDriverClock(&first) == canapi::kOk;
    for (;;) {
        canapi::TimeStamp now{};
        auto spent = steady_clock::now() - begin;
        if (clock && canapi::ReadDriverClock(&now) == canapi::kOk) {
            if (done(first, now)) return;
        } else if (spent >= wait) {
            return;
        }
        if (spent >= limit) return;
    }
}

}  // namespace

// ===== internals reached by the tests ==========================================================

namespace kovilink_internal {

void StatusText(std::uint16_t status, char* out) {
    const char* text = nullptr;
    switch (status) {
    case 0: text = "OK"; break;
    case 2: text = "OVERRUN"; break;
    case 4: text = "BUSLIGHT"; break;
    case 8: text = "BUSHEAVY"; break;
    case 16: text = "BUSOFF"; break;
    case 512: text = "NOVXD"; break;
    case 5120: text = "ILLHW"; break;
    default: break;
    }
    if (text) std::strcpy(out, text);
    else std::snprintf(out, 6, "%u", static_cast<unsigned>(status));
}

std::int64_t SystemFileTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    constexpr std::int64_t kEpochDifference = 116444736000000000LL;  // 1601-01-01 to 1970-01-01
    return kEpochDifference + static_cast<std::int64_t>(ts.tv_sec) * 10000000LL + ts.tv_nsec / 100;
}

std::int64_t DriverTimeToFileTime(const canapi::TimeStamp& stamp) {
    TimeBase base = GetTimeBase();
    auto ticks = [](const canapi::TimeStamp& t) {
        std::int64_t total = (static_cast<std::int64_t>(t.wraps) << 32) + t.millis;
        return total * 10000 + static_cast<std::int64_t>(t.micros) * 10;
    };
    return base.startFileTime + ticks(stamp) - ticks(base.startDriverTime);
}

void TimeSyncTimerProc() {
    std::int64_t system = SystemFileTime();
    canapi::TimeStamp clock{};
    if (canapi::ReadDriverClock(&clock) != canapi::kOk) return;
    std::int64_t difference = system - DriverTimeToFileTime(clock);
    if (difference > 500000 || difference < -500000) {
        std::int32_t correction = 0;
        canapi::GetDriverParam(canapi::kDriverParamClockCorrection, &correction, sizeof correction);
        correction += static_cast<std::int32_t>(difference / 10000);
        canapi::SetDriverParam(canapi::kDriverParamClockCorrection, correction);
    }
}

void WritePcanCfg(std::uint8_t hw) {
    FILE* file = std::fopen("pcan.cfg", "w+");
    if (file == nullptr) return;
    for (std::uint16_t param = canapi::kHwParamPnp0; param <= canapi::kHwParamPnp3; ++param) {
        std::uint32_t value = 0;
        if (canapi::GetHardwareParam(hw, param, &value, canapi::kParamNumber) == canapi::kOk)
            std::fprintf(file, "%u", static_cast<unsigned>(value));
        std::fputs("\n", file);
    }
    std::fclose(file);
}

void SetStartTimeOfDay(const TimeOfDay& start) {
    std::lock_guard<std::mutex> lock(CanClient.timeBaseLock);
    CanClient.timeBase.startTimeOfDay = start;
}

bool ReceiveThreadRunning() { return CanClient.threadRunning.load(); }

}  // namespace kovilink_internal

// ===== exported entry points ===================================================================

extern "C" {

KlBool ConnectCANHw2Driver(uint8_t hwType) {
    const char* driver = "peakcan";
    if (hwType == 3) driver = "pcan_usb";
    else if (hwType == 4) driver = "pcan_pci";
    else if (hwType > 4) driver = "pcan_usb";  // other USB interfaces served by this library
    return canapi::SelectDriver(driver) == canapi::kNoVxd ? 0 : 1;
}

KlBool InitCanSystem(int32_t hwType, uint16_t port, uint16_t irq, uint8_t kbitRate, void* window,
                     char* nameInResultOut) {
    char name[128];
    ReadName(nameInResultOut, name);
    std::uint8_t hw = 0;
    if (hwType < 4) {
        for (int number = 1; number <= 16 && hw == 0; ++number)
            if (canapi::RegisterHardware(static_cast<std::uint8_t>(number), static_cast<std::uint16_t>(hwType),
                                         0, port, irq) == canapi::kOk)
                hw = static_cast<std::uint8_t>(number);
    } else {
        for (int number = 1; number <= 16 && hw == 0; ++number)
            if (HardwarePresent(static_cast<std::uint8_t>(number))) hw = static_cast<std::uint8_t>(number);
        if (hw != 0) WritePcanCfg(hw);
    }
    if (hw == 0) {
        WriteResult(nameInResultOut, "Error while registering hardware !");
        return 0;
    }
    CanClient.hardware[0].store(hw);
    if (const char* error = ConnectLine(0, hw, "tavrnet1", kbitRate, false, window, name)) {
        WriteResult(nameInResultOut, error);
        return 0;
    }
    WriteClientName(nameInResultOut, name);
    StopReceiveThread();
    StartReceiveThread();
    return 1;
}

KlBool InitCanEx(uint16_t line, uint16_t kbitRate, void* window, char* nameInResultOut) {
    return ConnectEx(line, kbitRate, true, window, nameInResultOut) ? 1 : 0;
}

KlBool InitCan(uint16_t line, uint8_t kbitRate, void* window, char* nameInResultOut) {
    return ConnectEx(line, kbitRate, true, window, nameInResultOut) ? 1 : 0;
}

void ReInitCanSystem(uint16_t line) {
    if (!ValidLine(line)) return;
    StopReceiveThread();
    for (int hw = 1; hw <= 16; ++hw) {
        char text[256];
        auto number = static_cast<std::uint8_t>(hw);
        if (canapi::GetHardwareParam(number, canapi::kHwParamName, text, canapi::kParamText) != canapi::kOk)
            continue;
        std::uint32_t inUse = 1, type = 0;
        if (canapi::GetHardwareParam(number, canapi::kHwParamInUse, &inUse, canapi::kParamNumber) != canapi::kOk)
            continue;
        if (canapi::GetHardwareParam(number, canapi::kHwParamType, &type, canapi::kParamNumber) != canapi::kOk)
            continue;
        if (inUse == 0 && type <= 9) canapi::RemoveHardware(number);
    }
    ForEachLineNet(line, [line](std::uint8_t net, std::uint8_t netHw, std::uint32_t type, std::uint8_t lineHw) {
        for (int client = 1; client <= 32; ++client)
            if (canapi::DisconnectFromNet(static_cast<std::uint8_t>(client), net) == canapi::kOk)
                canapi::RemoveClient(static_cast<std::uint8_t>(client));
        canapi::RemoveNet(net);
        if ((lineHw == line + 1u || line >= 3) && type <= 9 && netHw != 0) canapi::RemoveHardware(netHw);
    });
    RemoveUnconnectedClients();
}

void ReInitCanClient(uint16_t line, const char* clientName) {
    if (!ValidLine(line)) return;
    StopReceiveThread();
    ForEachLineNet(line, [clientName](std::uint8_t, std::uint8_t, std::uint32_t, std::uint8_t) {
        if (clientName == nullptr) return;
        for (int client = 1; client <= 32; ++client) {
            char name[40] = {};
            if (canapi::GetClientParam(static_cast<std::uint8_t>(client), canapi::kClientParamName, name,
                                       sizeof name) != canapi::kOk)
                continue;
            name[sizeof name - 1] = '\0';
            if (std::strcmp(name, clientName) == 0) canapi::RemoveClient(static_cast<std::uint8_t>(client));
        }
    });
    RemoveUnconnectedClients();
}

void ResetCan(void) {
    unsigned line = CanClient.statusLine.load();
    canapi::ResetHardware(CanClient.hardware[line].load());
    canapi::ResetClient(CanClient.client[line].load());
}

uint16_t GetCanHwParam(uint8_t line, uint16_t param) {
    if (!ValidLine(line)) return 0;
    std::uint32_t value = 0;
    if (canapi::GetHardwareParam(CanClient.hardware[line].load(), param, &value, canapi::kParamNumber) !=
        canapi::kOk)
        return 0;
    return static_cast<uint16_t>(value & 0xFFFFu);
}

// ----- writes ----------------------------------------------------------------------------------

void Write2Can(uint16_t id, const uint8_t* buffer, char* timeText) {
    if (buffer == nullptr) return;
    std::lock_guard<std::mutex> lock(CanClient.writeLock);
    canapi::TimeStamp at = SendAt(id >> 12, DataFrame(id, buffer), DelayOf(timeText));
    TimeTextOf(at, timeText, true);
}

void Write2CanEx(uint8_t line, uint16_t identifier, const uint8_t* buffer, char* timeText) {
    if (buffer == nullptr || !ValidLine(line)) return;
    std::lock_guard<std::mutex> lock(CanClient.writeLock);
    canapi::Message m = DataFrame(0, buffer);
    m.id = identifier;
    m.type = canapi::kMsgExtended;
    canapi::TimeStamp at = SendAt(line, m, DelayOf(timeText));
    TimeTextOf(at, timeText, true);
}

void LogOnOff(uint16_t id, int32_t on, char* timeText) {
    canapi::Message m{};
    m.id = id & 0x7FFu;
    m.type = canapi::kMsgStandard;
    m.len = 2;
    m.data[0] = kLogOnCommand;
    m.data[1] = (on & 0xFF) ? 1 : 0;
    canapi::TimeStamp at = SendAt(id >> 12, m, DelayOf(timeText));
    TimeTextOf(at, timeText, true);
    CanDelayUS(200);
}

// ----- requests --------------------------------------------------------------------------------

KlBool WriteReadfCan(uint16_t id, uint8_t* buffer, char* timeText) {
    if (buffer == nullptr) return 0;
    std::lock_guard<std::mutex> lock(CanClient.writeReadLock);
    CanClient.waitFlags.exchange(0);
    if (buffer[0] == 0) return 0;
    int line = id >> 12;
    canapi::Message request = DataFrame(id, buffer);
    std::uint64_t sequence = BeginRequest(request, line, kFlagWriteRead);
    SendAt(line, request, DelayOf(timeText));
    Frame reply;
    if (WaitReply(sequence, line, std::chrono::milliseconds(CanClient.replyTimeout.load()), &reply))
        return CopyReply(reply, buffer, timeText) ? 1 : 0;

    // Time-out: the reply may still wait in the driver queue (the receive thread runs at a
    // lower priority). Frames that do not answer the request are queued, not lost.
    canapi::ReadRecord records[8] = {};
    records[0].net = CanClient.net[line].load();
    std::uint16_t count = 0;
    canapi::Status status = canapi::ReadMulti(CanClient.client[line].load(), records, 8, &count);
    if (!FrameWasRead(status)) return 0;
    bool found = false, queued = false;
    for (std::uint16_t i = 0; i < std::min<std::uint16_t>(count, 8); ++i) {
        canapi::ReadRecord& r = records[i];
        if (r.msg.type != canapi::kMsgStandard) continue;
        Normalise(r.msg);
        if (MatchFallback(request, r.msg) && r.msg.len >= 1) {
            CanClient.waitFlags.fetch_and(~kFlagWriteRead);
            Frame frame{r.msg, r.net, r.time};
            found = CopyReply(frame, buffer, timeText) || found;
        } else {
            QueueReceived(r.msg, line, r.time);
            queued = true;
        }
    }
    if (queued) CanClient.messageQueued.Set();
    return found ? 1 : 0;
}

KlBool WriteReadRTRfCan(uint16_t id, uint8_t* buffer, char* timeText) {
    if (buffer == nullptr) return 0;
    CanClient.waitFlags.exchange(0);
    int line = id >> 12;
    canapi::Message request{};
    request.id = id & 0x7FFu;
    request.type = canapi::kMsgRtr;
    request.len = 0;
    std::uint64_t sequence = BeginRequest(request, line, kFlagRemote);
    SendAt(line, request, DelayOf(timeText));
    Frame reply;
    if (!WaitReply(sequence, line, std::chrono::milliseconds(CanClient.replyTimeout.load()), &reply)) return 0;
    return CopyReply(reply, buffer, timeText) ? 1 : 0;
}

KlBool WriteReadfCanOpen(uint16_t id, uint8_t* buffer, char* timeText) {
    if (buffer == nullptr) return 0;
    CanClient.waitFlags.exchange(0);
    if (buffer[0] == 0) return 0;
    int line = id >> 12;
    canapi::Message request = DataFrame(id, buffer);
    std::uint64_t sequence = BeginRequest(request, line, kFlagOpen);
    SendAt(line, request, DelayOf(timeText));
    Frame reply;
    if (!WaitReply(sequence, line, std::chrono::milliseconds(500), &reply)) return 0;
    return CopyReply(reply, buffer, timeText) ? 1 : 0;
}

KlBool WriteReadfCanFTime(uint16_t id, uint8_t* buffer, int32_t* fileTimeLow, int32_t* fileTimeHigh) {
    return WriteReadFileTime(id, buffer, fileTimeLow, fileTimeHigh, false) ? 1 : 0;
}

KlBool WriteReadfCanDBTFTime(uint16_t id, uint8_t* buffer, int32_t* fileTimeLow, int32_t* fileTimeHigh) {
    return WriteReadFileTime(id, buffer, fileTimeLow, fileTimeHigh, true) ? 1 : 0;
}

KlBool CanLogOnOff(uint16_t* id, uint8_t* status, uint8_t* deviceClass, char* timeText) {
    if (id == nullptr || status == nullptr || deviceClass == nullptr) return 0;
    CanClient.waitFlags.exchange(0);
    int line = *id >> 12;
    std::uint64_t sequence = BeginRequest(canapi::Message{}, line, kFlagLogOn);
    std::uint8_t client = CanClient.client[line].load();
    Frame reply;
    canapi::ReadRecord records[32] = {};
    records[0].net = CanClient.net[line].load();
    std::uint16_t count = 0;
    if (WaitReply(sequence, line, std::chrono::milliseconds(CanClient.replyTimeout.load()), &reply)) {
        if (FrameWasRead(canapi::ReadMulti(client, records, 32, &count))) {
            for (std::uint16_t i = 0; i < std::min<std::uint16_t>(count, 32); ++i) {
                if (records[i].msg.type != canapi::kMsgStandard) continue;
                Normalise(records[i].msg);
                QueueReceived(records[i].msg, line, records[i].time);
            }
            if (count > 0) CanClient.messageQueued.Set();
        }
        *id = static_cast<std::uint16_t>(reply.msg.id & 0xFFFFu);
        *status = reply.msg.data[1];
        *deviceClass = reply.msg.len == 3 ? reply.msg.data[2] : 0;
        TimeTextOf(reply.time, timeText);
        return reply.msg.data[0] == kLogOnCommand ? 1 : 0;
    }
    if (FrameWasRead(canapi::ReadMulti(client, records, 32, &count)) && count > 0) {
        bool found = false, queued = false;
        for (std::uint16_t i = 0; i < std::min<std::uint16_t>(count, 32); ++i) {
            canapi::ReadRecord& r = records[i];
            if (r.msg.type != canapi::kMsgStandard) continue;
            Normalise(r.msg);
            if (!found && IsLogOn(r.msg.len, r.msg.data)) {
                found = true;
                CanClient.waitFlags.fetch_and(~kFlagLogOn);
                *id = static_cast<std::uint16_t>(r.msg.id & 0xFFFFu);
                *status = r.msg.data[1];
                *deviceClass = r.msg.len == 3 ? r.msg.data[2] : 0;
                TimeTextOf(r.time, timeText);
            } else {
                QueueReceived(r.msg, line, r.time);
                queued = true;
            }
        }
        if (queued) CanClient.messageQueued.Set();
        return found ? 1 : 0;
    }
    ReceivedMessage* node = TakeOldest();
    if (node == nullptr) return 0;
    *id = node->idWord;
    if (timeText) std::memcpy(timeText, node->timeText, 13);
    if (IsLogOn(node->length, node->data)) {
        *status = node->data[1];
        *deviceClass = node->length == 3 ? node->data[2] : 0;
        delete node;
        return 1;
    }
    PutBackAsNewest(node);
    return 0;
}

// ----- reads -----------------------------------------------------------------------------------

KlBool ReadfCanFTime(uint16_t* id, uint8_t* buffer, char* timeText, int32_t* fileTimeLow,
                     int32_t* fileTimeHigh) {
    if (id == nullptr || buffer == nullptr) return 0;
    int line = *id >> 12;
    Frame frame;
    canapi::Status status;
    {
        // In turn with the receive thread: a frame it has taken from the line but not yet queued
        // must not be overtaken by a later one read here.
        std::lock_guard<std::mutex> order(CanClient.drainLock[line]);
        status = canapi::Read(CanClient.client[line].load(), &frame.msg, &frame.net, &frame.time);
    }
    if (!FrameWasRead(status)) return 0;
    // As on the receive thread's road: remote and extended frames are no data for the program.
    if (frame.msg.type != canapi::kMsgStandard) return 0;
    Normalise(frame.msg);
    if (frame.msg.len == 0) return 0;
    std::memcpy(buffer + 1, frame.msg.data, frame.msg.len);
    buffer[0] = frame.msg.len;
    *id = static_cast<std::uint16_t>((frame.msg.id & 0xFFFFu) | (*id & 0xF000u));
    TimeTextOf(frame.time, timeText);
    SplitFileTime(DriverTimeToFileTime(frame.time), fileTimeLow, fileTimeHigh);
    return 1;
}

KlBool ReadfCan(uint16_t* id, uint8_t* buffer, char* timeText) {
    CanClient.waitFlags.exchange(0);
    return ReadfCanFTime(id, buffer, timeText, nullptr, nullptr);
}

KlBool ReadfBuffFTime(uint16_t* id, uint8_t* buffer, char* timeText, int32_t* fileTimeLow,
                      int32_t* fileTimeHigh) {
    if (id == nullptr || buffer == nullptr) return 0;
    ReceivedMessage* node = TakeOldest();
    if (node == nullptr) return 0;
    *id = node->idWord;
    buffer[0] = node->length;
    std::memcpy(buffer + 1, node->data, node->length);
    if (timeText) std::memcpy(timeText, node->timeText, 13);
    canapi::TimeStamp stamp{node->driverMillis, node->driverWraps, node->driverMicros};
    SplitFileTime(DriverTimeToFileTime(stamp), fileTimeLow, fileTimeHigh);
    delete node;
    return 1;
}

KlBool ReadfBuff(uint16_t* id, uint8_t* buffer, char* timeText) {
    return ReadfBuffFTime(id, buffer, timeText, nullptr, nullptr);
}

KlBool CanRcvEvnt(void) {
    if (CanClient.messageQueued.Wait(std::chrono::milliseconds(5))) return 1;
    return CanClient.messageQueued.Wait(std::chrono::milliseconds(10)) ? 1 : 0;
}

uint16_t SetCanTimeOut(uint16_t milliseconds) {
    CanClient.replyTimeout.store(milliseconds);
    return milliseconds;
}

// ----- delays, status, version -----------------------------------------------------------------

void CanDelay(uint32_t milliseconds) {
    BusyWait(std::chrono::milliseconds(milliseconds),
             [milliseconds](const canapi::TimeStamp& first, const canapi::TimeStamp& now) {
                 return static_cast<std::uint32_t>(now.millis - first.millis) >= milliseconds;
             });
}

void CanDelayUS(uint16_t microseconds) {
    BusyWait(std::chrono::microseconds(microseconds),
             [microseconds](const canapi::TimeStamp& first, const canapi::TimeStamp& now) {
                 return ElapsedMicros(first, now) >= microseconds;
             });
}

char* GetCanStatus(uint8_t line, char* text) {
    if (text == nullptr) return text;
    if (!ValidLine(line)) {
        StatusText(canapi::kIllHw, text);
        return text;
    }
    CanClient.statusLine.store(line);
    StatusText(canapi::GetHardwareStatus(CanClient.hardware[line].load()), text);
    return text;
}

const char* GetDLLVer(void) {
    std::lock_guard<std::mutex> lock(CanClient.versionLock);
    BuildVersionString(KOVILINK_VERSION_MAJOR, KOVILINK_VERSION_MINOR, KOVILINK_VERSION_BUILD,
                       CanClient.versionText);
    return CanClient.versionText;
}

}  // extern "C"
