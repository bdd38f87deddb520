// The virtual bus: every process of the machine that names the same bus takes part. Each
// participant binds one Unix datagram socket in the bus's folder and sends every frame to every
// other socket found there; a participant that is gone (its socket refuses) is dropped and its
// file removed. No daemon: any participant may end at any moment.
//
// The folder also holds "counters", which every participant maps (see VirtualBusCounters): a
// sender learns of joins by reading it, without a system call per frame. Each participant also
// publishes a small file of its own beside its socket (see VirtualMemberFile): the identifier
// ranges it accepts, so frames it would throw away are not sent to it (and do not wake it), and
// the count of datagrams put into its socket, so a reading client knows its socket is still empty
// without looking. Beside its frame socket each participant binds a second one for the wake sets
// and their acknowledgements (see VirtualWakeSet), which alone asks the kernel for the sender's
// credentials: frames travel without them.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "canapi/port.h"

namespace canapi::detail {

// Folder that holds the bus folders: $XDG_RUNTIME_DIR/hevoran-vbus, else /tmp/hevoran-vbus-<uid>.
std::string VirtualBusBase();

// Wire form of one frame (32 bytes).
#pragma pack(push, 1)
struct VirtualDatagram {
    std::uint32_t magic;
    std::uint32_t senderPid;
    std::int64_t monoMicros;
    Message msg;
    std::uint16_t pad;
};
#pragma pack(pop)
static_assert(sizeof(VirtualDatagram) == 32);
constexpr std::uint32_t kVirtualMagic = 0x31425648;  // "HVB1"

// A participant's wake set (an eventfd, passed along as SCM_RIGHTS to each other participant's
// control socket, see kControlSuffix): its receiver thread's nudge, which senders signal when the
// participant's queue is full. Each set carries a generation; the
// receiver answers with a VirtualWakeAck of it. A participant lets its receiver thread wait on
// its socket unless every client of its own on the bus waits on the socket itself (through an
// epoll descriptor) and every participant it knows has acknowledged its current set, so that a
// full queue is always noticed by someone.
struct VirtualWakeSet {
    std::uint32_t magic;
    std::uint32_t count;
    std::uint32_t generation;
    std::uint32_t flags;
    char sender[48];  // the sender's socket file name
};
constexpr std::uint32_t kVirtualWakeMagic = 0x32575648;  // "HVW2"
constexpr int kMaxWakeFds = 64;

struct VirtualWakeAck {
    std::uint32_t magic;
    std::uint32_t generation;
    char sender[48];  // the acknowledging participant's socket file name
};
constexpr std::uint32_t kVirtualAckMagic = 0x31415648;  // "HVA1"

// The bus folder's shared counters file, mapped by every participant. Each participant holds a
// shared flock on it while it is on the bus; the last to leave (the only one that can take it
// exclusively) removes the file and the folder, and only while the file it holds is still the one
// in the folder.
//
// `sendLock` makes the bus one medium: a sender holds it while it hands a frame to every member,
// so nobody can send a frame caused by that one (an answer) before every member has the first.
// 0 when free, else the holding process's id, with kSendLockWaiters set while others wait (a
// futex word shared by all participants). A holder that does not let go within kSendLockStealMs
// (stopped midway) loses it to the next sender, and one that is gone (killed midway) at once.
struct VirtualBusCounters {
    std::uint64_t membership;  // bumped after each join and leave
    std::uint32_t sendLock;
    std::uint32_t unused;
};
constexpr std::uint32_t kSendLockWaiters = 0x80000000u;
// A sender waits this long for room in a member's full socket before the frame is lost for that
// member (and counted in its file, see VirtualMemberFile::lost): long enough for a process that the
// scheduler leaves waiting on a loaded machine, short enough that a stopped one holds up the bus
// only for a moment.
constexpr int kRoomWaitMs = 3000;
constexpr int kSendLockStealMs = kRoomWaitMs + 500;  // longer than a wait for room in a full socket
constexpr const char* kCountersFile = "counters";
constexpr off_t kCountersFileSize = 64;

// A participant's own file beside its socket ("<pid>.<random>.filter"), mapped by it and by every
// sender. Made before the socket appears and removed with it.
constexpr int kMaxFilterRanges = 24;
constexpr std::uint32_t kAcceptAll = 0xFFFFFFFFu;
struct VirtualMemberFile {
    // Datagrams put into its socket: a sender counts before it sends and takes the count back when
    // the send failed, so while this equals what the participant took from its socket, the socket
    // is empty.
    std::uint64_t incoming;
    std::uint32_t filterSeq;   // odd while the participant changes its ranges
    std::uint32_t rangeCount;  // kAcceptAll, or how many of the ranges count
    std::uint32_t ranges[kMaxFilterRanges][2];  // closed identifier ranges
    // Frames senders could not put into its socket (it stayed full for kRoomWaitMs, or a member
    // that stayed full before was still full): counted by the sender that lost them, so the
    // participant tells its clients of the overrun.
    std::uint64_t lost;
};
constexpr const char* kFilterSuffix = ".filter";
// A participant's control socket beside its frame socket: wake sets and acknowledgements only.
constexpr const char* kControlSuffix = ".ctl";
constexpr off_t kMemberFileSize = 256;
static_assert(sizeof(VirtualMemberFile) <= kMemberFileSize);

// Fits the ranges into kMaxFilterRanges: sorted, overlapping and adjacent ones merged, and the
// closest ones joined while there are too many (the result accepts at least what was given).
std::vector<std::pair<std::uint32_t, std::uint32_t>> CompactRanges(
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges);

// Checks a received datagram; false for anything that is not a well-formed frame.
bool DecodeVirtualDatagram(const void* data, std::size_t size, BusFrame* out);

class VirtualPort : public Port {
public:
    // Joins bus `name`; null with *error filled when the bus folder cannot be used.
    static std::shared_ptr<VirtualPort> Open(const std::string& name, std::string* error);
    ~VirtualPort() override;

