#include "canapi/virtual/virtual_bus.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace canapi::detail {

namespace {

constexpr const char* kSocketSuffix = ".sock";

// What a participant leaves behind in a bus folder. Listed per process for the exit handler,
// under a lock of its own so an exit handler never waits on the registries.
struct OwnSocket {
    const void* owner = nullptr;  // the port
    std::string path, memberPath, ctlPath, dir;
    int countersFd = -1;
    VirtualBusCounters* counters = nullptr;
};
std::mutex g_ownPathsMutex;
std::vector<OwnSocket>& OwnPaths() {
    static auto* paths = new std::vector<OwnSocket>;
    return *paths;
}
// Set once the exit handler left every place: from then on no port takes a place again.
std::atomic<bool> g_leftAtExit{false};

// ----- the bus's send lock (a futex word in the shared counters file) -------------------------

constexpr int kSendLockSpins = 100;  // about a microsecond

long FutexCall(std::uint32_t* word, int op, std::uint32_t value, const timespec* timeout) {
    return syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

std::int64_t SteadyMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// How often a sender waiting for the send lock looks whether its holder is still there.
constexpr int kHolderLookMs = 100;

bool ProcessGone(std::uint32_t pid) { return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// Takes the bus's send lock for `self` (a pid). A holder only hands one frame to each member, so
// a short spin mostly finds it free; then we sleep on the word until the holder lets go, and take
// it from a holder that keeps it longer than kSendLockStealMs, or that is gone.
void LockBusSends(VirtualBusCounters* counters, std::uint32_t self) {
    std::atomic_ref<std::uint32_t> word(counters->sendLock);
    std::uint32_t v = 0;
    if (word.compare_exchange_strong(v, self, std::memory_order_acquire, std::memory_order_relaxed)) return;
    for (int spin = 0; spin < kSendLockSpins; ++spin) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        v = word.load(std::memory_order_relaxed);
        if (v == 0 && word.compare_exchange_weak(v, self, std::memory_order_acquire, std::memory_order_relaxed)) return;
    }
    std::uint32_t holder = v & ~kSendLockWaiters;
    std::int64_t deadline = SteadyMs() + kSendLockStealMs;
    bool kept = false;  // the holder kept the lock through our last sleep
    for (;;) {
        v = word.load(std::memory_order_relaxed);
        if (v == 0) {
            // Others may still sleep on the word: whoever takes it after a wait wakes the next.
            if (word.compare_exchange_weak(v, self | kSendLockWaiters, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            continue;
        }
        if ((v & ~kSendLockWaiters) != holder) {  // a new holder gets its own time
            holder = v & ~kSendLockWaiters;
            deadline = SteadyMs() + kSendLockStealMs;
            kept = false;
        }
        std::int64_t left = deadline - SteadyMs();
        if (left <= 0 || (kept && ProcessGone(holder))) {
            // Killed or stopped while it sent: its frame may reach some members after ours.
            if (word.compare_exchange_strong(v, self | kSendLockWaiters, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            continue;
        }
        if (!(v & kSendLockWaiters) &&
            !word.compare_exchange_weak(v, v | kSendLockWaiters, std::memory_order_relaxed, std::memory_order_relaxed))
            continue;
        const std::int64_t sleep = std::min<std::int64_t>(left, kHolderLookMs);
        timespec ts{static_cast<time_t>(sleep / 1000), static_cast<long>(sleep % 1000) * 1'000'000};
        kept = FutexCall(&counters->sendLock, FUTEX_WAIT, v | kSendLockWaiters, &ts) != 0 && errno == ETIMEDOUT;
    }
}

// Lets go of the lock when `self` still holds it (it may have been taken from us), waking one
// sleeper.
void UnlockBusSends(VirtualBusCounters* counters, std::uint32_t self) {
    std::atomic_ref<std::uint32_t> word(counters->sendLock);
    std::uint32_t v = word.load(std::memory_order_relaxed);
    while ((v & ~kSendLockWaiters) == self) {
        if (word.compare_exchange_weak(v, 0, std::memory_order_release, std::memory_order_relaxed)) {
            if (v & kSendLockWaiters) FutexCall(&counters->sendLock, FUTEX_WAKE, 1, nullptr);
            return;
        }
    }
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Our socket file goes and the others hear of it; the last participant out (the only one that
// gets the counters file's lock exclusively) removes that file and the folder. Only the counters
// file we hold is ever removed: when the folder holds another one by now (ours was taken away
// and someone made a new one), that one belongs to the participants locking it. The folder
// stays while a killed participant's socket file is in it.
void LeaveFolder(const OwnSocket& own) {
    unlink(own.path.c_str());
    if (!own.memberPath.empty()) unlink(own.memberPath.c_str());
    if (!own.ctlPath.empty()) unlink(own.ctlPath.c_str());
    if (own.counters) std::atomic_ref<std::uint64_t>(own.counters->membership).fetch_add(1, std::memory_order_acq_rel);
    if (own.countersFd < 0 || flock(own.countersFd, LOCK_EX | LOCK_NB) != 0) return;
    const std::string counters = own.dir + "/" + kCountersFile;
    struct stat held {}, there {};
    if (fstat(own.countersFd, &held) != 0 || held.st_nlink == 0 || stat(counters.c_str(), &there) != 0 ||
        !SameFile(held, there))
        return;
    unlink(counters.c_str());
    rmdir(own.dir.c_str());
}

// Takes the port's entry out of the list; false when the exit handler has left its place already.
bool ForgetOwnSocket(const void* owner, OwnSocket* out) {
    std::lock_guard<std::mutex> lock(g_ownPathsMutex);
    auto& paths = OwnPaths();
    for (auto it = paths.begin(); it != paths.end(); ++it) {
        if (it->owner != owner) continue;
        *out = *it;
        paths.erase(it);
        return true;
    }
    return false;
}

// Creates (or accepts) a folder that only this user may enter. A folder owned by someone else,
// a symbolic link or anything that is not a folder is refused.
bool PrivateFolder(const std::string& path, std::string* error) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        *error = path + ": not a folder of this user";
        return false;
    }
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
        *error = path + ": open to other users";
        return false;
    }
    return true;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

enum class Opened { Ok, Retry, Failed };

// Opens the bus's counters file, takes a shared lock on it and maps it. Retry when the folder
// or the file vanished meanwhile (a last participant left).
Opened OpenCounters(const std::string& dir, int* fdOut, VirtualBusCounters** mapOut, std::string* error) {
    std::string path = dir + "/" + kCountersFile;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == ENOENT) return Opened::Retry;
        *error = path + ": " + std::strerror(errno);
        return Opened::Failed;
    }
    auto fail = [&](const std::string& why) {
        *error = path + ": " + why;
        close(fd);
        return Opened::Failed;
    };
    // A leaving participant holds it exclusively only for a moment.
    for (int attempt = 0; flock(fd, LOCK_SH | LOCK_NB) != 0; ++attempt) {
        if (errno != EWOULDBLOCK && errno != EINTR) return fail(std::strerror(errno));
        if (attempt == 2000) return fail("locked by another process");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) return fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) return fail("not a file of this user");
    if (st.st_nlink == 0) {  // removed by the last participant before we held it
        close(fd);
        return Opened::Retry;
    }
    // Only ever grown, so two participants that create it together agree.
    if (st.st_size < kCountersFileSize && ftruncate(fd, kCountersFileSize) != 0) return fail(std::strerror(errno));
    void* map = mmap(nullptr, kCountersFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return fail(std::strerror(errno));
    *fdOut = fd;
    *mapOut = static_cast<VirtualBusCounters*>(map);
    return Opened::Ok;
}

}  // namespace

std::string VirtualBusBase() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        struct stat st {};
        if (stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid())
            return std::string(runtime) + "/hevoran-vbus";
    }
    return "/tmp/hevoran-vbus-" + std::to_string(geteuid());
}

bool DecodeVirtualDatagram(const void* data, std::size_t size, BusFrame* out) {
    if (size != sizeof(VirtualDatagram)) return false;
    VirtualDatagram d;
    std::memcpy(&d, data, sizeof d);
    if (d.magic != kVirtualMagic) return false;
    if (d.msg.type > kMsgExtended || d.msg.len > 8) return false;
    if (d.msg.type == kMsgExtended ? d.msg.id > 0x1FFFFFFF : d.msg.id > 0x7FF) return false;
    out->msg = d.msg;
    out->monoMicros = d.monoMicros;
    return true;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> CompactRanges(
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges) {
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& r : ranges) {
        if (r.first > r.second) continue;
        if (!out.empty() && (r.first <= out.back().second || r.first - out.back().second == 1)) {
            out.back().second = std::max(out.back().second, r.second);
            continue;
        }
        out.push_back(r);
    }
    while (out.size() > static_cast<std::size_t>(kMaxFilterRanges)) {
        std::size_t closest = 0;
        for (std::size_t i = 1; i + 1 < out.size(); ++i)
            if (out[i + 1].first - out[i].second < out[closest + 1].first - out[closest].second) closest = i;
        out[closest].second = out[closest + 1].second;
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(closest) + 1);
    }
    return out;
}

