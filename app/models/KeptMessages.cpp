#include "models/KeptMessages.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace {

std::mutex lock;
std::deque<KeptMessage> logOns;
std::deque<KeptMessage> bootMessages;

bool Pop(std::deque<KeptMessage>& queue, KeptMessage* out) {
    std::lock_guard<std::mutex> hold(lock);
    if (queue.empty()) return false;
    if (out) *out = queue.front();
    queue.pop_front();
    return true;
}

}  // namespace

bool IsLogOnMessage(uint16_t id, const uint8_t* buffer) {
    // [D8 status class] from a module identifier; an answer on bank B (identifier bit 1) that
    // echoes the command D8 is a late reply, not a log-on.
    return buffer && buffer[0] >= 3 && buffer[0] <= 8 && buffer[1] == 0xD8 && (id & 0x0002) == 0;
}

bool IsBootAnnouncement(const uint8_t* buffer) {
    if (!buffer || buffer[0] < 2 || buffer[0] > 8) return false;
    return (buffer[1] == 0xFC && buffer[2] == 0x07) || (buffer[1] == 0x15 && buffer[2] == 0x99);
}

bool KeepIfWanted(uint16_t id, const uint8_t* buffer, const char* time) {
    const bool logOn = IsLogOnMessage(id, buffer);
    if (!logOn && !IsBootAnnouncement(buffer)) return false;
    KeptMessage kept;
    kept.id = id;
    for (int i = 0; i <= buffer[0]; ++i) kept.message.bytes[i] = buffer[i];
    CopyTimeText(kept.time, time);
    std::lock_guard<std::mutex> hold(lock);
    if (logOn) {
        // A repeat of a log-on that waits already.
        for (const KeptMessage& waiting : logOns)
            if (waiting.id == id && std::equal(buffer, buffer + buffer[0] + 1, waiting.message.bytes)) return true;
    }
    auto& queue = logOn ? logOns : bootMessages;
    if (queue.size() < KeptMessageLimit) queue.push_back(kept);
    return true;  // kept, or dropped because its queue is full: either way the drain is done with it
}

bool PopKeptLogOn(KeptMessage* out) { return Pop(logOns, out); }

bool LogOnKeptFrom(uint16_t requestId) {
    // Line (bits 12 to 15), bit 9 and the address (bits 3 to 8).
    constexpr uint16_t moduleBits = 0xF3F8;
    std::lock_guard<std::mutex> hold(lock);
    for (const KeptMessage& waiting : logOns)
        if ((waiting.id & moduleBits) == (requestId & moduleBits)) return true;
    return false;
}

bool PopKeptBootMessage(KeptMessage* out) { return Pop(bootMessages, out); }

std::size_t KeptLogOnCount() {
    std::lock_guard<std::mutex> hold(lock);
    return logOns.size();
}

std::size_t KeptBootMessageCount() {
    std::lock_guard<std::mutex> hold(lock);
    return bootMessages.size();
}

void ClearKeptMessages() {
    std::lock_guard<std::mutex> hold(lock);
    logOns.clear();
    bootMessages.clear();
}
