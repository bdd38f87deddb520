// kovilink: requests. A waiting call takes a fresh request slot, sends, and waits for the frame
// that matches it (read by itself from its line, or by the receive thread); after a time-out the
// write-and-read calls look once more in the driver queue by the stricter fallback rule.
#include "kovilink.h"
#include "kovilink_line.h"

#include <poll.h>
#include <sched.h>
#include <time.h>

using namespace kovilink_internal;

namespace kovilink_detail {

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

// Normalises a frame read from the CAN-API: length at most 8, bytes past it zero.
void Normalise(canapi::Message& m) {
    if (m.len > 8) m.len = 8;
    for (int i = m.len; i < 8; ++i) m.data[i] = 0;
}

// Set on a caller's thread while it reads its own line in WaitReply: it takes the reply itself,
// so nobody need signal it.
thread_local bool t_readingForReply = false;

// Offers a frame of a line to the waiting call; true when it became the reply.
bool OfferAsReply(int line, const Frame& frame) {
    std::lock_guard<std::mutex> lock(CanClient.replyMutex);
    RequestSlot& s = CanClient.slot;
    std::uint32_t flags = CanClient.waitFlags.load();
    if (flags == 0 || s.line != line || frame.net != s.net) return false;
    if (!Matches(flags, s.request, frame.msg)) return false;
    s.reply = frame;
    s.replyReady = true;
    s.replySequence = s.sequence;
    CanClient.waitFlags.fetch_and(~flags);
    if (!t_readingForReply) {
        std::uint64_t one = 1;
        (void)!write(CanClient.replyEvent, &one, sizeof one);
        CanClient.replySignalled = true;
    }
    return true;
}


// Common part of the waiting calls: a fresh request slot, the wait flag set before the
// request goes out so that an answer that comes at once is not missed.
std::uint64_t BeginRequest(const canapi::Message& request, int line, std::uint32_t flag) {
    std::lock_guard<std::mutex> lock(CanClient.replyMutex);
    CanClient.waitFlags.exchange(0);
    if (CanClient.replySignalled) {
        ClearEvent(CanClient.replyEvent);
        CanClient.replySignalled = false;
    }
    RequestSlot& s = CanClient.slot;
    s.sequence++;
    s.request = request;
    s.line = line;
    s.net = CanClient.net[line].load();
    s.replyReady = false;
    CanClient.waitFlags.store(flag);
    return s.sequence;
}

bool TakeReply(std::uint64_t sequence, Frame* reply) {
    std::lock_guard<std::mutex> lock(CanClient.replyMutex);
    RequestSlot& s = CanClient.slot;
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
        pollfd fds[2] = {{CanClient.lineWait[line], POLLIN, 0}, {CanClient.replyEvent, POLLIN, 0}};
        int n = ppoll(fds, 2, &wait, nullptr);
        if (n <= 0) continue;
        if (fds[1].revents & POLLIN) {
            std::lock_guard<std::mutex> lock(CanClient.replyMutex);
            ClearEvent(CanClient.replyEvent);
            CanClient.replySignalled = false;
        }
        if (!(fds[0].revents & POLLIN)) continue;
        if (!CanClient.threadRunning.load()) {
            // Between connections: the line is not ours to read; wait out the time-out calmly.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        t_readingForReply = true;
        DrainLine(line);
        t_readingForReply = false;
    }
}

// Sends a frame on a line at the driver time now + delay; returns the send time.
canapi::TimeStamp SendAt(int line, const canapi::Message& msg, std::uint32_t delayMs) {
    canapi::TimeStamp now{};
    canapi::ReadDriverClock(&now);
    canapi::TimeStamp at = AddMillis(now, delayMs);
    canapi::WriteAt(CanClient.client[line].load(), CanClient.net[line].load(), msg, at);
    return at;
}

std::uint32_t DelayOf(const char* timeText) {
    std::int32_t delay = ParseTimeString(timeText);
    return delay > 0 ? static_cast<std::uint32_t>(delay) : 0u;
}

canapi::Message DataFrame(std::uint16_t id, const std::uint8_t* buffer) {
    canapi::Message m{};
    m.id = id & 0x7FFu;
    m.type = canapi::kMsgStandard;
    m.len = std::min<std::uint8_t>(buffer[0], 8);
    std::memcpy(m.data, buffer + 1, m.len);
    return m;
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
    std::uint32_t t = CanClient.replyTimeout.load();
    if (t < limit) CanClient.replyTimeout.store(t + 1);
}

// Waits of the FTime calls: two halves of the reply time-out.
bool WaitTwoHalves(std::uint64_t sequence, int line, bool yieldBetween, Frame* reply) {
    auto half = std::chrono::milliseconds(CanClient.replyTimeout.load() / 2);
    if (WaitReply(sequence, line, half, reply)) return true;
    if (yieldBetween) sched_yield();
    return WaitReply(sequence, line, half, reply);
}

// The FTime write-and-read calls; identifierService selects the identifier-distribution form.
bool WriteReadFileTime(std::uint16_t id, std::uint8_t* buffer, std::int32_t* fileTimeLow,
                       std::int32_t* fileTimeHigh, bool identifierService) {
    if (buffer == nullptr) return false;
    std::lock_guard<std::mutex> lock(CanClient.writeReadLock);
    CanClient.waitFlags.exchange(0);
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
        std::uint32_t t = CanClient.replyTimeout.load();
        if (t > 2) CanClient.replyTimeout.store(t - 1);
        Frame frame;
        canapi::Status status =
            NoteRead(line, canapi::Read(CanClient.client[line].load(), &frame.msg, &frame.net, &frame.time));
        if (!FrameWasRead(status)) return false;
        if (frame.msg.type != canapi::kMsgStandard) return false;
        Normalise(frame.msg);
        bool match = identifierService ? MatchIdentifierFallback(request, frame.msg)
                                       : MatchFallback(request, frame.msg);
        if (!match) {
            QueueReceived(frame.msg, line, frame.time);
            CanClient.messageQueued.Set();
            return false;
        }
        CanClient.waitFlags.fetch_and(~flag);
        reply = frame;
    }
    std::uint8_t len = std::min<std::uint8_t>(reply.msg.len, 8);
    if (len == 0) return false;
    std::memcpy(buffer + 1, reply.msg.data, len);
    buffer[0] = len;
    SplitFileTime(DriverTimeToFileTime(reply.time), fileTimeLow, fileTimeHigh);
    RaiseTimeoutBelow(identifierService ? 90 : 30);
    return true;
}

// A log-on message: [D8 status] or [D8 status class].
bool IsLogOn(std::uint8_t length, const std::uint8_t* data) {
    return (length == 2 || length == 3) && data[0] == kLogOnCommand;
}

}  // namespace kovilink_detail
