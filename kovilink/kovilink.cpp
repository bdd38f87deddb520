// kovilink: the CAN driver library.
//
// One connection object (CanClient) holds the per-line handle tables, the request and reply
// of the current waiting call, the received list and the time base. Each line has a wait object
// (an epoll descriptor registered with the CAN-API as the line client's receive event, which the
// arrival of a frame for the line makes ready). A receive thread sleeps on one epoll set holding
// the lines' wait objects, matches every standard data frame against the wait flags of a waiting
// call and queues the others. A caller that waits for a reply takes its line out of the receive
// thread's set meanwhile, waits on the line itself and reads it when a frame comes, so a reply
// wakes one thread only and costs no hand-over between threads; the line's drain lock keeps the
// frames of a line in order whoever reads them.
//
// The exported entry points are at the end of this file; the receive thread, the requests and the
// connection of a line are in kovilink_receive.cpp, kovilink_reply.cpp and kovilink_clients.cpp.

#include "kovilink.h"

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "kovilink_line.h"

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
using namespace kovilink_detail;

namespace kovilink_detail {

// Never destroyed: the clean-up runs from an exit handler registered after the CAN-API was
// first used, so it runs while the CAN-API still exists.
CanConnection& CanClient = *new CanConnection;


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
void TimeTextOf(const canapi::TimeStamp& stamp, char* out, bool microsCorrection) {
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

}  // namespace kovilink_detail

namespace {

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
    CanClient.overrun[line].store(false);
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
    canapi::Status status = NoteRead(line, canapi::ReadMulti(CanClient.client[line].load(), records, 8, &count));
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
        if (FrameWasRead(NoteRead(line, canapi::ReadMulti(client, records, 32, &count)))) {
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
    if (FrameWasRead(NoteRead(line, canapi::ReadMulti(client, records, 32, &count))) && count > 0) {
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
        // As on the receive thread's road: remote and extended frames are no data for the program.
        // They are passed over, so the standard frame behind them is the one read.
        do {
            status = NoteRead(line, canapi::Read(CanClient.client[line].load(), &frame.msg, &frame.net, &frame.time));
        } while (FrameWasRead(status) && frame.msg.type != canapi::kMsgStandard);
    }
    if (!FrameWasRead(status)) return 0;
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
    std::uint16_t status = canapi::GetHardwareStatus(CanClient.hardware[line].load());
    // Frames lost on the line since the last look: the controller's overrun, told once beside the
    // bus state (an error answer such as ILLHW stays as it is, and the overrun waits).
    constexpr std::uint16_t kBusStateBits = canapi::kOverrun | canapi::kBusLight | canapi::kBusHeavy | canapi::kBusOff;
    if ((status & ~kBusStateBits) == 0 && CanClient.overrun[line].exchange(false)) status |= canapi::kOverrun;
    StatusText(status, text);
    return text;
}

const char* GetDLLVer(void) {
    std::lock_guard<std::mutex> lock(CanClient.versionLock);
    BuildVersionString(KOVILINK_VERSION_MAJOR, KOVILINK_VERSION_MINOR, KOVILINK_VERSION_BUILD,
                       CanClient.versionText);
    return CanClient.versionText;
}

}  // extern "C"
