// The driver library's side of the bus: frames of any kind a peer sends through the CAN-API (data,
// remote and extended frames, lengths beyond 8), as the receive thread and the read calls hand them
// to the program, and the answers to a request among them.
#include "FuzzInput.h"
#include "FuzzProgram.h"
#include "kl_peer.h"

#include "canapi/canapi_testing.h"
#include "kovilink/kovilink.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

klpeer::Peer* peer = nullptr;
std::mutex answersLock;
std::vector<klpeer::Answer> answers;  // the peer's answer to the next request it sees
uint32_t inputNumber = 0;

// The peer closes what it sends for an input with frames of its own (identifier 7FF, the kind, the
// input's number): the input's frames with two, the second only to tell that the first has
// arrived; its answers to the request with one.
constexpr uint8_t kFramesEnd = 0xEE;
constexpr uint8_t kFramesEndPassed = 0xED;
constexpr uint8_t kAnswersEnd = 0xEF;
// The reply time-out: a request that no answer of the input matches waits this long. The peer
// answers at once; an answer that comes later is looked for once more in the driver queue after the
// time-out, or else read with the input's other frames.
constexpr uint16_t kReplyTimeoutMs = 1;

canapi::Message Mark(uint8_t kind) {
    canapi::Message m{0x7FF, canapi::kMsgStandard, 5, {kind}};
    std::memcpy(m.data + 1, &inputNumber, 4);
    return m;
}

bool IsMark(const uint8_t* buffer, uint8_t kind) {
    const canapi::Message m = Mark(kind);
    return buffer[0] == m.len && std::memcmp(buffer + 1, m.data, m.len) == 0;
}

// A frame of the input: kind, identifier, length as sent (beyond 8 too) and eight data bytes.
canapi::Message FrameOf(FuzzInput& in) {
    canapi::Message m{};
    const uint8_t kind = in.Byte();
    m.type = static_cast<uint8_t>(kind % 4 == 3 ? kind : kind % 4);
    m.id = static_cast<uint32_t>(in.Word()) | (m.type == canapi::kMsgExtended ? static_cast<uint32_t>(in.Word()) << 16 : 0);
    if (m.type != canapi::kMsgExtended) m.id &= 0x7FF;
    m.len = in.Byte() % 16;
    const std::vector<uint8_t> bytes = in.Take(8);
    if (!bytes.empty()) std::memcpy(m.data, bytes.data(), bytes.size());
    return m;
}

// What a read call gave: a length of at most 8, an identifier of line 0 that a standard frame can
// carry, a time text of twelve characters.
void CheckRead(uint16_t id, const uint8_t* buffer, const char* time) {
    if (buffer[0] > 8 || id > 0x7FF || std::strlen(time) != 12) std::abort();
}

// One frame the program has now, by the received list or the driver queue (`how` picks which is
// asked first); the frame is checked.
bool ReadOne(uint8_t how, uint8_t* buffer) {
    uint16_t id = 0;
    char time[20] = "00:00:00.000";
    bool got = how % 2 ? ReadfCan(&id, buffer, time) : ReadfBuff(&id, buffer, time);
    if (!got) {
        id = 0;
        got = how % 2 ? ReadfBuff(&id, buffer, time) : ReadfCan(&id, buffer, time);
    }
    if (got) CheckRead(id, buffer, time);
    return got;
}

