// The driver library against a simulated peer on a virtual bus of this test process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "canapi/canapi.h"
#include "canapi/canapi_testing.h"
#include "kl_peer.h"
#include "kovilink/kovilink.h"
#include "kovilink/kovilink_internal.h"

using canapi::testing::Operation;
using klpeer::Answer;
using klpeer::Frame;
using klpeer::Peer;
namespace ct = canapi::testing;
namespace ki = kovilink_internal;

namespace {

// Runs the driver library's entry points against simulated peers in the same process and checks
// replies, the received list, time texts and result texts. The fixture sets up two virtual
// hardwares, Connect opens a line through InitCanEx, Request packs one request and Drain empties
// the received list. Failures, bus states and hardware sets are injected through canapi's testing
// interface before the call they are meant for. A second fixture makes the registration of the
// receive event fail, so that the calls must read the driver queue themselves. Bus names join the
// process id, a tag and a running counter, so two tests do not meet on one bus.
std::string BusName(const char* tag) {
    static int counter = 0;
    return "kl" + std::to_string(getpid()) + tag + std::to_string(++counter);
}

// What one request left behind: the call's result, the data bytes in the buffer and the time text.
// After a false result, data comes from the same buffer that carried the request and is no reply.
struct Got {
    bool ok = false;
    std::vector<std::uint8_t> data;
    std::string time;
};

// Packs the bytes into the library's buffer form, length first and then up to eight data bytes:
// {0x41, 0x02, 0x03} becomes 3, 0x41, 0x02, 0x03. The same buffer and time text serve as input and
// output, so both are read back after the call.
Got Request(KlBool (*call)(uint16_t, uint8_t*, char*), std::uint16_t id, std::vector<std::uint8_t> bytes) {
    std::uint8_t buf[9] = {};
    buf[0] = static_cast<std::uint8_t>(bytes.size());
    for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) buf[i + 1] = bytes[i];
    char time[20] = "00:00:00.000";
    Got g;
    g.ok = call(id, buf, time) != 0;
    // The length byte may be above 8, for example when an oversized request failed, while the
    // buffer ends after eight data bytes; the limit keeps the copy inside it.
    g.data.assign(buf + 1, buf + 1 + std::min<int>(buf[0], 8));
    g.time = time;
    return g;
}

struct Listed {
    std::uint16_t id;
    std::vector<std::uint8_t> data;
    std::string time;
};

// Reads the received list, waiting up to timeoutMs for at least `atLeast` entries.
std::vector<Listed> Drain(std::size_t atLeast = 0, int timeoutMs = 1000) {
    std::vector<Listed> out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::uint16_t id = 0;
        std::uint8_t buf[9] = {};
        // The list is emptied before the count is compared, so the result can hold more than
        // atLeast entries and an exact size check in a test also catches surplus frames.
        char time[20] = {};
        while (ReadfBuff(&id, buf, time)) out.push_back({id, {buf + 1, buf + 1 + buf[0]}, time});
        // With atLeast 0 this returns after one pass without waiting. After the deadline it
        // returns what has come so far, so callers must check the size themselves.
        if (out.size() >= atLeast || std::chrono::steady_clock::now() > deadline) return out;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Matches the whole text as a time of day with milliseconds: 23:59:59.999 passes, while
// 24:00:00.000 and 9:05:00.000 do not.
bool IsTimeText(const std::string& t) {
    return std::regex_match(t, std::regex(R"(([01]\d|2[0-3]):[0-5]\d:[0-5]\d\.\d{3})"));
}

// Net number registered under a name, 0 when none.
std::uint8_t NetByName(const std::string& name) {
    for (int n = 1; n <= 32; ++n) {
        char text[256] = {};
        if (canapi::GetNetParam(static_cast<std::uint8_t>(n), canapi::kNetParamName, text, canapi::kParamText) ==
                canapi::kOk &&
            name == text)
            return static_cast<std::uint8_t>(n);
    }
    return 0;
}

std::uint32_t NetHardware(std::uint8_t net) {
    // The status of the query is not looked at. Starting from 0 means that a query which writes
    // nothing gives a number that no test expects as hardware.
    std::uint32_t hw = 0;
    canapi::GetNetParam(net, canapi::kNetParamHardware, &hw, canapi::kParamNumber);
    return hw;
}

bool ClientNamed(const std::string& name) {
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
    // end.
    for (int c = 1; c <= 255; ++c) {
        char text[256] = {};
        if (canapi::GetClientParam(static_cast<std::uint8_t>(c), canapi::kClientParamName, text,
                                   canapi::kParamText) == canapi::kOk &&
            name == text)
            return true;
    }
    return false;
}

class Kovilink : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = BusName("a");
        ct::Configure("16=virtual:" + bus_ + ";15=virtual:" + BusName("b"));
        canapi::SelectDriver("pcan_usb");
    }
    void TearDown() override {
        // Faults go first, since one still pending could hit the disconnect calls below. The
        // hardware configuration is replaced last, after the lines have let go of their nets.
        ct::ClearFaults();
        Drain(0, 0);
        for (std::uint16_t line = 0; line < 4; ++line) ReInitCanSystem(line);
        ct::Configure("");
    }
    // The name buffer goes in with the client name and comes back with the result text, "Client
    // Hevoran" or an error. It is kept in result_ in both cases, so a test can check or print the
    // reason.
    bool Connect(std::uint16_t line, std::uint16_t kbit = 1000) {
        char name[128] = "Hevoran";
        bool ok = InitCanEx(line, kbit, nullptr, name) != 0;
        result_ = name;
        return ok;
    }
    std::string bus_;
    std::string result_;
};

