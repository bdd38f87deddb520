// SocketCAN on a real kernel, run inside the test VM (scripts/kernel-can.sh), where vcan0 and vcan1
// are up and ip, candump and cansend are on the PATH: canapi's SocketCAN port between processes,
// hvsim and the driver library over vcan, the registry and models against hvsim there, and
// can-utils as the peer that none of this code wrote. Outside that VM every test is skipped.
#include "bus/CCommunication.h"
#include "bus/Cancom.h"
#include "models/CHVMod16Std.h"
#include "models/CHVMod24f.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"
#include "support/QuietRegistryHost.h"
#include "support/RealBus.h"

#include "canapi/canapi.h"
#include "canapi/canapi_testing.h"
#include "canapi_test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <net/if.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace std::chrono_literals;
using canapi_test::Endpoint;

namespace {

bool InsideVm() { return if_nametoindex("vcan0") != 0 && if_nametoindex("vcan1") != 0; }

#define REQUIRE_VCAN()                                                \
    do {                                                              \
        if (!InsideVm()) GTEST_SKIP() << "no vcan0/vcan1 here";       \
    } while (0)

// Runs a program found on the PATH (iproute2's ip, not busybox's, comes first there); true when it
// exited with 0.
bool RunTool(const std::vector<std::string>& args) {
    std::vector<std::string> a = args;
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ProgramDir() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = '\0';
    std::string path = exe;
    return path.substr(0, path.rfind('/'));
}

// A frame as candump -L writes it: "123#0102", "12345678#01", "123#R" with the length after R
// when it is not zero.
std::string Text(const canapi::Message& m) {
    char id[16];
    std::snprintf(id, sizeof id, m.type == canapi::kMsgExtended ? "%08X" : "%03X", m.id);
    std::string t = std::string(id) + "#";
    if (m.type == canapi::kMsgRtr) {
        t += "R";
        if (m.len) t += std::to_string(m.len);
        return t;
    }
    for (int i = 0; i < m.len; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X", m.data[i]);
        t += b;
    }
    return t;
}

// ----- the order a listener on the wire may hear ---------------------------------------------
//
// The kernel passes a frame to the sockets of an interface one after another, on the CPU that sent
// it; a second sender's frame may be passed on another CPU at the same time. A listener therefore
// hears each sender's frames in the order sent, and frames of different senders in no order the
// kernel promises: a process that received a frame may answer it, and its answer may reach a socket
// that had not been handed the first frame yet. Sockets bound to every interface are handed a frame
// before those bound to one, so candump listening on "any" hears a frame before any process on the
// interface can answer it: there every answer comes after what it answers.

enum class Sender { Module, Driver };

struct SentFrame {
    std::string text;  // as candump -L writes it
    Sender sender;
    int answers = -1;  // the frame (index in the same list) this one answers, or -1
};

// Who sent what in the driver scenario below, read from the frames of one module and the driver in
// the order they were on a bus: the module sends its log-on [D8 status class] and its answers (on
// the request's identifier with bit 0 clear, the command byte echoed, to the driver's open request);
// the driver sends its requests (odd identifiers, remote frames), the log-on answer [D8 01] to the
// module's log-on and everything else.
std::vector<SentFrame> WhoSentWhat(const std::vector<canapi::Message>& onTheBus) {
    std::vector<SentFrame> sent;
    std::vector<int> openRequests, openLogOns;
    for (const canapi::Message& m : onTheBus) {
        SentFrame f{Text(m), Sender::Driver};
        const int index = static_cast<int>(sent.size());
        const bool standard = m.type == canapi::kMsgStandard;
        auto answered = [&](std::vector<int>& open, auto&& matches) {
            for (auto it = open.rbegin(); it != open.rend(); ++it) {
                if (!matches(onTheBus[static_cast<std::size_t>(*it)])) continue;
                f.answers = *it;
                open.erase(std::next(it).base());
                return true;
            }
            return false;
        };
        if (standard && m.len == 3 && m.data[0] == 0xD8 && !(m.id & 1)) {
            f.sender = Sender::Module;
            openLogOns.push_back(index);
        } else if (standard && m.len == 2 && m.data[0] == 0xD8) {
            answered(openLogOns, [&](const canapi::Message& l) { return l.id == m.id; });
        } else if (m.type == canapi::kMsgRtr || (standard && (m.id & 1))) {
            openRequests.push_back(index);
        } else if (standard && m.len >= 1 &&
                   answered(openRequests, [&](const canapi::Message& q) {
                       return q.type == canapi::kMsgStandard && q.len >= 1 && (q.id & ~1u) == m.id && q.data[0] == m.data[0];
                   })) {
            f.sender = Sender::Module;
        }
        sent.push_back(f);
    }
    return sent;
}

// Whether `heard` is what a listener on the wire may hear of `sent`: the same frames, each sender's
// in the order sent, every answer after what it answers. Frames of the same text from both senders
// (a write and the answer that reads it back) may be taken for either.
::testing::AssertionResult HeardAsSent(const std::vector<SentFrame>& sent, const std::vector<std::string>& heard) {
    auto lists = [&] {
        std::ostringstream o;
        o << "\n  sent (M module, D driver; a: answers frame #):";
        for (std::size_t i = 0; i < sent.size(); ++i) {
            o << "\n    #" << i << " " << (sent[i].sender == Sender::Module ? "M " : "D ") << sent[i].text;
            if (sent[i].answers >= 0) o << "  a: #" << sent[i].answers;
        }
        o << "\n  heard:";
        for (const std::string& h : heard) o << " " << h;
        return o.str();
    };
    // Each sender's frames in its order; a state is how many of each sender's frames were heard.
    std::vector<int> own[2];
    std::vector<std::size_t> place(sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        auto& list = own[static_cast<int>(sent[i].sender)];
        place[i] = list.size();
        list.push_back(static_cast<int>(i));
    }
    using State = std::pair<std::size_t, std::size_t>;
    auto count = [](const State& s, Sender who) { return who == Sender::Module ? s.first : s.second; };
    std::set<State> states{{0, 0}};
    for (std::size_t k = 0; k < heard.size(); ++k) {
        std::set<State> next;
        for (const State& s : states) {
            for (Sender who : {Sender::Module, Sender::Driver}) {
                const auto& list = own[static_cast<int>(who)];
                if (count(s, who) == list.size()) continue;
                const SentFrame& f = sent[static_cast<std::size_t>(list[count(s, who)])];
                if (f.text != heard[k]) continue;
                if (f.answers >= 0) {
                    const SentFrame& asked = sent[static_cast<std::size_t>(f.answers)];
                    if (count(s, asked.sender) <= place[static_cast<std::size_t>(f.answers)]) continue;
                }
                next.insert(who == Sender::Module ? State{s.first + 1, s.second} : State{s.first, s.second + 1});
            }
        }
        if (next.empty())
            return ::testing::AssertionFailure()
                   << "frame " << k << " heard (" << heard[k]
                   << ") is no sender's next frame, or it answers a frame not heard yet" << lists();
        states.swap(next);
    }
    if (heard.size() != sent.size())
        return ::testing::AssertionFailure() << heard.size() << " frames heard of " << sent.size() << " sent" << lists();
    return ::testing::AssertionSuccess();
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A program started with some variables of its own; its output goes to a file, its input is a pipe.
class Process {
public:
    Process(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        static int count = 0;
        outPath_ = "/tmp/process-" + std::to_string(getpid()) + "-" + std::to_string(count++) + ".out";
        int in[2];
        if (pipe2(in, O_CLOEXEC) != 0) return;
        int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out, 1);
        posix_spawn_file_actions_addclosefrom_np(&fa, 3);  // none of this process's sockets and events
        // The variables given replace those of the same name.
        std::vector<std::string> vars = env;
        for (char** e = environ; *e; ++e) {
            const std::string var = *e;
            const std::string name = var.substr(0, var.find('=') + 1);
            if (std::none_of(env.begin(), env.end(), [&](const std::string& v) { return v.rfind(name, 0) == 0; }))
                vars.push_back(var);
        }
        std::vector<char*> argv, envp;
        std::vector<std::string> a = args;
        for (auto& s : a) argv.push_back(s.data());
        argv.push_back(nullptr);
        for (auto& s : vars) envp.push_back(s.data());
        envp.push_back(nullptr);
        if (posix_spawnp(&pid_, a[0].c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out);
        in_ = in[1];
    }
    ~Process() { Stop(); }
    bool Running() const { return pid_ > 0; }
    void Say(const std::string& line) {
        std::string l = line + "\n";
        if (write(in_, l.data(), l.size()) < 0) {
        }
    }
    // Ends it with SIGTERM (SIGINT for candump, which then writes out what it has).
    void Stop(int signal = SIGTERM) {
        if (pid_ > 0) {
            kill(pid_, signal);
            int status;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (in_ >= 0) close(in_);
        in_ = -1;
    }
    std::string Output() const { return ReadFile(outPath_); }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    std::string outPath_;
};

// candump -L on one interface. Start() returns once candump demonstrably hears the interface;
// Stop() gives the frames it logged in between, as "ID#DATA" texts. candump listens on every
// interface and keeps this one's frames: so it is handed each frame before any process on the
// interface (see above), and never hears an answer ahead of its request.
class CanDump {
public:
    static constexpr const char* kStart = "1ABCDEF0#";
    static constexpr const char* kEnd = "1ABCDEF1#";

    explicit CanDump(const std::string& iface) : iface_(iface), dump_({"candump", "-L", "any"}, {}) {}

    ::testing::AssertionResult Start() { return Mark(kStart); }
    std::vector<std::string> Stop() {
        Mark(kEnd);
        dump_.Stop(SIGINT);
        std::vector<std::string> frames;
        std::istringstream lines(dump_.Output());
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string stamp, iface, frame;
            if (!(words >> stamp >> iface >> frame) || iface != iface_) continue;
            if (frame == kStart) {
                frames.clear();
                continue;
            }
            if (frame == kEnd) break;
            frames.push_back(frame);
        }
        return frames;
    }

private:
    // Sends the marker until candump has logged it.
    ::testing::AssertionResult Mark(const char* marker) {
        for (int i = 0; i < 200; ++i) {
            RunTool({"cansend", iface_, marker});
            std::this_thread::sleep_for(50ms);
            if (dump_.Output().find(marker) != std::string::npos) return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "candump on " << iface_ << " logged nothing";
    }

    std::string iface_;
    Process dump_;
};

// hvsim playing modules on a SocketCAN interface ("socketcan:vcan0") or a virtual bus.
std::unique_ptr<Process> StartHvsim(const std::string& bus, const std::vector<std::string>& modules,
                                    bool monitor = false) {
    std::vector<std::string> args{ProgramDir() + "/hvsim"};
    std::vector<std::string> env;
    if (bus.rfind("socketcan:", 0) == 0)
        env.push_back("HEVORAN_CANAPI=1=" + bus);
    else
        args.insert(args.end(), {"--bus", bus});
    for (const std::string& m : modules) args.insert(args.end(), {"--module", m});
    if (monitor) args.push_back("--monitor");
    return std::make_unique<Process>(args, env);
}

// ----- canapi's SocketCAN port -------------------------------------------------------------

class SocketCanPort : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_VCAN();
        canapi::testing::Configure("16=socketcan:vcan0");
        ASSERT_EQ(canapi::SelectDriver(""), canapi::kOk);
    }
    void TearDown() override { canapi::testing::Configure(""); }
};

TEST_F(SocketCanPort, FramesOfEveryKindCrossBetweenProcessesAsTheyAreOnTheWire) {
    using canapi_test::Frame;
    const std::vector<canapi::Message> frames = {
        Frame(0x000, {}),
        Frame(0x7FF, {1, 2, 3, 4, 5, 6, 7, 8}),
        Frame(0x228, {0xD8}),
        Frame(0x229, {0xA7, 0x30}),
        Frame(0x123, {1, 2, 3}),
        Frame(0x124, {1, 2, 3, 4}),
        Frame(0x125, {1, 2, 3, 4, 5}),
        Frame(0x126, {1, 2, 3, 4, 5, 6}),
        Frame(0x127, {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF}),
        Frame(0x00000123, {0xAA, 0xBB, 0xCC}, canapi::kMsgExtended),
        Frame(0x1FFFFFFF, {8, 7, 6, 5, 4, 3, 2, 1}, canapi::kMsgExtended),
        Frame(0x10000000, {}, canapi::kMsgExtended),
        Frame(0x229, {}, canapi::kMsgRtr),
        Frame(0x7FF, {0, 0, 0, 0, 0, 0, 0, 0}, canapi::kMsgRtr),  // a remote request asking for 8 bytes
        Frame(0x001, {0, 0, 0}, canapi::kMsgRtr),
    };
    CanDump wire("vcan0");
    ASSERT_TRUE(wire.Start());
    canapi_test::Child mirror = canapi_test::StartChild("mirror", "socketcan:vcan0");
    ASSERT_EQ(canapi_test::ReadLine(mirror, 10000), "ready");
    Endpoint e = canapi_test::Join(16, 1, "net", 0, 0x1FFFFFFF);

    std::vector<std::string> expectedWire;
    for (const canapi::Message& m : frames) {
        SCOPED_TRACE(Text(m));
        ASSERT_EQ(canapi_test::SendNow(e, m), canapi::kOk);
        std::vector<canapi::ReadRecord> back = canapi_test::Collect(e, 1, 5000);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(Text(back[0].msg), Text(m));
        EXPECT_EQ(back[0].msg.type, m.type);
        expectedWire.push_back(Text(m));
        expectedWire.push_back(Text(m));
    }
    canapi_test::Finish(mirror, 5000);
    canapi_test::Leave(e);
    EXPECT_EQ(wire.Stop(), expectedWire);
}

TEST_F(SocketCanPort, ReceiveRangesTakeFramesOfEveryTypeWithinThem) {
    Endpoint low = canapi_test::Join(16, 1, "net", 0x100, 0x1FF);
    Endpoint high = canapi_test::Join(16, 2, "net2", 0x200, 0x2FF);
    for (const char* f : {"0FF#01", "100#02", "1FF#03", "200#04", "00000150#05", "00100150#06", "150#R", "2FF#07"})
        ASSERT_TRUE(RunTool({"cansend", "vcan0", f})) << f;
    std::vector<std::string> got;
    for (const canapi::ReadRecord& r : canapi_test::Collect(low, 4, 3000)) got.push_back(Text(r.msg));
    EXPECT_EQ(got, (std::vector<std::string>{"100#02", "1FF#03", "00000150#05", "150#R"}));
    got.clear();
    for (const canapi::ReadRecord& r : canapi_test::Collect(high, 3, 500)) got.push_back(Text(r.msg));
    EXPECT_EQ(got, (std::vector<std::string>{"200#04", "2FF#07"}));
    canapi_test::Leave(low);
    canapi_test::Leave(high);
}

TEST_F(SocketCanPort, AnInterfaceThatGoesDownReadsAsBusOffAndServesAgainWhenUp) {
    Endpoint e = canapi_test::Join(16, 1, "net", 0, 0x7FF);
    ASSERT_EQ(canapi::GetHardwareStatus(16), 0);
    ASSERT_TRUE(RunTool({"ip", "link", "set", "vcan0", "down"}));
    EXPECT_EQ(canapi::GetHardwareStatus(16), canapi::kBusOff);
    EXPECT_NE(canapi_test::SendNow(e, canapi_test::Frame(0x321, {1})), canapi::kOk);
    ASSERT_TRUE(RunTool({"ip", "link", "set", "vcan0", "up"}));
    EXPECT_EQ(canapi::GetHardwareStatus(16), 0);

    CanDump wire("vcan0");
    ASSERT_TRUE(wire.Start());
    ASSERT_TRUE(RunTool({"cansend", "vcan0", "123#4567"}));
    std::vector<canapi::ReadRecord> got = canapi_test::Collect(e, 1, 3000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(Text(got[0].msg), "123#4567");
    EXPECT_EQ(canapi_test::SendNow(e, canapi_test::Frame(0x322, {2})), canapi::kOk);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(wire.Stop(), (std::vector<std::string>{"123#4567", "322#02"}));
    canapi_test::Leave(e);
}

TEST_F(SocketCanPort, AMissingInterfaceIsRefusedAndNothingIsSent) {
    CanDump wire("vcan0");
    ASSERT_TRUE(wire.Start());
    canapi::testing::Configure("16=socketcan:vcan9");
    EXPECT_EQ(canapi::SelectDriver(""), canapi::kNoVxd);
    EXPECT_NE(canapi::RegisterNet(1, "net", 16, 0xC723), canapi::kOk);
    canapi::testing::Configure("legacy=socketcan:vcan9");
    EXPECT_EQ(canapi::RegisterHardware(1, 1, 0, 0x300, 5), canapi::kRegTest);

    // The driver library says so in the text it hands back.
    setenv("HEVORAN_CANAPI", "16=socketcan:vcan9", 1);
    {
        CCommunication driver("kovilink.dll");
        ASSERT_NE(driver.InitCanEx, nullptr);
        char name[128] = "Hevoran";
        EXPECT_FALSE(driver.InitCanEx(0, 125, nullptr, name));
        EXPECT_STRNE(name, "Hevoran");
        std::uint8_t buf[9] = {3, 0xA7, 0x30, 0x39};
        char time[20] = "00:00:00.000";
        driver.Write2Can(0x228, buf, time);
    }
    unsetenv("HEVORAN_CANAPI");
    EXPECT_TRUE(wire.Stop().empty());
}

// ----- the driver library and hvsim over SocketCAN -------------------------------------------

// Takes the log-ons the library keeps in its received list, as the program does, answering each,
// until every identifier of `ids` (with its line bits) logged on or 15 s passed; the identifiers
// that logged on.
std::set<uint16_t> TakeLogOns(CCommunication& driver, const std::set<uint16_t>& ids) {
    std::set<uint16_t> seen;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!std::includes(seen.begin(), seen.end(), ids.begin(), ids.end()) &&
           std::chrono::steady_clock::now() < deadline) {
        uint16_t id = 0;
        uint8_t buf[9] = {};
        char time[20] = "00:00:00.000";
        if (!driver.ReadfBuff(&id, buf, time)) {
            driver.CanRcvEvnt();
            continue;
        }
        if (buf[0] != 3 || buf[1] != 0xD8) continue;
        seen.insert(id);
        char now[20] = "00:00:00.000";  // the text going in is a delay
        driver.LogOnOff(id, 1, now);
    }
    return seen;
}

// The real libkovilink.so, bound as the program binds it, on the lines HEVORAN_CANAPI names.
class DriverLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_VCAN();
        setenv("HEVORAN_CANAPI", "16=socketcan:vcan0;15=socketcan:vcan1", 1);
        driver = std::make_unique<CCommunication>("kovilink.dll");
        ASSERT_NE(driver->InitCanEx, nullptr);
    }
    void TearDown() override {
        if (driver && driver->ReInitCanSystem) {
            driver->ReInitCanSystem(0);
            driver->ReInitCanSystem(1);
        }
        driver.reset();
        unsetenv("HEVORAN_CANAPI");
    }
    void Connect(int line) {
        char name[128] = "Hevoran";
        ASSERT_TRUE(driver->InitCanEx(static_cast<uint16_t>(line), 125, nullptr, name)) << name;
        driver->SetCanTimeOut(1000);
    }
    std::set<uint16_t> TakeLogOns(const std::set<uint16_t>& ids) { return ::TakeLogOns(*driver, ids); }
    std::vector<uint8_t> Request(uint16_t id, uint8_t cmd) {
        uint8_t buf[9] = {1, cmd};
        char time[20] = "00:00:00.000";
        if (!driver->WriteReadfCan(id, buf, time)) return {};
        return std::vector<uint8_t>(buf + 1, buf + 1 + std::min<int>(buf[0], 8));
    }
    void Write(uint16_t id, std::initializer_list<uint8_t> bytes) {
        uint8_t buf[9] = {static_cast<uint8_t>(bytes.size())};
        std::copy(bytes.begin(), bytes.end(), buf + 1);
        char time[20] = "00:00:00.000";
        driver->Write2Can(id, buf, time);
    }

    std::unique_ptr<CCommunication> driver;
};

