// canapi_bench: figures of the virtual bus.
//   1. request-reply round trip between two processes, against a bare socketpair ping-pong;
//   2. 100,000 frames at 10,000 frames/s from one process to another: complete and in order;
//   3. CPU used by a connected client that receives nothing;
//   4. a participant killed with SIGKILL mid-traffic: the others go on.
// With --participants N the round trip is measured again with N processes on the bus (the two
// that exchange and N-2 listeners that read every frame, or with --filtered accept none of the
// exchanged identifiers), against the two-process figure of the same run, and beside it the same
// exchange among N processes over bare datagram sockets (every frame sent to every other process).
// Child roles are this program started again with "--child ROLE BUS [ARG]".
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "canapi/canapi.h"
#include "canapi/canapi_testing.h"

extern char** environ;

using namespace canapi;

namespace {

std::int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct Endpoint {
    std::uint8_t client = 0, net = 0;
    int efd = -1;  // the client's wait object: an epoll descriptor
};

// Joins the bus with a client that accepts the identifiers lo to hi and waits on an epoll
// descriptor, which the frames' arrival itself makes ready.
bool Join(const std::string& bus, Endpoint* e, std::uint32_t lo = 0, std::uint32_t hi = 0x7FF) {
    testing::Configure("1=virtual:" + bus);
    if (RegisterNet(1, "benchnet", 1, 0x0014) != kOk) return false;
    if (RegisterClient("bench", nullptr, &e->client) != kOk) return false;
    if (ConnectToNet(e->client, "benchnet", &e->net) != kOk) return false;
    Message low{lo, 1, 0, {}}, high{hi, 1, 0, {}};
    if (RegisterMessages(e->client, e->net, low, high) != kOk) return false;
    e->efd = epoll_create1(EPOLL_CLOEXEC);
    return SetClientParam(e->client, kClientParamEvent, e->efd) == kOk;
}

bool WaitEvent(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
}

// The round trip waits as a client does: one blocking wait on its wait object, one system call,
// as the socketpair side's blocking read. A lost frame would block for good, so the round trip
// runs under a watchdog alarm instead of a time-out per wait.
void Watchdog(int seconds) {
    signal(SIGALRM, [](int) {
        const char text[] = "round trip: no answer (a frame was lost)\n";
        if (write(2, text, sizeof text - 1) < 0) {
        }
        _exit(4);
    });
    alarm(seconds);
}

Status SendNow(const Endpoint& e, const Message& m) {
    TimeStamp now{};
    ReadDriverClock(&now);
    return WriteAt(e.client, e.net, m, now);
}

Message Numbered(std::uint32_t id, std::uint32_t i) {
    Message m{};
    m.id = id;
    m.len = 4;
    m.data[0] = std::uint8_t(i >> 24);
    m.data[1] = std::uint8_t(i >> 16);
    m.data[2] = std::uint8_t(i >> 8);
    m.data[3] = std::uint8_t(i);
    return m;
}

std::uint32_t Counter(const Message& m) {
    return (std::uint32_t(m.data[0]) << 24) | (std::uint32_t(m.data[1]) << 16) | (std::uint32_t(m.data[2]) << 8) |
           m.data[3];
}

struct Child {
    pid_t pid = -1;
    int out = -1;  // its stdout
};

std::string g_self;

Child Spawn(const std::vector<std::string>& args, int stdinFd = -1) {
    Child c;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return c;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&fa, stdinFd, 0);
    std::vector<std::string> all{g_self};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&c.pid, g_self.c_str(), &fa, nullptr, argv.data(), environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    c.out = out[0];
    return c;
}

