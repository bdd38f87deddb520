// The driver library's side of the bus: frames of any kind a peer sends through the CAN-API (data,
// remote and extended frames, lengths beyond 8), as the receive thread and the read calls hand them
// to the program, and the answers to a request among them.
#include "FuzzInput.h"
#include "FuzzProgram.h"
#include "kl_peer.h"

#include "canapi/canapi_testing.h"
#include "kovilink/kovilink.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

klpeer::Peer* peer = nullptr;
std::mutex answersLock;
std::vector<klpeer::Answer> answers;  // the peer's answer to the next request it sees
uint32_t inputNumber = 0;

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

bool IsMark(const uint8_t* buffer) {
    uint8_t mark[5] = {0xEE};
    std::memcpy(mark + 1, &inputNumber, 4);
    return buffer[0] == 5 && std::memcmp(buffer + 1, mark, 5) == 0;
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
    // A frame that closes the input's frames: once it is read, every frame before it was.
    canapi::Message mark{0x7FF, canapi::kMsgStandard, 5, {0xEE}};
    std::memcpy(mark.data + 1, &inputNumber, 4);
    peer->Send(mark);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    bool marked = false;
    bool logOnAsked = false;
    for (size_t k = 0; !marked && std::chrono::steady_clock::now() < deadline; ++k) {
        uint16_t id = 0;
        uint8_t buffer[9] = {};
        char time[20] = "00:00:00.000";
        const uint8_t how = calls[k % calls.size()];
        if (how % 8 == 7 && !logOnAsked) {
            logOnAsked = true;
            uint8_t status = 0, deviceClass = 0;
            CanLogOnOff(&id, &status, &deviceClass, time);
            continue;
        }
        // The call picked first, the other one when it has nothing (the receive thread and the
        // direct read share the frames).
        bool got = how % 2 ? ReadfCan(&id, buffer, time) : ReadfBuff(&id, buffer, time);
        if (!got) {
            id = 0;
            got = how % 2 ? ReadfBuff(&id, buffer, time) : ReadfCan(&id, buffer, time);
        }
        if (!got) {
            CanRcvEvnt();
            continue;
        }
        CheckRead(id, buffer, time);
        marked = IsMark(buffer);
    }
    if (!marked) std::abort();  // a frame of this input was lost

    if (flags & 0x80) {
        {
            std::lock_guard<std::mutex> lock(answersLock);
            answers = reply;
        }
        char time[20] = "00:00:00.000";
        if (WriteReadfCan(requestId, request, time) && (request[0] < 1 || request[0] > 8 || std::strlen(time) != 12))
            std::abort();
        std::lock_guard<std::mutex> lock(answersLock);
        answers.clear();
    }
    // Nothing of this input stays for the next.
    uint16_t id = 0;
    uint8_t buffer[9];
    char time[20];
    while (ReadfBuff(&id, buffer, time) || ReadfCan(&id, buffer, time)) {
    }
    return 0;
}
