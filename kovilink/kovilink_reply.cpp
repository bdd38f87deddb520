// kovilink: requests. A waiting call takes a fresh request slot, sends, and waits for the frame
// that matches it (read by itself from its line, or by the receive thread); after a time-out the
// write-and-read calls look once more in the driver queue by the stricter fallback rule. The
// request slot, the wait flags, the reply signal and the reply time-out are this file's own; the
// others reach them through kovilink_reply.h.
#include "kovilink_reply.h"

#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "kovilink.h"
#include "kovilink_internal.h"
#include "kovilink_lines.h"
#include "kovilink_receive.h"

using namespace kovilink_internal;

namespace kovilink_detail {

namespace {

constexpr std::uint32_t kFlagLogOn = 1;
constexpr std::uint32_t kFlagWriteRead = 2;
constexpr std::uint32_t kFlagOpenAlt = 4;
constexpr std::uint32_t kFlagRemote = 8;
constexpr std::uint32_t kFlagOpen = 16;
constexpr std::uint32_t kFlagIdentifier = 32;

// The request of the waiting call and the reply that the receive thread matched. The
// sequence number ties a reply to the request it answers, so a late answer to an earlier
// request never satisfies the next one.
struct RequestSlot {
    std::uint64_t sequence = 0;
    canapi::Message request{};
    int line = -1;
    std::uint8_t net = 0;
    bool replyReady = false;
    std::uint64_t replySequence = 0;
    Frame reply{};
};

// The request side of the connection. Never destroyed, like the receive side whose thread offers
// it frames until the clean-up at exit.
struct Requests {
    // Current request and its reply (guarded by replyMutex).
    std::mutex replyMutex;
    RequestSlot slot;
    std::atomic<std::uint32_t> waitFlags{0};
    int replyEvent = -1;          // written when the receive thread stored the reply of a waiting caller
    bool replySignalled = false;  // replyEvent may be set (replyMutex)

    std::atomic<std::uint32_t> replyTimeout{30};
    std::mutex writeReadLock;  // the write-and-read calls one at a time