TEST_F(DriverLibrary, StartUpLogOnsRoundTripsAndLogOnsDuringWaits) {
    Connect(0);
    auto sim = StartHvsim("socketcan:vcan0", {"class=0,addr=5,serial=0xABCDE,fw=3.07", "class=0,addr=6,serial=0x12345"});
    ASSERT_TRUE(sim->Running());
    EXPECT_EQ(TakeLogOns({0x228, 0x230}), (std::set<uint16_t>{0x228, 0x230}));

    EXPECT_EQ(Request(0x229, 0xE0), (std::vector<uint8_t>{0xE0, 0x0A, 0xBC, 0xDE, 0x03, 0x07, 0x10}));
    int answered = 0;
    for (int i = 0; i < 50; ++i) {
        const uint8_t hi = static_cast<uint8_t>(i), lo = static_cast<uint8_t>(i * 7);
        const uint16_t id = i % 2 ? 0x230 : 0x228;
        Write(id, {0xA3, hi, lo});
        answered += Request(static_cast<uint16_t>(id | 1), 0xA3) == std::vector<uint8_t>{0xA3, hi, lo};
    }
    EXPECT_EQ(answered, 50);

    // Module 6 restarts: its log-on comes in while the library waits for module 5's answers, and is
    // kept for ReadfBuff.
    sim->Say("restart 6");
    bool logOnKept = false;
    for (auto deadline = std::chrono::steady_clock::now() + 5s; !logOnKept && std::chrono::steady_clock::now() < deadline;) {
        EXPECT_FALSE(Request(0x229, 0xA3).empty());
        uint16_t id = 0;
        uint8_t buf[9] = {};
        char time[20] = "00:00:00.000";
        while (driver->ReadfBuff(&id, buf, time))
            if (id == 0x230 && buf[0] == 3 && buf[1] == 0xD8) logOnKept = true;
    }
    EXPECT_TRUE(logOnKept);
}