namespace {

// Makes and maps a participant's own file; null with *error filled when that failed.
VirtualMemberFile* MakeMemberFile(const std::string& path, std::string* error) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    void* map = MAP_FAILED;
    if (ftruncate(fd, kMemberFileSize) == 0)
        map = mmap(nullptr, kMemberFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) *error = path + ": " + std::strerror(errno);
    close(fd);
    if (map == MAP_FAILED) {
        unlink(path.c_str());
        return nullptr;
    }
    return static_cast<VirtualMemberFile*>(map);
}

// Maps another participant's file; null when it is not (or no longer) there or not of this user.
VirtualMemberFile* MapMemberFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    void* map = MAP_FAILED;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_size >= kMemberFileSize)
        map = mmap(nullptr, kMemberFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return map == MAP_FAILED ? nullptr : static_cast<VirtualMemberFile*>(map);
}

std::string MemberPathOf(const std::string& socketPath) {
    return socketPath.substr(0, socketPath.size() - std::strlen(kSocketSuffix)) + kFilterSuffix;
}

std::string ControlPathOf(const std::string& socketPath) {
    return socketPath.substr(0, socketPath.size() - std::strlen(kSocketSuffix)) + kControlSuffix;
}

// Removes what a participant leaves beside its socket file.
void UnlinkParticipant(const std::string& socketPath) {
    unlink(socketPath.c_str());
    unlink(MemberPathOf(socketPath).c_str());
    unlink(ControlPathOf(socketPath).c_str());
}

std::atomic_ref<std::uint32_t> Word(std::uint32_t& w) { return std::atomic_ref<std::uint32_t>(w); }
std::atomic_ref<std::uint64_t> Word(std::uint64_t& w) { return std::atomic_ref<std::uint64_t>(w); }

}  // namespace

namespace {

// What the receiver thread hears of the folder: a participant moved into place (a join), a file
// removed (a leave, or a file of ours), and the folder itself going.
constexpr std::uint32_t kFolderEvents = IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF | IN_ONLYDIR;

}  // namespace

void VirtualPort::Place::Release() {
    if (sock >= 0) close(sock);
    if (counters) munmap(counters, kCountersFileSize);
    if (countersFd >= 0) close(countersFd);
    if (member) {
        munmap(member, kMemberFileSize);
        unlink(memberPath.c_str());
    }
    if (ctl >= 0) {
        close(ctl);
        unlink(ctlPath.c_str());
    }
    sock = countersFd = ctl = -1;
    counters = nullptr;
    member = nullptr;
}

void VirtualPort::PublishFilter(VirtualMemberFile* file) {
    // Odd while we write; the read-modify-write keeps the writes below after it.
    std::uint32_t seq = Word(file->filterSeq).fetch_add(1, std::memory_order_acq_rel);
    if (!filterKnown_) {
        Word(file->rangeCount).store(kAcceptAll, std::memory_order_relaxed);
    } else {
        for (std::size_t i = 0; i < filter_.size(); ++i) {
            Word(file->ranges[i][0]).store(filter_[i].first, std::memory_order_relaxed);
            Word(file->ranges[i][1]).store(filter_[i].second, std::memory_order_relaxed);
        }
        Word(file->rangeCount).store(static_cast<std::uint32_t>(filter_.size()), std::memory_order_relaxed);
    }
    Word(file->filterSeq).store(seq + 2, std::memory_order_release);
}

bool VirtualPort::Accepts(Member& m, std::uint32_t id) {
    VirtualMemberFile* f = m.file;
    std::uint32_t seq = Word(f->filterSeq).load(std::memory_order_acquire);
    if (seq != m.filterSeq) {
        // Changed since we last looked: read it again, consistently (a seqlock: the owner makes the
        // number odd while it writes). A file that never settles is taken to accept everything.
        bool settled = false;
        for (int attempt = 0; attempt < 100 && !settled; ++attempt) {
            seq = Word(f->filterSeq).load(std::memory_order_acquire);
            if (seq & 1) {
                std::this_thread::yield();
                continue;
            }
            // Acquire loads, so the second look at the number below stays after them.
            std::uint32_t count = Word(f->rangeCount).load(std::memory_order_acquire);
            m.acceptAll = count == kAcceptAll || count > static_cast<std::uint32_t>(kMaxFilterRanges);
            m.ranges.clear();
            for (std::uint32_t i = 0; !m.acceptAll && i < count; ++i)
                m.ranges.emplace_back(Word(f->ranges[i][0]).load(std::memory_order_acquire),
                                      Word(f->ranges[i][1]).load(std::memory_order_acquire));
            settled = Word(f->filterSeq).load(std::memory_order_relaxed) == seq;
        }
        if (!settled) {
            m.acceptAll = true;
            seq |= 1;  // look again next time
        }
        m.filterSeq = seq;
    }
    if (m.acceptAll) return true;
    for (const auto& r : m.ranges)
        if (id >= r.first && id <= r.second) return true;
    return false;
}

