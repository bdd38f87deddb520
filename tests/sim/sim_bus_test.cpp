// The simulator on the virtual bus, seen by a canapi client of the test process.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "bus_attachment.h"
#include "canapi/canapi.h"
#include "module_factory.h"

using namespace hvsim;
using namespace std::chrono_literals;

namespace {

// A plain canapi client on its own net of the same hardware.
class TestClient {
public:
    // Stops at the first step that fails. What was set up until then is left to the destructor,
    // which checks the client handle and the descriptor before it uses them.
    bool Open() {
        if (canapi::RegisterNet(1, "testnet", 1, 0xC723) != canapi::kOk) return false;
        if (canapi::RegisterClient("test", nullptr, &client_) != canapi::kOk) return false;
        if (canapi::ConnectToNet(client_, "testnet", &net_) != canapi::kOk) return false;
        // The two messages are the bounds of an identifier range; 0 to 0x7FF takes in every 11-bit
        // identifier, so the predicates given to WaitFor do the filtering.
        canapi::Message lo{0, 1, 0, {}}, hi{0x7FF, 1, 0, {}};
        if (canapi::RegisterMessages(client_, net_, lo, hi) != canapi::kOk) return false;
        // Non-blocking, so that the read in WaitFor returns at once when poll timed out without a
        // signal.
        event_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        return canapi::SetClientParam(client_, canapi::kClientParamEvent, event_) == canapi::kOk;
    }
    // Takes the event away from the client before the descriptor is closed, so the driver no
    // longer holds a number that the system may hand out again.
    ~TestClient() {
        if (client_) {
            canapi::SetClientParam(client_, canapi::kClientParamEvent, 0);
            canapi::RemoveClient(client_);
        }
        canapi::RemoveNet(1);
        if (event_ >= 0) close(event_);
    }
    // The ASSERT leaves this helper and not the calling test: a failed write is recorded and the
    // test goes on.
    void Send(const Frame& f) {
        canapi::Message m{};
        m.id = f.id;
        m.len = f.len;
        std::memcpy(m.data, f.data.data(), 8);
        ASSERT_EQ(canapi::WriteAt(client_, net_, m, canapi::TimeStamp{0, 0, 0}), canapi::kOk);
    }
    // The first frame that satisfies pred within the time-out; frames before it are dropped.
    std::optional<Frame> WaitFor(const std::function<bool(const Frame&)>& pred, std::chrono::milliseconds timeout) {
        // Fixed once at entry, so a stream of unwanted frames does not extend the wait.
        auto deadline = Clock::now() + timeout;
        for (;;) {
            canapi::Message m{};
            std::uint8_t net = 0;
            canapi::TimeStamp ts{};
            canapi::Status st = canapi::Read(client_, &m, &net, &ts);
            // A frame was read if the status holds no code from 0x100 up and none of the bus or
            // queue-empty bits. Other low bits do not make the frame invalid.
            if (st < 0x100 && !(st & (canapi::kBusLight | canapi::kBusHeavy | canapi::kBusOff | canapi::kQRcvEmpty))) {
                Frame f;
                f.id = static_cast<std::uint16_t>(m.id);
                f.type = m.type;
                f.len = m.len;
                std::memcpy(f.data.data(), m.data, 8);
                if (pred(f)) return f;
                // Goes straight back to Read. The deadline is looked at when no frame could be
                // read, so frames already queued are still examined at the end of the time-out.
                continue;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{event_, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left));
            std::uint64_t c;
            // Resets the event counter; otherwise poll would return at once on each later round.
            // The queue is read again right afterwards, so a frame that came in meanwhile is not
            // missed.
            [[maybe_unused]] ssize_t n = read(event_, &c, sizeof c);
        }
    }

private:
    std::uint8_t client_ = 0, net_ = 0;
    int event_ = -1;
};

// Makes a predicate for WaitFor: identifier and command byte must match. The length is tested
// first, so an empty frame with leftover data does not match.
auto Is(std::uint16_t id, std::uint8_t cmd) {
    return [=](const Frame& f) { return f.id == id && f.len >= 1 && f.data[0] == cmd; };
}

TEST(SimBus, ModulePlaysOnTheVirtualBus) {
    BusOptions options;
    // The process number in the bus name keeps test runs in parallel from hearing each other.
    options.bus = "simtest-" + std::to_string(getpid());
    std::string error;
    auto bus = BusAttachment::Open(options, &error);
    ASSERT_TRUE(bus) << error;
    // The client listens before the module is added, so the very first log-on cannot be missed.
    TestClient client;
    ASSERT_TRUE(client.Open());

    auto config = ModuleConfig::Parse("class=0,addr=5,vnom=3000,inom=3000,ramp=40000", &error);
    auto module = CreateModule(*config, &error);
    ASSERT_TRUE(module) << error;
    bus->AddModule(std::move(module));

    // Log-on, repeated until answered.
    auto logOn = client.WaitFor(Is(0x228, 0xD8), 1000ms);
    ASSERT_TRUE(logOn);
    EXPECT_EQ(*logOn, Frame::Make(0x228, {0xD8, 0x65, 0x00}));
    ASSERT_TRUE(client.WaitFor(Is(0x228, 0xD8), 1000ms)) << "log-on is repeated";
    client.Send(Frame::Make(0x228, {0xD8, 0x01}));
    // The predicate accepts nothing, so this call simply drains the queue for 50 ms. The test uses
    // the same trick as a pause between status requests.
    client.WaitFor([](const Frame&) { return false; }, 50ms);  // a repeat may cross the answer
    // 700 ms is longer than the log-on period of 500 ms, so a module that still repeated would be
    // caught.
    EXPECT_FALSE(client.WaitFor(Is(0x228, 0xD8), 700ms)) << "no log-on after the answer";

    // Set 25000 counts, switch on; the channel ramps on the attachment's own ticks.
    client.Send(Frame::Make(0x228, {0xA0, 0x61, 0xA8}));
    client.Send(Frame::Make(0x228, {0xCC, 0x00, 0x01}));
    client.Send(Frame::Make(0x229, {0xA0}));
    auto vset = client.WaitFor(Is(0x228, 0xA0), 1000ms);
    ASSERT_TRUE(vset);
    EXPECT_EQ(*vset, Frame::Make(0x228, {0xA0, 0x61, 0xA8}));
    std::optional<Frame> vmeas;
    // The ramp needs 25000 / 40000 = 0.625 s; 40 rounds of at least 50 ms allow 2 s before the
    // loop gives up.
    for (int i = 0; i < 40; ++i) {
        client.WaitFor([](const Frame&) { return false; }, 50ms);
        client.Send(Frame::Make(0x229, {0xB0}));
        auto status = client.WaitFor(Is(0x228, 0xB0), 1000ms);
        ASSERT_TRUE(status);
        if (status->data[1] == 0x04) break;  // on, no longer ramping
    }
    client.Send(Frame::Make(0x229, {0x80}));
    vmeas = client.WaitFor(Is(0x228, 0x80), 1000ms);
    ASSERT_TRUE(vmeas);
    EXPECT_EQ(*vmeas, Frame::Make(0x228, {0x80, 0x61, 0xA8}));

    // Event on demand; silence.
    bus->Run([](BusAttachment::Modules& modules, TimePoint, Output& out) { modules[0]->SendEvent(0x61, 0x00, out); });
    auto event = client.WaitFor(Is(0x028, 0xC0), 1000ms);
    ASSERT_TRUE(event);
    EXPECT_EQ(*event, Frame::Make(0x028, {0xC0, 0x61, 0x00}));
    bus->Run([](BusAttachment::Modules& modules, TimePoint, Output&) { modules[0]->SetSilent(true); });
    client.Send(Frame::Make(0x229, {0x80}));
    EXPECT_FALSE(client.WaitFor(Is(0x228, 0x80), 200ms));
    // The client has sent at least seven frames by now: the log-on answer, two writes, the set
    // value request, one or more status requests and two voltage requests.
    EXPECT_GT(bus->FramesReceived(), 5u);
}

}  // namespace