// ----- connection ----------------------------------------------------------------------------

TEST_F(Kovilink, ConnectsAndPrefixesTheClientName) {
    ASSERT_TRUE(Connect(0)) << result_;
    EXPECT_EQ(result_, "Client Hevoran");
    EXPECT_TRUE(ki::ReceiveThreadRunning());
    std::uint8_t net = NetByName("tavrnet0");
    ASSERT_NE(net, 0);
    EXPECT_EQ(NetHardware(net), 16u);
    // The client is registered under the name as passed, so only that name removes it.
    ReInitCanClient(0, "Client Hevoran");
    EXPECT_TRUE(ClientNamed("Hevoran"));
    // The receive thread has stopped although the name matched no client, so stopping it does not
    // depend on finding the client.
    EXPECT_FALSE(ki::ReceiveThreadRunning());
    ReInitCanClient(0, "Hevoran");
    EXPECT_FALSE(ClientNamed("Hevoran"));
}

TEST_F(Kovilink, LongClientNameIsCutToTheCallersBuffer) {
    // The library gets a 128-byte buffer filled by 127 characters and a zero; the 16 bytes behind
    // it are a guard pattern. The prefix "Client " takes 7 characters, so 120 of the name remain
    // when the result is cut to 127.
    char buffer[128 + 16];
    std::memset(buffer, 'x', 127);
    buffer[127] = '\0';
    std::memset(buffer + 128, 0x5A, 16);
    ASSERT_TRUE(InitCanEx(0, 1000, nullptr, buffer));
    EXPECT_EQ(std::string(buffer, 7), "Client ");
    EXPECT_EQ(std::strlen(buffer), 127u);
    for (int i = 128; i < 144; ++i) EXPECT_EQ(buffer[i], 0x5A) << "written past the buffer at " << i;
}

TEST_F(Kovilink, PlugAndPlayNumberingTakesTheHighestPresentHardwareFirst) {
    ct::Configure("7=virtual:" + bus_ + ";3=virtual:" + bus_);
    ASSERT_TRUE(Connect(0)) << result_;
    ASSERT_TRUE(Connect(1)) << result_;
    EXPECT_EQ(NetHardware(NetByName("tavrnet0")), 7u);
    EXPECT_EQ(NetHardware(NetByName("tavrnet1")), 3u);
    EXPECT_FALSE(Connect(2));
    EXPECT_EQ(result_, "Error while registering hardware !");
}

// One step of the connection made to fail: the canapi operation, how many calls in a row fail, and
// the text the caller must then find in the name buffer.
struct StepFailure {
    Operation op;
    int count;
    const char* text;
};

TEST_F(Kovilink, EachFailingConnectionStepReportsItsText) {
    // The counts 16 and 32 let the fault last through a whole scan of hardware or net numbers,
    // where one failure would just move the scan on. The two net texts differ by a space: "net !"
    // means that no free number was found, "net!" that registering the net failed.
    const StepFailure cases[] = {
        {Operation::GetHardwareParam, 16, "Error while registering hardware !"},
        {Operation::GetNetParam, 32, "Error while registering net !"},
        {Operation::RegisterNet, 1, "Error while registering net!"},
        {Operation::RegisterClient, 1, "Error while registering client"},
        {Operation::ConnectToNet, 1, "Error while connecting to net"},
        {Operation::RegisterMessages, 1, "Error while registering message"},
    };
    for (const StepFailure& c : cases) {
        ct::Configure("16=virtual:" + bus_);
        // GetNetParam answering 0 for every number means "no free net".
        ct::FailNext(c.op, c.op == Operation::GetNetParam ? canapi::kOk : canapi::kIllParamVal, c.count);
        EXPECT_FALSE(Connect(0)) << c.text;
        EXPECT_EQ(result_, c.text);
        ct::ClearFaults();
    }
    ct::Configure("16=virtual:" + bus_);
    // The failed attempt at 500 is followed by one at 1000 on the same configuration, which shows
    // that a failure leaves nothing behind that blocks the next connection.
    EXPECT_FALSE(Connect(0, 500));
    EXPECT_EQ(result_, "Error while registering net!");
    EXPECT_TRUE(Connect(0, 1000)) << result_;
}

TEST_F(Kovilink, DriverIsMissingOnlyWhenTheCanApiSaysSo) {
    for (std::uint8_t type = 0; type <= 5; ++type) {
        ct::FailNext(Operation::SelectDriver, canapi::kNoVxd, 1);
        EXPECT_FALSE(ConnectCANHw2Driver(type)) << int(type);
        // Another error than kNoVxd still counts as a driver that is there. Each fault lasts for
        // one call, so the two checks do not disturb each other.
        ct::FailNext(Operation::SelectDriver, canapi::kIllHw, 1);
        EXPECT_TRUE(ConnectCANHw2Driver(type)) << int(type);
    }
}

TEST_F(Kovilink, InitCanSystemRegistersLegacyHardwareAndRejects1000kbit) {
    ct::Configure("legacy=virtual:" + bus_ + ";16=virtual:" + bus_);
    char name[128] = "Hevoran";
    // 1000 is 0x3E8, and its low byte 0xE8 is 232. With that value the attempt gets past the
    // hardware step and fails when the net is registered.
    EXPECT_FALSE(InitCanSystem(1, 0x378, 7, 1000 & 0xFF, nullptr, name));
    EXPECT_STREQ(name, "Error while registering net!");
    // The error text has overwritten the client name, so the buffer must be filled again before
    // each new attempt.
    std::strcpy(name, "Hevoran");
    ct::Configure("legacy=virtual:" + bus_ + ";16=virtual:" + bus_);
    ASSERT_TRUE(InitCanSystem(1, 0x378, 7, 125, nullptr, name)) << name;
    EXPECT_STREQ(name, "Client Hevoran");
    EXPECT_NE(NetByName("tavrnet1"), 0);

    ct::FailNext(Operation::RegisterHardware, canapi::kIllHw, 16);
    std::strcpy(name, "Hevoran");
    EXPECT_FALSE(InitCanSystem(1, 0x378, 7, 125, nullptr, name));
    EXPECT_STREQ(name, "Error while registering hardware !");
}