int VirtualPort::ConnectControl(const std::string& socketPath) {
    sockaddr_un addr{};
    if (!FillAddress(ControlPathOf(socketPath), &addr)) return -1;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

ssize_t VirtualPort::SendCounted(Member& m, const VirtualDatagram& d) {
    Word(m.file->incoming).fetch_add(1, std::memory_order_acq_rel);
    ssize_t n = send(m.fd, &d, sizeof d, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
        int saved = errno;
        Word(m.file->incoming).fetch_sub(1, std::memory_order_acq_rel);
        errno = saved;
    }
    return n;
}

bool VirtualPort::TakePlace(Place* place, std::string* error) {
    std::random_device rd;
    char self[48];
    std::snprintf(self, sizeof self, "%d.%08x", static_cast<int>(pid_), rd());
    place->name = std::string(self) + kSocketSuffix;
    place->path = dir_ + "/" + place->name;
    std::string tmpPath = dir_ + "/" + self + ".new";
    sockaddr_un addr{};
    if (!FillAddress(tmpPath, &addr) || place->path.size() >= sizeof addr.sun_path) {
        *error = dir_ + ": path too long for a socket";
        return false;
    }
    // Frames come without the sender's credentials (asking for them costs every frame); only the
    // control socket below asks for them.
    int on = 1;
    place->sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    place->ctl = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (place->sock < 0 || place->ctl < 0 || setsockopt(place->ctl, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        place->Release();
        return false;
    }
    auto fail = [&](const std::string& why) {
        *error = why;
        place->Release();
        return false;
    };
    // The last participant to leave removes the bus folder; try again when it vanished between
    // our steps. Once we hold the counters file that is in the folder, nobody removes the folder
    // until we leave.
    for (int attempt = 0;; ++attempt) {
        if (!PrivateFolder(base_, error) || !PrivateFolder(dir_, error)) return fail(*error);
        if (place->countersFd < 0) {
            Opened opened = OpenCounters(dir_, &place->countersFd, &place->counters, error);
            if (opened == Opened::Failed) return fail(*error);
            if (opened == Opened::Retry) {
                if (attempt < 10) continue;
                return fail(dir_ + ": the bus folder keeps vanishing");
            }
        }
        // Watch before binding, so our receiver thread hears of everyone who joins after us.
        if (inotify_add_watch(joinWatch_, dir_.c_str(), kFolderEvents) < 0)
            return fail(dir_ + ": " + std::strerror(errno));
        unlink(tmpPath.c_str());
        if (bind(place->sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
        if (errno != ENOENT || attempt >= 10) return fail(tmpPath + ": " + std::strerror(errno));
        // The folder went from under the counters file we locked: that file is no one's any more.
        munmap(place->counters, kCountersFileSize);
        close(place->countersFd);
        place->counters = nullptr;
        place->countersFd = -1;
    }
    // Our own file comes first, so whoever finds our socket finds it too.
    place->memberPath = MemberPathOf(place->path);
    place->member = MakeMemberFile(place->memberPath, error);
    if (!place->member) {
        unlink(tmpPath.c_str());
        return fail(*error);
    }
    PublishFilter(place->member);
    // So is our control socket.
    place->ctlPath = ControlPathOf(place->path);
    sockaddr_un ctlAddr{};
    if (!FillAddress(place->ctlPath, &ctlAddr) ||
        bind(place->ctl, reinterpret_cast<sockaddr*>(&ctlAddr), sizeof ctlAddr) != 0) {
        const std::string why = place->ctlPath + ": " + std::strerror(errno);
        close(place->ctl);  // not ours to unlink: the bind did not make it
        place->ctl = -1;
        unlink(tmpPath.c_str());
        return fail(why);
    }
    // Appear under the final name only once bound, so no one finds a file without a socket.
    if (rename(tmpPath.c_str(), place->path.c_str()) != 0) {
        unlink(tmpPath.c_str());
        return fail(place->path + ": " + std::strerror(errno));
    }
    struct stat sockSt {}, countersSt {}, memberSt {}, ctlSt {};
    if (stat(place->path.c_str(), &sockSt) != 0 || fstat(place->countersFd, &countersSt) != 0 ||
        stat(place->memberPath.c_str(), &memberSt) != 0 || stat(place->ctlPath.c_str(), &ctlSt) != 0) {
        unlink(place->path.c_str());
        return fail(place->path + ": " + std::strerror(errno));
    }
    place->ctlDev = ctlSt.st_dev;
    place->ctlIno = ctlSt.st_ino;
    place->memberDev = memberSt.st_dev;
    place->memberIno = memberSt.st_ino;
    place->sockDev = sockSt.st_dev;
    place->sockIno = sockSt.st_ino;
    place->countersDev = countersSt.st_dev;
    place->countersIno = countersSt.st_ino;
    int buf = 1 << 20;
    setsockopt(place->sock, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
    return true;
}

void VirtualPort::TakeNames(const Place& place) {
    selfName_ = place.name;
    selfPath_ = place.path;
    selfDev_ = place.sockDev;
    selfIno_ = place.sockIno;
    countersDev_ = place.countersDev;
    countersIno_ = place.countersIno;
    memberPath_ = place.memberPath;
    memberDev_ = place.memberDev;
    memberIno_ = place.memberIno;
    ctlPath_ = place.ctlPath;
    ctlDev_ = place.ctlDev;
    ctlIno_ = place.ctlIno;
}

bool VirtualPort::InPlace() const {
    struct stat st {};
    if (stat(selfPath_.c_str(), &st) != 0 || st.st_dev != selfDev_ || st.st_ino != selfIno_) return false;
    if (stat(memberPath_.c_str(), &st) != 0 || st.st_dev != memberDev_ || st.st_ino != memberIno_) return false;
    if (stat(ctlPath_.c_str(), &st) != 0 || st.st_dev != ctlDev_ || st.st_ino != ctlIno_) return false;
    const std::string counters = dir_ + "/" + kCountersFile;
    return stat(counters.c_str(), &st) == 0 && st.st_dev == countersDev_ && st.st_ino == countersIno_;
}

std::shared_ptr<VirtualPort> VirtualPort::Open(const std::string& name, std::string* error) {
    std::shared_ptr<VirtualPort> port(new VirtualPort);
    port->base_ = VirtualBusBase();
    port->dir_ = port->base_ + "/" + name;
    port->pid_ = static_cast<std::uint32_t>(getpid());
    // inotify instances are limited per user, across all of the user's processes; running out
    // reads "Too many open files", so the message names inotify rather than the socket.
    port->joinWatch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (port->joinWatch_ < 0) {
        *error = std::string("inotify: ") + std::strerror(errno);
        return nullptr;
    }
    port->nudge_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (port->nudge_ < 0) {
        *error = std::string("eventfd: ") + std::strerror(errno);
        return nullptr;
    }
    Place place;
    if (!port->TakePlace(&place, error)) return nullptr;
    port->rx_ = place.sock;
    port->ctl_ = place.ctl;
    port->countersFd_ = place.countersFd;
    port->counters_.store(place.counters, std::memory_order_release);
    port->member_.store(place.member, std::memory_order_release);
    port->TakeNames(place);
    // Senders look at the membership count before each frame: from now on they find us.
    port->Membership().fetch_add(1, std::memory_order_acq_rel);
    {
        std::lock_guard<std::mutex> lock(g_ownPathsMutex);
        OwnPaths().push_back(
            OwnSocket{port.get(), port->selfPath_, port->memberPath_, port->ctlPath_, port->dir_, port->countersFd_,
                      place.counters});
    }
    return port;
}

void VirtualPort::Rejoin() {
    if (g_leftAtExit.load() || selfPath_.empty()) return;
    Place place;
    std::string error;
    if (!TakePlace(&place, &error)) {
        std::fprintf(stderr, "canapi: cannot rejoin %s: %s\n", dir_.c_str(), error.c_str());
        return;
    }
    // Our old socket file, where it is still there, would only send others to a closed socket.
    struct stat st {};
    if (stat(selfPath_.c_str(), &st) == 0 && st.st_dev == selfDev_ && st.st_ino == selfIno_) unlink(selfPath_.c_str());
    if (stat(memberPath_.c_str(), &st) == 0 && st.st_dev == memberDev_ && st.st_ino == memberIno_)
        unlink(memberPath_.c_str());
    if (stat(ctlPath_.c_str(), &st) == 0 && st.st_dev == ctlDev_ && st.st_ino == ctlIno_) unlink(ctlPath_.c_str());
    // The new socket takes the old one's descriptor number, so every reader goes on using rx_.
    if (epfd_ >= 0) epoll_ctl(epfd_, EPOLL_CTL_DEL, rx_, nullptr);
    dup3(place.sock, rx_, O_CLOEXEC);
    rxSocket_.fetch_add(1, std::memory_order_acq_rel);
    close(place.sock);
    place.sock = -1;
    if (epfd_ >= 0) epoll_ctl(epfd_, EPOLL_CTL_DEL, ctl_, nullptr);
    dup3(place.ctl, ctl_, O_CLOEXEC);
    close(place.ctl);
    place.ctl = -1;
    if (epfd_ >= 0) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = watchId_;
        epoll_ctl(epfd_, EPOLL_CTL_ADD, rx_, &ev);
        epoll_ctl(epfd_, EPOLL_CTL_ADD, ctl_, &ev);
        armed_ = true;
    }
    // The clients waiting on our socket wait on the new one (the old one left their sets with it).
    for (int epfd : ownWait_) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        epoll_ctl(epfd, EPOLL_CTL_ADD, rx_, &ev);
    }
    // The old counters file is no one's any more; its mapping stays until we go, as readers may
    // still be looking at it.
    close(countersFd_);
    retiredCounters_.push_back(counters_.load(std::memory_order_relaxed));
    countersFd_ = place.countersFd;
    counters_.store(place.counters, std::memory_order_release);
    retiredMembers_.push_back(member_.load(std::memory_order_relaxed));
    received_.store(0, std::memory_order_release);
    member_.store(place.member, std::memory_order_release);
    TakeNames(place);
    {
        std::lock_guard<std::mutex> lock(g_ownPathsMutex);
        for (OwnSocket& own : OwnPaths()) {
            if (own.owner != this) continue;
            own.path = selfPath_;
            own.memberPath = memberPath_;
            own.ctlPath = ctlPath_;
            own.countersFd = countersFd_;
            own.counters = place.counters;
        }
    }
    // Everyone is met again at the new place, with a new wake set.
    for (auto it = members_.begin(); it != members_.end();) {
        auto next = std::next(it);
        DropMember(it, false);
        it = next;
    }
    ++generation_;
    Membership().fetch_add(1, std::memory_order_acq_rel);
    seenMembership_ = Membership().load(std::memory_order_acquire);
}

void VirtualPort::PeerWake::Close() {
    if (nudge >= 0) close(nudge);
    nudge = -1;
}

VirtualPort::~VirtualPort() {
    for (auto& [name, m] : members_) {
        close(m.fd);
        if (m.ctlFd >= 0) close(m.ctlFd);
    }
    for (auto& [name, w] : wakeOf_) w.Close();
    for (auto& [name, m] : members_)
        if (m.file) munmap(m.file, kMemberFileSize);
    for (int fd : ownWait_) {
        epoll_ctl(fd, EPOLL_CTL_DEL, rx_, nullptr);
        close(fd);
    }
    for (Control& c : pending_)
        for (int fd : c.fds) close(fd);
    for (int fd : {rx_, ctl_, joinWatch_, nudge_})
        if (fd >= 0) close(fd);
    OwnSocket own;
    if (!selfPath_.empty() && ForgetOwnSocket(this, &own)) LeaveFolder(own);
    if (VirtualBusCounters* counters = counters_.load()) munmap(counters, kCountersFileSize);
    for (VirtualBusCounters* counters : retiredCounters_) munmap(counters, kCountersFileSize);
    if (VirtualMemberFile* member = member_.load()) munmap(member, kMemberFileSize);
    for (VirtualMemberFile* member : retiredMembers_) munmap(member, kMemberFileSize);
    if (countersFd_ >= 0) close(countersFd_);
}

void VirtualPort::DropMember(std::map<std::string, Member>::iterator it, bool removeFile) {
    close(it->second.fd);
    if (it->second.ctlFd >= 0) close(it->second.ctlFd);
    if (it->second.file) munmap(it->second.file, kMemberFileSize);
    auto wake = wakeOf_.find(it->first);
    if (wake != wakeOf_.end()) {
        wake->second.Close();
        wakeOf_.erase(wake);
    }
    if (removeFile) UnlinkParticipant(dir_ + "/" + it->first);
    members_.erase(it);
}

void VirtualPort::Rescan() {
    needScan_ = false;
    if (!InPlace()) Rejoin();
    DIR* dir = opendir(dir_.c_str());
    if (!dir) return;
    std::map<std::string, bool> listed;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (!EndsWith(name, kSocketSuffix) || name == selfName_) continue;
        listed[name] = true;
    }
    closedir(dir);
    for (auto it = members_.begin(); it != members_.end();) {
        auto next = std::next(it);
        if (!listed.count(it->first)) DropMember(it, false);
        it = next;
    }
    for (auto it = wakeOf_.begin(); it != wakeOf_.end();) {
        auto next = std::next(it);
        if (!listed.count(it->first)) {
            it->second.Close();
            wakeOf_.erase(it);
        }
        it = next;
    }
    for (const auto& [name, unused] : listed) {
        if (members_.count(name)) continue;
        sockaddr_un addr{};
        std::string path = dir_ + "/" + name;
        if (!FillAddress(path, &addr)) continue;
        int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            // Nobody behind the file: a participant that ended without tidying up.
            if (errno == ECONNREFUSED) UnlinkParticipant(path);
            close(fd);
            continue;
        }
        // Its own file is made before its socket appears; without it (taken away from outside)
        // we cannot count what we send it, and it takes a new place when it notices.
        VirtualMemberFile* file = MapMemberFile(MemberPathOf(path));
        if (!file) {
            close(fd);
            continue;
        }
        Member& m = members_[name];
        m = Member{};
        m.fd = fd;
        m.file = file;
        m.ctlFd = ConnectControl(path);
        SendWakeSet(m);
    }
}

Status VirtualPort::Send(const Message& msg, std::int64_t monoMicros) {
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        SendLocked(msg, monoMicros);
    }
    TakePendingAfterUnlock();
    return kOk;
}

