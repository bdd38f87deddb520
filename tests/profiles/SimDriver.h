// A driver table whose bus is a set of simulated modules in this process: every frame the program
// writes reaches every module at once, a request is answered by the first module frame that echoes
// its command byte. Frames are counted so that a test can tell whether anything was written.
#pragma once

#include "bus/CCommunication.h"
#include "sim_module.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct SimFrame {
    bool request = false;  // a request (else a plain write)
    uint16_t id = 0;       // identifier word as passed (line bits included)
    std::vector<uint8_t> data;
};

class SimDriver {
public:
    SimDriver();   // becomes the current table (CanDriver)
    ~SimDriver();  // puts the previous table back
    SimDriver(const SimDriver&) = delete;
    SimDriver& operator=(const SimDriver&) = delete;

    // Adds a simulated module ("class=0,addr=5,..."), logged on; returns it.
    hvsim::SimModule& Add(const std::string& config);
    void Remove(hvsim::SimModule& module);
    // Queues the log-on [D8 status class] of every module for the driver's received list.
    void QueueLogOns();
    bool TakeReceived(uint16_t* id, uint8_t* buffer, char* time);

    const std::vector<SimFrame>& Frames() const { return frames_; }
    int Writes() const;  // plain writes to module identifiers (not line or service messages)
    void Clear() { frames_.clear(); }
    // Writes of one command byte to the module identifier word (bank given by the kind bit 1).
    int WritesOf(uint16_t id, uint8_t command) const;

    static SimDriver* current;
    bool Request(uint16_t id, uint8_t* buffer, char* time, bool remote);
    void Write(uint16_t id, const uint8_t* buffer);

private:
    std::vector<hvsim::Frame> Feed(const hvsim::Frame& f);
    CCommunication table_;
    CCommunication* previous_ = nullptr;
    std::vector<std::unique_ptr<hvsim::SimModule>> modules_;
    std::vector<SimFrame> frames_;
    std::deque<hvsim::Frame> received_;
    hvsim::TimePoint now_;
};