    int Fd() const override { return rx_; }
    bool Watch(int epfd, std::uint64_t id) override;
    void Unwatch(int epfd) override;
    void ReceiverWoke() override;
    Status Send(const Message& msg, std::int64_t monoMicros) override;
    bool Receive(std::vector<BusFrame>* frames) override;
    bool ReceiveWaiting(std::vector<BusFrame>* frames, int timeoutMs, bool* changed) override;
    std::uint64_t TakeLost() override;
    bool MayHaveArrived() const override;
    void CloseForFork() override;
    void SetWakeSet(const std::vector<WaitObject>& waitObjects, bool all) override;
    void SetFilter(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges) override;
    bool Owes() const override { return owes_.load(std::memory_order_relaxed); }
    void Retry() override;

private:
    // A place in the bus folder: a socket bound under a name of its own and a shared lock on the
    // folder's counters file, with the file identities that tell whether the place is still there.
    struct Place {
        int sock = -1;
        int countersFd = -1;
        VirtualBusCounters* counters = nullptr;
        VirtualMemberFile* member = nullptr;  // our own file, mapped
        int ctl = -1;                         // our control socket, bound at ctlPath
        std::string name, path, memberPath, ctlPath;
        dev_t sockDev = 0, countersDev = 0, memberDev = 0, ctlDev = 0;
        ino_t sockIno = 0, countersIno = 0, memberIno = 0, ctlIno = 0;
        void Release();
    };
    struct Member {
        int fd = -1;
        int ctlFd = -1;                     // connected to its control socket; -1 when it has none
        VirtualMemberFile* file = nullptr;  // its published file, mapped
        std::uint32_t filterSeq = 1;        // of the ranges below (odd: not read yet)
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
        bool acceptAll = false;
        bool congested = false;     // its queue stayed full: frames to it are lost at once while it is
        bool setOwed = false;       // our wake set could not be handed over yet
        std::uint32_t acked = 0;    // generation of our wake set it acknowledged
    };
    // What we know of another participant's wake set.
    struct PeerWake {
        int nudge = -1;
        std::uint32_t ackOwed = 0;   // generation we still have to acknowledge
        void Close();
    };
    // Connects to a member's control socket; -1 when there is none.
    static int ConnectControl(const std::string& socketPath);
    // Whether the member's published ranges take the identifier (refreshed when they changed).
    static bool Accepts(Member& m, std::uint32_t id);
    // Sends a frame to a member, counted in its file before and taken back on failure.
    ssize_t SendCounted(Member& m, const VirtualDatagram& d);
    VirtualPort() = default;
    // Makes the folder when it is missing, locks and maps its counters file and binds a fresh
    // socket there under a new name; false with *error filled when the folder cannot be used.
    bool TakePlace(Place* place, std::string* error);
    // Our socket's name and the identities of our socket and counters files, from a place taken.
    void TakeNames(const Place& place);
    // Whether our socket file and the counters file we hold are still those in the folder.
    bool InPlace() const;
    // Our place went (the folder was removed, or a file of ours in it): we take a new one on the
    // same bus and meet the others there again. With sendMutex_ held.
    void Rejoin();
    std::atomic_ref<std::uint64_t> Membership() const {
        return std::atomic_ref<std::uint64_t>(counters_.load(std::memory_order_acquire)->membership);
    }
    std::atomic_ref<std::uint64_t> Incoming() const {
        return std::atomic_ref<std::uint64_t>(member_.load(std::memory_order_acquire)->incoming);
    }
    // Writes our ranges into our file (with sendMutex_ held, or before the port is shared).
    void PublishFilter(VirtualMemberFile* file);
    void Rescan();
    void DropMember(std::map<std::string, Member>::iterator it, bool removeFile);
    // With sendMutex_ held:
    void SendWakeSet(Member& m);
    bool SendAck(Member& m, std::uint32_t generation);
    void UpdateArming();
    void SendLocked(const Message& msg, std::int64_t monoMicros);
    // Sends the frame to a member; false when its socket is full (nothing else waits here).
    bool SendFrameTo(std::map<std::string, Member>::iterator it, const VirtualDatagram& d);
    // A member whose socket was full: waits for room until `deadlineMs` (SteadyMs), else the frame
    // is lost for it.
    void SendFrameAfterWait(std::map<std::string, Member>::iterator it, const VirtualDatagram& d,
                            std::int64_t deadlineMs);
    // Has the member's receiver thread empty its socket.
    void Nudge(const std::string& name);
    // A frame the member will not get: counted in its file, and its receiver thread told.
    void Lose(std::map<std::string, Member>::iterator it);
    bool WatchLocked(int epfd, std::uint64_t id);
    void SetWakeSetLocked(const std::vector<WaitObject>& waitObjects, bool all);
    void UpdateOwes();  // with sendMutex_
    void RetryLocked();  // with sendMutex_
    // A wake set, acknowledgement or join, checked, waiting to be applied under sendMutex_.
    struct Control {
        enum class Kind { WakeSet, Ack, Join } kind = Kind::Join;
        std::string sender;
        std::uint32_t generation = 0;
        std::vector<int> fds;
    };
    void CheckWakeSet(const VirtualWakeSet& set, std::size_t size, msghdr& mh, const ucred* cred);
    void CheckAck(const VirtualWakeAck& ack, const ucred* cred);
    void Submit(Control&& c);
    void TakePendingAfterUnlock();  // without sendMutex_
    void TakePendingLocked();       // with sendMutex_
    void ApplyWakeSet(Control& c);  // with sendMutex_

