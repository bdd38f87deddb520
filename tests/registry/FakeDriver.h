// A recording driver table for the registry and start-up tests: frames to be read are queued per
// list (driver queue for ReadfCan, received list for ReadfBuff), every write and log-on call is
// recorded, requests are answered by a responder, and the bus status text is set by the test.
#pragma once

#include "bus/CCommunication.h"

#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fake {

// Data holds the payload alone; the length byte that leads a driver buffer is added by Take and
// removed by Data.
struct Frame {
    uint16_t id = 0;
    std::vector<uint8_t> data;
};

// One shape serves every recorded function, so the meaning of a field depends on name: LogOnOff
// keeps its on flag in value, SetCanTimeOut its milliseconds, and InitCanSystem puts the port in
// id and irq and btr in data.
struct Call {
    std::string name;
    uint16_t id = 0;
    std::vector<uint8_t> data;
    int value = 0;
};

// The defaults describe a driver that is present, connects at the first try and reports OK, but
// answers no request until a responder is set.
struct State {
    std::deque<Frame> driverQueue;  // ReadfCan
    std::deque<Frame> receivedList;  // ReadfBuff
    std::vector<Call> calls;
    std::string status = "OK";
    std::vector<std::string> statusSequence;  // GetCanStatus answers in turn (then `status`)
    // Answer to WriteReadfCan: request id and data -> reply data (nullopt: no answer).
    std::function<std::optional<std::vector<uint8_t>>(uint16_t, const std::vector<uint8_t>&)> responder;
    bool driverPresent = true;
    // The argument is the number of the attempt, from 0, counted over both connect functions
    // together. A function returning call >= 2 lets two attempts fail and the third succeed.
    std::function<bool(int call)> connect = [](int) { return true; };  // InitCanSystem/InitCanEx
    int connectCalls = 0;
    std::string failureName = "Hevoran: no connection";
    int readfCanCalls = 0;
    int readfBuffCalls = 0;
};

// The table entries are plain function pointers with no context argument, so they all reach their
// data through this one object, shared by every table that Fill has set.
inline State& S() {
    static State state;
    return state;
}

// The responder and the connect function are replaced as well, so a test sets its own after this
// call, not before.
inline void Reset() { S() = State{}; }

// The result is a copy in call order and stays valid when calls is cleared or grows.
inline std::vector<Call> CallsNamed(const std::string& name) {
    std::vector<Call> out;
    for (const auto& c : S().calls)
        if (c.name == name) out.push_back(c);
    return out;
}

inline std::vector<uint8_t> Data(const uint8_t* buffer) {
    // A length byte above 8 is cut to the 8 data bytes of a CAN frame, so a buffer of 9 bytes is
    // never read past its end.
    const uint8_t n = buffer[0] > 8 ? 8 : buffer[0];
    return std::vector<uint8_t>(buffer + 1, buffer + 1 + n);
}

// The caller's top four identifier bits are kept and only the low twelve come from the frame:
// 0x1000 passed in and a queued 0x3228 give 0x1228. On an empty queue nothing is written to id,
// buffer or time.
inline bool Take(std::deque<Frame>& q, uint16_t* id, uint8_t* buffer, char* time) {
    if (q.empty()) return false;
    Frame f = q.front();
    q.pop_front();
    *id = static_cast<uint16_t>((*id & 0xF000) | (f.id & 0x0FFF));
    buffer[0] = static_cast<uint8_t>(f.data.size());
    for (size_t i = 0; i < f.data.size() && i < 8; ++i) buffer[1 + i] = f.data[i];
    // The text needs 13 bytes in the caller's buffer, its terminator included.
    std::strcpy(time, "12:00:00.000");
    return true;
}