TEST_F(DriverLibrary, TwoLinesOnTwoInterfacesKeepTheirModulesApart) {
    Connect(0);
    Connect(1);
    auto line0 = StartHvsim("socketcan:vcan0", {"class=0,addr=5,serial=0x11111,fw=4.02"});
    auto line1 = StartHvsim("socketcan:vcan1", {"class=0,addr=5,serial=0x22222,fw=4.02"});
    // One list for both lines; the line is in the identifier's top bits.
    EXPECT_EQ(TakeLogOns({0x228, 0x1228}), (std::set<uint16_t>{0x228, 0x1228}));
    EXPECT_EQ(Request(0x229, 0xE0), (std::vector<uint8_t>{0xE0, 0x01, 0x11, 0x11, 0x04, 0x02, 0x10}));
    EXPECT_EQ(Request(0x1229, 0xE0), (std::vector<uint8_t>{0xE0, 0x02, 0x22, 0x22, 0x04, 0x02, 0x10}));
    Write(0x1228, {0xA2, 0x12, 0x34});
    EXPECT_EQ(Request(0x1229, 0xA2), (std::vector<uint8_t>{0xA2, 0x12, 0x34}));
    EXPECT_EQ(Request(0x229, 0xA2), (std::vector<uint8_t>{0xA2, 0x00, 0x00}));
}

