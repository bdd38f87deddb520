// A driver table wired straight to simulated modules in this process: every frame the program
// sends is handed to the modules at once, and what they answer waits in the received list
// (ReadfBuff) or, for a write-and-read call, becomes the reply. Waits on the driver clock return at
// once. Records every frame the program sent. Only one exists at a time.
#pragma once

#include "bus/CCommunication.h"
#include "bus/Cancom.h"
#include "sim_module.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct BusFrame {
    uint16_t id = 0;  // identifier word (line bits included)
    std::vector<uint8_t> data;
    bool operator==(const BusFrame&) const = default;
};

class SimBusDriver {
public:
    SimBusDriver();
    ~SimBusDriver();
    SimBusDriver(const SimBusDriver&) = delete;
    SimBusDriver& operator=(const SimBusDriver&) = delete;

    // Adds a module made from "class=0,addr=5,..." and powers it up (its first frames are queued).
    hvsim::SimModule& AddModule(const std::string& spec);
    // The modules made from the descriptions and a registry that took their log-ons; what they sent
    // and were sent meanwhile is forgotten.
    std::unique_ptr<TCANComunicator> Registry(RegistryHost& host, const std::vector<std::string>& specs);
    // A frame some other module sends (queued for the program).
    void Inject(uint16_t id, std::vector<uint8_t> data);
    void ClearPending() { pending_.clear(); }

    const std::vector<BusFrame>& Sent() const { return sent_; }
    void ClearSent() { sent_.clear(); }
    int Delays() const { return delays_; }
    int LongDelays() const { return longDelays_; }  // pauses of a second or more on the driver clock

    static SimBusDriver* current;
    void Deliver(uint16_t id, const uint8_t* buffer);
    bool Take(uint16_t* id, uint8_t* buffer, char* time);
    std::deque<BusFrame> pending_;
    std::vector<BusFrame> sent_;
    std::vector<std::unique_ptr<hvsim::SimModule>> modules_;
    int delays_ = 0;
    int longDelays_ = 0;

private:
    CCommunication table_;
    CCommunication* previous_ = nullptr;
};
