// kovilink: the CAN driver library.
//
// Each line has a wait object (an epoll descriptor registered with the CAN-API as the line
// client's receive event, which the arrival of a frame for the line makes ready). A receive thread
// sleeps on one epoll set holding the lines' wait objects, matches every standard data frame
// against the wait flags of a waiting call and queues the others. A caller that waits for a reply
// takes its line out of the receive thread's set meanwhile, waits on the line itself and reads it
// when a frame comes, so a reply wakes one thread only and costs no hand-over between threads; the
// line's drain lock keeps the frames of a line in order whoever reads them.
//
// This file holds the line table (per line the client, net and hardware handles), the time base
// and time texts, sending, and the exported entry points at its end. The receive thread and the
// received list, the requests, and the connection of a line are in kovilink_receive.cpp,
// kovilink_reply.cpp and kovilink_clients.cpp; each keeps its part of the connection to itself
// (kovilink_frame.h says who offers what).

#include "kovilink.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "kovilink_clients.h"
#include "kovilink_internal.h"
#include "kovilink_lines.h"
#include "kovilink_receive.h"
#include "kovilink_reply.h"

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

// Constant-initialised and never destroyed: the clean-up at exit (kovilink_receive.cpp) still
// reads it.
constinit LineTable Lines;
static_assert(std::is_trivially_destructible_v<LineTable>);

}  // namespace kovilink_detail