// ----- the registry and the models against hvsim over SocketCAN ------------------------------

// The program's surroundings without its windows: waits skipped, every box the operator would see
// answered Ignore.
void EnterQuietProgram() {
    platform::SetWaitHook([](int) {});
    platform::InstallScript({[](const platform::MessageRequest&) { return platform::Answer::Ignore; }, {}, {}, {}});
}
void LeaveQuietProgram() {
    platform::RemoveScript();
    platform::SetWaitHook({});
}

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_VCAN();
        EnterQuietProgram();
        ASSERT_TRUE(bus.Bind("16=socketcan:vcan0", 1000));
    }
    void TearDown() override {
        registry.reset();
        bus.Close();
        LeaveQuietProgram();
    }
    void ScanUntil(int count) {
        registry = std::make_unique<TCANComunicator>(&host);
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (registry->Count() < count && std::chrono::steady_clock::now() < deadline)
            if (!registry->ProcessLogOns()) std::this_thread::sleep_for(20ms);
    }

    RealBus bus;
    QuietRegistryHost host;
    std::unique_ptr<TCANComunicator> registry;
};

TEST_F(Registry, SixteenChannelAndKrlpModulesLogOnAndTakeTheirSetVoltages) {
    auto sim = StartHvsim("socketcan:vcan0", {"class=0,addr=5,channels=16,vnom=3000,inom=3000", "class=24,addr=11,vnom=3000"});
    ScanUntil(2);
    ASSERT_EQ(registry->Count(), 2);
    TCANComunicator::ModList* hv = registry->FindByName(QStringLiteral("KPV 05"));
    TCANComunicator::ModList* krlp = registry->FindByName(QStringLiteral("KPZ 11"));
    ASSERT_TRUE(hv && hv->mod16Std);
    ASSERT_TRUE(krlp && krlp->mod24f);

    hv->mod16Std->SelectChannel(3);
    ValueCell16 set;
    set.value = 12345;
    set.valid = ValidMark;
    hv->mod16Std->SetVset(set);
    EXPECT_EQ(hv->mod16Std->ReadVset().value, 12345);

    krlp->mod24f->SelectChannel(2);
    krlp->mod24f->SetVset({1000.0f, ValidMark, "00:00:00.000"});
    EXPECT_EQ(krlp->mod24f->ReadVset().value, 1000.0f);
}

