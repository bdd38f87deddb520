/*
 * Replaces the CAN driver's function table with one that leads to simulated modules in the same
 * process. The table's functions forward to the current SimDriver, which records each frame sent
 * and shows it to its modules. A write drops their answers, while a request hands back the first
 * one that fits. Log-on frames take a separate way, through a queue that the read function
 * empties. Time is simulated and moves on by one millisecond per frame fed.
 */
#include "SimDriver.h"

#include "module_factory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

// The table holds plain function pointers that carry no object, so they find the instance through
// this pointer.
SimDriver* SimDriver::current = nullptr;

namespace {

KlBool SdConnect(uint8_t) { return 1; }
KlBool SdInitSystem(int32_t, uint16_t, uint16_t, uint8_t, void*, char*) { return 1; }
KlBool SdInitEx(uint16_t, uint16_t, void*, char*) { return 1; }
void SdReInitSystem(uint16_t) {}
void SdReInitClient(uint16_t, const char*) {}
// Reports no log-on by this route; log-ons arrive as ordinary received frames.
KlBool SdCanLogOnOff(uint16_t*, uint8_t*, uint8_t*, char*) { return 0; }
void SdLogOnOff(uint16_t, int32_t, char*) {}
void SdWrite(uint16_t id, const uint8_t* buffer, char*) {
    if (SimDriver::current) SimDriver::current->Write(id, buffer);
}
void SdWriteEx(uint8_t line, uint16_t identifier, const uint8_t* buffer, char* time) {
    SdWrite(static_cast<uint16_t>((line << 12) | identifier), buffer, time);
}
KlBool SdNothing(uint16_t*, uint8_t*, char*) { return 0; }
KlBool SdReadfCan(uint16_t* id, uint8_t* buffer, char* time) {
    // Without a live SimDriver this reports that no frame is there.
    return SimDriver::current && SimDriver::current->TakeReceived(id, buffer, time);
}
KlBool SdWriteRead(uint16_t id, uint8_t* buffer, char* time) {
    return SimDriver::current && SimDriver::current->Request(id, buffer, time, false);
}
KlBool SdWriteReadRTR(uint16_t id, uint8_t* buffer, char* time) {
    return SimDriver::current && SimDriver::current->Request(id, buffer, time, true);
}
KlBool SdRcvEvnt() { return 0; }
void SdDelay(uint32_t) {}
void SdDelayUS(uint16_t) {}
const char* SdVersion() { return "sim"; }
uint16_t SdSetTimeOut(uint16_t ms) { return ms; }
char* SdGetCanStatus(uint8_t, char* text) {
    if (text) std::snprintf(text, 16, "OK");
    return text;
}

hvsim::Frame FrameOf(uint16_t id, const uint8_t* buffer) {
    hvsim::Frame f;
    // Drops the line bits, so 0x1228 reaches the modules as 0x228. In the driver's buffer, byte 0
    // is the length and the data follow.
    f.id = static_cast<uint16_t>(id & 0x7FF);
    // A CAN frame carries at most 8 data bytes, so a larger length is cut.
    f.len = std::min<uint8_t>(buffer[0], 8);
    for (int i = 0; i < f.len; ++i) f.data[i] = buffer[1 + i];
    return f;
}

}  // namespace

SimDriver::SimDriver() : now_(std::chrono::hours(1)) {
    table_.ConnectCANHw2Driver = SdConnect;
    table_.InitCanSystem = SdInitSystem;
    table_.InitCanEx = SdInitEx;
    table_.ReInitCanSystem = SdReInitSystem;
    table_.ReInitCanClient = SdReInitClient;
    table_.CanLogOnOff = SdCanLogOnOff;
    table_.LogOnOff = SdLogOnOff;
    table_.Write2Can = SdWrite;
    table_.Write2CanEx = SdWriteEx;
    table_.ReadfCan = SdReadfCan;
    table_.WriteReadfCan = SdWriteRead;
    table_.WriteReadRTRfCan = SdWriteReadRTR;
    table_.WriteReadfCanOpen = SdWriteRead;
    table_.ReadfBuff = SdNothing;
    table_.CanRcvEvnt = SdRcvEvnt;
    table_.CanDelay = SdDelay;
    table_.CanDelayUS = SdDelayUS;
    table_.GetDLLVer = SdVersion;
    table_.SetCanTimeOut = SdSetTimeOut;
    table_.GetCanStatus = SdGetCanStatus;
    // Remembers the driver that was installed, so that the destructor can put it back.
    previous_ = CanDriver;
    CanDriver = &table_;
    current = this;
}

