// The virtual bus: every process of the machine that names the same bus takes part. Each
// participant binds one Unix datagram socket in the bus's folder and sends every frame to every
// other socket found there; a participant that is gone (its socket refuses) is dropped and its
// file removed. No daemon: any participant may end at any moment.
#pragma once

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

private:
    struct Member {
        int fd = -1;
        bool congested = false;  // its queue stayed full: frames to it are dropped at once
    };
    VirtualPort() = default;
    void Rescan();
    void DropMember(std::map<std::string, Member>::iterator it, bool removeFile);

    std::string dir_, selfName_, selfPath_;
    int rx_ = -1;
    int inotify_ = -1;
    std::mutex sendMutex_;
    std::map<std::string, Member> members_;  // guarded by sendMutex_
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