void VirtualPort::SendLocked(const Message& msg, std::int64_t monoMicros) {
    VirtualDatagram d{};
    d.magic = kVirtualMagic;
    d.senderPid = pid_;
    d.monoMicros = monoMicros;
    d.msg = msg;
    if (pendingFlag_.load() != 0) TakePendingLocked();
    // Participants that joined or left since the last frame.
    std::uint64_t membership = Membership().load(std::memory_order_acquire);
    if (membership != seenMembership_) {
        seenMembership_ = membership;
        needScan_ = true;
    }
    if (needScan_) {
        Rescan();
        UpdateArming();
    }
    // What we owe the others (kept up to date with every change of it) goes with this frame.
    const bool owes = owes_.load(std::memory_order_relaxed);
    for (auto it = members_.begin(); it != members_.end(); ++it) {
        Member& m = it->second;
        if (owes) {
            auto wake = wakeOf_.find(it->first);
            if (wake != wakeOf_.end() && wake->second.ackOwed != 0 && SendAck(m, wake->second.ackOwed))
                wake->second.ackOwed = 0;
            if (m.setOwed) SendWakeSet(m);
        }
        // A frame none of its clients accepts is not sent: it would only wake it.
        if (Accepts(m, msg.id)) targets_.push_back(it);
    }
    // The bus is one medium: every member has the frame before anyone sends another, so an answer
    // to it never reaches a member ahead of it. A frame for one member alone needs only that no
    // other frame is still on its way, since nobody else could answer it.
    VirtualBusCounters* counters = counters_.load(std::memory_order_relaxed);
    const bool fanOut = targets_.size() >= 2;
    if (fanOut || std::atomic_ref<std::uint32_t>(counters->sendLock).load(std::memory_order_acquire) != 0) {
        LockBusSends(counters, pid_);
        if (!fanOut) UnlockBusSends(counters, pid_);
    }
    for (auto it : targets_)
        if (!SendFrameTo(it, d)) full_.push_back(it);
    // Those whose socket was full get it after a wait (their receiver threads were nudged), or
    // lose it; the other senders wait with us, so the order holds for them too.
    if (!full_.empty()) {
        const std::int64_t deadline = SteadyMs() + kRoomWaitMs;
        for (auto it : full_) SendFrameAfterWait(it, d, deadline);
    }
    if (fanOut) UnlockBusSends(counters, pid_);
    targets_.clear();
    full_.clear();
    UpdateOwes();
}