extern "C" {
inline KlBool FConnect(uint8_t t) {
    S().calls.push_back({"ConnectCANHw2Driver", 0, {}, t});
    return S().driverPresent;
}
inline KlBool FInitCanSystem(int32_t t, uint16_t port, uint16_t irq, uint8_t btr, void*, char* name) {
    S().calls.push_back({"InitCanSystem", port, {static_cast<uint8_t>(irq), btr}, t});
    const bool ok = S().connect(S().connectCalls++);
    // The name buffer is written only on failure; after a successful connection it holds what the
    // caller put there.
    if (!ok) std::strcpy(name, S().failureName.c_str());
    return ok;
}
inline KlBool FInitCanEx(uint16_t line, uint16_t btr, void*, char* name) {
    S().calls.push_back({"InitCanEx", line, {}, btr});
    const bool ok = S().connect(S().connectCalls++);
    if (!ok) std::strcpy(name, S().failureName.c_str());
    return ok;
}
inline void FReInitCanSystem(uint16_t line) { S().calls.push_back({"ReInitCanSystem", line, {}, 0}); }
inline void FReInitCanClient(uint16_t line, const char*) { S().calls.push_back({"ReInitCanClient", line, {}, 0}); }
// This entry leaves no record and reports 0; the log-on calls that tests count come from
// FLogOnOff.
inline KlBool FCanLogOnOff(uint16_t*, uint8_t*, uint8_t*, char*) { return 0; }
inline void FLogOnOff(uint16_t id, int32_t on, char*) { S().calls.push_back({"LogOnOff", id, {}, on}); }
inline void FWrite2Can(uint16_t id, const uint8_t* b, char*) { S().calls.push_back({"Write2Can", id, Data(b), 0}); }
inline void FWrite2CanEx(uint8_t line, uint16_t id, const uint8_t* b, char*) {
    S().calls.push_back({"Write2CanEx", id, Data(b), line});
}
inline KlBool FReadfCan(uint16_t* id, uint8_t* b, char* t) {
    // The count rises before the queue is looked at, so a read of an empty queue counts too. Tests
    // can thus show that the bus was not read at all.
    ++S().readfCanCalls;
    return Take(S().driverQueue, id, b, t);
}
inline KlBool FReadfBuff(uint16_t* id, uint8_t* b, char* t) {
    ++S().readfBuffCalls;
    return Take(S().receivedList, id, b, t);
}
inline KlBool FWriteReadfCan(uint16_t id, uint8_t* b, char* t) {
    // The request is recorded before an answer is sought, so unanswered requests appear in calls
    // as well. It has to be copied now, because the reply overwrites the same buffer.
    S().calls.push_back({"WriteReadfCan", id, Data(b), 0});
    if (!S().responder) return 0;
    auto reply = S().responder(id, Data(b));
    if (!reply) return 0;
    b[0] = static_cast<uint8_t>(reply->size());
    for (size_t i = 0; i < reply->size() && i < 8; ++i) b[1 + i] = (*reply)[i];
    std::strcpy(t, "12:00:00.000");
    return 1;
}
inline KlBool FWriteReadRTRfCan(uint16_t, uint8_t*, char*) { return 0; }
inline KlBool FWriteReadfCanOpen(uint16_t, uint8_t*, char*) { return 0; }
inline KlBool FCanRcvEvnt() { return 0; }
// No time passes; the wait is only recorded, with its milliseconds in value.
inline void FCanDelay(uint32_t ms) { S().calls.push_back({"CanDelay", 0, {}, static_cast<int>(ms)}); }
inline void FCanDelayUS(uint16_t) {}
inline const char* FGetDLLVer() { return "fake"; }
inline uint16_t FSetCanTimeOut(uint16_t ms) {
    S().calls.push_back({"SetCanTimeOut", 0, {}, ms});
    return ms;
}
inline char* FGetCanStatus(uint8_t line, char* text) {
    std::string s = S().status;
    // Queued answers are used up one per call before status applies again: a sequence of BUSHEAVY
    // with status OK gives BUSHEAVY once, then OK.
    if (!S().statusSequence.empty()) {
        s = S().statusSequence.front();
        S().statusSequence.erase(S().statusSequence.begin());
    }
    S().calls.push_back({"GetCanStatus", line, {}, 0});
    std::strcpy(text, s.c_str());
    return text;
}
}

// Fills a table with the recording entry points.
inline void Fill(CCommunication& c) {
    // Only the table is filled; a test still has to point CanDriver at it.
    c.ConnectCANHw2Driver = FConnect;
    c.InitCanSystem = FInitCanSystem;
    c.InitCanEx = FInitCanEx;
    c.ReInitCanSystem = FReInitCanSystem;
    c.ReInitCanClient = FReInitCanClient;
    c.CanLogOnOff = FCanLogOnOff;
    c.LogOnOff = FLogOnOff;
    c.Write2Can = FWrite2Can;
    c.Write2CanEx = FWrite2CanEx;
    c.ReadfCan = FReadfCan;
    c.WriteReadfCan = FWriteReadfCan;
    c.WriteReadRTRfCan = FWriteReadRTRfCan;
    c.WriteReadfCanOpen = FWriteReadfCanOpen;
    c.ReadfBuff = FReadfBuff;
    c.CanRcvEvnt = FCanRcvEvnt;
    c.CanDelay = FCanDelay;
    c.CanDelayUS = FCanDelayUS;
    c.GetDLLVer = FGetDLLVer;
    c.SetCanTimeOut = FSetCanTimeOut;
    c.GetCanStatus = FGetCanStatus;
}

// A log-on frame [D8 status class] from module address a.
inline Frame LogOn(int address, uint8_t deviceClass, uint8_t status = 0x25) {
    // The address sits in bits 3 to 8 above the fixed 0x200: address 5 gives 0x228 and 63 gives
    // 0x3F8. The line bits stay 0.
    return {static_cast<uint16_t>(0x200 | (address << 3)), {0xD8, status, deviceClass}};
}

}  // namespace fake