// ----- can-utils as the peer ---------------------------------------------------------------

// The driver library and one simulated module on `bus` (a virtual bus name or "socketcan:vcan0"):
// log-on and its answer, writes, requests, a remote request and an extended frame. Run in a child
// process of its own (the library reads its CAN-API configuration once per process); what went
// wrong on stderr, and a non-zero status.
int DriverScenario(const std::string& bus) {
    setenv("HEVORAN_CANAPI", ("16=" + canapi_test::BusEntry(bus)).c_str(), 1);
    CCommunication driver("kovilink.dll");
    char name[128] = "Hevoran";
    if (!driver.InitCanEx(0, 125, nullptr, name)) {
        std::fprintf(stderr, "no connection: %s\n", name);
        return 1;
    }
    driver.SetCanTimeOut(1000);
    auto sim = StartHvsim(bus, {"class=0,addr=5,serial=0xABCDE,fw=3.07"});
    int failures = 0;
    if (TakeLogOns(driver, {0x228}).empty()) {
        std::fprintf(stderr, "no log-on\n");
        return 2;
    }
    char time[20];
    // The time text going in is a delay: now.
    auto now = [&time] { return std::strcpy(time, "00:00:00.000"); };
    uint8_t write[9] = {3, 0xA7, 0x30, 0x39};
    driver.Write2Can(0x228, write, now());
    for (uint8_t cmd : {0xA7, 0xE0, 0x87}) {
        uint8_t buf[9] = {1, cmd};
        if (!driver.WriteReadfCan(0x229, buf, now())) {
            std::fprintf(stderr, "request %02X unanswered\n", cmd);
            ++failures;
        }
    }
    uint8_t extended[9] = {2, 0x55, 0xAA};
    driver.Write2CanEx(0, 0x1234, extended, now());
    driver.SetCanTimeOut(20);
    uint8_t remote[9] = {0};
    driver.WriteReadRTRfCan(0x22D, remote, now());
    sim->Stop();
    driver.ReInitCanSystem(0);
    return failures ? 3 : 0;
}

