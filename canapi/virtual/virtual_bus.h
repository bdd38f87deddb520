// The virtual bus: every process of the machine that names the same bus takes part. Each
// participant binds one Unix datagram socket in the bus's folder and sends every frame to every
// other socket found there; a participant that is gone (its socket refuses) is dropped and its
// file removed. No daemon: any participant may end at any moment.
#pragma once

#include <sys/socket.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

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

// A participant's receive events (eventfds, passed along as SCM_RIGHTS): senders signal them
// after each frame so the receiving client wakes without a detour through our receiver thread.
struct VirtualWakeSet {
    std::uint32_t magic;
    std::uint32_t count;
    char sender[48];  // the sender's socket file name
};
constexpr std::uint32_t kVirtualWakeMagic = 0x31575648;  // "HVW1"
constexpr int kMaxWakeFds = 64;

// Checks a received datagram; false for anything that is not a well-formed frame.
bool DecodeVirtualDatagram(const void* data, std::size_t size, BusFrame* out);

class VirtualPort : public Port {
public:
    // Joins bus `name`; null with *error filled when the bus folder cannot be used.
    static std::shared_ptr<VirtualPort> Open(const std::string& name, std::string* error);
    ~VirtualPort() override;

    int Fd() const override { return rx_; }
    Status Send(const Message& msg, std::int64_t monoMicros) override;
    bool Receive(std::vector<BusFrame>* frames) override;
    void CloseForFork() override;
    void SetWakeSet(const std::vector<int>& eventFds) override;

private:
    struct Member {
        int fd = -1;
        bool congested = false;  // its queue stayed full: frames to it are dropped at once
    };
    VirtualPort() = default;
    void Rescan();
    void DropMember(std::map<std::string, Member>::iterator it, bool removeFile);
    void SendWakeSet(Member& m);  // with sendMutex_ held
    void TakeWakeSet(const VirtualWakeSet& set, std::size_t size, msghdr& mh);

    std::string dir_, selfName_, selfPath_;
    std::uint32_t pid_ = 0;
    int rx_ = -1;
    int inotify_ = -1;
    std::mutex sendMutex_;
    std::map<std::string, Member> members_;  // guarded by sendMutex_
    std::map<std::string, std::vector<int>> wakeOf_;  // members' receive events; sendMutex_
    std::vector<int> ownWake_;                        // ours, as last handed out; sendMutex_
    bool needScan_ = true;
};

// Process exit: removes this process's socket files. Safe to call from an atexit handler.
void RemoveOwnVirtualSockets();
// Around fork: the list of own socket files is locked in the parent before fork, unlocked after;
// the child forgets the parent's files.
void LockOwnSocketList();
void UnlockOwnSocketList();
void ForgetOwnSocketListInChild();

}  // namespace canapi::detail
