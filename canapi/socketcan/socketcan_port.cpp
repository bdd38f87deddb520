/*
 * Attaches the process to one CAN interface through a raw, non-blocking socket. Open sets the
 * socket up and binds it; after that Send writes single frames under a mutex, while Receive drains
 * the queue. Data frames go to the caller with a monotonic time, whereas error frames only update
 * the atomic bus state that BusState reads. The free functions answer questions about the kernel
 * and the interfaces without needing an open port.
 */
#include "canapi/socketcan/socketcan_port.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/can.h>
#include <linux/can/error.h>
#include <linux/can/raw.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "canapi/clock.h"
#include "canapi/socketcan/socketcan_mapping.h"

namespace canapi::detail {

namespace {

std::int64_t RealtimeMicros() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

bool SocketCanSupported() {
    // The static's initialisation runs once even when threads race for it, and its answer stands
    // for the life of the process, even if CAN support is loaded later.
    static const bool supported = [] {
        int fd = socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
        if (fd < 0) return false;
        close(fd);
        return true;
    }();
    return supported;
}

bool SocketCanPresent(const std::string& iface) {
    return SocketCanSupported() && if_nametoindex(iface.c_str()) != 0;
}

bool SocketCanRunning(const std::string& iface) {
    // The flags can be asked for through any socket, so this works without CAN support.
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;  // cannot tell: report nothing
    ifreq req{};
    std::snprintf(req.ifr_name, sizeof req.ifr_name, "%s", iface.c_str());
    // Stays true when the ioctl fails, for instance because the interface is gone.
    bool running = true;
    if (ioctl(fd, SIOCGIFFLAGS, &req) == 0)
        running = (req.ifr_flags & IFF_UP) && (req.ifr_flags & IFF_RUNNING);
    close(fd);
    return running;
}

std::shared_ptr<SocketCanPort> SocketCanPort::Open(const std::string& iface, std::string* error) {
    // The port owns the descriptor from the start, so every early return below closes it through
    // the destructor.
    std::shared_ptr<SocketCanPort> port(new SocketCanPort);
    port->fd_ = socket(PF_CAN, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, CAN_RAW);
    if (port->fd_ < 0) {
        *error = std::string("CAN socket: ") + std::strerror(errno);
        return nullptr;
    }
    unsigned index = if_nametoindex(iface.c_str());
    if (index == 0) {
        *error = iface + ": no such interface";
        return nullptr;
    }
    // Every frame, standard and extended, data and remote (the clients' ranges choose among them,
    // as on the virtual bus), and the controller's error frames.
    can_filter filter{0, 0};
    can_err_mask_t errMask = CAN_ERR_CRTL | CAN_ERR_BUSOFF | CAN_ERR_RESTARTED;
    int on = 1;
    // Set before bind, so the first frame that arrives from the interface is already filtered and
    // stamped. CAN_ERR_RESTARTED must be in the mask, or a bus-off state would not be cleared when
    // the controller restarts.
    if (setsockopt(port->fd_, SOL_CAN_RAW, CAN_RAW_FILTER, &filter, sizeof filter) != 0 ||
        setsockopt(port->fd_, SOL_CAN_RAW, CAN_RAW_ERR_FILTER, &errMask, sizeof errMask) != 0 ||
        setsockopt(port->fd_, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on) != 0) {
        *error = iface + ": " + std::strerror(errno);
        return nullptr;
    }
    sockaddr_can addr{};
    addr.can_family = AF_CAN;
    addr.can_ifindex = static_cast<int>(index);
    if (bind(port->fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        *error = iface + ": " + std::strerror(errno);
        return nullptr;
    }
    return port;
}

SocketCanPort::~SocketCanPort() {
    if (fd_ >= 0) close(fd_);
}

void SocketCanPort::CloseForFork() {
    if (fd_ >= 0) close(fd_);
    // Keeps the destructor from closing the number again after it may have been reused for another
    // file.
    fd_ = -1;
}

Status SocketCanPort::Send(const Message& msg, std::int64_t) {
    can_frame frame;
    // The time argument is unused, as a can_frame has no field for it.
    if (!FrameFromMessage(msg, &frame)) return kIllParamVal;
    std::lock_guard<std::mutex> lock(sendMutex_);
    for (;;) {
        ssize_t n = write(fd_, &frame, sizeof frame);
        if (n == static_cast<ssize_t>(sizeof frame)) return kOk;
        if (n < 0 && errno == EINTR) continue;
        // The socket never blocks, so a full queue is reported to the caller at once instead of
        // being waited out.
        if (n < 0 && (errno == ENOBUFS || errno == EAGAIN)) return kQXmtFull;
        // An interface that is down is reported as bus off for this call only; state_ is not
        // changed.
        if (n < 0 && errno == ENETDOWN) return kBusOff;
        return kXmtFull;
    }
}

bool SocketCanPort::Receive(std::vector<BusFrame>* frames) {
    bool changed = false;
    // The bound keeps a busy bus from holding the receiver thread here. Frames beyond it stay
    // queued, and because epoll is level-triggered the descriptor reports readable again.
    // Interrupted calls and skipped frames use up rounds as well.
    for (int i = 0; i < 256; ++i) {
        can_frame frame{};
        char control[CMSG_SPACE(sizeof(timeval))];
        iovec iov{&frame, sizeof frame};
        msghdr mh{};
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = control;
        mh.msg_controllen = sizeof control;
        ssize_t n = recvmsg(fd_, &mh, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Usually EAGAIN, meaning the queue is empty; other errors also end the round, and
            // frames already taken are still delivered.
            break;
        }
        if (n != static_cast<ssize_t>(sizeof frame)) continue;  // CAN FD or short: not ours
        if (frame.can_id & CAN_ERR_FLAG) {
            std::uint16_t before = state_.load();
            std::uint16_t after = StatusFromErrorFrame(frame, before);
            // Repeated reports of the same state are not a change. Once set, changed stays true
            // even if a later frame in this call restores the old state, so the caller has to read
            // BusState() for the result.
            if (after != before) {
                state_.store(after);
                changed = true;
            }
            continue;
        }
        // The current time serves as the fallback for a frame without a time stamp, and as the
        // monotonic reading from which the frame's age is subtracted below.
        std::int64_t mono = MonotonicMicros();
        for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP) {
                timeval tv;
                // Copied out because the control buffer is a plain char array with no alignment
                // guarantee for a timeval.
                std::memcpy(&tv, CMSG_DATA(c), sizeof tv);
                mono = MonotonicFromTimeval(tv, RealtimeMicros(), mono);
            }
        }
        frames->push_back(BusFrame{MessageFromFrame(frame), mono});
    }
    return changed;
}

}  // namespace canapi::detail