bool VirtualPort::SendFrameTo(std::map<std::string, Member>::iterator it, const VirtualDatagram& d) {
    Member& m = it->second;
    for (;;) {
        if (SendCounted(m, d) == static_cast<ssize_t>(sizeof d)) {
            m.congested = false;
            return true;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == ENOBUFS) {
            // Its queue is full: have its receiver thread empty it and give it time, unless it
            // stayed full before: then the frame is lost for it at once.
            Nudge(it->first);
            if (!m.congested) return false;
            Lose(it);
            return true;
        }
        // ECONNREFUSED, ECONNRESET, ENOTCONN, EPIPE: the participant is gone.
        DropMember(it, errno == ECONNREFUSED);
        UpdateArming();
        return true;
    }
}

void VirtualPort::SendFrameAfterWait(std::map<std::string, Member>::iterator it, const VirtualDatagram& d,
                                     std::int64_t deadlineMs) {
    Member& m = it->second;
    for (;;) {
        const std::int64_t left = deadlineMs - SteadyMs();
        pollfd p{m.fd, POLLOUT, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) == 0) {
            m.congested = true;
            Lose(it);
            return;
        }
        if (SendCounted(m, d) == static_cast<ssize_t>(sizeof d)) {
            m.congested = false;
            return;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == ENOBUFS) {  // another sender took the room first
            Nudge(it->first);
            continue;
        }
        DropMember(it, errno == ECONNREFUSED);
        UpdateArming();
        return;
    }
}

void VirtualPort::Nudge(const std::string& name) {
    auto wake = wakeOf_.find(name);
    std::uint64_t one = 1;
    if (wake != wakeOf_.end() && wake->second.nudge >= 0 && write(wake->second.nudge, &one, sizeof one) < 0) {
    }
}

void VirtualPort::Lose(std::map<std::string, Member>::iterator it) {
    Word(it->second.file->lost).fetch_add(1, std::memory_order_acq_rel);
    // Its socket may have been emptied since we found it full: the nudge has it look anyway.
    Nudge(it->first);
}

std::uint64_t VirtualPort::TakeLost() {
    VirtualMemberFile* file = member_.load(std::memory_order_acquire);
    if (!file) return 0;
    const std::uint64_t total = Word(file->lost).load(std::memory_order_acquire);
    if (file != lostFile_) {  // a new place: its file counts from 0
        lostFile_ = file;
        lostSeen_.store(0, std::memory_order_relaxed);
    }
    const std::uint64_t seen = lostSeen_.load(std::memory_order_relaxed);
    if (total == seen) return 0;
    lostSeen_.store(total, std::memory_order_relaxed);
    return total - seen;
}

