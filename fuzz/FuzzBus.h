// A bus made of the fuzzer's input, on the recording driver table: frames waiting in the driver's
// two receive lists, and the answers to the program's requests.
#pragma once

#include "FuzzInput.h"
#include "FuzzProgram.h"

#include "models/KeptMessages.h"
#include "support/RecordingDriver.h"

namespace fuzzing {

// Queues up to `most` frames: a count byte, then per frame a word (bit 15: the received list read
// by ReadfBuff, else the driver queue read by ReadfCan; bits 0-10 the identifier) and a data piece.
inline void QueueFrames(RecordingDriver& driver, FuzzInput& in, int most) {
    const int count = in.Byte() % (most + 1);
    for (int i = 0; i < count; ++i) {
        const uint16_t word = in.Word();
        const uint16_t id = word & 0x7FF;
        std::vector<uint8_t> data = in.Piece(8);
        if (word & 0x8000)
            driver.QueueBuffered(id, std::move(data));
        else
            driver.QueueReceived(id, std::move(data));
    }
}

// Answers each request with the next piece of the input: a length byte (0xFF: no answer, else the
// data length modulo 9) and the data. Once the input is used up a request is answered with its own
// bytes. The models' pauses and yields before they ask again return at once here (FuzzProgram), so
// an unanswered request costs no more than the requests it causes.
inline void AnswerFrom(RecordingDriver& driver, FuzzInput& in) {
    driver.SetResponder([&in](const SentFrame& request) -> std::optional<ScriptedReply> {
        if (in.Empty()) return ScriptedReply{request.data};
        const uint8_t n = in.Byte();
        if (n == 0xFF) return std::nullopt;
        return ScriptedReply{in.Take(n % 9)};
    });
}

// One input's bus: the recording driver with the input's frames queued and its answers to come;
// with `framesAfterWrites`, every plain write queues the next frames of the input (up to four), as
// a module answers a boot-loader byte or echoes a text. What the program set aside for later (kept
// log-ons, recorded operator boxes) is forgotten before and after.
struct InputBus {
    InputBus(FuzzInput& in, int mostFrames, bool framesAfterWrites = false) {
        ClearKeptMessages();
        QueueFrames(driver, in, mostFrames);
        AnswerFrom(driver, in);
        if (framesAfterWrites)
            driver.SetWriteListener([this, &in](const SentFrame&) { QueueFrames(driver, in, 4); });
    }
    ~InputBus() {
        ClearKeptMessages();
        ForgetBoxes();
    }
    InputBus(const InputBus&) = delete;
    InputBus& operator=(const InputBus&) = delete;

    RecordingDriver driver;
};

}  // namespace fuzzing
