// The driver library talking to a simulated 16-channel module: log-on, log-on answer,
// writes, requests in both banks with the library's reply matching, events, silence.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "bus_attachment.h"
#include "canapi/canapi.h"
#include "canapi/canapi_testing.h"
#include "family_hv16.h"
#include "kovilink.h"
#include "module_factory.h"

using namespace hvsim;
using namespace std::chrono_literals;

namespace {

// A frame in the library's layout: buf[0] is the number of data bytes and the data starts at
// buf[1], hence nine bytes for at most eight of data.
struct Message {
    std::uint16_t id = 0;
    std::uint8_t buf[9] = {};
};

// Next frame from the library's received list or the driver queue whose first byte is cmd.
std::optional<Message> WaitReceived(std::uint8_t cmd, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        Message m;
        char time[20] = "00:00:00.000";
        // Asks the received list first and the driver queue if that has nothing. The comma
        // expression puts the identifier back to 0 before the second call.
        if (ReadfBuff(&m.id, m.buf, time) || (m.id = 0, ReadfCan(&m.id, m.buf, time))) {
            if (m.buf[0] >= 1 && m.buf[1] == cmd) return m;
            // Skips the pause, so a backlog of other frames is worked off without delay. Those
            // frames are dropped, not kept for a later call.
            continue;
        }
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

// Sends a one-byte request and returns the reply's data, command byte included. An empty result
// means that the library reported no matching reply. The buffer serves for both directions, and
// the limit of 8 keeps the copy inside it.
std::vector<std::uint8_t> Request(std::uint16_t id, std::uint8_t cmd) {
    std::uint8_t buf[9] = {1, cmd};
    char time[20] = "00:00:00.000";
    if (!WriteReadfCan(id, buf, time)) return {};
    return std::vector<std::uint8_t>(buf + 1, buf + 1 + std::min<int>(buf[0], 8));
}

// Takes at most eight bytes, the space behind the length byte in buf.
void Write(std::uint16_t id, std::initializer_list<std::uint8_t> bytes) {
    std::uint8_t buf[9] = {static_cast<std::uint8_t>(bytes.size())};
    std::copy(bytes.begin(), bytes.end(), buf + 1);
    char time[20] = "00:00:00.000";
    Write2Can(id, buf, time);
}

TEST(SimKovilink, ClassicModuleAnswersTheDriverLibrary) {
    std::string busName = "simkl-" + std::to_string(getpid());
    // Maps hardware 16 to the virtual bus. This comes before InitCanEx, and the attachment below
    // opens the same hardware number to meet the library there.
    canapi::testing::Configure("16=virtual:" + busName);
    char name[128] = "Hevoran";
    ASSERT_TRUE(InitCanEx(0, 125, nullptr, name)) << name;
    SetCanTimeOut(100);

    BusOptions options;
    options.configure = false;  // share the driver library's configuration
    options.hardware = 16;
    std::string error;
    auto bus = BusAttachment::Open(options, &error);
    ASSERT_TRUE(bus) << error;
    auto config = ModuleConfig::Parse("class=0,addr=5,vnom=3000,inom=3000,serial=0xABCDE,fw=3.07", &error);
    bus->AddModule(CreateModule(*config, &error));

    auto logOn = WaitReceived(0xD8, 2000ms);
    ASSERT_TRUE(logOn);
    EXPECT_EQ(logOn->id, 0x228);
    // The leading 3 is the length; then come the command, the status 0x65 and the device class 0.
    EXPECT_EQ(std::vector<std::uint8_t>(logOn->buf, logOn->buf + 4), (std::vector<std::uint8_t>{3, 0xD8, 0x65, 0x00}));
    char time[20] = "00:00:00.000";
    LogOnOff(0x228, 1, time);

    Write(0x228, {0xA7, 0x30, 0x39});
    EXPECT_EQ(Request(0x229, 0xA7), (std::vector<std::uint8_t>{0xA7, 0x30, 0x39}));
    Write(0x22A, {0x87, 0x01, 0x02});  // current trip, bank B
    EXPECT_EQ(Request(0x22B, 0x87), (std::vector<std::uint8_t>{0x87, 0x01, 0x02}));
    // The same command byte in the other bank must not return the trip value just written: the
    // channel is off, so its measured voltage is 0.
    EXPECT_EQ(Request(0x229, 0x87), (std::vector<std::uint8_t>{0x87, 0x00, 0x00}));  // Vmeas, bank A
    // The serial number takes three bytes, 0xABCDE as [0A BC DE], followed by firmware 3.07 as [03
    // 07].
    EXPECT_EQ(Request(0x229, 0xE0), (std::vector<std::uint8_t>{0xE0, 0x0A, 0xBC, 0xDE, 0x03, 0x07, 0x10}));
    EXPECT_EQ(Request(0x22B, 0xC0).size(), 8u);  // supplies and temperature

    bus->Run([](BusAttachment::Modules& modules, TimePoint, Output& out) { modules[0]->SendEvent(0x00, 0x40, out); });
    auto event = WaitReceived(0xC0, 1000ms);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->id, 0x028);
    EXPECT_EQ(std::vector<std::uint8_t>(event->buf, event->buf + 4), (std::vector<std::uint8_t>{3, 0xC0, 0x00, 0x40}));

    // Here the module is still talking, so the empty result comes from the command. The last
    // request uses the module status, a supported command, so there the silence is the cause.
    EXPECT_TRUE(Request(0x229, 0xFE).empty()) << "unsupported requests stay unanswered";
    bus->Run([](BusAttachment::Modules& modules, TimePoint, Output&) { modules[0]->SetSilent(true); });
    EXPECT_TRUE(Request(0x229, 0xC0).empty());

    // The attachment shares the driver library's configuration, so it is closed before the library
    // is reinitialised and the configuration replaced.
    bus.reset();
    ReInitCanSystem(0);
    canapi::testing::Configure("");
}

}  // namespace