TEST_F(Kovilink, PlugAndPlayInitCanSystemWritesPcanCfgWithFourLines) {
    auto dir = std::filesystem::temp_directory_path() / BusName("cfg");
    std::filesystem::create_directories(dir);
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    auto lines = [] {
        std::ifstream in("pcan.cfg");
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    };
    char name[128] = "Hevoran";
    bool ok = InitCanSystem(5, 0, 0, 250, nullptr, name);
    auto full = lines();
    // The one fault hits the first hardware query. Its line is then written empty and not left
    // out, so the file keeps four lines and the second one still equals that of the complete file.
    ct::FailNext(Operation::GetHardwareParam, canapi::kIllParamType, 1);
    ki::WritePcanCfg(16);
    auto firstUnreadable = lines();
    // The file is written to the working directory, which is process-wide. It is restored before
    // the first assertion, because a failing ASSERT leaves the function at once and later tests
    // would run in the temporary directory.
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);

    ASSERT_TRUE(ok) << name;
    ASSERT_EQ(full.size(), 4u);
    for (const auto& l : full) EXPECT_FALSE(l.empty());
    ASSERT_EQ(firstUnreadable.size(), 4u);
    EXPECT_TRUE(firstUnreadable[0].empty());
    EXPECT_EQ(firstUnreadable[1], full[1]);
}

TEST_F(Kovilink, LinesAbove15IndexNothing) {
    char name[128] = "Hevoran";
    EXPECT_FALSE(InitCanEx(16, 1000, nullptr, name));
    EXPECT_STREQ(name, "Error while registering hardware !");
    std::strcpy(name, "Hevoran");
    EXPECT_FALSE(InitCan(200, 125, nullptr, name));
    EXPECT_STREQ(name, "Error while registering hardware !");

    ASSERT_TRUE(Connect(0));
    Peer peer(16);
    ReInitCanSystem(16);
    ReInitCanClient(40, "Hevoran");
    EXPECT_TRUE(ki::ReceiveThreadRunning());
    EXPECT_EQ(GetCanHwParam(16, canapi::kHwParamPnp0), 0);
    char text[20] = {};
    EXPECT_STREQ(GetCanStatus(16, text), "ILLHW");
    const std::uint8_t buf[9] = {1, 0x11};
    char time[20] = "00:00:00.000";
    Write2CanEx(16, 0x1E01, buf, time);
    EXPECT_FALSE(peer.Receive(30).has_value());
}

TEST_F(Kovilink, ANewConnectionReplacesTheRunningThreadAndDisconnectStopsIt) {
    ASSERT_TRUE(Connect(0));
    ASSERT_TRUE(Connect(0));  // second connection of the same line: the old thread is stopped first
    char name[128] = "Hevoran";
    ct::Configure("legacy=virtual:" + bus_ + ";16=virtual:" + bus_);
    ASSERT_TRUE(InitCanSystem(1, 0, 0, 250, nullptr, name)) << name;
    EXPECT_TRUE(ki::ReceiveThreadRunning());
    Peer peer(16);
    SetCanTimeOut(500);
    peer.Respond([](const canapi::Message& m) {
        return std::vector<Answer>{{Frame(static_cast<std::uint16_t>(m.id - 1), {0x80, 0x01})}};
    });
    EXPECT_TRUE(Request(WriteReadfCan, 0x0209, {0x80}).ok);
    ReInitCanSystem(0);
    EXPECT_FALSE(ki::ReceiveThreadRunning());
}

TEST_F(Kovilink, ReInitCanSystemFindsTheNetByTheStoredHardwareAmongAll32Nets) {
    // The line takes hardware 7, while the busy nets below belong to 3. A search that ends at net
    // 16 would miss the line's net, and one that ignores the hardware would remove busy1.
    ct::Configure("7=virtual:" + bus_ + ";3=virtual:" + bus_);
    // Occupy nets 1-16 so that the line's net gets a number above 16.
    for (int n = 1; n <= 16; ++n)
        ASSERT_EQ(canapi::RegisterNet(static_cast<std::uint8_t>(n), ("busy" + std::to_string(n)).c_str(), 3, 0x0014),
                  canapi::kOk);
    ASSERT_TRUE(Connect(0)) << result_;
    std::uint8_t net = NetByName("tavrnet0");
    ASSERT_GT(net, 16);
    ASSERT_EQ(NetHardware(net), 7u);
    ReInitCanSystem(0);
    EXPECT_EQ(NetByName("tavrnet0"), 0) << "the line's net stayed registered";
    EXPECT_FALSE(ClientNamed("Hevoran"));
    EXPECT_NE(NetByName("busy1"), 0) << "a net of other hardware was removed";
    ASSERT_TRUE(Connect(0)) << "reconnection after the disconnection: " << result_;
}

// ----- requests and matching -----------------------------------------------------------------

struct RuleCase {
    // A request, the one frame the peer sends back, and whether that frame counts as the reply.
    // When it does not, it must turn up in the received list instead.
    std::uint16_t requestId;
    std::vector<std::uint8_t> request;
    std::uint16_t answerId;
    std::vector<std::uint8_t> answer;
    bool matches;
};

