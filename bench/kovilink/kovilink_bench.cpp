// kovilink_bench: request round trip of the driver library against the CAN-API's own
// request-reply, both with a simulated module answering at once from another process on a
// virtual bus; the overrun of an unanswered request; the CPU use of a connected, idle library.
//
// Usage: kovilink_bench [round-trips]   (default 2000)
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "canapi/canapi.h"
#include "canapi/canapi_testing.h"
#include "kl_peer.h"
#include "kovilink/kovilink.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint16_t kStopId = 0x7F0;
constexpr std::uint16_t kSilentId = 0x309;  // the module never answers this identifier

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The simulated module: echoes every request (identifier bit 0 set) at once from the identifier
// with bit 0 cleared, until it sees the stop frame.
[[noreturn]] void RunModule(const std::string& bus) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    canapi::testing::Configure("1=virtual:" + bus);
    canapi::SelectDriver("pcan_usb");
    klpeer::Peer module(1);
    if (!module.ok()) _exit(2);
    for (;;) {
        auto m = module.Receive(1000);
        if (!m) continue;
        if (m->id == kStopId) _exit(0);
        if (m->type != canapi::kMsgStandard || !(m->id & 1) || m->id == kSilentId) continue;
        canapi::Message answer = *m;
        answer.id = m->id & 0x7FE;
        answer.len = 3;
        answer.data[1] = 0x12;
        answer.data[2] = 0x34;
        module.Send(answer);
    }
}

double CpuMillis() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(20, std::atoi(argv[1])) : 2000;
    std::string bus = "klbench" + std::to_string(getpid());
    pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) RunModule(bus);

    canapi::testing::Configure("16=virtual:" + bus);
    canapi::SelectDriver("pcan_usb");

    // Alternating blocks, so that a change of the machine's load meets both ways alike:
    // the CAN-API's own request-reply between the two processes, then the library's request.
    constexpr int kBlocks = 20;
    const int perBlock = std::max(1, rounds / kBlocks);
    std::vector<double> direct, library;
    int failed = 0;
    for (int block = 0; block < kBlocks; ++block) {
        {
            klpeer::Peer host(16);
            if (!host.ok()) {
                std::fprintf(stderr, "cannot join the virtual bus\n");
                return 1;
            }
            bool up = false;  // the module answers (at start it may still be joining)
            for (int i = 0; i < 200 && !up; ++i) {
                host.Send(klpeer::Frame(0x209, {0x80}));
                up = host.Receive(20).has_value();
            }
            if (!up) {
                std::fprintf(stderr, "the simulated module does not answer\n");
                return 1;
            }
            while (host.Receive(2)) {
            }
            for (int i = 0; i < perBlock; ++i) {
                auto t0 = Clock::now();
                host.Send(klpeer::Frame(0x209, {0x80}));
                auto reply = host.Receive(1000);
                auto t1 = Clock::now();
                if (reply) direct.push_back(Micros(t1 - t0));
            }
        }
        char name[128] = "kovilink_bench";
        if (!InitCanEx(0, 1000, nullptr, name)) {
            std::fprintf(stderr, "InitCanEx: %s\n", name);
            return 1;
        }
        SetCanTimeOut(100);
        for (int i = 0; i < perBlock; ++i) {
            std::uint8_t buf[9] = {1, 0x80};
            char time[20] = "00:00:00.000";
            auto t0 = Clock::now();
            bool ok = WriteReadfCan(0x0209, buf, time);
            auto t1 = Clock::now();
            if (ok) library.push_back(Micros(t1 - t0));
            else ++failed;
        }
        std::uint16_t id;
        std::uint8_t b[9];
        while (ReadfBuff(&id, b, nullptr)) {
        }
        if (block + 1 < kBlocks) ReInitCanSystem(0);
    }

    // Unanswered requests: the call returns after the reply time-out and a little more.
    double worstOverrun = 0;
    for (int i = 0; i < 10; ++i) {
        std::uint8_t buf[9] = {1, 0x80};
        char time[20] = "00:00:00.000";
        auto t0 = Clock::now();
        WriteReadfCan(kSilentId, buf, time);
        worstOverrun = std::max(worstOverrun, Micros(Clock::now() - t0) / 1000.0 - 100.0);
    }
    std::printf("unanswered request: reply time-out 100 ms, worst overrun %.2f ms (limit 15 ms)\n", worstOverrun);

    // Idle: connected, nothing on the bus.
    double cpu0 = CpuMillis();
    auto w0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    double cpu = CpuMillis() - cpu0;
    double wall = std::chrono::duration<double, std::milli>(Clock::now() - w0).count();
    std::printf("idle connected library: %.2f ms CPU in %.0f ms (%.3f %%)\n", cpu, wall, 100.0 * cpu / wall);

    const std::uint8_t stop[9] = {1, 0};
    char time[20] = "00:00:00.000";
    Write2Can(kStopId, stop, time);
    ReInitCanSystem(0);
    int status = 0;
    waitpid(child, &status, 0);

    if (failed) std::printf("library requests without reply: %d of %d\n", failed, rounds);
    double md = Median(direct), ml = Median(library);
    std::printf("median round trip: WriteReadfCan %.1f us, CAN-API request-reply %.1f us, ratio %.2f (limit 1.15)\n",
                ml, md, md > 0 ? ml / md : 0.0);
    return 0;
}