// Reads until the mark of the given kind was read, waiting for the receive thread's signal
// whenever nothing is there. No clock decides: a mark the program never gets keeps the input
// running, and the fuzzer reports the time-out.
void ReadUntil(uint8_t kind) {
    for (;;) {
        uint8_t buffer[9] = {};
        if (!ReadOne(0, buffer)) {
            CanRcvEvnt();
            continue;
        }
        if (IsMark(buffer, kind)) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::QuietProgram(false);
    canapi::testing::Configure("16=virtual:fuzzkl" + std::to_string(getpid()));
    canapi::SelectDriver("pcan_usb");
    char name[128] = "Hevoran";
    if (!InitCanEx(0, 1000, nullptr, name)) {
        std::fprintf(stderr, "fuzz_kovilink_frames: %s\n", name);
        std::exit(1);
    }
    peer = new klpeer::Peer(16, 0x0014);
    if (!peer->ok()) {
        std::fprintf(stderr, "fuzz_kovilink_frames: the peer cannot join the bus\n");
        std::exit(1);
    }
    peer->AcceptAlso(0, 0x1FFFFFFF);
    SetCanTimeOut(kReplyTimeoutMs);
    peer->Respond([](const canapi::Message&) {
        std::lock_guard<std::mutex> lock(answersLock);
        std::vector<klpeer::Answer> out;
        out.swap(answers);
        return out;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    ++inputNumber;
    // The frames, the read calls to take them with (cycled), then a request and its answers.
    const uint8_t flags = in.Byte();
    std::vector<canapi::Message> frames(flags % 13);
    for (canapi::Message& m : frames) m = FrameOf(in);
    std::vector<uint8_t> calls = in.Piece(16);
    if (calls.empty()) calls.push_back(0);
    std::vector<klpeer::Answer> reply(in.Byte() % 4);
    for (klpeer::Answer& a : reply) a.msg = FrameOf(in);
    uint8_t request[9] = {static_cast<uint8_t>(1 + in.Byte() % 8)};
    const std::vector<uint8_t> requestBytes = in.Take(8);
    if (!requestBytes.empty()) std::memcpy(request + 1, requestBytes.data(), requestBytes.size());
    const uint16_t requestId = in.Word() & 0x7FF;

    for (const canapi::Message& m : frames) peer->Send(m);
    peer->Send(Mark(kFramesEnd));
    peer->Send(Mark(kFramesEndPassed));

    // The read calls in the input's order until the second mark came. One sender's frames arrive
    // in the order sent, so by then the first has been read, or waits in the received list or in
    // the driver queue (where a log-on wait may have put it back behind later ones), and the reads
    // that follow find it unless it was lost.
    uint8_t buffer[9] = {};
    bool marked = false;
    bool passed = false;
    bool logOnAsked = false;
    for (size_t k = 0; !passed; ++k) {
        const uint8_t how = calls[k % calls.size()];
        if (how % 8 == 7 && !logOnAsked) {
            logOnAsked = true;
            uint16_t id = 0;
            uint8_t status = 0, deviceClass = 0;
            char time[20] = "00:00:00.000";
            CanLogOnOff(&id, &status, &deviceClass, time);
            continue;
        }
        // The call picked first, the other one when it has nothing (the receive thread and the
        // direct read share the frames).
        if (!ReadOne(how, buffer)) {
            CanRcvEvnt();
            continue;
        }
        marked = marked || IsMark(buffer, kFramesEnd);
        passed = IsMark(buffer, kFramesEndPassed);
    }
    while (!marked && ReadOne(0, buffer)) marked = IsMark(buffer, kFramesEnd);
    if (!marked) std::abort();  // a frame of this input was lost

    if (flags & 0x80) {
        reply.push_back({Mark(kAnswersEnd)});
        {
            std::lock_guard<std::mutex> lock(answersLock);
            answers = reply;
        }
        char time[20] = "00:00:00.000";
        const bool answered = WriteReadfCan(requestId, request, time);
        if (answered && (request[0] < 1 || request[0] > 8 || std::strlen(time) != 12)) std::abort();
        // The peer's answers end with a mark (which the request itself may have taken as its reply).
        if (!(answered && IsMark(request, kAnswersEnd))) ReadUntil(kAnswersEnd);
    }
    // Nothing of this input stays for the next: every frame of it has arrived by now.
    while (ReadOne(0, buffer)) {
    }
    return 0;
}