TEST_F(Kovilink, WriteReadMatchesByCommandItemAndIdentifierBits) {
    // For 0x80 sent to 0x209, an answer from 0x208 or 0x20C is the reply, but 0x20A, which differs
    // in bit 1, is not. For 0x41, 0x20E is taken as well, while 0x208 does not answer 0x20B. The
    // first byte must come back, and for 0x41 also the second: 0x05 does not answer 0x02.
    const RuleCase cases[] = {
        {0x209, {0x80}, 0x208, {0x80, 0x12, 0x34}, true},
        {0x209, {0x80}, 0x20C, {0x80, 0x12, 0x34}, true},
        {0x209, {0x80}, 0x20A, {0x80, 0x12, 0x34}, false},
        {0x209, {0x80}, 0x208, {0x81, 0x12, 0x34}, false},
        {0x209, {0x41, 0x02, 0x03}, 0x208, {0x41, 0x02, 0x03, 0x07}, true},
        {0x209, {0x41, 0x02, 0x03}, 0x20C, {0x41, 0x02, 0x03, 0x07}, true},
        {0x209, {0x41, 0x02, 0x03}, 0x20E, {0x41, 0x02, 0x03, 0x07}, true},
        {0x209, {0x41, 0x02, 0x03}, 0x208, {0x41, 0x05, 0x03}, false},
        {0x20B, {0x41, 0x02, 0x03}, 0x208, {0x41, 0x02, 0x03}, false},
    };
    ASSERT_TRUE(Connect(0));
    Peer peer(16);
    ASSERT_TRUE(peer.ok());
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "request 0x" << c.requestId << " answer 0x" << c.answerId);
        // The message is filled by hand because Frame takes an initializer list and the case holds
        // a vector.
        canapi::Message answer{};
        answer.id = c.answerId;
        answer.len = static_cast<std::uint8_t>(c.answer.size());
        std::copy(c.answer.begin(), c.answer.end(), answer.data);
        peer.Respond([answer](const canapi::Message&) { return std::vector<Answer>{{answer}}; });
        // A case without a match has to wait out the whole timeout, so it gets a short one. A
        // matching case ends with its reply, and the long timeout leaves room for a slow machine.
        SetCanTimeOut(c.matches ? 1000 : 40);
        Got g = Request(WriteReadfCan, c.requestId, c.request);
        peer.StopResponder();
        EXPECT_EQ(g.ok, c.matches);
        if (c.matches) {
            EXPECT_EQ(g.data, c.answer);
            EXPECT_TRUE(IsTimeText(g.time)) << g.time;
            // A frame returned as the reply must not be queued as well. Drain makes one pass here
            // without waiting.
            EXPECT_TRUE(Drain().empty());
        } else {
            EXPECT_EQ(g.time, "00:00:00.000") << "the time text changed on false";
            auto listed = Drain(1);
            ASSERT_EQ(listed.size(), 1u) << "a frame that is not the reply is queued";
            EXPECT_EQ(listed[0].id, c.answerId);
            EXPECT_EQ(listed[0].data, c.answer);
        }
    }
}

TEST_F(Kovilink, AFrameThatDoesNotMatchIsQueuedWhileTheReplyStillComes) {
    ASSERT_TRUE(Connect(0));
    Peer peer(16);
    SetCanTimeOut(1000);
    peer.Respond([](const canapi::Message& m) {
        EXPECT_EQ(m.len, 8) << "a length above 8 is sent as 8";
        return std::vector<Answer>{{Frame(0x228, {0xC0, 0x01, 0x02})}, {Frame(0x208, {0x80, 0x55})}};
    });
    // The length says 12 but only eight data bytes follow it. After the call the buffer holds the
    // reply: length 2, then 0x80 and 0x55.
    std::uint8_t buf[9] = {12, 0x80, 1, 2, 3, 4, 5, 6, 7};
    char time[20] = "00:00:00.000";
    ASSERT_TRUE(WriteReadfCan(0x0209, buf, time));
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(buf[2], 0x55);
    EXPECT_TRUE(CanRcvEvnt());
    auto listed = Drain(1);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, 0x228);
}

// A frame that nobody asked for, coming after a run of requests, still reaches the received list
// without another request to take it.
TEST_F(Kovilink, AFrameAfterTheRequestsReachesTheListOnItsOwn) {
    ASSERT_TRUE(Connect(0));
    Peer peer(16);
    SetCanTimeOut(1000);
    peer.Respond([](const canapi::Message& m) {
        canapi::Message answer = m;
        // Clears bit 0, so a request to 0x209 is answered from 0x208. The data is echoed, which
        // keeps the command byte that the match needs.
        answer.id = m.id & 0x7FE;
        return std::vector<Answer>{{answer}};
    });
    for (int i = 0; i < 20; ++i) {
        std::uint8_t buf[9] = {2, 0x80, static_cast<std::uint8_t>(i)};
        char time[20] = "00:00:00.000";
        ASSERT_TRUE(WriteReadfCan(0x0209, buf, time)) << i;
    }
    peer.StopResponder();
    peer.Send(Frame(0x228, {0xC0, 0x42}));
    auto listed = Drain(1, 2000);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, 0x228);
    EXPECT_EQ(listed[0].data[1], 0x42);
}

TEST_F(Kovilink, EmptyRequestSendsNothing) {
    ASSERT_TRUE(Connect(0));
    Peer peer(16);
    EXPECT_FALSE(Request(WriteReadfCan, 0x0209, {}).ok);
    EXPECT_FALSE(peer.Receive(30).has_value());
}

