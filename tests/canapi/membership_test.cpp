// Who is on a virtual bus while processes come and go: a bus folder never goes while anyone is on
// the bus, a participant whose folder was taken away meets the others again on the same bus, and
// many processes joining, leaving, ending, being killed and joining again on one bus and on its
// neighbour all hear each other once they stay.
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "canapi/virtual/virtual_bus.h"
#include "canapi_test_support.h"

using namespace canapi;
using namespace canapi_test;
namespace ct = canapi::testing;

namespace canapi_test {

namespace {

constexpr std::uint32_t kHelloId = 0x600;
constexpr std::uint32_t kChatterId = 0x500;

// One client on net `netNumber` of hardware `hw`, hearing only the hello identifier.
bool JoinQuietly(std::uint8_t hw, std::uint8_t netNumber, Endpoint* e) {
    const std::string name = "n" + std::to_string(netNumber);
    if (RegisterNet(netNumber, name.c_str(), hw, 0x0014) != kOk) return false;
    if (RegisterClient("member", nullptr, &e->client) != kOk) return false;
    if (ConnectToNet(e->client, name.c_str(), &e->net) != kOk) return false;
    Message lo{kHelloId, kMsgStandard, 0, {}}, hi{kHelloId, kMsgStandard, 0, {}};
    if (RegisterMessages(e->client, e->net, lo, hi) != kOk) return false;
    if (e->efd < 0) e->efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return SetClientParam(e->client, kClientParamEvent, e->efd) == kOk;
}

void LeaveQuietly(Endpoint* e, std::uint8_t netNumber) {
    RemoveClient(e->client);
    RemoveNet(netNumber);
}

void TakeHellos(const Endpoint& e, std::set<int>* heard) {
    for (;;) {
        ReadRecord recs[64];
        std::uint16_t n = 0;
        Status st = ReadMulti(e.client, recs, 64, &n);
        for (std::uint16_t i = 0; i < n; ++i)
            if (recs[i].msg.id == kHelloId && recs[i].msg.len == 2) heard->insert(recs[i].msg.data[0] << 8 | recs[i].msg.data[1]);
        if (st & kQRcvEmpty) return;
    }
}

// Waits for a line on stdin and meanwhile reads what arrives for the client, as the client of a
// running program does.
bool NextLine(std::string* line, const Endpoint& e, std::set<int>* heard) {
    line->clear();
    for (;;) {
        pollfd p[2] = {{0, POLLIN, 0}, {e.efd, POLLIN, 0}};
        if (poll(p, 2, 30000) <= 0) return false;
        if (p[1].revents & POLLIN) {
            std::uint64_t v;
            if (read(e.efd, &v, sizeof v) < 0) {
            }
            TakeHellos(e, heard);
        }
        if (!(p[0].revents & (POLLIN | POLLHUP))) continue;
        char ch;
        if (read(0, &ch, 1) != 1) return false;
        if (ch == '\n') return true;
        *line += ch;
    }
}

Endpoint g_lateLeaver;

// A member that ends lets its ports go a little after the library's exit handler, as a thread
// that still held one would.
void ReleaseAfterExitHandler() {
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + getpid() % 20));
    ct::Configure("");
}

// Runs after the library's own exit handler: the port goes only now, once the parent says so.
void LeaveLate() {
    Say("left");
    std::string line;
    StdinLine(&line, 10000);
    RemoveClient(g_lateLeaver.client);
    RemoveNet(1);
}

}  // namespace

