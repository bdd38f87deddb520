/*
 * Carries single characters to a module's boot loader and collects its status answers, and finds
 * the model that belongs to an identifier word. A waited byte first empties the receive side, then
 * goes out, and is polled for and resent until an answer or the time-out. The status stays in the
 * link, so the caller sends first and reads GetStatus afterwards. The addressed word is fetched
 * anew for each operation, from the owner's callback or else from the KPVflash dialog.
 */
#include "flash/BootLink.h"

#include "bus/CCommunication.h"
#include "bus/Cancom.h"
#include "flash/Flashkpv.h"
#include "flash/SRecord.h"
#include "forms/ProgramForms.h"
#include "models/CHVMod16Std.h"
#include "models/CHVMod244SHP.h"
#include "models/CHVMod24SHP.h"
#include "models/CHVMod8Std.h"
#include "models/CHVModIOStd.h"
#include "platform/Clock.h"

#include <cstring>
#include <type_traits>
#include <variant>

CBootLink BootLink;

namespace flash {

namespace {

// Fills the handle if the model has the wanted word, bit 0 ignored on both sides, so 0x1208 and
// 0x1209 match the same model. The closures keep the bare model pointer, so the handle must not be
// used after the model is gone.
template <class Model>
bool Take(KpvModule& found, Model* model, uint16_t moduleWord) {
    if (!model || (model->GetModuleCanId() & 0xFFFE) != (moduleWord & 0xFFFE)) return false;
    found.found = true;
    found.drain = [model] { model->DrainMessages(); };
    found.canId = [model] { return static_cast<uint16_t>(model->GetModuleCanId()); };
    found.deviceClass = [model] { return model->GetDeviceClass(); };
    // The caller's buffer must hold sizeof info.firmware bytes: all of them are copied even when
    // the info is invalid, and the last one is overwritten with the closing zero.
    found.readRelease = [model](char* release) {
        const ModuleInfoRecord info = model->ReadModuleInfo();
        std::memcpy(release, info.firmware, sizeof info.firmware);
        release[sizeof info.firmware - 1] = '\0';
        return info.valid != 0;
    };
    return true;
}

}  // namespace

// For a model of another type the functions stay empty, and calling an empty std::function throws,
// so callers test found first.
KpvModule FindKpvModule(uint16_t moduleWord) {
    KpvModule found;
    // A module of the classic families and I/O cards (the byte-wise boot loader's).
    std::visit(
        [&](const auto& held) {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, CHVMod16Std*> || std::is_same_v<Held, CHVMod24SHP*> ||
                          std::is_same_v<Held, CHVMod8Std*> || std::is_same_v<Held, CHVMod244SHP*> ||
                          std::is_same_v<Held, CHVModIOStd*>)
                Take(found, held, moduleWord);
        },
        forms::Forms().ModuleWithIdentifier(moduleWord));
    return found;
}

// The last character is sent with wait set, so its shown call comes only after send has returned
// from waiting.
void StreamRecord(const HexRecord& record, const std::function<void(uint8_t c, bool wait)>& send,
                  const std::function<void(int index, uint8_t c)>& shown) {
    const int last = LastCharacterIndex(record.text);
    for (int i = 0; i < record.text.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(record.text.at(i));
        send(c, i == last);
        shown(i, c);
    }
}

}  // namespace flash

namespace {
// A drain reads until the driver has nothing left; the bound keeps a flooded bus from holding the
// link forever.
constexpr int DrainLimit = 4096;
constexpr char SendNow[] = "00:00:00.000";
}  // namespace

uint16_t CBootLink::ModuleId() const {
    if (owner_.moduleId) return owner_.moduleId();
    return KPVflash ? static_cast<uint16_t>(KPVflash->GetModuleId()) : 0;
}

// Byte 0 of a frame buffer is the count of data bytes that follow, here 2 for FC and the
// character. CanDriver is not tested here; SendBootByte does that before calling.
void CBootLink::Send(uint16_t id, uint8_t c) {
    uint8_t buffer[9] = {2, 0xFC, c};
    char time[20];
    std::strcpy(time, SendNow);
    CanDriver->Write2Can(id, buffer, time);
}