TEST_F(Kovilink, ALateReplyDoesNotAnswerTheNextRequest) {
    ASSERT_TRUE(Connect(0));
    Peer peer(16);
    peer.Respond([](const canapi::Message& m) {
        // The reply to 0x80 comes after 80 ms, well past the 20 ms timeout, and the sleep of 150
        // ms below lets it arrive before the next request. That request uses 0x81, so the first
        // byte tells the two replies apart.
        int delay = m.data[0] == 0x80 ? 80 : 0;
        return std::vector<Answer>{{Frame(0x208, {m.data[0], 0x99}), delay}};
    });
    SetCanTimeOut(20);
    EXPECT_FALSE(Request(WriteReadfCan, 0x0209, {0x80}).ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the late reply has come by now
    SetCanTimeOut(1000);
    Got g = Request(WriteReadfCan, 0x0209, {0x81});
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.data[0], 0x81);
}

TEST_F(Kovilink, ReplyIsTakenWhileTheBusIsLightOrHeavy) {
    ASSERT_TRUE(Connect(0));
    Peer peer(16);
    peer.Respond([](const canapi::Message&) { return std::vector<Answer>{{Frame(0x208, {0x80, 0x01})}}; });
    SetCanTimeOut(1000);
    // A light or heavy bus is a warning beside the frame, not a failed read, so the reply must
    // still be taken in either state.
    for (std::uint16_t state : {canapi::kBusLight, canapi::kBusHeavy}) {
        ct::ForceHardwareStatus(16, state);
        EXPECT_TRUE(Request(WriteReadfCan, 0x0209, {0x80}).ok) << "status " << state;
    }
    ct::ForceHardwareStatus(16, 0);
    peer.StopResponder();
    peer.Send(Frame(0x228, {0xC0, 0x07}));
    ct::ForceHardwareStatus(16, canapi::kBusHeavy);
    EXPECT_EQ(Drain(1).size(), 1u) << "an event frame read with a bus-heavy status was lost";
}

TEST_F(Kovilink, RemoteRequestIsAnsweredFromTheIdentifierBelow) {
    ASSERT_TRUE(Connect(0));
    Peer peer(16);
    peer.Respond([](const canapi::Message& m) {
        EXPECT_EQ(m.type, canapi::kMsgRtr);
        EXPECT_EQ(m.len, 0);
        // The reply comes from one below the even identifier: 0x004 gives 0x003, and 0x7E9 is
        // first reduced to 0x7E8 and gives 0x7E7.
        return std::vector<Answer>{{Frame(static_cast<std::uint16_t>((m.id & 0x7FE) - 1), {0x12, 0x34})}};
    });
    SetCanTimeOut(1000);
    for (std::uint16_t id : {0x0004, 0x07E9}) {
        // A remote request carries no data, so the empty byte list is sent here, while
        // WriteReadfCan refuses it.
        Got g = Request(WriteReadRTRfCan, id, {});
        ASSERT_TRUE(g.ok) << id;
        EXPECT_EQ(g.data, (std::vector<std::uint8_t>{0x12, 0x34}));
    }
}

TEST_F(Kovilink, OpenRequestMatchesIdentifierAndFirstByte) {
    ASSERT_TRUE(Connect(0));
    Peer peer(16);
    peer.Respond([](const canapi::Message& m) {
        // The two wrong frames come before the reply, so the wait has to go on past them, and both
        // must be listed afterwards. 0x20C would answer a WriteReadfCan request with 0x80, but
        // here the identifier must be 0x208.
        return std::vector<Answer>{{Frame(0x20C, {m.data[0], 1})},            // wrong identifier
                                   {Frame(0x208, {0x23, 2})},                 // wrong first byte
                                   {Frame(0x208, {m.data[0], 3})}};
    });
    Got g = Request(WriteReadfCanOpen, 0x0209, {0x40, 0x00});
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.data, (std::vector<std::uint8_t>{0x40, 3}));
    EXPECT_EQ(Drain(2).size(), 2u);
}

TEST_F(Kovilink, IdentifierServiceMatchesTheIdentifierBelowAndSecondByte) {
    ASSERT_TRUE(Connect(0));
    Peer peer(16);
    peer.Respond([](const canapi::Message&) {
        // The request to 0x7E8 has 0x2A as its second byte, and the reply is the frame from 0x7E7
        // that begins with 0x2A. The one that begins with 0x11 goes to the list.
        return std::vector<Answer>{{Frame(0x7E7, {0x11, 0})}, {Frame(0x7E7, {0x2A, 0x05})}};
    });
    SetCanTimeOut(1000);
    std::uint8_t buf[9] = {2, 0x10, 0x2A};
    std::int32_t low = 0, high = 0;
    ASSERT_TRUE(WriteReadfCanDBTFTime(0x07E8, buf, &low, &high));
    EXPECT_EQ(buf[1], 0x2A);
    EXPECT_EQ(buf[2], 0x05);
    // The low half is signed, so it is cast to unsigned before it is widened; otherwise a set top
    // bit would extend over the high half. The limit of 20000000 below is 2 s in units of 100 ns.
    std::int64_t fileTime = (static_cast<std::int64_t>(static_cast<std::uint32_t>(high)) << 32) |
                            static_cast<std::uint32_t>(low);
    EXPECT_LT(std::llabs(fileTime - ki::SystemFileTime()), 20000000LL) << "reply time not within 2 s of now";
    EXPECT_EQ(Drain(1).size(), 1u);
}

