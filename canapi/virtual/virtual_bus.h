// The virtual bus: every process of the machine that names the same bus takes part. Each
// participant binds one Unix datagram socket in the bus's folder and sends every frame to every
// other socket found there; a participant that is gone (its socket refuses) is dropped and its
// file removed. No daemon: any participant may end at any moment.
//
// The folder also holds "counters", two 64-bit counters every participant maps (see
// VirtualBusCounters). They spare a system call per frame on each side: a sender learns of
// joins by reading one, and a reading client knows its socket is still empty by the other.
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

// A participant's wake set (eventfds, passed along as SCM_RIGHTS): the first is its receiver
// thread's nudge, the others, when kWakeDirect is set, the receive events of all its clients on
// the bus. Senders signal those after each frame so the receiving client wakes and reads the
// frame itself, and the nudge when the participant's queue is full. Each set carries a
// generation; the receiver answers with a VirtualWakeAck of it. A participant lets its receiver
// thread wait on its socket unless it is direct and every participant it knows has acknowledged
// its current set (so every frame that reaches it wakes one of its clients).
struct VirtualWakeSet {
    std::uint32_t magic;
    std::uint32_t count;
    std::uint32_t generation;
    std::uint32_t flags;
    char sender[48];  // the sender's socket file name
};
constexpr std::uint32_t kVirtualWakeMagic = 0x32575648;  // "HVW2"
constexpr std::uint32_t kWakeDirect = 1;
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
struct VirtualBusCounters {
    std::uint64_t membership;  // bumped after each join and leave
    std::uint64_t datagrams;   // bumped after each datagram any participant sent, before its wake
};
constexpr const char* kCountersFile = "counters";
constexpr off_t kCountersFileSize = 64;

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
    bool MayHaveArrived() const override;
    void CloseForFork() override;
    void SetWakeSet(const std::vector<int>& eventFds, bool all) override;

private:
    // A place in the bus folder: a socket bound under a name of its own and a shared lock on the
    // folder's counters file, with the file identities that tell whether the place is still there.
    struct Place {
        int sock = -1;
        int countersFd = -1;
        VirtualBusCounters* counters = nullptr;
        std::string name, path;
        dev_t sockDev = 0, countersDev = 0;
        ino_t sockIno = 0, countersIno = 0;
        void Release();
    };
    struct Member {
        int fd = -1;
        bool congested = false;     // its queue stayed full: frames to it are dropped at once
        bool setOwed = false;       // our wake set could not be handed over yet
        std::uint32_t acked = 0;    // generation of our wake set it acknowledged
    };
    // What we know of another participant's wake set.
    struct PeerWake {
        int nudge = -1;
        std::vector<int> direct;     // its clients' receive events, signalled after each frame
        std::uint32_t ackOwed = 0;   // generation we still have to acknowledge
        void Close();
    };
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
    std::atomic_ref<std::uint64_t> Datagrams() const {
        return std::atomic_ref<std::uint64_t>(counters_.load(std::memory_order_acquire)->datagrams);
    }
    // After each datagram we sent (with sendMutex_ held).
    void CountDatagram();
    void Rescan();
    void DropMember(std::map<std::string, Member>::iterator it, bool removeFile);
    // With sendMutex_ held:
    void SendWakeSet(const std::string& name, Member& m);
    bool SendAck(Member& m, std::uint32_t generation);
    void UpdateArming();
    void SendLocked(const Message& msg, std::int64_t monoMicros);
    bool WatchLocked(int epfd, std::uint64_t id);
    void SetWakeSetLocked(const std::vector<int>& eventFds, bool all);
    // A wake set, acknowledgement or join, checked, waiting to be applied under sendMutex_.
    struct Control {
        enum class Kind { WakeSet, Ack, Join } kind = Kind::Join;
        std::string sender;
        std::uint32_t generation = 0;
        bool direct = false;
        std::vector<int> fds;
    };
    void CheckWakeSet(const VirtualWakeSet& set, std::size_t size, msghdr& mh, const ucred* cred);
    void CheckAck(const VirtualWakeAck& ack, const ucred* cred);
    void Submit(Control&& c);
    void TakePendingAfterUnlock();  // without sendMutex_
    void TakePendingLocked();       // with sendMutex_
    void ApplyWakeSet(Control& c);  // with sendMutex_

    std::string base_, dir_;
    std::string selfName_, selfPath_;  // change only on a rejoin; sendMutex_ (or before sharing)
    dev_t selfDev_ = 0, countersDev_ = 0;
    ino_t selfIno_ = 0, countersIno_ = 0;
    std::uint32_t pid_ = 0;
    int rx_ = -1;          // keeps its number for the port's life (a rejoin puts its new socket there)
    int countersFd_ = -1;  // holds our shared flock
    std::atomic<VirtualBusCounters*> counters_{nullptr};
    std::vector<VirtualBusCounters*> retiredCounters_;  // mappings of places we left; sendMutex_
    // The datagram count at which our socket was last found empty: up to it, everything sent to
    // us has been taken. Advanced past our own sends, which never come back to us.
    std::atomic<std::uint64_t> drainedAt_{~std::uint64_t{0}};
    std::uint64_t seenMembership_ = 0;  // sendMutex_
    int joinWatch_ = -1;  // joins, read by our receiver thread
    int nudge_ = -1;      // eventfd: senders found our queue full
    std::mutex sendMutex_;
    std::map<std::string, Member> members_;  // guarded by sendMutex_
    std::map<std::string, PeerWake> wakeOf_;  // members' wake sets; sendMutex_
    std::vector<int> ownWake_;                // our client events, as last handed out; sendMutex_
    std::vector<int> ownWakeSource_;          // what SetWakeSet was given for them; sendMutex_
    bool direct_ = false;                     // sendMutex_
    std::uint32_t generation_ = 1;            // sendMutex_
    int epfd_ = -1;                           // sendMutex_
    std::uint64_t watchId_ = 0;               // sendMutex_
    bool armed_ = true;                       // our receiver thread waits on rx_; sendMutex_
    bool needScan_ = true;
    std::mutex pendingMutex_;
    std::vector<Control> pending_;         // pendingMutex_
    std::atomic<unsigned> pendingFlag_{0};  // 1 while pending_ is not empty
    std::unique_ptr<unsigned char[]> control_;  // Receive's ancillary data; drainMutex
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

}  // namespace canapi::detail