bool VirtualPort::MayHaveArrived() const {
    return Incoming().load(std::memory_order_acquire) != received_.load(std::memory_order_acquire) ||
           Word(member_.load(std::memory_order_acquire)->lost).load(std::memory_order_acquire) !=
               lostSeen_.load(std::memory_order_relaxed);
}

namespace {

bool IsAnonInode(int fd, const char* kind) {
    char link[64];
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    if (n <= 0) return false;
    link[n] = '\0';
    return std::strcmp(link, kind) == 0;
}

}  // namespace

bool IsEventFd(int fd) { return IsAnonInode(fd, "anon_inode:[eventfd]"); }
bool IsEpollFd(int fd) { return IsAnonInode(fd, "anon_inode:[eventpoll]"); }

namespace {

// A participant's socket file is named "<pid>.<random>.sock": the pid a peer claims by naming
// itself must be the one the kernel reports for the datagram.
bool NamedByPid(const std::string& name, const ucred* cred) {
    if (!cred || cred->uid != geteuid()) return false;
    std::string pid = std::to_string(cred->pid) + ".";
    return name.compare(0, pid.size(), pid) == 0;
}

// Points `count` receive slots at consecutive buffers of `size` bytes, each with its own
// ancillary area of `controlSize` bytes from `control` on (none when null).
void PrepareBatch(mmsghdr* msgs, iovec* iov, void* buffers, std::size_t size, unsigned count,
                  unsigned char* control, std::size_t controlSize) {
    for (unsigned i = 0; i < count; ++i) {
        iov[i] = iovec{static_cast<unsigned char*>(buffers) + i * size, size};
        msgs[i].msg_len = 0;
        msgs[i].msg_hdr = msghdr{};
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
        if (control) {
            msgs[i].msg_hdr.msg_control = control + i * controlSize;
            msgs[i].msg_hdr.msg_controllen = controlSize;
        }
    }
}

}  // namespace

bool VirtualPort::Receive(std::vector<BusFrame>* frames) {
    ReceiveRounds(frames, -1);
    return false;
}

bool VirtualPort::ReceiveWaiting(std::vector<BusFrame>* frames, int timeoutMs, bool* changed) {
    *changed = false;
    if (timeoutMs <= 0) {
        ReceiveRounds(frames, -1);
        return true;
    }
    const std::uint64_t socket = rxSocket_.load(std::memory_order_acquire);
    if (rxBlockingSocket_ != socket || rxTimeoutMs_ != timeoutMs) {
        // Every other receive from rx_ passes MSG_DONTWAIT, so the socket itself may block.
        int flags = fcntl(rx_, F_GETFL);
        if (flags < 0 || ((flags & O_NONBLOCK) && fcntl(rx_, F_SETFL, flags & ~O_NONBLOCK) != 0)) return false;
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        if (setsockopt(rx_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return false;
        rxBlockingSocket_ = socket;
        rxTimeoutMs_ = timeoutMs;
    }
    ReceiveRounds(frames, timeoutMs);
    return true;
}

void VirtualPort::ReceiveRounds(std::vector<BusFrame>* frames, int waitMs) {
    constexpr unsigned kBatch = 64;
    VirtualDatagram bufs[kBatch];
    iovec iov[kBatch];
    mmsghdr msgs[kBatch];
    // As many datagrams as were counted into our socket and not yet taken (at least one, as our
    // readers and our receiver thread also come to take what was not counted), so the kernel is
    // not asked for one more that is not there.
    auto expected = [this] {
        std::uint64_t waiting = Incoming().load(std::memory_order_acquire) - received_.load(std::memory_order_acquire);
        return static_cast<unsigned>(std::clamp<std::uint64_t>(waiting, 1, kBatch));
    };
    for (int round = 0; round < 4; ++round) {
        unsigned batch = expected();
        // A waiting first round blocks for its first datagram and takes what else is there.
        const bool wait = round == 0 && waitMs > 0;
        if (batch == 1) {
            // One datagram is what a request and its answer mostly leave: a plain receive costs the
            // kernel less than a batch of one. MSG_TRUNC gives a longer datagram's own length.
            ssize_t r = recv(rx_, &bufs[0], sizeof bufs[0], MSG_TRUNC | (wait ? 0 : MSG_DONTWAIT));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) break;
            received_.fetch_add(1, std::memory_order_acq_rel);
            BusFrame f{};
            if (static_cast<std::size_t>(r) <= sizeof bufs[0] && DecodeVirtualDatagram(&bufs[0], r, &f))
                frames->push_back(f);
            if (Incoming().load(std::memory_order_acquire) == received_.load(std::memory_order_acquire)) break;
            continue;
        }
        PrepareBatch(msgs, iov, bufs, sizeof bufs[0], batch, nullptr, 0);
        // Frames carry no ancillary data: descriptors someone put in with a datagram are closed
        // by the kernel as it is read.
        int n = recvmmsg(rx_, msgs, batch, wait ? MSG_WAITFORONE : MSG_DONTWAIT, nullptr);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        received_.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_acq_rel);
        for (int i = 0; i < n; ++i) {
            BusFrame f{};
            if (!(msgs[i].msg_hdr.msg_flags & MSG_TRUNC) && DecodeVirtualDatagram(&bufs[i], msgs[i].msg_len, &f))
                frames->push_back(f);
        }
        if (static_cast<unsigned>(n) < batch) break;  // the queue is empty now
        if (Incoming().load(std::memory_order_acquire) == received_.load(std::memory_order_acquire)) break;
    }
}

void VirtualPort::ReceiveControl() {
    constexpr unsigned kBatch = 8;
    constexpr std::size_t kControl = CMSG_SPACE(sizeof(int) * (kMaxWakeFds + 1)) + CMSG_SPACE(sizeof(ucred));
    union Buffer {
        VirtualWakeSet wake;
        VirtualWakeAck ack;
        unsigned char raw[80];
    };
    std::lock_guard<std::mutex> lock(controlMutex_);
    Buffer bufs[kBatch];
    iovec iov[kBatch];
    mmsghdr msgs[kBatch];
    alignas(cmsghdr) unsigned char control[kBatch][kControl];
    for (;;) {
        PrepareBatch(msgs, iov, bufs, sizeof bufs[0], kBatch, control[0], kControl);
        int n = recvmmsg(ctl_, msgs, kBatch, MSG_DONTWAIT | MSG_CMSG_CLOEXEC, nullptr);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (int i = 0; i < n; ++i) {
            msghdr& mh = msgs[i].msg_hdr;
            const ucred* cred = nullptr;
            bool rights = false;
            for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
                if (c->cmsg_level != SOL_SOCKET) continue;
                if (c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred)))
                    cred = reinterpret_cast<const ucred*>(CMSG_DATA(c));
                if (c->cmsg_type == SCM_RIGHTS) rights = true;
            }
            std::size_t len = msgs[i].msg_len;
            if (rights || (len == sizeof(VirtualWakeSet) && bufs[i].wake.magic == kVirtualWakeMagic)) {
                CheckWakeSet(bufs[i].wake, len, mh, cred);
            } else if (len == sizeof(VirtualWakeAck) && bufs[i].ack.magic == kVirtualAckMagic &&
                       !(mh.msg_flags & MSG_TRUNC)) {
                CheckAck(bufs[i].ack, cred);
            }
        }
        if (static_cast<unsigned>(n) < kBatch) return;
    }
}