// Runs the scenario in a child process and waits for it.
void RunDriverScenario(const std::string& bus) {
    canapi_test::Child child = canapi_test::StartChild("driver-scenario", bus);
    EXPECT_EQ(canapi_test::Finish(child, 60000), 0) << "the scenario on " << bus << " failed";
}

TEST(CanUtils, CandumpRecordsWhatTheSameScenarioSendsOnTheVirtualBus) {
    REQUIRE_VCAN();
    // On the virtual bus a listener of this process records every frame.
    const std::string bus = canapi_test::UniqueBus();
    canapi::testing::Configure("1=virtual:" + bus);
    Endpoint listener = canapi_test::Join(1, 1, "listen", 0, 0x1FFFFFFF);
    RunDriverScenario(bus);
    std::vector<canapi::Message> virtualBus;
    for (const canapi::ReadRecord& r : canapi_test::Collect(listener, 1000, 300)) virtualBus.push_back(r.msg);
    canapi_test::Leave(listener);
    canapi::testing::Configure("");

    CanDump wire("vcan0");
    ASSERT_TRUE(wire.Start());
    RunDriverScenario("socketcan:vcan0");
    const std::vector<std::string> candump = wire.Stop();
    EXPECT_GE(virtualBus.size(), 11u);
    // The same frames, each sender's in its order and every answer after its request.
    EXPECT_TRUE(HeardAsSent(WhoSentWhat(virtualBus), candump));
}