TEST_F(Kovilink, LogOnWaitTakesTheFirstLogOnMessage) {
    ASSERT_TRUE(Connect(0));
    Peer peer(16);
    SetCanTimeOut(1000);
    // CanLogOnOff blocks this thread, so the frame has to come from another one. The delay lets
    // the wait begin before the log-on is sent.
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        peer.Send(Frame(0x22C, {0xD8, 0x05, 0x03}));
    });
    std::uint16_t id = 0;
    std::uint8_t status = 0, deviceClass = 0;
    char time[20] = {};
    bool ok = CanLogOnOff(&id, &status, &deviceClass, time);
    // Joined before the assertion, because a failing ASSERT would return and destroy a thread that
    // is still joinable, which ends the process.
    sender.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(id, 0x22C);
    EXPECT_EQ(status, 5);
    EXPECT_EQ(deviceClass, 3);
    EXPECT_TRUE(IsTimeText(time));

    // Without a log-on in time: a listed log-on is taken, any other listed frame stays listed.
    SetCanTimeOut(20);
    peer.Send(Frame(0x230, {0xC0, 0x01}));
    ASSERT_EQ(Drain(1).size(), 1u);
    peer.Send(Frame(0x230, {0xC0, 0x01}));
    // Drain cannot be used to wait for this frame, since it would take it off the list. The pause
    // gives the receive thread time to queue it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    id = 0;
    EXPECT_FALSE(CanLogOnOff(&id, &status, &deviceClass, time));
    ASSERT_EQ(Drain(1).size(), 1u) << "the listed frame was not put back";
}

TEST_F(Kovilink, WriteSendsOnTheLinesClientWithDelayAndTimeText) {
    ASSERT_TRUE(Connect(0));
    Peer peer(16);
    const std::uint8_t buf[9] = {2, 0xAA, 0xBB};
    char time[20] = "00:00:00.100";
    auto before = std::chrono::steady_clock::now();
    Write2Can(0x0209, buf, time);
    auto got = peer.Receive(2000);
    auto waited = std::chrono::steady_clock::now() - before;
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->id, 0x209u);
    EXPECT_EQ(got->len, 2);
    EXPECT_GE(waited, std::chrono::milliseconds(90)) << "the input time text is a send delay";
    ASSERT_TRUE(IsTimeText(time)) << time;
    // The output is the local time of day of the send time (now + 100 ms).
    int h, m, sec, ms;
    ASSERT_EQ(std::sscanf(time, "%d:%d:%d.%d", &h, &m, &sec, &ms), 4);
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    long textMs = ((h * 60L + m) * 60 + sec) * 1000 + ms;
    long nowMs = ((local.tm_hour * 60L + local.tm_min) * 60 + local.tm_sec) * 1000;
    // The difference is taken around midnight: for a text of 00:00:00.050 and a clock at 23:59:59,
    // diff is 86398950, and the other way round the day is 1050 ms. The limit also has to cover
    // the local time being cut to whole seconds and the 100 ms delay.
    long diff = std::labs(textMs - nowMs) % 86400000;
    EXPECT_LT(std::min(diff, 86400000 - diff), 2500) << time;

    char logOnTime[20] = "00:00:00.000";
    LogOnOff(0x0228, 0x100, logOnTime);  // only the low byte counts: log-off
    got = peer.Receive(1000);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->len, 2);
    EXPECT_EQ(got->data[0], 0xD8);
    EXPECT_EQ(got->data[1], 0x00);

    std::strcpy(time, "00:00:00.000");
    // The peer is registered for standard identifiers up to 0x7FF, so the extended one has to be
    // added before the frame is sent.
    peer.AcceptAlso(0x1E01, 0x1E01);
    Write2CanEx(0, 0x1E01, buf, time);
    got = peer.Receive(1000);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->type, canapi::kMsgExtended);
    EXPECT_EQ(got->id, 0x1E01u);
}

TEST_F(Kovilink, TwoLinesKeepTheirNetsApart) {
    ASSERT_TRUE(Connect(0));
    ASSERT_TRUE(Connect(1));
    Peer peer0(16), peer1(15);
    // Line 0 hears an answer-like frame at once; line 1's real answer comes a little later.
    peer1.Respond([&](const canapi::Message& m) {
        peer0.Send(Frame(0x208, {m.data[0], 0xAA}));
        return std::vector<Answer>{{Frame(0x208, {m.data[0], 0xBB}), 10}};
    });
    SetCanTimeOut(1000);
    Got g = Request(WriteReadfCan, 0x1209, {0x80});
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.data[1], 0xBB);
    auto listed = Drain(1);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, 0x0208) << "queued with line 0 in the identifier word";
    EXPECT_EQ(listed[0].data[1], 0xAA);

    // The responder thread reads from the same client as Receive, so it would take the frame that
    // the check below waits for.
    peer1.StopResponder();
    const std::uint8_t buf[9] = {1, 0x42};
    char time[20] = "00:00:00.000";
    Write2Can(0x1209, buf, time);
    EXPECT_TRUE(peer1.Receive(1000).has_value());
    EXPECT_FALSE(peer0.Receive(30).has_value());
}

// Fallback paths: line 0's receive event is not registered, so frames stay in the driver queue
// and only the callers' own reads find them.
class KovilinkWithoutReceiveEvent : public Kovilink {
protected:
    void SetUp() override {
        Kovilink::SetUp();
        ct::FailNext(Operation::SetClientParam, canapi::kIllClient, 1);  // line 0, parameter 26
        ASSERT_TRUE(Connect(0));
        peer_ = std::make_unique<Peer>(16);
    }
    void TearDown() override {
        // The peer leaves its net before the base class disconnects the lines and replaces the
        // hardware configuration. As a plain member it would live until after TearDown.
        peer_.reset();
        Kovilink::TearDown();
    }
    std::unique_ptr<Peer> peer_;
};

