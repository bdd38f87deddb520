// The shared helpers of the canapi tests: joining a bus, waiting for frames, child processes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "canapi_test_support.h"

extern char** environ;

namespace canapi_test {

using namespace canapi;

std::string BusEntry(const std::string& bus) {
    return bus.rfind("socketcan:", 0) == 0 ? bus : "virtual:" + bus;
}

std::string UniqueBus() {
    static std::atomic<int> counter{0};
    std::string name = "t";
    name += std::to_string(getpid());
    name += '-';
    name += std::to_string(counter++);
    return name;
}

Endpoint Join(std::uint8_t hw, std::uint8_t netNumber, const std::string& netName, std::uint32_t lo,
              std::uint32_t hi, Wait wait) {
    Endpoint e;
    Status st = RegisterNet(netNumber, netName.c_str(), hw, 0x0014);
    EXPECT_EQ(st, kOk) << "RegisterNet " << int(netNumber);
    EXPECT_EQ(RegisterClient(("client-" + netName).c_str(), nullptr, &e.client), kOk);
    EXPECT_EQ(ConnectToNet(e.client, netName.c_str(), &e.net), kOk);
    EXPECT_EQ(e.net, netNumber);
    Message lower{lo, kMsgRtr, 0, {}}, upper{hi, kMsgRtr, 0, {}};
    EXPECT_EQ(RegisterMessages(e.client, e.net, lower, upper), kOk);
    e.efd = wait == Wait::Epoll ? epoll_create1(EPOLL_CLOEXEC) : eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    EXPECT_EQ(SetClientParam(e.client, kClientParamEvent, e.efd), kOk);
    return e;
}

void Leave(Endpoint& e) {
    RemoveClient(e.client);
    if (e.efd >= 0) close(e.efd);
    e.efd = -1;
}

bool WaitEvent(int efd, int timeoutMs) {
    pollfd p{efd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    std::uint64_t v;
    return read(efd, &v, sizeof v) == sizeof v || errno == EINVAL;  // EINVAL: an epoll descriptor
}

Message Frame(std::uint32_t id, std::vector<std::uint8_t> data, std::uint8_t type) {
    Message m{};
    m.id = id;
    m.type = type;
    m.len = static_cast<std::uint8_t>(data.size());
    for (std::size_t i = 0; i < data.size() && i < 8; ++i) m.data[i] = data[i];
    return m;
}

Status SendNow(const Endpoint& e, const Message& m) {
    TimeStamp now{};
    ReadDriverClock(&now);
    return WriteAt(e.client, e.net, m, now);
}

std::vector<ReadRecord> Collect(const Endpoint& e, std::size_t expected, int timeoutMs, Status* status) {
    std::vector<ReadRecord> got;
    while (got.size() < expected) {
        ReadRecord recs[64];
        std::uint16_t n = 0;
        Status st = ReadMulti(e.client, recs, 64, &n);
        if (status) *status |= st;
        for (std::uint16_t i = 0; i < n; ++i) got.push_back(recs[i]);
        if (st & kQRcvEmpty) {
            if (!WaitEvent(e.efd, timeoutMs)) break;
        }
    }
    return got;
}

Child StartChild(const std::string& role, const std::string& bus, const std::string& arg) {
    Child c;
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return c;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string self = "/proc/self/exe";
    std::vector<std::string> args{"canapi_test", "--canapi-child", role, bus, arg};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char exe[4096];
    ssize_t n = readlink(self.c_str(), exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = '\0';
    if (posix_spawn(&c.pid, exe, &fa, nullptr, argv.data(), environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    c.toChild = in[1];
    c.fromChild = out[0];
    return c;
}

std::string ReadLine(const Child& c, int timeoutMs) {
    std::string line;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0) return {};
        pollfd p{c.fromChild, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) return {};
        char ch;
        if (read(c.fromChild, &ch, 1) != 1) return {};
        if (ch == '\n') return line;
        line += ch;
    }
}

void WriteLine(const Child& c, const std::string& line) {
    std::string l = line + "\n";
    if (write(c.toChild, l.data(), l.size()) < 0) {
    }
}

int Finish(Child& c, int timeoutMs) {
    if (c.pid <= 0) return -1000;
    if (c.toChild >= 0) close(c.toChild);
    c.toChild = -1;
    int status = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (waitpid(c.pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(c.pid, SIGKILL);
            waitpid(c.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (c.fromChild >= 0) close(c.fromChild);
    c.fromChild = -1;
    c.pid = -1;
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return WEXITSTATUS(status);
}

bool StopChild(const Child& c) {
    int status = 0;
    return kill(c.pid, SIGSTOP) == 0 && waitpid(c.pid, &status, WUNTRACED) == c.pid && WIFSTOPPED(status);
}

void Say(const std::string& s) {
    std::string l = s + "\n";
    if (write(1, l.data(), l.size()) < 0) {
    }
}

bool StdinLine(std::string* line, int timeoutMs) {
    line->clear();
    for (;;) {
        pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        char ch;
        if (read(0, &ch, 1) != 1) return false;
        if (ch == '\n') return true;
        *line += ch;
    }
}

// Roles:
//   echo:  answers every frame with identifier+1 and the same data; ends on identifier 0x7FF.
//   sink:  reads and drops everything; runs until killed (or 30 s idle).
//   burst: on a line from stdin sends ARG frames on 0x300 (data: the counter), says "done"; on
//          a line "count" then says how many frames it received, how many its client lost and
//          whether a read reported an overrun ("got=N lost=L overrun=0|1"). ARG 0 sends nothing.
//   narrow: accepts only 0x600-0x6FF and waits on an epoll descriptor; on "look" says "woken N"
//          (N frames read) when its wait object became ready within 300 ms, else "quiet"; on
//          "widen" accepts 0x100-0x1FF as well and says "widened".
//   witness: records requests on 0x300 and answers on 0x301 (data: the counter); on a line from
//          stdin says "requests=R answers=A crossed=C", C the answers heard before their request.
//   mirror: sends every frame back as it came, of every type and identifier (standard and
//          extended ranges both registered); ends on a line from stdin or its end.
int RunNarrowChild(const std::string& bus) {
    canapi::testing::Configure("1=virtual:" + bus);
    Endpoint e = Join(1, 1, "childnet", 0x600, 0x6FF, Wait::Epoll);
    Say("ready");
    std::string line;
    while (StdinLine(&line, 30000)) {
        if (line == "widen") {
            Message lo{0x100, 0, 0, {}}, hi{0x1FF, 0, 0, {}};
            Say(RegisterMessages(e.client, e.net, lo, hi) == kOk ? "widened" : "refused");
            continue;
        }
        pollfd p{e.efd, POLLIN, 0};
        if (poll(&p, 1, 300) <= 0) {
            Say("quiet");
            continue;
        }
        Say("woken " + std::to_string(Collect(e, 1u << 20, 100).size()));
    }
    return 0;
}

int RunWitnessChild(const std::string& bus) {
    canapi::testing::Configure("1=virtual:" + bus);
    Endpoint e = Join(1, 1, "childnet", 0x300, 0x301, Wait::Epoll);
    Say("ready");
    std::set<std::uint32_t> asked;
    std::size_t answers = 0, crossed = 0;
    auto take = [&](const canapi::ReadRecord& r) {
        const std::uint32_t counter = (std::uint32_t(r.msg.data[0]) << 24) | (std::uint32_t(r.msg.data[1]) << 16) |
                                      (std::uint32_t(r.msg.data[2]) << 8) | r.msg.data[3];
        if (r.msg.id == 0x300) asked.insert(counter);
        if (r.msg.id != 0x301) return;
        ++answers;
        if (!asked.count(counter)) ++crossed;
    };
    for (;;) {
        pollfd p[2] = {{e.efd, POLLIN, 0}, {0, POLLIN, 0}};
        if (poll(p, 2, 30000) <= 0) return 30;
        const bool told = p[1].revents != 0;
        for (const canapi::ReadRecord& r : Collect(e, 1u << 20, told ? 200 : 0)) take(r);
        if (!told) continue;
        Say("requests=" + std::to_string(asked.size()) + " answers=" + std::to_string(answers) +
            " crossed=" + std::to_string(crossed));
        return 0;
    }
}

int RunBusChild(const std::string& role, const std::string& bus, const std::string& arg) {
    canapi::testing::Configure("1=" + BusEntry(bus));
    Endpoint e;
    if (RegisterNet(1, "childnet", 1, 0x0014) != kOk) return 10;
    if (RegisterClient("child", nullptr, &e.client) != kOk) return 11;
    if (ConnectToNet(e.client, "childnet", &e.net) != kOk) return 12;
    Message lo{0, 1, 0, {}}, hi{role == "mirror" ? 0x1FFFFFFFu : 0x7FFu, 1, 0, {}};
    if (RegisterMessages(e.client, e.net, lo, hi) != kOk) return 13;
    e.efd = eventfd(0, EFD_CLOEXEC);
    if (SetClientParam(e.client, kClientParamEvent, e.efd) != kOk) return 14;
    Say("ready");
    if (role == "burst") {
        std::string line;
        if (!StdinLine(&line, 20000)) return 20;
        int count = std::stoi(arg);
        for (int i = 0; i < count; ++i) {
            Message m = Frame(0x300, {std::uint8_t(i >> 24), std::uint8_t(i >> 16), std::uint8_t(i >> 8), std::uint8_t(i)});
            if (SendNow(e, m) != kOk) return 21;
        }
        Say("done");
        // Stay on the bus until told; "count" asks how many frames arrived meanwhile.
        if (!StdinLine(&line, 20000) || line != "count") return 0;
        Status seen = 0;
        std::size_t got = Collect(e, 1u << 20, 500, &seen).size();
        std::uint32_t lost = 0;
        GetClientParam(e.client, kClientParamLost, &lost, kParamNumber);
        Say("got=" + std::to_string(got) + " lost=" + std::to_string(lost) +
            " overrun=" + ((seen & kOverrun) ? "1" : "0"));
        StdinLine(&line, 20000);
        return 0;
    }
    // "wait-echo" answers as "echo" does, but waits in the read itself.
    while (role == "wait-echo") {
        Message m;
        std::uint8_t net;
        TimeStamp t;
        // A wait may end early (its event was signalled before): read again until the time is up.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ReadWait(e.client, &m, &net, &t, 1000) & kQRcvEmpty)
            if (std::chrono::steady_clock::now() >= end) return 30;
        if (m.id == 0x7FF) return 0;
        m.id = (m.id + 1) & 0x7FF;
        if (SendNow(e, m) != kOk) return 32;
    }
    for (;;) {
        pollfd p[2] = {{e.efd, POLLIN, 0}, {0, POLLIN, 0}};
        if (poll(p, role == "mirror" ? 2 : 1, 30000) <= 0) return 30;
        if (p[1].revents) return 0;
        std::uint64_t v;
        if (read(e.efd, &v, sizeof v) != sizeof v) return 31;
        Message m;
        std::uint8_t net;
        TimeStamp t;
        while (!(Read(e.client, &m, &net, &t) & kQRcvEmpty)) {
            if (role == "mirror") {
                if (SendNow(e, m) != kOk) return 32;
                continue;
            }
            if (role != "echo") continue;
            if (m.id == 0x7FF) return 0;
            m.id = (m.id + 1) & 0x7FF;
            if (SendNow(e, m) != kOk) return 32;
        }
    }
}

}  // namespace canapi_test