// "member": churns for a while (ARG "id,seed,churnMs"), then stays on the bus. Lines: "hello"
// sends its id on the hello identifier ("sent"), "report" names the ids heard ("heard 3 7").
int RunMemberChild(const std::string& bus, const std::string& arg) {
    int id = 0, churnMs = 0;
    unsigned seed = 0;
    if (std::sscanf(arg.c_str(), "%d,%u,%d", &id, &seed, &churnMs) != 3) return 40;
    const std::string config = "1=virtual:" + bus + ";2=virtual:" + bus;
    std::atexit(ReleaseAfterExitHandler);  // before the library's handler, so it runs after it
    ct::Configure(config);
    std::mt19937 rng(seed);
    auto pause = [&](int maxMs) { std::this_thread::sleep_for(std::chrono::microseconds(rng() % (maxMs * 1000 + 1))); };
    Endpoint e;
    bool joined = false;
    std::set<int> heard;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(churnMs);
    while (std::chrono::steady_clock::now() < end) {
        if (!joined && !(joined = JoinQuietly(1, 1, &e))) return 41;
        const double what = std::uniform_real_distribution<double>(0, 1)(rng);
        if (what < 0.3) {
            for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n; ++i) SendNow(e, Frame(kChatterId, {std::uint8_t(id)}));
        } else if (what < 0.5) {
            LeaveQuietly(&e, 1);  // leaves and joins again at once
            joined = false;
        } else if (what < 0.65) {
            LeaveQuietly(&e, 1);
            joined = false;
            pause(10);
        } else if (what < 0.75) {
            ct::Configure("");  // everything of the process goes, then comes back
            ct::Configure(config);
            joined = false;
        } else if (what < 0.85) {
            Endpoint second;  // a second net of the process on the same bus, for a moment
            if (JoinQuietly(2, 2, &second)) SendNow(second, Frame(kChatterId, {std::uint8_t(id)}));
            LeaveQuietly(&second, 2);
            close(second.efd);
        } else if (what < 0.88 && std::chrono::steady_clock::now() + std::chrono::milliseconds(300) < end) {
            std::exit(0);  // ends without leaving by hand
        }
        if (joined) TakeHellos(e, &heard);
        pause(3);
    }
    if (!joined && !JoinQuietly(1, 1, &e)) return 42;
    Say("ready");
    std::string line;
    while (NextLine(&line, e, &heard)) {
        if (line == "hello") {
            if (SendNow(e, Frame(kHelloId, {std::uint8_t(id >> 8), std::uint8_t(id)})) != kOk) return 43;
            Say("sent");
        } else if (line == "report") {
            TakeHellos(e, &heard);
            while (WaitEvent(e.efd, 300)) TakeHellos(e, &heard);
            TakeHellos(e, &heard);
            std::string said = "heard";
            for (int h : heard) said += " " + std::to_string(h);
            Say(said);
        }
    }
    return 0;
}

// "lateleave": alone on the bus; on "exit" it ends, and its port goes only after the library's exit
// handler has left the bus for it (see LeaveLate).
int RunLateLeaverChild(const std::string& bus) {
    std::atexit(LeaveLate);  // before the library's handler, so it runs after it
    ct::Configure("1=virtual:" + bus);
    if (!JoinQuietly(1, 1, &g_lateLeaver)) return 50;
    Say("ready");
    std::string line;
    if (!StdinLine(&line, 10000)) return 51;
    std::exit(0);
}

}  // namespace canapi_test

namespace {

struct Member {
    Child child;
    int id = 0;
    std::string bus;
};

class BusMembership : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = UniqueBus();
        ct::Configure("");
    }
    void TearDown() override {
        // Told to end (their input closes), the members end well: also under the sanitizers.
        for (Member& m : members_) EXPECT_EQ(Finish(m.child, 5000), 0) << "member " << m.id;
    }
    std::string Folder(const std::string& bus) const { return canapi::detail::VirtualBusBase() + "/" + bus; }
    // The processes that hold a shared lock on the bus's counters file, from /proc/locks.
    std::set<pid_t> Lockers(const std::string& bus) const {
        std::set<pid_t> pids;
        struct stat st {};
        if (stat((Folder(bus) + "/counters").c_str(), &st) != 0) return pids;
        std::ifstream locks("/proc/locks");
        std::string line;
        const std::string inode = ":" + std::to_string(st.st_ino);
        while (std::getline(locks, line)) {
            std::istringstream fields(line);
            std::string number, kind, mode, access, pid, file;
            fields >> number >> kind >> mode >> access >> pid >> file;
            if (kind == "FLOCK" && access == "READ" && file.size() > inode.size() &&
                file.compare(file.size() - inode.size(), inode.size(), inode) == 0)
                pids.insert(static_cast<pid_t>(std::stol(pid)));
        }
        return pids;
    }
    std::set<pid_t> Pids(const std::string& bus) const {
        std::set<pid_t> pids;
        for (const Member& m : members_)
            if (m.bus == bus) pids.insert(m.child.pid);
        return pids;
    }

    Member& Spawn(const std::string& bus, int churnMs, unsigned seed) {
        Member m;
        m.id = ++lastId_;
        m.bus = bus;
        m.child = StartChild("member", bus, std::to_string(m.id) + "," + std::to_string(seed) + "," +
                                                std::to_string(churnMs));
        members_.push_back(m);
        return members_.back();
    }
    // Each member in turn says hello; each must have heard exactly the others of its bus. (One at a
    // time: a burst of hellos from everyone at once could fill a receiving socket, and the bus drops
    // frames for a participant whose queue stayed full before.)
    void ExpectEveryoneHearsEveryone() {
        for (Member& m : members_) {
            WriteLine(m.child, "hello");
            ASSERT_EQ(ReadLine(m.child, 10000), "sent") << "member " << m.id;
        }
        for (Member& m : members_) WriteLine(m.child, "report");
        for (Member& m : members_) {
            std::string expected = "heard";
            for (const Member& other : members_)
                if (other.bus == m.bus && other.id != m.id) expected += " " + std::to_string(other.id);
            EXPECT_EQ(ReadLine(m.child, 10000), expected) << "member " << m.id << " on " << m.bus;
        }
    }

    std::string bus_;
    std::vector<Member> members_;
    int lastId_ = 0;
};