TEST_F(KovilinkWithoutReceiveEvent, WriteReadFallbackReturnsTheLastMatchAndQueuesTheRest) {
    peer_->Respond([](const canapi::Message&) {
        return std::vector<Answer>{{Frame(0x208, {0x80, 0x01})}, {Frame(0x228, {0xD8, 0x05, 0x03})},
                                   {Frame(0x208, {0x80, 0x02})}};
    });
    // The timeout gives the three answers time to reach the driver queue. The fallback then goes
    // through the queue to its end: the second match replaces the first, and the log-on between
    // them moves to the list. The first match is not listed, hence the single entry below.
    SetCanTimeOut(100);
    Got g = Request(WriteReadfCan, 0x0209, {0x80});
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.data, (std::vector<std::uint8_t>{0x80, 0x02}));
    auto listed = Drain(1);
    ASSERT_EQ(listed.size(), 1u) << "the log-on read in the fallback was lost";
    EXPECT_EQ(listed[0].id, 0x228);
    EXPECT_EQ(listed[0].data, (std::vector<std::uint8_t>{0xD8, 0x05, 0x03}));
}

TEST_F(KovilinkWithoutReceiveEvent, FileTimeFallbackQueuesAFrameThatDoesNotMatch) {
    peer_->Send(Frame(0x230, {0xC0, 0x01}));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SetCanTimeOut(20);
    std::uint8_t buf[9] = {1, 0x80};
    std::int32_t low = 0, high = 0;
    EXPECT_FALSE(WriteReadfCanFTime(0x0209, buf, &low, &high));
    ASSERT_EQ(Drain(1).size(), 1u);
    // No one answers the second request: the matching frame already waits in the driver queue when
    // the request goes out, and the fallback takes it. The buffer is used again as the failed call
    // left it.
    peer_->Send(Frame(0x208, {0x80, 0x07}));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SetCanTimeOut(20);
    EXPECT_TRUE(WriteReadfCanFTime(0x0209, buf, &low, &high));
    EXPECT_EQ(buf[2], 0x07);
}

TEST_F(KovilinkWithoutReceiveEvent, LogOnFallbackFindsTheLogOnInTheDriverQueue) {
    peer_->Send(Frame(0x230, {0xC0, 0x01}));
    peer_->Send(Frame(0x22C, {0xD8, 0x04}));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SetCanTimeOut(10);
    std::uint16_t id = 0;
    // The log-on has two data bytes and so no device class. Starting from 9 shows that the call
    // writes 0 for it and does not leave the variable alone.
    std::uint8_t status = 0, deviceClass = 9;
    char time[20] = {};
    ASSERT_TRUE(CanLogOnOff(&id, &status, &deviceClass, time));
    EXPECT_EQ(id, 0x22C);
    EXPECT_EQ(status, 4);
    EXPECT_EQ(deviceClass, 0);
    auto listed = Drain(1);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, 0x230);
}

TEST_F(KovilinkWithoutReceiveEvent, ReadfCanReadsTheDriverQueueKeepingTheLineBits) {
    peer_->Send(Frame(0x3A8, {0x80, 0x01}));
    peer_->Send(Frame(0x3A8, {}));
    // A remote request with a length is no data frame: nothing of it reaches the caller.
    peer_->Send(Frame(0x3A8, {0x11, 0x22, 0x33}, canapi::kMsgRtr));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The word works both ways: on entry its upper bits choose the line, here 0, and on success
    // the lower bits hold the frame's identifier.
    std::uint16_t id = 0x0000;
    std::uint8_t buf[9] = {};
    char time[20] = {};
    ASSERT_TRUE(ReadfCan(&id, buf, time));
    EXPECT_EQ(id, 0x03A8);
    EXPECT_EQ(buf[0], 2);
    EXPECT_TRUE(IsTimeText(time));
    EXPECT_FALSE(ReadfCan(&id, buf, time)) << "a frame without data";
    EXPECT_FALSE(ReadfCan(&id, buf, time)) << "a remote request";
    EXPECT_FALSE(ReadfCan(&id, buf, time)) << "empty queue";
}

// Remote and extended frames in the driver queue are passed over: a drain that reads until
// ReadfCan says false gets every standard frame behind them.
TEST_F(KovilinkWithoutReceiveEvent, ReadfCanPassesOverRemoteAndExtendedFrames) {
    peer_->Send(Frame(0x3A8, {}, canapi::kMsgRtr));
    peer_->Send(Frame(0x3A8, {0x55, 0xAA}, canapi::kMsgExtended));
    peer_->Send(Frame(0x3A8, {0x80, 0x01}));
    peer_->Send(Frame(0x3A9, {0x80, 0x02}, canapi::kMsgExtended));
    peer_->Send(Frame(0x3A8, {0x80, 0x03}));
    // This frame is last in the queue, so the final read has to pass over it and then report false
    // without handing it to the caller.
    peer_->Send(Frame(0x200, {}, canapi::kMsgRtr));
    // The peer is a client of this process: its frames are in the line's queue already.
    std::vector<std::uint8_t> read;
    std::uint16_t id = 0x0000;
    std::uint8_t buf[9] = {};
    char time[20] = {};
    while (ReadfCan(&id, buf, time)) {
        EXPECT_EQ(id, 0x03A8);
        read.push_back(buf[2]);
    }
    EXPECT_EQ(read, (std::vector<std::uint8_t>{0x01, 0x03}));
    EXPECT_FALSE(ReadfCan(&id, buf, time)) << "empty queue";
}