// The comparison itself, on the frames of the scenario (no interface needed).
TEST(WireOrder, EachSendersOwnOrderAndEveryAnswerAfterItsRequestAreRequiredNothingElse) {
    using canapi_test::Frame;
    const std::vector<canapi::Message> scenario = {
        Frame(0x228, {0xD8, 0x65, 0x00}),                          // 0 log-on
        Frame(0x228, {0xD8, 0x01}),                                // 1 its answer
        Frame(0x228, {0xA7, 0x30, 0x39}),                          // 2 a write
        Frame(0x229, {0xA7}),                                      // 3 a request
        Frame(0x228, {0xA7, 0x30, 0x39}),                          // 4 its answer, as the write
        Frame(0x229, {0xE0}),                                      // 5
        Frame(0x228, {0xE0, 0x0A, 0xBC, 0xDE, 0x03, 0x07, 0x10}),  // 6
        Frame(0x229, {0x87}),                                      // 7
        Frame(0x228, {0x87, 0x00, 0x00}),                          // 8
        Frame(0x1234, {0x55, 0xAA}, canapi::kMsgExtended),         // 9
        Frame(0x22D, {}, canapi::kMsgRtr),                         // 10 unanswered
    };
    const std::vector<SentFrame> sent = WhoSentWhat(scenario);
    std::string who;
    std::vector<int> answers;
    for (const SentFrame& f : sent) {
        who += f.sender == Sender::Module ? 'M' : 'D';
        answers.push_back(f.answers);
    }
    EXPECT_EQ(who, "MDDDMDMDMDD");
    EXPECT_EQ(answers, (std::vector<int>{-1, 0, -1, -1, 3, -1, 5, -1, 7, -1, -1}));

    const struct {
        const char* what;
        std::vector<int> heard;
        bool allowed;
    } cases[] = {
        {"as sent", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true},
        {"the module's last answer after the driver's next two frames", {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 8}, true},
        {"the driver's own frames swapped", {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9}, false},
        {"the driver's write after its request", {0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10}, false},
        {"the module's own frames swapped", {0, 1, 2, 3, 5, 7, 8, 6, 4, 9, 10}, false},
        {"an answer before its request", {0, 1, 2, 4, 3, 5, 6, 7, 8, 9, 10}, false},
        {"the log-on answer before the log-on", {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false},
        {"a frame lost", {0, 1, 2, 3, 4, 5, 7, 8, 9, 10}, false},
        {"a frame twice", {0, 1, 2, 3, 4, 5, 6, 6, 7, 8, 9, 10}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> heard;
        for (int i : c.heard) heard.push_back(Text(scenario[static_cast<std::size_t>(i)]));
        EXPECT_EQ(static_cast<bool>(HeardAsSent(sent, heard)), c.allowed);
    }
}

// The registry with no simulator: a log-on that cansend puts on the wire.
TEST_F(Registry, ALogOnFromCansendIsEntered) {
    CanDriver->SetCanTimeOut(50);  // nobody answers the registry's questions
    ScanUntil(0);
    ASSERT_TRUE(RunTool({"cansend", "vcan0", "2A8#D86500"}));  // a 16-channel module at address 21
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         registry->Count() == 0 && std::chrono::steady_clock::now() < deadline;)
        if (!registry->ProcessLogOns()) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(registry->Count(), 1);
    EXPECT_EQ(registry->Entry(0)->Address(), 21);
    EXPECT_EQ(registry->Entry(0)->deviceClass, 0);
}

// ----- the round trip beside the virtual bus -------------------------------------------------

// Median request/reply round trip in µs against an echoing process on `bus`.
double RoundTripMicros(const std::string& bus, int rounds) {
    canapi_test::Child echo = canapi_test::StartChild("echo", bus);
    EXPECT_EQ(canapi_test::ReadLine(echo, 10000), "ready");
    canapi::testing::Configure("1=" + canapi_test::BusEntry(bus));
    Endpoint e = canapi_test::Join(1, 1, "bench", 0, 0x7FF);
    std::vector<double> times;
    for (int i = 0; i < rounds + 50; ++i) {
        const auto start = std::chrono::steady_clock::now();
        canapi_test::SendNow(e, canapi_test::Frame(0x100, {uint8_t(i >> 8), uint8_t(i)}));
        std::vector<canapi::ReadRecord> reply = canapi_test::Collect(e, 1, 2000);
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        if (reply.size() != 1 || reply[0].msg.id != 0x101) {
            ADD_FAILURE() << "round " << i << " unanswered on " << bus;
            break;
        }
        if (i >= 50) times.push_back(us);  // the first rounds warm up
    }
    canapi_test::SendNow(e, canapi_test::Frame(0x7FF, {}));
    canapi_test::Finish(echo, 3000);
    canapi_test::Leave(e);
    canapi::testing::Configure("");
    if (times.empty()) return 0;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

TEST(Benchmark, RoundTripOverVcanBesideTheVirtualBus) {
    REQUIRE_VCAN();
    const int rounds = 500;
    const double vcan = RoundTripMicros("socketcan:vcan0", rounds);
    const double virt = RoundTripMicros(canapi_test::UniqueBus(), rounds);
    ASSERT_GT(vcan, 0);
    ASSERT_GT(virt, 0);
    std::printf("KernelCan benchmark: request/reply round trip (median of %d, under QEMU): vcan0 %.0f us, "
                "virtual bus %.0f us, ratio vcan0/virtual %.2f\n",
                rounds, vcan, virt, vcan / virt);
    std::fflush(stdout);
}

class PlantedFailure : public ::testing::Test {
    void TestBody() override { ADD_FAILURE() << "planted: this test fails on purpose"; }
};

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);  // a child that ended is reported by the test, not by a signal
    if (argc >= 4 && std::strcmp(argv[1], "--canapi-child") == 0) {
        if (std::strcmp(argv[2], "driver-scenario") == 0) {
            QCoreApplication app(argc, argv);
            return DriverScenario(argv[3]);
        }
        return canapi_test::RunBusChild(argv[2], argv[3], argc >= 5 ? argv[4] : "");
    }
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The check that a test failing in the VM fails the run there (scripts/kernel-can.sh).
    if (std::getenv("HEVORAN_KERNELCAN_PLANT"))
        ::testing::RegisterTest("KernelCanSelfCheck", "PlantedFailure", nullptr, nullptr, __FILE__, __LINE__,
                                []() -> ::testing::Test* { return new PlantedFailure; });
    return RUN_ALL_TESTS();
}