void VirtualPort::CheckWakeSet(const VirtualWakeSet& set, std::size_t size, msghdr& mh, const ucred* cred) {
    std::vector<int> fds;
    for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t k = 0; k < count; ++k) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + k * sizeof(int), sizeof fd);
            fds.push_back(fd);
        }
    }
    std::string sender(set.sender, strnlen(set.sender, sizeof set.sender));
    // Only eventfds of a well-formed announcement by the participant it names are kept; anything
    // else is closed unused, so a peer can never make us write into a file or socket.
    bool ok = size == sizeof(VirtualWakeSet) && set.magic == kVirtualWakeMagic && set.count == fds.size() &&
              !fds.empty() && set.generation != 0 && !(mh.msg_flags & (MSG_CTRUNC | MSG_TRUNC)) &&
              EndsWith(sender, kSocketSuffix) && sender.find('/') == std::string::npos && NamedByPid(sender, cred);
    for (int fd : fds) ok = ok && IsEventFd(fd);
    if (!ok) {
        for (int fd : fds) close(fd);
        return;
    }
    Control c;
    c.kind = Control::Kind::WakeSet;
    c.sender = sender;
    c.generation = set.generation;
    c.fds = std::move(fds);
    Submit(std::move(c));
}

void VirtualPort::CheckAck(const VirtualWakeAck& ack, const ucred* cred) {
    std::string sender(ack.sender, strnlen(ack.sender, sizeof ack.sender));
    if (!NamedByPid(sender, cred)) return;
    Control c;
    c.kind = Control::Kind::Ack;
    c.sender = sender;
    c.generation = ack.generation;
    Submit(std::move(c));
}

// Control datagrams are applied under sendMutex_, but whoever reads the socket never waits for
// it: a sender may hold it while it waits for a full participant, and that participant may be
// waiting for us to read. What cannot be applied at once is left to the lock's holder.
void VirtualPort::Submit(Control&& c) {
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        pending_.push_back(std::move(c));
        pendingFlag_.store(1);
    }
    TakePendingAfterUnlock();
}

void VirtualPort::TakePendingAfterUnlock() {
    // A read-modify-write, so the check is not moved ahead of the unlock before it: either the
    // submitter's try_lock saw the lock free, or we see its flag.
    while (pendingFlag_.fetch_add(0) != 0) {
        std::unique_lock<std::mutex> lock(sendMutex_, std::try_to_lock);
        if (!lock.owns_lock()) return;  // the holder takes them once it lets go
        TakePendingLocked();
    }
}

void VirtualPort::TakePendingLocked() {
    std::vector<Control> items;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        items.swap(pending_);
        pendingFlag_.store(0);
    }
    for (Control& c : items) {
        switch (c.kind) {
        case Control::Kind::WakeSet: ApplyWakeSet(c); break;
        case Control::Kind::Ack: {
            auto it = members_.find(c.sender);
            if (it == members_.end() || c.generation != generation_) break;
            it->second.acked = c.generation;
            break;
        }
        case Control::Kind::Join:
            // Someone joined: it may send before it has our set, so our receiver thread waits on
            // the socket until it acknowledges the set we hand it now.
            needScan_ = true;
            Rescan();
            break;
        }
    }
    UpdateArming();
}

void VirtualPort::ApplyWakeSet(Control& c) {
    if (c.sender == selfName_) {  // never ours: we send nothing to ourselves
        for (int fd : c.fds) close(fd);
        c.fds.clear();
        return;
    }
    PeerWake& slot = wakeOf_[c.sender];
    slot.Close();
    slot.nudge = c.fds[0];
    for (std::size_t k = 1; k < c.fds.size(); ++k) close(c.fds[k]);
    c.fds.clear();
    slot.ackOwed = c.generation;
    auto it = members_.find(c.sender);
    if (it == members_.end()) {
        // A participant we have not met yet: look again.
        needScan_ = true;
        Rescan();
        it = members_.find(c.sender);
    }
    auto w = wakeOf_.find(c.sender);  // Rescan drops the sets of participants that are gone
    if (it != members_.end() && w != wakeOf_.end() && SendAck(it->second, w->second.ackOwed)) w->second.ackOwed = 0;
}

bool VirtualPort::SendAck(Member& m, std::uint32_t generation) {
    VirtualWakeAck ack{};
    ack.magic = kVirtualAckMagic;
    ack.generation = generation;
    std::snprintf(ack.sender, sizeof ack.sender, "%s", selfName_.c_str());
    if (m.ctlFd < 0) return true;  // no control socket: nobody to tell
    for (;;) {
        if (send(m.ctlFd, &ack, sizeof ack, MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof ack)) return true;
        if (errno != EINTR) return errno != EAGAIN && errno != ENOBUFS;  // gone: nobody to tell
    }
}

void VirtualPort::SendWakeSet(Member& m) {
    VirtualWakeSet set{};
    set.magic = kVirtualWakeMagic;
    set.count = 1;
    set.generation = generation_;
    set.flags = 0;
    std::snprintf(set.sender, sizeof set.sender, "%s", selfName_.c_str());
    iovec iov{&set, sizeof set};
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int))];
    mh.msg_control = control;
    mh.msg_controllen = CMSG_SPACE(sizeof(int));
    cmsghdr* c = CMSG_FIRSTHDR(&mh);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &nudge_, sizeof(int));
    // Without a control socket it never acknowledges, and our receiver thread keeps watching.
    m.setOwed = false;
    if (m.ctlFd < 0) return;
    for (;;) {
        // Its receiver thread always watches its control socket.
        if (sendmsg(m.ctlFd, &mh, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) return;
        if (errno == EINTR) continue;
        // Full: handed over with a later frame. Gone: the next frame finds out.
        m.setOwed = errno == EAGAIN || errno == ENOBUFS;
        return;
    }
}

void VirtualPort::SetWakeSet(const std::vector<WaitObject>& waitObjects, bool all) {
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        SetWakeSetLocked(waitObjects, all);
    }
    TakePendingAfterUnlock();
}