    std::string base_, dir_;
    std::string selfName_, selfPath_, memberPath_;  // change only on a rejoin; sendMutex_ (or before sharing)
    dev_t selfDev_ = 0, countersDev_ = 0, memberDev_ = 0;
    ino_t selfIno_ = 0, countersIno_ = 0, memberIno_ = 0;
    std::uint32_t pid_ = 0;
    int rx_ = -1;          // keeps its number for the port's life (a rejoin puts its new socket there)
    int ctl_ = -1;         // our control socket; keeps its number as rx_ does
    std::string ctlPath_;  // sendMutex_ (or before sharing)
    dev_t ctlDev_ = 0;
    ino_t ctlIno_ = 0;
    int countersFd_ = -1;  // holds our shared flock
    std::atomic<VirtualBusCounters*> counters_{nullptr};
    std::vector<VirtualBusCounters*> retiredCounters_;  // mappings of places we left; sendMutex_
    std::atomic<VirtualMemberFile*> member_{nullptr};   // our own file
    std::vector<VirtualMemberFile*> retiredMembers_;    // our files of places we left; sendMutex_
    // Datagrams taken from our socket since we took our place (drainMutex).
    std::atomic<std::uint64_t> received_{0};
    // The frames lost for us that TakeLost() reported, and the file they were counted in.
    std::atomic<std::uint64_t> lostSeen_{0};
    VirtualMemberFile* lostFile_ = nullptr;  // drainMutex
    std::vector<std::pair<std::uint32_t, std::uint32_t>> filter_;  // what we accept; sendMutex_
    bool filterKnown_ = false;  // SetFilter was called: until then we accept everything; sendMutex_
    std::uint64_t seenMembership_ = 0;  // sendMutex_
    int joinWatch_ = -1;  // joins, read by our receiver thread
    int nudge_ = -1;      // eventfd: senders found our queue full
    std::mutex sendMutex_;
    std::map<std::string, Member> members_;  // guarded by sendMutex_
    // SendLocked's: the members a frame goes to, and those whose socket was full.
    std::vector<std::map<std::string, Member>::iterator> targets_, full_;
    std::map<std::string, PeerWake> wakeOf_;  // members' wake sets; sendMutex_
    std::vector<int> ownWait_;                 // our duplicates of the clients' wait objects; sendMutex_
    std::vector<std::uint64_t> ownWaitSerial_;  // their serials; sendMutex_
    bool direct_ = false;                      // every client of ours waits on our socket; sendMutex_
    std::atomic<bool> owes_{false};            // a wake set or acknowledgement is owed
    std::uint32_t generation_ = 1;            // sendMutex_
    int epfd_ = -1;                           // sendMutex_
    std::uint64_t watchId_ = 0;               // sendMutex_
    bool armed_ = true;                       // our receiver thread waits on rx_; sendMutex_
    bool needScan_ = true;
    std::mutex pendingMutex_;
    std::vector<Control> pending_;         // pendingMutex_
    std::atomic<unsigned> pendingFlag_{0};  // 1 while pending_ is not empty
    std::mutex controlMutex_;  // one reader of the control socket at a time
    // Takes the wake sets and acknowledgements waiting on our control socket (receiver thread).
    void ReceiveControl();
    // Receives into `frames`; the first round blocks up to `waitMs` when it is not negative.
    void ReceiveRounds(std::vector<BusFrame>* frames, int waitMs);
    // The socket in rx_ blocks in a receive without MSG_DONTWAIT, for rxTimeoutMs_; drainMutex.
    std::uint64_t rxBlockingSocket_ = 0;   // the rxSocket_ number it was set for
    std::atomic<std::uint64_t> rxSocket_{1};  // counts the sockets rx_ has held
    int rxTimeoutMs_ = -1;
};

// Process exit: removes this process's socket files, and the bus folders it was the last one in.
// Each place is left once: a port that goes after this does not leave again, and none rejoins.
// Safe to call from an atexit handler.
void RemoveOwnVirtualSockets();
// Around fork: the list of own socket files is locked in the parent before fork, unlocked after;
// the child forgets the parent's files.
void LockOwnSocketList();
void UnlockOwnSocketList();
void ForgetOwnSocketListInChild();

// Whether the descriptor is an eventfd (the only kind a wake set may carry).
bool IsEventFd(int fd);
// Whether the descriptor is an epoll descriptor (a client may wait on one instead).
bool IsEpollFd(int fd);

}  // namespace canapi::detail
