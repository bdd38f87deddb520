// The simulator's place on the bus: one canapi client that plays any number of modules.
//
// A thread of its own sleeps on the client's receive event (an eventfd) and, while a
// module's values move or a log-on waits for its answer, on a time-out up to the next
// moment a module asked for. It reads every frame, hands it to each module, lets the
// modules tick and sends what they answered. Nothing polls.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim_module.h"

namespace hvsim {

struct BusOptions {
    std::string bus = "hevoran";   // name of the virtual bus
    // Replace this process's canapi configuration with "<hardware>=virtual:<bus>".
    // Leave it off when the process has set up canapi itself (e.g. a test that also
    // runs the driver library); the attachment then uses the hardware number as
    // configured.
    bool configure = true;
    std::uint8_t hardware = 1;
    std::uint8_t net = 32;           // net number to register (the next free one below when taken)
    std::string netName = "hvsim";
    std::string clientName = "hvsim";
    std::uint16_t btr0btr1 = 0xC723; // bit-rate register word, 125 kbit/s (no meaning on a virtual bus)
};

class BusAttachment {
public:
    using Modules = std::vector<std::unique_ptr<SimModule>>;
    // Called on the attachment's thread (or the caller's, for frames sent by Run)
    // for every frame received (sent = false) and sent (sent = true).
    using Monitor = std::function<void(const Frame& frame, bool sent)>;

    // Joins the bus; null with *error set on failure. The thread starts at once.
    static std::unique_ptr<BusAttachment> Open(const BusOptions& options, std::string* error);
    ~BusAttachment();
    BusAttachment(const BusAttachment&) = delete;
    BusAttachment& operator=(const BusAttachment&) = delete;

    void SetMonitor(Monitor monitor);
    // Adds a module and powers it up (its first log-on goes out).
    void AddModule(std::unique_ptr<SimModule> module);
    // Runs f under the attachment's lock with the modules, the time and an output list,
    // then sends the output. The way to command modules from another thread.
    void Run(const std::function<void(Modules& modules, TimePoint now, Output& out)>& f);
    // Sends one frame as it is.
    void Send(const Frame& frame);

    // Frames sent and received so far.
    std::uint64_t FramesSent() const { return sent_.load(); }
    std::uint64_t FramesReceived() const { return received_.load(); }

private:
    BusAttachment() = default;
    void Loop();
    void Wake();
    void SendLocked(const Output& out);
    void Process(TimePoint now);

    std::uint8_t client_ = 0;
    std::uint8_t net_ = 0;
    bool ownNet_ = false;
    std::uint8_t netNumber_ = 0;
    int rxEvent_ = -1;
    int wakeEvent_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sent_{0}, received_{0};
    std::mutex mutex_;
    Modules modules_;
    Monitor monitor_;
    std::thread thread_;
};

}  // namespace hvsim
