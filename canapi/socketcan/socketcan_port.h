// A SocketCAN interface as a bus: one raw CAN socket per interface and process.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "canapi/port.h"

namespace canapi::detail {

// Whether the kernel offers raw CAN sockets (checked once per process).
bool SocketCanSupported();
// Whether the interface exists and raw CAN sockets are available.
bool SocketCanPresent(const std::string& iface);
// Whether the interface is up and running (an interface that is down reads as bus off).
bool SocketCanRunning(const std::string& iface);

class SocketCanPort : public Port {
public:
    static std::shared_ptr<SocketCanPort> Open(const std::string& iface, std::string* error);
    ~SocketCanPort() override;

    int Fd() const override { return fd_; }
    Status Send(const Message& msg, std::int64_t monoMicros) override;
    bool Receive(std::vector<BusFrame>* frames) override;
    std::uint16_t BusState() const override { return state_.load(); }
    void ClearBusState() override { state_.store(0); }
    void CloseForFork() override;

private:
    SocketCanPort() = default;
    int fd_ = -1;
    std::mutex sendMutex_;
    std::atomic<std::uint16_t> state_{0};
};

}  // namespace canapi::detail