SimDriver::~SimDriver() {
    if (CanDriver == &table_) CanDriver = previous_;
    if (current == this) current = nullptr;
}

// Throws on a text that cannot be parsed or built, so a typing error stops the test at once. The
// returned reference stays valid while more modules are added, because the list holds pointers.
hvsim::SimModule& SimDriver::Add(const std::string& text) {
    std::string error;
    auto config = hvsim::ModuleConfig::Parse(text, &error);
    if (!config) throw std::runtime_error(error);
    auto m = hvsim::CreateModule(*config, &error);
    if (!m) throw std::runtime_error(error);
    hvsim::Output out;
    m->Start(now_, out);
    // What the module sends while starting and in answer to the next frame is discarded, so it
    // never reaches the code under test.
    m->HandleFrame(hvsim::Frame::Make(m->Identifier(), {0xD8, 0x01}), now_, out);
    modules_.push_back(std::move(m));
    return *modules_.back();
}

void SimDriver::Remove(hvsim::SimModule& module) {
    // Matches by address, not by content; the reference must not be used afterwards.
    modules_.erase(std::remove_if(modules_.begin(), modules_.end(), [&](const auto& m) { return m.get() == &module; }),
                   modules_.end());
}

std::vector<hvsim::Frame> SimDriver::Feed(const hvsim::Frame& f) {
    now_ += std::chrono::milliseconds(1);
    std::vector<hvsim::Frame> all;
    // As on a real bus, every module sees the frame; the answers are collected in the order the
    // modules were added.
    for (auto& m : modules_) {
        hvsim::Output out;
        m->HandleFrame(f, now_, out);
        all.insert(all.end(), out.begin(), out.end());
    }
    return all;
}

void SimDriver::Write(uint16_t id, const uint8_t* buffer) {
    const hvsim::Frame f = FrameOf(id, buffer);
    // Recorded with the full identifier, line bits included.
    frames_.push_back({false, id, std::vector<uint8_t>(f.data.begin(), f.data.begin() + f.len)});
    Feed(f);
}

bool SimDriver::Request(uint16_t id, uint8_t* buffer, char* time, bool remote) {
    hvsim::Frame f = FrameOf(id, buffer);
    // A remote request carries no data, so nothing from the buffer is sent or recorded.
    if (remote) {
        f.type = 1;
        f.len = 0;
    }
    frames_.push_back({true, id, std::vector<uint8_t>(f.data.begin(), f.data.begin() + f.len)});
    for (const hvsim::Frame& r : Feed(f)) {
        if (!(r.id & 0x200)) continue;  // events
        // An answer must repeat the command byte of the request. A remote or empty request has
        // none to compare and takes the first frame that passed the test above.
        if (!remote && f.len > 0 && (r.len == 0 || r.data[0] != f.data[0])) continue;
        // The buffer must hold 9 bytes, the length and 8 data bytes; clearing them keeps old data
        // from showing behind a short answer.
        std::memset(buffer, 0, 9);
        buffer[0] = r.len;
        for (int i = 0; i < r.len; ++i) buffer[1 + i] = r.data[i];
        if (time) std::snprintf(time, 13, "12:00:00.000");
        return true;
    }
    // With no fitting answer the buffer is left as it was.
    return false;
}

int SimDriver::Writes() const {
    return static_cast<int>(std::count_if(frames_.begin(), frames_.end(), [](const SimFrame& f) {
        // Requests are left out, and so are frames without bit 0x200.
        return !f.request && (f.id & 0x200);
    }));
}

int SimDriver::WritesOf(uint16_t id, uint8_t command) const {
    return static_cast<int>(std::count_if(frames_.begin(), frames_.end(), [&](const SimFrame& f) {
        return !f.request && f.id == id && !f.data.empty() && f.data[0] == command;
    }));
}

// Queues one frame per module, in the order they were added; they wait until the read function
// fetches them.
void SimDriver::QueueLogOns() {
    for (const auto& m : modules_)
        received_.push_back(hvsim::Frame::Make(m->Identifier(), {0xD8, m->StatusByte(),
                                                                 static_cast<uint8_t>(m->DeviceClass())}));
}

bool SimDriver::TakeReceived(uint16_t* id, uint8_t* buffer, char* time) {
    // Hands out one frame per call, oldest first, and returns false once the queue is empty.
    if (received_.empty()) return false;
    const hvsim::Frame f = received_.front();
    received_.pop_front();
    if (id) *id = f.id;
    std::memset(buffer, 0, 9);
    buffer[0] = f.len;
    for (int i = 0; i < f.len; ++i) buffer[1 + i] = f.data[i];
    if (time) std::snprintf(time, 13, "12:00:00.000");
    return true;
}
