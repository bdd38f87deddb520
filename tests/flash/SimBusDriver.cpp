/*
 * Fills a driver table with free functions that forward to the one live SimBusDriver through the
 * static pointer current, and points the global CanDriver at that table for the lifetime of the
 * object. A frame the program sends goes through Deliver, which records it, hands it to the
 * modules in turn and appends their answers to pending_. The program later takes these from the
 * front with Take, or SbWriteRead picks its reply out of the same queue. All of it runs inside the
 * caller, so the answers are queued before a write returns.
 */
#include "SimBusDriver.h"

#include "module_factory.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

SimBusDriver* SimBusDriver::current = nullptr;

namespace {

KlBool SbConnect(uint8_t) { return 1; }
void SbWrite(uint16_t id, const uint8_t* buffer, char* time) {
    if (SimBusDriver::current) SimBusDriver::current->Deliver(id, buffer);
    if (time) std::snprintf(time, 20, "%s", "12:00:00.000");
}
void SbLogOnOff(uint16_t id, int32_t on, char* time) {
    // Byte 0 of a driver buffer is the data length and the data start at byte 1, so this is the
    // two-byte frame D8, on.
    const uint8_t buffer[9] = {2, 0xD8, static_cast<uint8_t>(on)};
    SbWrite(static_cast<uint16_t>(id & 0xFFFE), buffer, time);
}
KlBool SbReadBuff(uint16_t* id, uint8_t* buffer, char* time) {
    return SimBusDriver::current && SimBusDriver::current->Take(id, buffer, time);
}
KlBool SbReadCan(uint16_t*, uint8_t*, char*) { return 0; }
KlBool SbWriteRead(uint16_t id, uint8_t* buffer, char* time) {
    SimBusDriver* d = SimBusDriver::current;
    if (!d) return 0;
    // Frames already waiting are older than the request and must not pass for its reply; they stay
    // queued for SbReadBuff.
    const std::size_t before = d->pending_.size();
    d->Deliver(id, buffer);
    // The first new frame from the request's module (bit 0 of the identifier aside) echoing the
    // command byte is the reply.
    for (std::size_t i = before; i < d->pending_.size(); ++i) {
        const BusFrame& f = d->pending_[i];
        // The mask drops bits 0 and 2, so 0x228, 0x229 and 0x22C compare equal. The buffer holds
        // the request until a match is found, so the comparison has to come before the buffer is
        // cleared for the reply.
        if ((f.id & 0xFFFA) == (id & 0xFFFA) && !f.data.empty() && f.data[0] == buffer[1]) {
            std::memset(buffer, 0, 9);
            buffer[0] = static_cast<uint8_t>(f.data.size());
            std::memcpy(buffer + 1, f.data.data(), f.data.size());
            if (time) std::snprintf(time, 20, "%s", "12:00:00.001");
            // Taken out of the queue, or SbReadBuff would deliver the reply a second time. f
            // refers into the queue and is invalid from here on.
            d->pending_.erase(d->pending_.begin() + static_cast<long>(i));
            return 1;
        }
    }
    return 0;
}
void SbDelay(uint32_t ms) {
    if (!SimBusDriver::current) return;
    ++SimBusDriver::current->delays_;
    // A pause of 1000 ms counts in both counters, one of 999 ms only in delays_.
    if (ms >= 1000) ++SimBusDriver::current->longDelays_;
}
void SbDelayUS(uint16_t) {}
char* SbStatus(uint8_t, char* text) {
    std::strcpy(text, "OK");
    return text;
}

}  // namespace

SimBusDriver::SimBusDriver() {
    table_.ConnectCANHw2Driver = SbConnect;
    table_.Write2Can = SbWrite;
    table_.LogOnOff = SbLogOnOff;
    table_.ReadfBuff = SbReadBuff;
    table_.ReadfCan = SbReadCan;
    table_.WriteReadfCan = SbWriteRead;
    table_.CanDelay = SbDelay;
    table_.CanDelayUS = SbDelayUS;
    table_.GetCanStatus = SbStatus;
    // Saved before CanDriver is overwritten, so that the destructor can put the earlier table
    // back.
    previous_ = CanDriver;
    CanDriver = &table_;
    current = this;
}

SimBusDriver::~SimBusDriver() {
    CanDriver = previous_;
    current = nullptr;
}

hvsim::SimModule& SimBusDriver::AddModule(const std::string& spec) {
    std::string error;
    auto config = hvsim::ModuleConfig::Parse(spec, &error);
    if (!config) throw std::runtime_error(error);
    auto module = hvsim::CreateModule(*config, &error);
    if (!module) throw std::runtime_error(error);
    hvsim::Output out;
    module->Start(hvsim::Clock::now(), out);
    // Only the first len bytes of the frame's array are data. These start-up frames are queued
    // without line bits, unlike the answers in Deliver.
    for (const hvsim::Frame& f : out) pending_.push_back({f.id, std::vector<uint8_t>(f.data.begin(), f.data.begin() + f.len)});
    modules_.push_back(std::move(module));
    return *modules_.back();
}

std::unique_ptr<TCANComunicator> SimBusDriver::Registry(RegistryHost& host, const std::vector<std::string>& specs) {
    for (const std::string& spec : specs) AddModule(spec);
    auto registry = std::make_unique<TCANComunicator>(&host);
    // Ends after three calls in a row that return zero; any other result starts the count again.
    // Results 1, 0, 0, 1, 0, 0, 0 end the loop after the seventh call.
    for (int idle = 0; idle < 3;) idle = registry->ProcessLogOns() ? 0 : idle + 1;
    ClearPending();
    ClearSent();
    return registry;
}

void SimBusDriver::Inject(uint16_t id, std::vector<uint8_t> data) { pending_.push_back({id, std::move(data)}); }

void SimBusDriver::Deliver(uint16_t id, const uint8_t* buffer) {
    // A length byte above 8 is cut to 8, the most that the copies below may take.
    const uint8_t length = buffer[0] > 8 ? 8 : buffer[0];
    BusFrame sent{id, std::vector<uint8_t>(buffer + 1, buffer + 1 + length)};
    sent_.push_back(sent);
    hvsim::Frame f;
    f.id = static_cast<uint16_t>(id & 0x7FF);
    f.len = length;
    std::memcpy(f.data.data(), buffer + 1, length);
    // The modules see only the low 11 bits, and the line bits are put back on their answers: a
    // frame to 0x3004 reaches them as 0x004, and an answer from 0x228 is queued as 0x3228.
    const uint16_t line = static_cast<uint16_t>(id & 0xF000);
    for (auto& m : modules_) {
        hvsim::Output out;
        m->HandleFrame(f, hvsim::Clock::now(), out);
        for (const hvsim::Frame& o : out)
            pending_.push_back({static_cast<uint16_t>(line | o.id), std::vector<uint8_t>(o.data.begin(), o.data.begin() + o.len)});
    }
}

// With nothing pending the outputs stay untouched. Otherwise the buffer needs room for the length
// byte and all data of the frame.
bool SimBusDriver::Take(uint16_t* id, uint8_t* buffer, char* time) {
    if (pending_.empty()) return false;
    const BusFrame f = pending_.front();
    pending_.pop_front();
    *id = f.id;
    buffer[0] = static_cast<uint8_t>(f.data.size());
    std::memcpy(buffer + 1, f.data.data(), f.data.size());
    if (time) std::snprintf(time, 20, "%s", "12:00:00.002");
    return true;
}
