// A simulated peer on the virtual bus for the driver library's tests and benchmark: a canapi
// client of its own on a net of its own, which sends frames, receives what the library sends
// and can answer requests from a thread.
#pragma once

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "canapi/canapi.h"

namespace klpeer {

inline canapi::Message Frame(std::uint16_t id, std::initializer_list<std::uint8_t> bytes,
                             std::uint8_t type = canapi::kMsgStandard) {
    canapi::Message m{};
    m.id = id;
    m.type = type;
    for (std::uint8_t b : bytes) {
        if (m.len < 8) m.data[m.len] = b;
        ++m.len;
    }
    if (m.len > 8) m.len = 8;
    return m;
}

struct Answer {
    canapi::Message msg;
    int delayMs = 0;  // sent this long after the request was seen
};

class Peer {
public:
    // Joins the bus of hardware hw through a net of its own.
    explicit Peer(std::uint8_t hw, std::uint16_t btr = 0x0014) {
        for (int n = 32; n >= 1; --n) {
            std::uint32_t v = 0;
            if (canapi::GetNetParam(static_cast<std::uint8_t>(n), canapi::kNetParamHardware, &v, 0) ==
                canapi::kIllNet) {
                netNumber_ = static_cast<std::uint8_t>(n);
                break;
            }
        }
        name_ = "peer" + std::to_string(netNumber_);
        ok_ = canapi::RegisterNet(netNumber_, name_.c_str(), hw, btr) == canapi::kOk &&
              canapi::RegisterClient(name_.c_str(), nullptr, &client_) == canapi::kOk &&
              canapi::ConnectToNet(client_, name_.c_str(), &net_) == canapi::kOk;
        canapi::Message lo{0, canapi::kMsgStandard, 0, {}}, hi{0x7FF, canapi::kMsgStandard, 0, {}};
        ok_ = ok_ && canapi::RegisterMessages(client_, net_, lo, hi) == canapi::kOk;
        // Waits on an epoll descriptor, which a frame's arrival itself makes ready.
        efd_ = epoll_create1(EPOLL_CLOEXEC);
        canapi::SetClientParam(client_, canapi::kClientParamEvent, efd_);
    }
    ~Peer() {
        StopResponder();
        canapi::SetClientParam(client_, canapi::kClientParamEvent, 0);
        canapi::DisconnectFromNet(client_, net_);
        canapi::RemoveClient(client_);
        canapi::RemoveNet(netNumber_);
        close(efd_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool ok() const { return ok_; }
    // Receives also the identifiers lo to hi (e.g. extended ones).
    void AcceptAlso(std::uint32_t lo, std::uint32_t hi) {
        canapi::Message l{lo, canapi::kMsgExtended, 0, {}}, h{hi, canapi::kMsgExtended, 0, {}};
        canapi::RegisterMessages(client_, net_, l, h);
    }
    std::uint8_t client() const { return client_; }

    void Send(const canapi::Message& m) {
        canapi::TimeStamp now{};
        canapi::ReadDriverClock(&now);
        canapi::WriteAt(client_, net_, m, now);
    }

    // The next frame the peer receives, or nothing after timeoutMs.
    std::optional<canapi::Message> Receive(int timeoutMs, canapi::TimeStamp* time = nullptr) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            canapi::Message m{};
            std::uint8_t net = 0;
            canapi::TimeStamp t{};
            canapi::Status st = canapi::Read(client_, &m, &net, &t);
            if ((st & ~0xDFu) == 0) {
                if (time) *time = t;
                return m;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{efd_, POLLIN, 0};
            poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
        }
    }

    // Answers every frame it receives with what the handler returns, from a thread.
    void Respond(std::function<std::vector<Answer>(const canapi::Message&)> handler) {
        StopResponder();
        stop_ = false;
        responder_ = std::thread([this, handler] {
            while (!stop_) {
                auto m = Receive(20);
                if (!m) continue;
                for (const Answer& a : handler(*m)) {
                    if (a.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(a.delayMs));
                    Send(a.msg);
                }
            }
        });
    }
    void StopResponder() {
        stop_ = true;
        if (responder_.joinable()) responder_.join();
    }

private:
    bool ok_ = false;
    std::uint8_t netNumber_ = 0, client_ = 0, net_ = 0;
    std::string name_;
    int efd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread responder_;
};

}  // namespace klpeer