std::string ReadLine(const Child& c, int timeoutMs) {
    std::string line;
    for (;;) {
        pollfd p{c.out, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return line;
        char ch;
        if (read(c.out, &ch, 1) != 1 || ch == '\n') return line;
        line += ch;
    }
}

int Reap(Child& c) {
    int status = 0;
    waitpid(c.pid, &status, 0);
    close(c.out);
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

void Say(const std::string& s) {
    std::string l = s + "\n";
    if (write(1, l.data(), l.size()) < 0) {
    }
}

// ----- child roles ------------------------------------------------------------------------------

int ChildEcho(const std::string& bus) {
    Endpoint e;
    if (!Join(bus, &e)) return 2;
    Say("ready");
    Watchdog(600);
    for (;;) {
        Message m;
        std::uint8_t net;
        TimeStamp t;
        // Waits in the bus's receive itself, not on the event and then again in the read.
        if (ReadWait(e.client, &m, &net, &t, 1000) & kQRcvEmpty) continue;
        if (m.id == 0x7FF) return 0;
        m.id = (m.id + 1) & 0x7FF;
        SendNow(e, m);
    }
}

// Counts frames on 0x300 until 0x7FF arrives, then reports.
int ChildSink(const std::string& bus) {
    Endpoint e;
    if (!Join(bus, &e)) return 2;
    Say("ready");
    std::uint32_t count = 0, expected = 0;
    bool inOrder = true;
    for (;;) {
        if (!WaitEvent(e.efd, 60000)) return 3;
        ReadRecord recs[64];
        std::uint16_t n = 0;
        while (!(ReadMulti(e.client, recs, 64, &n) & kQRcvEmpty)) {
            for (std::uint16_t i = 0; i < n; ++i) {
                if (recs[i].msg.id == 0x7FF) {
                    Say("count=" + std::to_string(count) + " inorder=" + (inOrder ? "yes" : "no"));
                    return 0;
                }
                if (Counter(recs[i].msg) != expected) inOrder = false;
                expected = Counter(recs[i].msg) + 1;
                ++count;
            }
        }
    }
}

// Sends ARG frames on 0x300 at 10,000 frames/s, then 0x7FF.
int ChildPace(const std::string& bus, int count) {
    Endpoint e;
    if (!Join(bus, &e)) return 2;
    Say("ready");
    std::string go = ReadLine(Child{0, 0}, 30000);
    std::int64_t start = NowNs();
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        std::int64_t due = start + std::int64_t(i) * 100'000;  // 10,000 per second
        timespec ts{time_t(due / 1'000'000'000), long(due % 1'000'000'000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        if (SendNow(e, Numbered(0x300, std::uint32_t(i))) != kOk) ++failures;
    }
    Message end{0x7FF, 0, 0, {}};
    SendNow(e, end);
    Say("sent=" + std::to_string(count) + " failures=" + std::to_string(failures) +
        " seconds=" + std::to_string((NowNs() - start) / 1e9));
    return 0;
}

// Reads every frame it accepts until its stdin ends, then reports how often its threads were
// woken against the frames it read.
long ThreadWakeUps() {
    long total = 0;
    DIR* tasks = opendir("/proc/self/task");
    while (dirent* t = tasks ? readdir(tasks) : nullptr) {
        if (t->d_name[0] == '.') continue;
        std::string path = std::string("/proc/self/task/") + t->d_name + "/status";
        FILE* f = std::fopen(path.c_str(), "r");
        char line[256];
        while (f && std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "voluntary_ctxt_switches:", 24) == 0) total += std::atol(line + 24);
        if (f) std::fclose(f);
    }
    if (tasks) closedir(tasks);
    return total;
}

int ChildListen(const std::string& bus, bool filtered) {
    // Diagnosis only: listeners the scheduler runs after the answering process, so each wake
    // takes a request and its answer together.
    if (const char* lower = std::getenv("CANAPI_BENCH_LISTENER_NICE")) {
        errno = 0;
        if (nice(std::atoi(lower)) == -1 && errno != 0) return 2;
    }
    Endpoint e;
    // Filtered: only identifiers the exchange never uses.
    if (!(filtered ? Join(bus, &e, 0x600, 0x6FF) : Join(bus, &e))) return 2;
    epoll_event in{};
    in.events = EPOLLIN;
    in.data.u64 = 1;
    epoll_ctl(e.efd, EPOLL_CTL_ADD, 0, &in);
    Say("ready");
    long frames = 0;
    long before = ThreadWakeUps();
    for (;;) {
        epoll_event ev[2];
        int n = epoll_wait(e.efd, ev, 2, -1);
        bool end = false;
        for (int i = 0; i < n; ++i) end = end || ev[i].data.u64 == 1;
        ReadRecord recs[64];
        std::uint16_t got = 0;
        while (!(ReadMulti(e.client, recs, 64, &got) & kQRcvEmpty)) frames += got;
        if (end) break;
    }
    Say("frames=" + std::to_string(frames) + " wakeups=" + std::to_string(ThreadWakeUps() - before));
    return 0;
}

int ChildPong(int fd) {
    char buf[64];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return 0;
        if (write(fd, buf, n) != n) return 1;
    }
}

// ----- measurements -----------------------------------------------------------------------------

std::string UniqueBus(const char* what) { return std::string("bench-") + what + "-" + std::to_string(getpid()); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Where the two processes of a round trip run. A process woken through a socket is placed by
// the scheduler on the waker's CPU, one woken through an eventfd on the CPU it last ran on, so
// left free the two exchanges would be measured under different placements.
cpu_set_t g_startMask;

struct Placement {
    const char* name;
    int childCpu, parentCpu;  // -1: anywhere
};

void PinTo(int cpu) {
    cpu_set_t set = g_startMask;
    if (cpu >= 0) {
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
    }
    sched_setaffinity(0, sizeof set, &set);
}

// The first two CPUs this program may use; -1 where there are not that many.
std::pair<int, int> TwoCpus() {
    int first = -1, second = -1;
    for (int c = 0; c < CPU_SETSIZE && second < 0; ++c) {
        if (!CPU_ISSET(c, &g_startMask)) continue;
        (first < 0 ? first : second) = c;
    }
    return {first, second};
}

struct Medians {
    double bare = 0, vbus = 0;
};

// The round trip with `listeners` more processes on the bus.
Medians RoundTrip(const Placement& where, int listeners = 0, bool filtered = false) {
    constexpr int kBlocks = 10, kPerBlock = 500, kWarm = 200;
    PinTo(where.childCpu);  // the children inherit it
    // Bare socketpair ping-pong between two processes.
    int sp[2];
    socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sp);
    Child pong = Spawn({"--child", "pong", "-"}, sp[1]);
    close(sp[1]);
    // The same exchange over the virtual bus: request frame, answer frame, eventfd wake-ups.
    std::string bus = UniqueBus("rtt");
    Child echo = Spawn({"--child", "echo", bus});
    std::vector<Child> others;
    std::vector<int> othersIn;
    for (int i = 0; i < listeners; ++i) {
        int in[2];
        if (pipe2(in, O_CLOEXEC) != 0) break;
        others.push_back(Spawn({"--child", filtered ? "listen-filtered" : "listen", bus}, in[0]));
        close(in[0]);
        othersIn.push_back(in[1]);
    }
    PinTo(where.parentCpu);
    if (ReadLine(echo, 10000) != "ready") {
        std::printf("round trip: echo child did not start\n");
        return {};
    }
    for (Child& c : others) {
        if (ReadLine(c, 10000) != "ready") {
            std::printf("round trip: listener did not start\n");
            return {};
        }
    }
    Endpoint e;
    Join(bus, &e);
    Watchdog(300);
    const bool spin = std::getenv("CANAPI_BENCH_SPIN") != nullptr;  // diagnosis only
    std::vector<double> bare, vbus;
    std::uint32_t seq = 0;
    auto socketpairRound = [&]() -> double {
        char rec[23] = {};
        std::int64_t t0 = NowNs();
        if (write(sp[0], rec, sizeof rec) != sizeof rec || read(sp[0], rec, sizeof rec) != sizeof rec) return -1;
        return (NowNs() - t0) / 1000.0;
    };
    auto busRound = [&]() -> double {
        std::uint32_t i = seq++;
        std::int64_t t0 = NowNs();
        SendNow(e, Numbered(0x208, i));
        Message m{};
        std::uint8_t net;
        TimeStamp t;
        bool got = false;
        while (!got) {
            if ((spin ? Read(e.client, &m, &net, &t) : ReadWait(e.client, &m, &net, &t, 1000)) & kQRcvEmpty) continue;
            got = m.id == 0x209 && Counter(m) == i;
        }
        return (NowNs() - t0) / 1000.0;
    };
    for (int i = 0; i < kWarm; ++i) {
        socketpairRound();
        busRound();
    }
    // Alternate blocks so both see the same machine conditions.
    for (int b = 0; b < kBlocks; ++b) {
        for (int i = 0; i < kPerBlock; ++i) bare.push_back(socketpairRound());
        for (int i = 0; i < kPerBlock; ++i) vbus.push_back(busRound());
    }
    alarm(0);
    close(sp[0]);
    Reap(pong);
    SendNow(e, Message{0x7FF, 0, 0, {}});
    Reap(echo);
    long frames = 0, wakeups = 0;
    for (std::size_t i = 0; i < others.size(); ++i) {
        close(othersIn[i]);
        std::string said = ReadLine(others[i], 10000);
        long f = 0, w = 0;
        if (std::sscanf(said.c_str(), "frames=%ld wakeups=%ld", &f, &w) == 2) {
            frames += f;
            wakeups += w;
        }
        Reap(others[i]);
    }
    RemoveClient(e.client);
    close(e.efd);
    PinTo(-1);
    Medians m{Median(bare), Median(vbus)};
    std::string who = listeners == 0 ? std::string("2 processes")
                                     : std::to_string(listeners + 2) + " processes (" + std::to_string(listeners) +
                                           (filtered ? " filtering the exchange out)" : " listeners reading all)");
    std::printf("round trip, %s, %s, %d rounds each: socketpair median %.1f us, virtual bus median %.1f us, ratio %.2f\n",
                who.c_str(), where.name, kBlocks * kPerBlock, m.bare, m.vbus, m.vbus / m.bare);
    if (listeners > 0) {
        std::int64_t sent = 2LL * (kWarm + kBlocks * kPerBlock) + 1;
        std::printf("  listeners: %ld frames read of %lld each sent, thread wake-ups per frame read %.2f\n", frames,
                    static_cast<long long>(sent), frames > 0 ? double(wakeups) / double(frames) : 0.0);
    }
    std::fflush(stdout);
    return m;
}

// The exchange of the round trip among `n` processes over bare datagram sockets on one CPU: the
// pinger sends each request to every other process, the echo answers each to every other
// process, the rest listen (waiting in epoll, as the bus's listeners do). What the machine itself
// charges for a frame that n-1 processes take; the median in microseconds.
double BareFanOut(int n, int cpu) {
    constexpr int kRounds = 5000, kWarm = 200;
    PinTo(cpu);
    char dir[] = "/tmp/canapi-fan-XXXXXX";
    if (!mkdtemp(dir)) return 0;
    std::vector<sockaddr_un> addr(n);
    std::vector<int> rx(n);
    for (int i = 0; i < n; ++i) {
        addr[i] = sockaddr_un{};
        addr[i].sun_family = AF_UNIX;
        std::snprintf(addr[i].sun_path, sizeof addr[i].sun_path, "%s/%d", dir, i);
        rx[i] = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        bind(rx[i], reinterpret_cast<sockaddr*>(&addr[i]), sizeof addr[i]);
    }
    // Connected senders, made by each process for itself (nothing after fork allocates).
    auto connectAll = [&](std::vector<int>& out) {
        for (int j = 0; j < n; ++j) {
            out[j] = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            connect(out[j], reinterpret_cast<const sockaddr*>(&addr[j]), sizeof addr[j]);
        }
    };
    auto sendAll = [&](const std::vector<int>& out, int self, const char* b) {
        for (int j = 0; j < n; ++j)
            if (j != self && send(out[j], b, 32, 0) < 0) {
            }
    };
    std::vector<int> out(n);
    std::vector<pid_t> children;
    for (int i = 1; i < n; ++i) {
        pid_t pid = fork();
        if (pid < 0) break;
        if (pid > 0) {
            children.push_back(pid);
            continue;
        }
        connectAll(out);
        int ep = epoll_create1(0);
        epoll_event ev{};
        ev.events = EPOLLIN;
        epoll_ctl(ep, EPOLL_CTL_ADD, rx[i], &ev);
        char b[64];
        for (;;) {
            epoll_wait(ep, &ev, 1, -1);
            while (recv(rx[i], b, sizeof b, MSG_DONTWAIT) > 0) {
                if (b[0] == 2) _exit(0);
                if (i == 1 && b[0] == 0) {
                    b[0] = 1;
                    sendAll(out, i, b);
                }
            }
        }
    }
    connectAll(out);
    std::vector<double> rounds;
    char b[64] = {};
    for (int r = 0; r < kWarm + kRounds; ++r) {
        std::int64_t t0 = NowNs();
        b[0] = 0;
        sendAll(out, 0, b);
        while (recv(rx[0], b, sizeof b, 0) > 0 && b[0] != 1) {
        }
        if (r >= kWarm) rounds.push_back((NowNs() - t0) / 1000.0);
    }
    b[0] = 2;
    sendAll(out, 0, b);
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
    for (int i = 0; i < n; ++i) {
        close(out[i]);
        close(rx[i]);
        unlink(addr[i].sun_path);
    }
    rmdir(dir);
    PinTo(-1);
    return Median(rounds);
}

// The target is judged with both processes on one CPU, where neither exchange depends on the
// scheduler's placement; the other placements are printed for comparison.
void RoundTrips(int participants, bool filtered) {
    auto [first, second] = TwoCpus();
    if (participants > 2) {
        // Against the two-process figure of the same run, both on one CPU.
        Placement one{"on one CPU", first, first};
        Medians two = RoundTrip(one);
        Medians many = RoundTrip(one, participants - 2, filtered);
        std::printf("round trip on one CPU with %d processes%s: %.1f us, %.2f times the 2-process figure"
                    " (%.2f against the socketpair of each)\n",
                    participants, filtered ? " (all but two filtering the exchange out)" : "", many.vbus,
                    many.vbus / two.vbus, (many.vbus / many.bare) / (two.vbus / two.bare));
        if (!filtered) {
            // How the machine itself takes a frame to n-1 processes: the growth the bus cannot beat.
            const double bareTwo = BareFanOut(2, first), bareMany = BareFanOut(participants, first);
            std::printf("bare datagram fan-out on one CPU: %.1f us with 2 processes, %.1f us with %d, %.2f times;"
                        " the exchange among them costs the bus %.2f times what it costs bare sockets\n",
                        bareTwo, bareMany, participants, bareMany / bareTwo, bareMany > 0 ? many.vbus / bareMany : 0.0);
        }
        return;
    }
    if (second >= 0) RoundTrip({"processes left free", -1, -1});
    if (second >= 0) RoundTrip({"processes on two CPUs", first, second});
    Medians one = RoundTrip({"processes on one CPU", first, first});
    std::printf("round trip on one CPU: socketpair median %.1f us, virtual bus median %.1f us, ratio %.2f"
                " (target <= 1.2)\n",
                one.bare, one.vbus, one.vbus / one.bare);
}

void Throughput() {
    constexpr int kFrames = 100000;
    std::string bus = UniqueBus("rate");
    int in[2];
    pipe2(in, O_CLOEXEC);
    Child pace = Spawn({"--child", "pace", bus, std::to_string(kFrames)}, in[0]);
    close(in[0]);
    if (ReadLine(pace, 10000) != "ready") {
        std::printf("throughput: sender child did not start\n");
        return;
    }
    Endpoint e;
    Join(bus, &e);
    if (write(in[1], "go\n", 3) != 3) return;
    std::uint32_t count = 0, expected = 0, misordered = 0;
    std::uint32_t overruns = 0;
    bool ended = false;
    std::int64_t start = NowNs();
    while (!ended) {
        if (!WaitEvent(e.efd, 5000)) break;
        ReadRecord recs[64];
        std::uint16_t n = 0;
        Status st;
        while (!((st = ReadMulti(e.client, recs, 64, &n)) & kQRcvEmpty)) {
            if (st & kOverrun) ++overruns;
            for (std::uint16_t i = 0; i < n; ++i) {
                if (recs[i].msg.id == 0x7FF) {
                    ended = true;
                    continue;
                }
                if (Counter(recs[i].msg) != expected) ++misordered;
                expected = Counter(recs[i].msg) + 1;
                ++count;
            }
        }
    }
    double secs = (NowNs() - start) / 1e9;
    std::string senderSays = ReadLine(pace, 5000);
    close(in[1]);
    Reap(pace);
    RemoveClient(e.client);
    close(e.efd);
    std::printf("throughput: %u of %d frames received in %.2f s (sender: %s), out of order: %u, overruns: %u -> %s\n",
                count, kFrames, secs, senderSays.c_str(), misordered, overruns,
                count == kFrames && misordered == 0 ? "complete and in order" : "INCOMPLETE OR REORDERED");
}

double CpuMs() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
}