// Frames the line's queue could not take: the read that finds the overrun has the line's next
// bus status say so, once.
TEST_F(KovilinkWithoutReceiveEvent, LostFramesShowOnceInTheBusStatus) {
    // These are more frames than the line's queue takes. The second byte counts from 0 and wraps
    // after 255, so a first read of 0 fits a queue that kept its oldest frames and dropped the
    // newcomers.
    for (int i = 0; i < 8200; ++i) peer_->Send(Frame(0x3A8, {0x80, static_cast<std::uint8_t>(i)}));
    std::uint16_t id = 0x0000;
    std::uint8_t buf[9] = {};
    char time[20] = {};
    ASSERT_TRUE(ReadfCan(&id, buf, time));
    EXPECT_EQ(buf[2], 0) << "the oldest frames are kept";
    char status[20] = {};
    EXPECT_STREQ(GetCanStatus(0, status), "OVERRUN");
    EXPECT_STREQ(GetCanStatus(0, status), "OK");
}

// ----- received list, events, status, version, clock -----------------------------------------

TEST_F(Kovilink, ReceivedListKeepsArrivalOrderAndDropsRemoteFrames) {
    ASSERT_TRUE(Connect(0));
    Peer peer(16);
    EXPECT_FALSE(CanRcvEvnt()) << "nothing was queued";
    for (std::uint8_t i = 0; i < 5; ++i) {
        // A remote frame goes ahead of each data frame, so the list shows both that five of the
        // ten frames are dropped and that the others keep their order.
        peer.Send(Frame(0x200, {}, canapi::kMsgRtr));
        peer.Send(Frame(0x228, {0xC0, i}));
    }
    auto listed = Drain(5);
    ASSERT_EQ(listed.size(), 5u);
    for (std::uint8_t i = 0; i < 5; ++i) {
        EXPECT_EQ(listed[i].id, 0x228);
        EXPECT_EQ(listed[i].data[1], i);
        EXPECT_TRUE(IsTimeText(listed[i].time));
    }
    // The value 7 is a marker: reading an empty list returns false and must leave the identifier
    // as it was.
    std::uint16_t id = 7;
    std::uint8_t buf[9] = {};
    EXPECT_FALSE(ReadfBuff(&id, buf, nullptr));
    EXPECT_EQ(id, 7);
}

TEST_F(Kovilink, BusStatusTexts) {
    ASSERT_TRUE(Connect(0));
    // Single codes have a text, and other values come back as decimal digits. For example 6 is 2
    // and 4 together, overrun and light bus, and gives "6", not one of the two names.
    const std::pair<std::uint16_t, const char*> cases[] = {
        {0, "OK"},         {2, "OVERRUN"}, {4, "BUSLIGHT"}, {8, "BUSHEAVY"}, {16, "BUSOFF"},
        {512, "NOVXD"},    {5120, "ILLHW"}, {6, "6"},       {65535, "65535"},
    };
    for (auto [status, text] : cases) {
        ct::ForceHardwareStatus(16, status);
        char buffer[20] = {};
        EXPECT_STREQ(GetCanStatus(0, buffer), text) << status;
    }
}

TEST_F(Kovilink, VersionTextComesFromTheBuild) { EXPECT_STREQ(GetDLLVer(), "2.87p"); }

TEST_F(Kovilink, DelaysEndAlsoWithoutADriverClock) {
    auto timed = [](auto f) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        return std::chrono::steady_clock::now() - t0;
    };
    EXPECT_GE(timed([] { CanDelay(20); }), std::chrono::milliseconds(19));
    EXPECT_GE(timed([] { CanDelayUS(2000); }), std::chrono::microseconds(1900));
    EXPECT_LT(timed([] { CanDelay(0); }), std::chrono::milliseconds(50));
    // So many failures outlast any polling of the driver clock, so both delays below must end by
    // another clock. The upper limits catch a delay that hangs on the failing one. TearDown clears
    // the faults that remain.
    ct::FailNext(Operation::ReadDriverClock, canapi::kNoVxd, 1000000);
    auto d = timed([] { CanDelay(20); });
    EXPECT_GE(d, std::chrono::milliseconds(19));
    EXPECT_LT(d, std::chrono::milliseconds(500));
    d = timed([] { CanDelayUS(3000); });
    EXPECT_GE(d, std::chrono::microseconds(2900));
    EXPECT_LT(d, std::chrono::milliseconds(500));
}

TEST_F(Kovilink, ClockAlignmentMovesTheDriverClockBackInStep) {
    ASSERT_TRUE(Connect(0));
    // Starts at -1 so that the 0 expected below must have been written by the query.
    std::int32_t correction = -1;
    ASSERT_EQ(canapi::GetDriverParam(canapi::kDriverParamClockCorrection, &correction, 4), canapi::kOk);
    EXPECT_EQ(correction, 0) << "a connection clears the correction";
    canapi::SetDriverParam(canapi::kDriverParamClockCorrection, 5000);  // the driver clock runs 5 s ahead
    ki::TimeSyncTimerProc();
    canapi::GetDriverParam(canapi::kDriverParamClockCorrection, &correction, 4);
    // The correction counts milliseconds, so a value this near 0 means that almost the whole 5000
    // was taken back. The timer's function is called directly, which spares the test a wait for
    // the timer.
    EXPECT_LT(std::abs(correction), 100);
    ki::TimeSyncTimerProc();  // within 50 ms: nothing moves
    std::int32_t again = 0;
    canapi::GetDriverParam(canapi::kDriverParamClockCorrection, &again, 4);
    EXPECT_EQ(again, correction);
}

}  // namespace