void VirtualPort::SetWakeSetLocked(const std::vector<WaitObject>& waitObjects, bool all) {
    std::vector<std::uint64_t> serials;
    for (const WaitObject& w : waitObjects) serials.push_back(w.serial);
    if (serials != ownWaitSerial_) {
        // Our own duplicates: a client's descriptor may be closed before it is taken out here.
        for (int fd : ownWait_) {
            epoll_ctl(fd, EPOLL_CTL_DEL, rx_, nullptr);
            close(fd);
        }
        ownWait_.clear();
        ownWaitSerial_ = serials;
        bool complete = true;
        for (const WaitObject& w : waitObjects) {
            int dup = fcntl(w.epfd, F_DUPFD_CLOEXEC, 3);
            epoll_event ev{};
            ev.events = EPOLLIN;
            if (dup >= 0 && epoll_ctl(dup, EPOLL_CTL_ADD, rx_, &ev) == 0) {
                ownWait_.push_back(dup);
                continue;
            }
            if (dup >= 0) close(dup);
            complete = false;
        }
        all = all && complete;
    } else {
        all = all && ownWait_.size() == waitObjects.size();
    }
    if (all != direct_) {
        direct_ = all;
        // Whether our receiver thread need watch our socket: it does until every participant
        // has the nudge of a set of this generation.
        ++generation_;
        UpdateArming();
        for (auto& [name, m] : members_) SendWakeSet(m);
    }
    if (needScan_) Rescan();
    UpdateArming();
}

void VirtualPort::SetFilter(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges) {
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        auto compact = CompactRanges(ranges);
        if (!filterKnown_ || compact != filter_) {
            filter_ = std::move(compact);
            filterKnown_ = true;
            if (VirtualMemberFile* member = member_.load(std::memory_order_relaxed)) PublishFilter(member);
        }
    }
    TakePendingAfterUnlock();
}

void VirtualPort::UpdateOwes() {
    bool owes = false;
    for (const auto& [name, m] : members_) owes = owes || m.setOwed;
    for (const auto& [name, w] : wakeOf_) owes = owes || w.ackOwed != 0;
    owes_.store(owes, std::memory_order_relaxed);
}

void VirtualPort::Retry() {
    {
        std::unique_lock<std::mutex> lock(sendMutex_, std::try_to_lock);
        if (!lock.owns_lock()) return;  // its holder is sending: it hands over what is owed
        RetryLocked();
    }
    TakePendingAfterUnlock();
}

void VirtualPort::RetryLocked() {
    for (auto& [name, m] : members_) {
        auto w = wakeOf_.find(name);
        if (w != wakeOf_.end() && w->second.ackOwed != 0 && SendAck(m, w->second.ackOwed)) w->second.ackOwed = 0;
        if (m.setOwed) SendWakeSet(m);
    }
    UpdateOwes();
}

void VirtualPort::UpdateArming() {
    UpdateOwes();
    bool want = !direct_;
    for (const auto& [name, m] : members_) want = want || m.acked != generation_;
    if (want == armed_) return;
    armed_ = want;
    if (epfd_ < 0) return;
    // Out of the set rather than left in it without events: every entry costs each frame's
    // arrival a call into epoll, even one that asks for nothing.
    if (!want) {
        epoll_ctl(epfd_, EPOLL_CTL_DEL, rx_, nullptr);
        return;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = watchId_;
    epoll_ctl(epfd_, EPOLL_CTL_ADD, rx_, &ev);
}

bool VirtualPort::Watch(int epfd, std::uint64_t id) {
    bool ok;
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        ok = WatchLocked(epfd, id);
    }
    TakePendingAfterUnlock();
    return ok;
}

bool VirtualPort::WatchLocked(int epfd, std::uint64_t id) {
    epoll_event ev{};
    ev.data.u64 = id;
    ev.events = EPOLLIN;
    if (epoll_ctl(epfd, EPOLL_CTL_ADD, nudge_, &ev) != 0 || epoll_ctl(epfd, EPOLL_CTL_ADD, joinWatch_, &ev) != 0 ||
        epoll_ctl(epfd, EPOLL_CTL_ADD, ctl_, &ev) != 0)
        return false;
    if (armed_ && epoll_ctl(epfd, EPOLL_CTL_ADD, rx_, &ev) != 0) return false;
    epfd_ = epfd;
    watchId_ = id;
    return true;
}

void VirtualPort::Unwatch(int epfd) {
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        for (int fd : {rx_, ctl_, nudge_, joinWatch_}) epoll_ctl(epfd, EPOLL_CTL_DEL, fd, nullptr);
        epfd_ = -1;
    }
    TakePendingAfterUnlock();
}

void VirtualPort::ReceiverWoke() {
    std::uint64_t count;
    while (read(nudge_, &count, sizeof count) < 0 && errno == EINTR) {
    }
    char events[4096];
    bool joined = false;
    while (read(joinWatch_, events, sizeof events) > 0) joined = true;
    ReceiveControl();
    if (Owes()) Retry();
    if (!joined) return;
    Control c;
    c.kind = Control::Kind::Join;
    Submit(std::move(c));
}

void VirtualPort::CloseForFork() {
    for (auto& [name, m] : members_) {
        close(m.fd);
        if (m.ctlFd >= 0) close(m.ctlFd);
        if (m.file) munmap(m.file, kMemberFileSize);
    }
    members_.clear();
    for (auto& [name, w] : wakeOf_) w.Close();
    wakeOf_.clear();
    for (int fd : ownWait_) close(fd);  // the parent's clients still wait on the parent's socket
    ownWait_.clear();
    for (Control& c : pending_)
        for (int fd : c.fds) close(fd);
    pending_.clear();
    for (int fd : {rx_, ctl_, joinWatch_, nudge_, countersFd_})
        if (fd >= 0) close(fd);
    rx_ = ctl_ = joinWatch_ = nudge_ = countersFd_ = -1;
    if (VirtualBusCounters* counters = counters_.exchange(nullptr)) munmap(counters, kCountersFileSize);
    for (VirtualBusCounters* counters : retiredCounters_) munmap(counters, kCountersFileSize);
    retiredCounters_.clear();
    if (VirtualMemberFile* member = member_.exchange(nullptr)) munmap(member, kMemberFileSize);
    for (VirtualMemberFile* member : retiredMembers_) munmap(member, kMemberFileSize);
    retiredMembers_.clear();
    selfPath_.clear();
    dir_.clear();
}

void LockOwnSocketList() { g_ownPathsMutex.lock(); }
void UnlockOwnSocketList() { g_ownPathsMutex.unlock(); }
void ForgetOwnSocketListInChild() {
    OwnPaths().clear();
    g_ownPathsMutex.unlock();
}

void RemoveOwnVirtualSockets() {
    g_leftAtExit.store(true);
    std::unique_lock<std::mutex> lock(g_ownPathsMutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    for (const OwnSocket& own : OwnPaths()) LeaveFolder(own);
    OwnPaths().clear();
}

}  // namespace canapi::detail