void IdleCpu() {
    std::string bus = UniqueBus("idle");
    Child other = Spawn({"--child", "sink", bus});
    ReadLine(other, 10000);
    Endpoint e;
    Join(bus, &e);
    usleep(200'000);  // let the joining settle before measuring
    double before = CpuMs();
    std::int64_t t0 = NowNs();
    bool woke = WaitEvent(e.efd, 3000);
    double wall = (NowNs() - t0) / 1e6;
    double used = CpuMs() - before;
    std::printf("idle: a connected client receiving nothing used %.2f ms CPU in %.0f ms (%s)\n", used, wall,
                woke ? "it was woken!" : "never woken");
    Endpoint* ep = &e;
    SendNow(*ep, Message{0x7FF, 0, 0, {}});
    ReadLine(other, 5000);
    Reap(other);
    RemoveClient(e.client);
    close(e.efd);
}

void Killed() {
    std::string bus = UniqueBus("kill");
    Child survivor = Spawn({"--child", "sink", bus});
    Child victim = Spawn({"--child", "sink", bus});
    if (ReadLine(survivor, 10000) != "ready" || ReadLine(victim, 10000) != "ready") {
        std::printf("kill: children did not start\n");
        return;
    }
    Endpoint e;
    Join(bus, &e);
    constexpr int kFrames = 20000;
    int failures = 0;
    std::int64_t start = NowNs();
    std::int64_t worst = 0;
    int worstAt = 0;
    for (int i = 0; i < kFrames; ++i) {
        std::int64_t due = start + std::int64_t(i) * 100'000;
        timespec ts{time_t(due / 1'000'000'000), long(due % 1'000'000'000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        if (i == kFrames / 2) kill(victim.pid, SIGKILL);
        std::int64_t t0 = NowNs();
        if (SendNow(e, Numbered(0x300, std::uint32_t(i))) != kOk) ++failures;
        if (NowNs() - t0 > worst) {
            worst = NowNs() - t0;
            worstAt = i;
        }
    }
    SendNow(e, Message{0x7FF, 0, 0, {}});
    std::string said = ReadLine(survivor, 10000);
    int victimEnd = Reap(victim);
    Reap(survivor);
    RemoveClient(e.client);
    close(e.efd);
    std::printf("kill: participant killed (%s) after %d of %d frames; sender errors: %d, slowest send %.0f us"
                " (frame %d); survivor: %s\n",
                victimEnd == -SIGKILL ? "SIGKILL" : "??", kFrames / 2, kFrames, failures, worst / 1000.0,
                worstAt, said.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    sched_getaffinity(0, sizeof g_startMask, &g_startMask);
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = '\0';
    g_self = exe;
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
        std::string role = argv[2], bus = argv[3];
        if (role == "echo") return ChildEcho(bus);
        if (role == "sink") return ChildSink(bus);
        if (role == "pace") return ChildPace(bus, argc >= 5 ? std::atoi(argv[4]) : 0);
        if (role == "pong") return ChildPong(0);
        if (role == "listen" || role == "listen-filtered") return ChildListen(bus, role == "listen-filtered");
        return 9;
    }
    // Optional arguments: one of rtt, idle, kill, rate (default: all); --participants N and
    // --filtered for the round trip.
    std::string only;
    int participants = 2;
    bool filtered = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--participants" && i + 1 < argc) {
            participants = std::max(2, std::atoi(argv[++i]));
        } else if (a == "--filtered") {
            filtered = true;
        } else if (a == "rtt" || a == "idle" || a == "kill" || a == "rate") {
            only = a;
        } else {
            std::fprintf(stderr, "usage: canapi_bench [rtt|idle|kill|rate] [--participants N] [--filtered]\n");
            return 2;
        }
    }
    if (participants > 2 && only.empty()) only = "rtt";
    std::printf("canapi_bench: virtual bus figures\n");
    std::fflush(stdout);
    if (only.empty() || only == "idle") IdleCpu();
    std::fflush(stdout);
    if (only.empty() || only == "kill") Killed();
    std::fflush(stdout);
    if (only.empty() || only == "rate") Throughput();
    std::fflush(stdout);
    if (only.empty() || only == "rtt") RoundTrips(participants, filtered);
    return 0;
}
