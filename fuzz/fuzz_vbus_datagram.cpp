// Virtual-bus datagrams as a participant receives them from its socket: frames, wake sets (with
// descriptors passed along, eventfds or not) and acknowledgements, from a sender of this process
// that names the bus's other participant, the receiver itself or anyone.
#include "FuzzInput.h"
#include "FuzzProgram.h"

#include "canapi/virtual/virtual_bus.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using canapi::detail::BusFrame;
using canapi::detail::VirtualPort;

namespace {

constexpr const char* kBus = "fuzz";
std::shared_ptr<VirtualPort> receiver;
std::shared_ptr<VirtualPort> peer;
std::string receiverName, peerName;
sockaddr_un receiverAddress{};
int sender = -1;

// The socket files of the bus folder that are not in `known`.
std::string NewSocket(const std::string& known) {
    const std::string dir = canapi::detail::VirtualBusBase() + "/" + kBus;
    std::string found;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".sock") == 0 && name != known) found = name;
        }
        closedir(d);
    }
    return found;
}

std::shared_ptr<VirtualPort> Join() {
    std::string error;
    std::shared_ptr<VirtualPort> port = VirtualPort::Open(kBus, &error);
    if (!port) {
        std::fprintf(stderr, "fuzz_vbus_datagram: %s\n", error.c_str());
        std::exit(1);
    }
    return port;
}

bool WellFormed(const BusFrame& f) {
    if (f.msg.len > 8 || f.msg.type > canapi::kMsgExtended) return false;
    return f.msg.id <= (f.msg.type == canapi::kMsgExtended ? 0x1FFFFFFFu : 0x7FFu);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::QuietProgram(false);
    receiver = Join();
    receiverName = NewSocket("");
    peer = Join();
    peerName = NewSocket(receiverName);
    const std::string path = canapi::detail::VirtualBusBase() + "/" + kBus + "/" + receiverName;
    receiverAddress.sun_family = AF_UNIX;
    std::snprintf(receiverAddress.sun_path, sizeof receiverAddress.sun_path, "%s", path.c_str());
    sender = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const int count = in.Byte() % 9;
    for (int i = 0; i < count; ++i) {
        // Per datagram: what goes along with it, then the bytes (a few more than any datagram holds).
        const uint8_t how = in.Byte();
        std::vector<uint8_t> bytes = in.Piece(96);
        BusFrame direct{};
        if (canapi::detail::DecodeVirtualDatagram(bytes.data(), bytes.size(), &direct) && !WellFormed(direct))
            std::abort();
        // Wake sets and acknowledgements name their sender after 16 and 8 bytes; the input may have
        // it name one of the two participants (whose names hold this run's process number).
        const size_t nameAt = (how & 4) ? 16 : 8;
        if ((how & 3) != 0 && bytes.size() >= nameAt + 48) {
            const std::string& name = (how & 3) == 1 ? peerName : (how & 3) == 2 ? receiverName : std::string("0.x.sock");
            std::memset(bytes.data() + nameAt, 0, 48);
            std::memcpy(bytes.data() + nameAt, name.data(), name.size());
        }
        std::vector<int> fds;
        for (int k = 0; k < ((how >> 3) & 3); ++k) fds.push_back(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (how & 0x20) fds.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
        iovec iov{bytes.data(), bytes.size()};
        msghdr mh{};
        mh.msg_name = &receiverAddress;
        mh.msg_namelen = sizeof receiverAddress;
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int) * 4)];
        if (!fds.empty()) {
            mh.msg_control = control;
            mh.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
            cmsghdr* c = CMSG_FIRSTHDR(&mh);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
            std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
        }
        sendmsg(sender, &mh, MSG_DONTWAIT | MSG_NOSIGNAL);
        for (int fd : fds) close(fd);
    }
    std::vector<BusFrame> frames;
    receiver->ReceiverWoke();
    receiver->Receive(&frames);
    for (const BusFrame& f : frames)
        if (!WellFormed(f)) std::abort();
    // The peer takes what the receiver answered (acknowledgements), so its socket never fills.
    std::vector<BusFrame> answered;
    peer->Receive(&answered);
    return 0;
}