namespace {

// Time base taken at every successful connection.
struct TimeBase {
    canapi::TimeStamp startDriverTime{};
    TimeOfDay startTimeOfDay{};
    std::int64_t startFileTime = 0;
};

// This file's part of the connection. Never destroyed: the clean-up runs from an exit handler
// registered after the CAN-API was first used, so it runs while the CAN-API still exists, and the
// receive thread it stops formats time texts until then.
struct LineState {
    std::mutex timeBaseLock;
    TimeBase timeBase;
    std::mutex writeLock;                     // Write2Can, Write2CanEx
    std::atomic<std::uint8_t> statusLine{0};  // the line last passed to GetCanStatus (ResetCan)
    std::mutex versionLock;
    char versionText[6] = {};
};
LineState& State = *new LineState;

TimeBase GetTimeBase() {
    std::lock_guard<std::mutex> lock(State.timeBaseLock);
    return State.timeBase;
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

}  // namespace

namespace kovilink_detail {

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

void TakeTimeBase() {
    TimeBase base;
    canapi::ReadDriverClock(&base.startDriverTime);
    base.startTimeOfDay = LocalTimeOfDay();
    base.startFileTime = SystemFileTime();
    std::lock_guard<std::mutex> lock(State.timeBaseLock);
    State.timeBase = base;
}

// ----- sending -----------------------------------------------------------------------------

namespace {

canapi::TimeStamp AddMillis(canapi::TimeStamp t, std::uint32_t ms) {
    std::uint32_t sum = t.millis + ms;
    if (sum < t.millis) ++t.wraps;
    t.millis = sum;
    return t;
}

}  // namespace

canapi::TimeStamp SendAt(int line, const canapi::Message& msg, std::uint32_t delayMs) {
    canapi::TimeStamp now{};
    canapi::ReadDriverClock(&now);
    canapi::TimeStamp at = AddMillis(now, delayMs);
    canapi::WriteAt(Lines.Client(line), Lines.Net(line), msg, at);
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

void SetStartTimeOfDay(const TimeOfDay& start) {
    std::lock_guard<std::mutex> lock(State.timeBaseLock);
    State.timeBase.startTimeOfDay = start;
}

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
    return ConnectSystem(hwType, port, irq, kbitRate, window, nameInResultOut) ? 1 : 0;
}

KlBool InitCanEx(uint16_t line, uint16_t kbitRate, void* window, char* nameInResultOut) {
    return ConnectEx(line, kbitRate, true, window, nameInResultOut) ? 1 : 0;
}

KlBool InitCan(uint16_t line, uint8_t kbitRate, void* window, char* nameInResultOut) {
    return ConnectEx(line, kbitRate, true, window, nameInResultOut) ? 1 : 0;
}

void ReInitCanSystem(uint16_t line) { DisconnectSystem(line); }

void ReInitCanClient(uint16_t line, const char* clientName) { DisconnectClient(line, clientName); }

void ResetCan(void) {
    unsigned line = State.statusLine.load();
    canapi::ResetHardware(Lines.Hardware(line));
    canapi::ResetClient(Lines.Client(line));
    Lines.ClearOverrun(line);
}

uint16_t GetCanHwParam(uint8_t line, uint16_t param) {
    if (!ValidLine(line)) return 0;
    std::uint32_t value = 0;
    if (canapi::GetHardwareParam(Lines.Hardware(line), param, &value, canapi::kParamNumber) !=
        canapi::kOk)
        return 0;
    return static_cast<uint16_t>(value & 0xFFFFu);
}

// ----- writes ----------------------------------------------------------------------------------

void Write2Can(uint16_t id, const uint8_t* buffer, char* timeText) {
    if (buffer == nullptr) return;
    std::lock_guard<std::mutex> lock(State.writeLock);
    canapi::TimeStamp at = SendAt(id >> 12, DataFrame(id, buffer), DelayOf(timeText));
    TimeTextOf(at, timeText, true);
}

void Write2CanEx(uint8_t line, uint16_t identifier, const uint8_t* buffer, char* timeText) {
    if (buffer == nullptr || !ValidLine(line)) return;
    std::lock_guard<std::mutex> lock(State.writeLock);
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
    return WriteRead(id, buffer, timeText) ? 1 : 0;
}

KlBool WriteReadRTRfCan(uint16_t id, uint8_t* buffer, char* timeText) {
    return WriteReadRemote(id, buffer, timeText) ? 1 : 0;
}

KlBool WriteReadfCanOpen(uint16_t id, uint8_t* buffer, char* timeText) {
    return WriteReadOpen(id, buffer, timeText) ? 1 : 0;
}

KlBool WriteReadfCanFTime(uint16_t id, uint8_t* buffer, int32_t* fileTimeLow, int32_t* fileTimeHigh) {
    return WriteReadFileTime(id, buffer, fileTimeLow, fileTimeHigh, false) ? 1 : 0;
}

KlBool WriteReadfCanDBTFTime(uint16_t id, uint8_t* buffer, int32_t* fileTimeLow, int32_t* fileTimeHigh) {
    return WriteReadFileTime(id, buffer, fileTimeLow, fileTimeHigh, true) ? 1 : 0;
}

KlBool CanLogOnOff(uint16_t* id, uint8_t* status, uint8_t* deviceClass, char* timeText) {
    return WaitLogOn(id, status, deviceClass, timeText) ? 1 : 0;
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
        LineTurn turn(line);
        // As on the receive thread's road: remote and extended frames are no data for the program.
        // They are passed over, so the standard frame behind them is the one read.
        do {
            status = Lines.NoteRead(line, canapi::Read(Lines.Client(line), &frame.msg, &frame.net, &frame.time));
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
    ClearWaitFlags();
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
    if (WaitQueued(std::chrono::milliseconds(5))) return 1;
    return WaitQueued(std::chrono::milliseconds(10)) ? 1 : 0;
}

uint16_t SetCanTimeOut(uint16_t milliseconds) {
    SetReplyTimeout(milliseconds);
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
    State.statusLine.store(line);
    std::uint16_t status = canapi::GetHardwareStatus(Lines.Hardware(line));
    // Frames lost on the line since the last look: the controller's overrun, told once beside the
    // bus state (an error answer such as ILLHW stays as it is, and the overrun waits).
    constexpr std::uint16_t kBusStateBits = canapi::kOverrun | canapi::kBusLight | canapi::kBusHeavy | canapi::kBusOff;
    if ((status & ~kBusStateBits) == 0 && Lines.TakeOverrun(line)) status |= canapi::kOverrun;
    StatusText(status, text);
    return text;
}

const char* GetDLLVer(void) {
    std::lock_guard<std::mutex> lock(State.versionLock);
    BuildVersionString(KOVILINK_VERSION_MAJOR, KOVILINK_VERSION_MINOR, KOVILINK_VERSION_BUILD,
                       State.versionText);
    return State.versionText;
}

}  // extern "C"
