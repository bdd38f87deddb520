/*
 * Stands in for the CAN driver by filling a function table with plain functions that find the live
 * recorder through a static pointer. Writes and log-on calls are stored as frames. Requests are
 * stored too, then answered from a script queue or, once that is empty, by a responder callback.
 * Reads drain two queues that the test fills beforehand or from its write listener. One mutex
 * guards the queues and the frame list, and test callbacks run outside it because they may call
 * back into the recorder.
 */
#include "support/RecordingDriver.h"

#include <cstdio>
#include <cstring>

RecordingDriver* RecordingDriver::current = nullptr;

namespace {

// Byte 0 of a driver buffer is the length and the data follows. A length above 8 is cut to 8, so
// {2, 0x81, 0x05, ...} gives {0x81, 0x05} and a length byte of 12 still reads just eight data
// bytes.
std::vector<uint8_t> DataOf(const uint8_t* buffer) {
    const uint8_t length = buffer[0] <= 8 ? buffer[0] : 8;
    return std::vector<uint8_t>(buffer + 1, buffer + 1 + length);
}

// The caller's time buffer must hold 20 bytes; longer text is cut to 19 characters plus the
// terminator. A null pointer means the caller wants no time.
void WriteTime(char* time, const std::string& text) {
    if (!time) return;
    std::snprintf(time, 20, "%s", text.c_str());
}

// Shared path of the three request calls. Returns 0 with buffer and time untouched when there is
// no recorder or no reply, otherwise 1 with both overwritten.
KlBool Request(Call call, uint16_t id, uint8_t* buffer, char* time) {
    RecordingDriver* d = RecordingDriver::current;
    if (!d) return 0;
    SentFrame frame{call, id, call == Call::WriteReadRTR ? std::vector<uint8_t>{} : DataOf(buffer),
                    time ? time : ""};
    // Recorded before the reply is looked up, so a responder that calls Sent() finds this request
    // as the last frame. SimulatedModules relies on that order when it delivers the earlier writes
    // first.
    d->Record(frame);
    std::optional<ScriptedReply> reply = d->NextReply(frame);
    if (!reply) return 0;
    // Clears the length byte and all eight data bytes, so a short reply leaves zeros behind it and
    // nothing of the request.
    std::memset(buffer, 0, 9);
    buffer[0] = static_cast<uint8_t>(reply->data.size());
    for (size_t i = 0; i < reply->data.size() && i < 8; ++i) buffer[1 + i] = reply->data[i];
    WriteTime(time, reply->time);
    return 1;
}

KlBool RdConnect(uint8_t) { return 1; }
KlBool RdInitSystem(int32_t, uint16_t, uint16_t, uint8_t, void*, char*) { return 1; }
KlBool RdInitEx(uint16_t, uint16_t, void*, char*) { return 1; }
void RdReInitSystem(uint16_t line) {
    RecordingDriver* d = RecordingDriver::current;
    if (!d) return;
    std::lock_guard<std::mutex> hold(d->lock_);
    d->releasedLines_.push_back(line);
}
void RdReInitClient(uint16_t, const char*) {}
KlBool RdCanLogOnOff(uint16_t*, uint8_t*, uint8_t*, char*) { return 0; }
void RdLogOnOff(uint16_t id, int32_t on, char* time) {
    if (RecordingDriver::current)
        RecordingDriver::current->Record({Call::LogOnOff, id, {static_cast<uint8_t>(on)}, time ? time : ""});
}
void RdWrite(uint16_t id, const uint8_t* buffer, char* time) {
    RecordingDriver* d = RecordingDriver::current;
    if (!d) return;
    const SentFrame frame{Call::Write, id, DataOf(buffer), time ? time : ""};
    d->Record(frame);
    std::string sendTime;
    // Send time and listener are copied under the lock and used after it. A listener that calls
    // QueueBuffered() would otherwise lock the same non-recursive mutex again and hang.
    std::function<void(const SentFrame&)> listener;
    {
        std::lock_guard<std::mutex> hold(d->lock_);
        sendTime = d->sendTime_;
        listener = d->writeListener_;
    }
    WriteTime(time, sendTime);
    if (listener) listener(frame);
}
void RdWriteEx(uint8_t line, uint16_t identifier, const uint8_t* buffer, char* time) {
    RdWrite(static_cast<uint16_t>((line << 12) | identifier), buffer, time);
}
KlBool RdReadfCan(uint16_t* id, uint8_t* buffer, char* time) {
    RecordingDriver* d = RecordingDriver::current;
    return d && d->TakePending(d->received_, id, buffer, time);
}
KlBool RdReadfBuff(uint16_t* id, uint8_t* buffer, char* time) {
    RecordingDriver* d = RecordingDriver::current;
    return d && d->TakePending(d->buffered_, id, buffer, time);
}
KlBool RdWriteRead(uint16_t id, uint8_t* buffer, char* time) { return Request(Call::WriteRead, id, buffer, time); }
KlBool RdWriteReadRTR(uint16_t id, uint8_t* buffer, char* time) {
    return Request(Call::WriteReadRTR, id, buffer, time);
}
KlBool RdWriteReadOpen(uint16_t id, uint8_t* buffer, char* time) {
    return Request(Call::WriteReadOpen, id, buffer, time);
}
KlBool RdRcvEvnt() { return 0; }
void RdDelay(uint32_t) {}
void RdDelayUS(uint16_t) {}
const char* RdVersion() { return "recording"; }
uint16_t RdSetTimeOut(uint16_t ms) { return ms; }
char* RdGetCanStatus(uint8_t line, char* text) {
    RecordingDriver* d = RecordingDriver::current;
    // A null text returns before the query is counted.
    if (!d || !text) return text;
    std::lock_guard<std::mutex> hold(d->lock_);
    ++d->statusQueries_;
    d->statusLines_.push_back(line);
    std::snprintf(text, 16, "%s", d->busStatus_.c_str());
    return text;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const SentFrame& f) {
    // Indexed by the value of Call, so the order must match the enum.
    static const char* names[] = {"Write", "WriteRead", "WriteReadRTR", "WriteReadOpen", "LogOnOff"};
    char head[32];
    // A WriteRead of 0x81 to 0x0209 prints as "WriteRead 0209 [81]". The time text is not shown,
    // and operator== ignores it too.
    std::snprintf(head, sizeof head, "%s %04X [", names[static_cast<int>(f.call)], f.id);
    os << head;
    for (size_t i = 0; i < f.data.size(); ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", f.data[i]);
        os << b;
    }
    return os << "]";
}

RecordingDriver::RecordingDriver() {
    table_.ConnectCANHw2Driver = RdConnect;
    table_.InitCanSystem = RdInitSystem;
    table_.InitCanEx = RdInitEx;
    table_.ReInitCanSystem = RdReInitSystem;
    table_.ReInitCanClient = RdReInitClient;
    table_.CanLogOnOff = RdCanLogOnOff;
    table_.LogOnOff = RdLogOnOff;
    table_.Write2Can = RdWrite;
    table_.Write2CanEx = RdWriteEx;
    table_.ReadfCan = RdReadfCan;
    table_.WriteReadfCan = RdWriteRead;
    table_.WriteReadRTRfCan = RdWriteReadRTR;
    table_.WriteReadfCanOpen = RdWriteReadOpen;
    table_.ReadfBuff = RdReadfBuff;
    table_.CanRcvEvnt = RdRcvEvnt;
    table_.CanDelay = RdDelay;
    table_.CanDelayUS = RdDelayUS;
    table_.GetDLLVer = RdVersion;
    table_.SetCanTimeOut = RdSetTimeOut;
    table_.GetCanStatus = RdGetCanStatus;
    // The old table must be saved before CanDriver is replaced, since the destructor puts it back.
    previous_ = CanDriver;
    current = this;
    CanDriver = &table_;
}

RecordingDriver::~RecordingDriver() {
    // Restores the old table only while this one is still installed, so a table set later by
    // someone else stays in place.
    if (CanDriver == &table_) CanDriver = previous_;
    if (current == this) current = nullptr;
}

void RecordingDriver::Answer(std::vector<uint8_t> data, std::string time) {
    std::lock_guard<std::mutex> hold(lock_);
    script_.push_back(ScriptedReply{std::move(data), std::move(time)});
}

void RecordingDriver::NoAnswer(int count) {
    std::lock_guard<std::mutex> hold(lock_);
    // Each empty entry uses up one request: after NoAnswer(2) and Answer(...), the third request
    // gets the reply.
    for (int i = 0; i < count; ++i) script_.push_back(std::nullopt);
}

void RecordingDriver::SetResponder(std::function<std::optional<ScriptedReply>(const SentFrame&)> responder) {
    std::lock_guard<std::mutex> hold(lock_);
    responder_ = std::move(responder);
}

void RecordingDriver::SetWriteListener(std::function<void(const SentFrame&)> listener) {
    std::lock_guard<std::mutex> hold(lock_);
    writeListener_ = std::move(listener);
}

void RecordingDriver::QueueBuffered(uint16_t id, std::vector<uint8_t> data, std::string time) {
    std::lock_guard<std::mutex> hold(lock_);
    buffered_.push_back({id, std::move(data), std::move(time)});
}

void RecordingDriver::QueueReceived(uint16_t id, std::vector<uint8_t> data, std::string time) {
    std::lock_guard<std::mutex> hold(lock_);
    received_.push_back({id, std::move(data), std::move(time)});
}

std::vector<SentFrame> RecordingDriver::Sent() const {
    std::lock_guard<std::mutex> hold(lock_);
    return sent_;
}

std::vector<SentFrame> RecordingDriver::Sent(Call call) const {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<SentFrame> out;
    for (const SentFrame& f : sent_)
        if (f.call == call) out.push_back(f);
    return out;
}

int RecordingDriver::RequestCount() const {
    std::lock_guard<std::mutex> hold(lock_);
    int n = 0;
    // Unanswered requests count as well, because they are recorded before a reply is sought.
    for (const SentFrame& f : sent_)
        if (f.call == Call::WriteRead || f.call == Call::WriteReadRTR || f.call == Call::WriteReadOpen) ++n;
    return n;
}

std::vector<uint16_t> RecordingDriver::ReleasedLines() const {
    std::lock_guard<std::mutex> hold(lock_);
    return releasedLines_;
}

void RecordingDriver::ClearSent() {
    std::lock_guard<std::mutex> hold(lock_);
    // Drops just the recorded frames; script, pending messages and counters stay.
    sent_.clear();
}

size_t RecordingDriver::PendingCount() const {
    std::lock_guard<std::mutex> hold(lock_);
    return buffered_.size() + received_.size();
}

std::optional<ScriptedReply> RecordingDriver::NextReply(const SentFrame& request) {
    std::function<std::optional<ScriptedReply>(const SentFrame&)> responder;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // A scripted entry wins over the responder even when it is empty, so NoAnswer() also
        // silences a request the responder would have answered.
        if (!script_.empty()) {
            std::optional<ScriptedReply> reply = script_.front();
            script_.pop_front();
            return reply;
        }
        responder = responder_;
    }
    // Called without the lock, because a responder may call Sent(), which takes it.
    if (responder) return responder(request);
    return std::nullopt;
}

bool RecordingDriver::TakePending(std::deque<PendingMessage>& queue, uint16_t* id, uint8_t* buffer, char* time) {
    std::lock_guard<std::mutex> hold(lock_);
    // Counts reads that find the queue empty as well.
    ++drainReads_;
    if (queue.empty()) return false;
    // Copied, since pop_front() destroys the element.
    const PendingMessage m = queue.front();
    queue.pop_front();
    if (id) *id = m.id;
    std::memset(buffer, 0, 9);
    buffer[0] = static_cast<uint8_t>(m.data.size());
    for (size_t i = 0; i < m.data.size() && i < 8; ++i) buffer[1 + i] = m.data[i];
    WriteTime(time, m.time);
    return true;
}

void RecordingDriver::Record(SentFrame frame) {
    std::lock_guard<std::mutex> hold(lock_);
    sent_.push_back(std::move(frame));
}