// Many processes join, leave, join again, end and are killed on a bus and on its neighbour at
// once; once they stay, every one of them hears every other of its bus and none of the other.
TEST_F(BusMembership, ChurningProcessesOnTwoBusesAllMeetOnceTheyStay) {
    const std::string neighbour = bus_ + "n";
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    constexpr int kChurnMs = 1500;
    const auto start = std::chrono::steady_clock::now();
    auto left = [&] {
        return static_cast<int>(std::max<long long>(
            0, kChurnMs - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                              .count()));
    };
    for (int i = 0; i < 8; ++i) Spawn(bus_, kChurnMs, rng());
    for (int i = 0; i < 3; ++i) Spawn(neighbour, kChurnMs, rng());
    // A member that ended (or was killed) makes room for a new one on its bus.
    auto replace = [&](std::size_t i, int churnMs) {
        Finish(members_[i].child, 5000);
        const std::string bus = members_[i].bus;
        members_.erase(members_.begin() + static_cast<long>(i));
        Spawn(bus, churnMs, rng());
    };
    // Replaces the members that ended by themselves, and kills one now and then.
    auto tend = [&](bool kill) {
        for (std::size_t i = 0; i < members_.size(); ++i) {
            int status = 0;
            const bool ended = waitpid(members_[i].child.pid, &status, WNOHANG) == members_[i].child.pid;
            const bool victim = !ended && kill && rng() % members_.size() == i;
            if (!ended && !victim) continue;
            if (victim) ::kill(members_[i].child.pid, SIGKILL);
            replace(i, left());
            kill = false;
            --i;
        }
    };
    while (left() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        tend(true);
    }
    // Whoever is left stays: each says it is ready (one that ended just before is replaced).
    int replaced = 0;
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (ReadLine(members_[i].child, 10000) == "ready") continue;
        ASSERT_LT(++replaced, 20) << "member " << members_[i].id << " never said it was ready";
        replace(i, 0);
        --i;
    }
    ASSERT_GE(members_.size(), 11u);
    ExpectEveryoneHearsEveryone();
    // Each of them holds the counters file that is in its bus's folder, so none of them can be
    // left behind when the others go.
    EXPECT_EQ(Lockers(bus_), Pids(bus_));
    EXPECT_EQ(Lockers(neighbour), Pids(neighbour));
}

// The folder is taken away from under the participants (a cleaner, a faulty leaver): they take
// their places again on the same bus, and a newcomer meets them there.
TEST_F(BusMembership, ParticipantsWhoseFolderWentMeetAgainOnTheSameBus) {
    Spawn(bus_, 0, 1);
    Spawn(bus_, 0, 2);
    for (Member& m : members_) ASSERT_EQ(ReadLine(m.child, 10000), "ready");
    std::error_code ignored;  // they may come back while it is being removed
    std::filesystem::remove_all(Folder(bus_), ignored);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Lockers(bus_) != Pids(bus_) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(Lockers(bus_), Pids(bus_)) << "both took their places again";
    Spawn(bus_, 0, 3);
    ASSERT_EQ(ReadLine(members_.back().child, 10000), "ready");
    ExpectEveryoneHearsEveryone();
    EXPECT_EQ(Lockers(bus_), Pids(bus_));
}

// A process leaves the bus in its exit handler, alone, so the folder goes; a newcomer makes it
// anew; then the ending process's port goes too. The newcomer's folder must stay as it is.
TEST_F(BusMembership, PortGoingAfterTheExitHandlerLeavesTheNextFolderAlone) {
    Child leaver = StartChild("lateleave", bus_);
    ASSERT_EQ(ReadLine(leaver, 10000), "ready");
    WriteLine(leaver, "exit");
    ASSERT_EQ(ReadLine(leaver, 10000), "left");
    struct stat before {}, after {};
    EXPECT_NE(stat(Folder(bus_).c_str(), &before), 0) << "the last one out took the folder";

    ct::Configure("1=virtual:" + bus_);
    Endpoint me = Join(1, 1, "parent");
    ASSERT_EQ(stat((Folder(bus_) + "/counters").c_str(), &before), 0);
    WriteLine(leaver, "go");
    EXPECT_EQ(Finish(leaver, 10000), 0);
    ASSERT_EQ(stat((Folder(bus_) + "/counters").c_str(), &after), 0) << "the newcomer's counters file was removed";
    EXPECT_EQ(after.st_ino, before.st_ino);
    Leave(me);
}

}  // namespace