    Requests() { replyEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }
};

Requests& Rq = *new Requests;

// ----- matching ---------------------------------------------------------------------------

// Write-and-read: the answer echoes the command (and, for commands with bit 7 clear, the item)
// and may differ from the request in identifier bits 0 and 2 (bits 0 to 2 for bit 7 clear).
bool MatchWriteRead(const canapi::Message& r, const canapi::Message& f) {
    if (r.data[0] & 0x80) return f.data[0] == r.data[0] && (r.id & 0x7FEu) == (f.id & 0x7FAu);
    return f.data[0] == r.data[0] && f.data[1] == r.data[1] && (r.id & 0x7FEu) == (f.id & 0x7F8u);
}

bool Matches(std::uint32_t flags, const canapi::Message& r, const canapi::Message& f) {
    switch (flags) {
    case kFlagLogOn: return f.data[0] == kLogOnCommand;
    case kFlagWriteRead: return MatchWriteRead(r, f);
    case kFlagOpenAlt:
    case kFlagOpen: return f.id == (r.id & 0x7FEu) && f.data[0] == r.data[0];
    case kFlagRemote: return f.id + 1u == (r.id & 0x7FEu);
    case kFlagIdentifier:
        return f.id == static_cast<std::uint16_t>(r.id - 1u) && f.data[0] == r.data[1];
    default: return false;
    }
}

// The fallback rule of the write-and-read calls after a time-out: exact identifier.
bool MatchFallback(const canapi::Message& r, const canapi::Message& f) {
    if (f.id != (r.id & 0x7FEu)) return false;
    if (f.data[0] & 0x80) return f.data[0] == r.data[0];
    return f.data[0] == r.data[0] && f.data[1] == r.data[1];
}

bool MatchIdentifierFallback(const canapi::Message& r, const canapi::Message& f) {
    return f.id == static_cast<std::uint16_t>(r.id - 1u) && f.data[0] == r.data[1];
}

// Set on a caller's thread while it reads its own line in WaitReply: it takes the reply itself,
// so nobody need signal it.
thread_local bool t_readingForReply = false;

// Common part of the waiting calls: a fresh request slot, the wait flag set before the
// request goes out so that an answer that comes at once is not missed.
std::uint64_t BeginRequest(const canapi::Message& request, int line, std::uint32_t flag) {
    std::lock_guard<std::mutex> lock(Rq.replyMutex);
    Rq.waitFlags.exchange(0);
    if (Rq.replySignalled) {
        ClearEvent(Rq.replyEvent);
        Rq.replySignalled = false;
    }
    RequestSlot& s = Rq.slot;
    s.sequence++;
    s.request = request;
    s.line = line;
    s.net = Lines.Net(line);
    s.replyReady = false;
    Rq.waitFlags.store(flag);
    return s.sequence;
}

bool TakeReply(std::uint64_t sequence, Frame* reply) {
    std::lock_guard<std::mutex> lock(Rq.replyMutex);
    RequestSlot& s = Rq.slot;
    if (!s.replyReady || s.replySequence != sequence) return false;
    s.replyReady = false;
    *reply = s.reply;
    return true;
}

// Waits for the reply to the request `sequence` on `line`: the caller reads the line itself when
// a frame comes, or is woken by the receive thread's reply signal when the thread happened to
// take the reply (it was reading the line as the caller began to wait).
bool WaitReply(std::uint64_t sequence, int line, std::chrono::milliseconds timeout, Frame* reply) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + timeout;
    WaitingOnLine waiting(line);
    for (;;) {
        if (TakeReply(sequence, reply)) return true;
        auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return false;
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        pollfd fds[2] = {{waiting.WaitObject(), POLLIN, 0}, {Rq.replyEvent, POLLIN, 0}};
        int n = ppoll(fds, 2, &wait, nullptr);
        if (n <= 0) continue;
        if (fds[1].revents & POLLIN) {
            std::lock_guard<std::mutex> lock(Rq.replyMutex);
            ClearEvent(Rq.replyEvent);
            Rq.replySignalled = false;
        }
        if (!(fds[0].revents & POLLIN)) continue;
        if (!ReceiveThreadRunning()) {
            // Between connections: the line is not ours to read; wait out the time-out calmly.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        t_readingForReply = true;
        waiting.ReadLine();
        t_readingForReply = false;
    }
}

// Copies a reply into the caller's buffer; false for a reply without data.
bool CopyReply(const Frame& reply, std::uint8_t* buffer, char* timeText) {
    std::uint8_t len = std::min<std::uint8_t>(reply.msg.len, 8);
    if (len == 0) return false;
    std::memcpy(buffer + 1, reply.msg.data, len);
    buffer[0] = len;
    TimeTextOf(reply.time, timeText);
    return true;
}

void RaiseTimeoutBelow(std::uint32_t limit) {
    std::uint32_t t = Rq.replyTimeout.load();
    if (t < limit) Rq.replyTimeout.store(t + 1);
}

std::chrono::milliseconds ReplyTimeout() { return std::chrono::milliseconds(Rq.replyTimeout.load()); }

// Sends the request on its line when the caller's time text says and waits for its reply.
bool SendAndWait(const canapi::Message& request, int line, std::uint32_t flag, const char* timeText,
                 std::chrono::milliseconds timeout, Frame* reply) {
    std::uint64_t sequence = BeginRequest(request, line, flag);
    SendAt(line, request, DelayOf(timeText));
    return WaitReply(sequence, line, timeout, reply);
}

// Waits of the FTime calls: two halves of the reply time-out.
bool WaitTwoHalves(std::uint64_t sequence, int line, bool yieldBetween, Frame* reply) {
    auto half = std::chrono::milliseconds(Rq.replyTimeout.load() / 2);
    if (WaitReply(sequence, line, half, reply)) return true;
    if (yieldBetween) sched_yield();
    return WaitReply(sequence, line, half, reply);
}

// A log-on message: [D8 status] or [D8 status class].
bool IsLogOn(std::uint8_t length, const std::uint8_t* data) {
    return (length == 2 || length == 3) && data[0] == kLogOnCommand;
}

}  // namespace

// ----- for the receive thread ---------------------------------------------------------------

// Offers a frame of a line to the waiting call; true when it became the reply.
bool OfferAsReply(int line, const Frame& frame) {
    std::lock_guard<std::mutex> lock(Rq.replyMutex);
    RequestSlot& s = Rq.slot;
    std::uint32_t flags = Rq.waitFlags.load();
    if (flags == 0 || s.line != line || frame.net != s.net) return false;
    if (!Matches(flags, s.request, frame.msg)) return false;
    s.reply = frame;
    s.replyReady = true;
    s.replySequence = s.sequence;
    Rq.waitFlags.fetch_and(~flags);
    if (!t_readingForReply) {
        std::uint64_t one = 1;
        (void)!write(Rq.replyEvent, &one, sizeof one);
        Rq.replySignalled = true;
    }
    return true;
}

void ForgetRequest() {
    std::lock_guard<std::mutex> lock(Rq.replyMutex);
    Rq.waitFlags.store(0);
    Rq.slot.replyReady = false;
}

// ----- the request calls ------------------------------------------------------------------

void ClearWaitFlags() { Rq.waitFlags.exchange(0); }

void SetReplyTimeout(std::uint32_t milliseconds) { Rq.replyTimeout.store(milliseconds); }

bool WriteRead(std::uint16_t id, std::uint8_t* buffer, char* timeText) {
    if (buffer == nullptr) return false;
    std::lock_guard<std::mutex> lock(Rq.writeReadLock);
    Rq.waitFlags.exchange(0);
    if (buffer[0] == 0) return false;
    int line = id >> 12;
    canapi::Message request = DataFrame(id, buffer);
    Frame reply;
    if (SendAndWait(request, line, kFlagWriteRead, timeText, ReplyTimeout(), &reply))
        return CopyReply(reply, buffer, timeText);

    // Time-out: the reply may still wait in the driver queue (the receive thread runs at a
    // lower priority). Frames that do not answer the request are queued, not lost.
    canapi::ReadRecord records[8] = {};
    records[0].net = Lines.Net(line);
    std::uint16_t count = 0;
    canapi::Status status = Lines.NoteRead(line, canapi::ReadMulti(Lines.Client(line), records, 8, &count));
    if (!FrameWasRead(status)) return false;
    bool found = false, queued = false;
    for (std::uint16_t i = 0; i < std::min<std::uint16_t>(count, 8); ++i) {
        canapi::ReadRecord& r = records[i];
        if (r.msg.type != canapi::kMsgStandard) continue;
        Normalise(r.msg);
        if (MatchFallback(request, r.msg) && r.msg.len >= 1) {
            Rq.waitFlags.fetch_and(~kFlagWriteRead);
            Frame frame{r.msg, r.net, r.time};
            found = CopyReply(frame, buffer, timeText) || found;
        } else {
            QueueReceived(r.msg, line, r.time);
            queued = true;
        }
    }
    if (queued) SignalQueued();
    return found;
}

bool WriteReadRemote(std::uint16_t id, std::uint8_t* buffer, char* timeText) {
    if (buffer == nullptr) return false;
    Rq.waitFlags.exchange(0);
    int line = id >> 12;
    canapi::Message request{};
    request.id = id & 0x7FFu;
    request.type = canapi::kMsgRtr;
    request.len = 0;
    Frame reply;
    return SendAndWait(request, line, kFlagRemote, timeText, ReplyTimeout(), &reply) &&
           CopyReply(reply, buffer, timeText);
}

bool WriteReadOpen(std::uint16_t id, std::uint8_t* buffer, char* timeText) {
    if (buffer == nullptr) return false;
    Rq.waitFlags.exchange(0);
    if (buffer[0] == 0) return false;
    int line = id >> 12;
    canapi::Message request = DataFrame(id, buffer);
    Frame reply;
    return SendAndWait(request, line, kFlagOpen, timeText, std::chrono::milliseconds(500), &reply) &&
           CopyReply(reply, buffer, timeText);
}

// The FTime write-and-read calls; identifierService selects the identifier-distribution form.
bool WriteReadFileTime(std::uint16_t id, std::uint8_t* buffer, std::int32_t* fileTimeLow,
                       std::int32_t* fileTimeHigh, bool identifierService) {
    if (buffer == nullptr) return false;
    std::lock_guard<std::mutex> lock(Rq.writeReadLock);
    Rq.waitFlags.exchange(0);
    if (buffer[0] == 0) return false;
    int line = id >> 12;
    canapi::Message request = DataFrame(id, buffer);
    std::uint32_t flag = identifierService ? kFlagIdentifier : kFlagWriteRead;
    std::uint64_t sequence = BeginRequest(request, line, flag);
    std::int32_t delay = fileTimeLow ? *fileTimeLow : 0;
    SendAt(line, request, delay > 0 ? static_cast<std::uint32_t>(delay) : 0u);
    CanDelayUS(100);
    Frame reply;
    bool got = WaitTwoHalves(sequence, line, !identifierService, &reply);
    if (!got) {
        std::uint32_t t = Rq.replyTimeout.load();
        if (t > 2) Rq.replyTimeout.store(t - 1);
        Frame frame;
        canapi::Status status =
            Lines.NoteRead(line, canapi::Read(Lines.Client(line), &frame.msg, &frame.net, &frame.time));
        if (!FrameWasRead(status)) return false;
        if (frame.msg.type != canapi::kMsgStandard) return false;
        Normalise(frame.msg);
        bool match = identifierService ? MatchIdentifierFallback(request, frame.msg)
                                       : MatchFallback(request, frame.msg);
        if (!match) {
            QueueReceived(frame.msg, line, frame.time);
            SignalQueued();
            return false;
        }
        Rq.waitFlags.fetch_and(~flag);
        reply = frame;
    }
    if (!CopyReply(reply, buffer, nullptr)) return false;
    SplitFileTime(DriverTimeToFileTime(reply.time), fileTimeLow, fileTimeHigh);
    RaiseTimeoutBelow(identifierService ? 90 : 30);
    return true;
}

bool WaitLogOn(std::uint16_t* id, std::uint8_t* status, std::uint8_t* deviceClass, char* timeText) {
    if (id == nullptr || status == nullptr || deviceClass == nullptr) return false;
    Rq.waitFlags.exchange(0);
    int line = *id >> 12;
    std::uint64_t sequence = BeginRequest(canapi::Message{}, line, kFlagLogOn);
    std::uint8_t client = Lines.Client(line);
    Frame reply;
    canapi::ReadRecord records[32] = {};
    records[0].net = Lines.Net(line);
    std::uint16_t count = 0;
    if (WaitReply(sequence, line, ReplyTimeout(), &reply)) {
        if (FrameWasRead(Lines.NoteRead(line, canapi::ReadMulti(client, records, 32, &count)))) {
            for (std::uint16_t i = 0; i < std::min<std::uint16_t>(count, 32); ++i) {
                if (records[i].msg.type != canapi::kMsgStandard) continue;
                Normalise(records[i].msg);
                QueueReceived(records[i].msg, line, records[i].time);
            }
            if (count > 0) SignalQueued();
        }
        *id = static_cast<std::uint16_t>(reply.msg.id & 0xFFFFu);
        *status = reply.msg.data[1];
        *deviceClass = reply.msg.len == 3 ? reply.msg.data[2] : 0;
        TimeTextOf(reply.time, timeText);
        return reply.msg.data[0] == kLogOnCommand;
    }
    if (FrameWasRead(Lines.NoteRead(line, canapi::ReadMulti(client, records, 32, &count))) && count > 0) {
        bool found = false, queued = false;
        for (std::uint16_t i = 0; i < std::min<std::uint16_t>(count, 32); ++i) {
            canapi::ReadRecord& r = records[i];
            if (r.msg.type != canapi::kMsgStandard) continue;
            Normalise(r.msg);
            if (!found && IsLogOn(r.msg.len, r.msg.data)) {
                found = true;
                Rq.waitFlags.fetch_and(~kFlagLogOn);
                *id = static_cast<std::uint16_t>(r.msg.id & 0xFFFFu);
                *status = r.msg.data[1];
                *deviceClass = r.msg.len == 3 ? r.msg.data[2] : 0;
                TimeTextOf(r.time, timeText);
            } else {
                QueueReceived(r.msg, line, r.time);
                queued = true;
            }
        }
        if (queued) SignalQueued();
        return found;
    }
    ReceivedMessage* node = TakeOldest();
    if (node == nullptr) return false;
    *id = node->idWord;
    if (timeText) std::memcpy(timeText, node->timeText, 13);
    if (IsLogOn(node->length, node->data)) {
        *status = node->data[1];
        *deviceClass = node->length == 3 ? node->data[2] : 0;
        delete node;
        return true;
    }
    PutBackAsNewest(node);
    return false;
}

}  // namespace kovilink_detail