void CBootLink::EnterBootLoader() {
    if (!CanDriver) return;
    uint8_t buffer[9] = {3, 0xFC, 0xAA, 0x55};
    char time[20];
    std::strcpy(time, SendNow);
    CanDriver->Write2Can(static_cast<uint16_t>(ModuleId() & 0xFFFE), buffer, time);
}

// Discards waiting frames so that a status answer to an earlier byte is not taken for the answer
// to the next one.
void CBootLink::Drain(uint16_t moduleWord) {
    for (int n = 0; n < DrainLimit; ++n) {
        uint8_t buffer[9] = {};
        char time[20];
        std::strcpy(time, SendNow);
        uint16_t id = static_cast<uint16_t>(moduleWord & 0xF000);
        bool got = CanDriver->ReadfBuff(&id, buffer, time);
        if (!got) {
            // The identifier is both input and output of the reads, so the second source starts
            // again from the line bits alone.
            id = static_cast<uint16_t>(moduleWord & 0xF000);
            got = CanDriver->ReadfCan(&id, buffer, time);
        }
        if (!got) return;
        if (buffer[0] >= 1 && buffer[0] <= 8 && buffer[1] == 0xD8) {
            // A module logs on meanwhile: answer it at once, so that it does not repeat.
            uint8_t answer[9] = {2, 0xD8, 0x01};
            std::strcpy(time, SendNow);
            CanDriver->Write2Can(static_cast<uint16_t>(id & 0xFFFE), answer, time);
        }
        platform::YieldSlice();
    }
}

// Takes at most one frame per call; a frame that is no status answer of this module is dropped.
// For module word 0x1208 the answer must carry 0x1209, line bits included, and exactly two data
// bytes.
bool CBootLink::PollAnswer(uint16_t moduleWord) {
    uint8_t buffer[9] = {};
    char time[20];
    std::strcpy(time, SendNow);
    uint16_t id = static_cast<uint16_t>(moduleWord & 0xF000);
    bool got = CanDriver->ReadfBuff(&id, buffer, time);
    if (!got) {
        id = static_cast<uint16_t>(moduleWord & 0xF000);
        got = CanDriver->ReadfCan(&id, buffer, time);
    }
    if (got && id == (moduleWord | 1) && buffer[0] == 2 && buffer[1] == 0xFC) {
        status_ = buffer[2];
        return true;
    }
    return false;
}

void CBootLink::SendBootByte(uint8_t c) {
    if (!CanDriver) return;
    const uint16_t moduleWord = ModuleId();
    const uint16_t target = static_cast<uint16_t>(moduleWord | 1);
    Drain(moduleWord);
    Send(target, c);
    CanDriver->CanDelay(longDelay_ ? 1000 : 2);
    // Without the wait flag status_ keeps the value of the last waited byte.
    if (!waitForAnswer_) return;
    int polls = 0;
    for (;;) {
        if (PollAnswer(moduleWord)) return;
        platform::YieldSlice();
        ++polls;
        CanDriver->CanDelay(1);
        // The byte is repeated at polls 20, 40, 60 and so on, in case the frame or its answer was
        // lost.
        if (polls % flash::BootResendEvery == 0) {
            Send(target, c);
            CanDriver->CanDelay(1);
        }
        if (polls >= flash::BootAnswerPolls) {
            if (owner_.showTimeOut)
                owner_.showTimeOut("CAN time out!");
            else if (KPVflash)
                KPVflash->ShowTimeOut("CAN time out!");
            status_ = c;
            return;
        }
    }
}

char* CBootLink::ReadDeviceIdent(char* dest) {
    // Emptied first, so every early return and a failed request leave a valid empty text.
    dest[0] = '\0';
    const uint16_t word = ModuleId();
    const flash::KpvModule module = flash::FindKpvModule(word);
    if (!module.found || !CanDriver) return dest;
    module.drain();
    uint8_t buffer[9] = {1, 0xFC};
    char time[20];
    std::strcpy(time, SendNow);
    // The answer replaces the request in the same buffer; a length of 8 means FC plus the seven
    // characters copied below.
    if (CanDriver->WriteReadfCan(static_cast<uint16_t>((word & 0xFFFE) + 1), buffer, time) && buffer[0] == 8 &&
        buffer[1] == 0xFC) {
        std::memcpy(dest, buffer + 2, 7);
        dest[7] = '\0';
    }
    return dest;
}
