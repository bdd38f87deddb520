#include "models/CHVModNIMHP.h"

#include "models/ClassicHelpers.h"
#include "models/CommGuard.h"

using namespace models;
using namespace models::classic;
using models::nim::ExactRead;

namespace models {

// The bus-status label keeps its colour.
const FamilyPolicy FamilyNIMHP{.name = "high-precision NIM", .statusRules = NimStatusRules,
                               .window = ProgramWindow::NimHp, .busStatusColour = BusStatusColour::KeepUnlessOk,
                               .serviceDialogTimers = NimServiceDialogTimers};
const nim::NimFamily nim::NimHp{&FamilyNIMHP, ProgramWindow::NimHp};

}  // namespace models

// ----- channel part ---------------------------------------------------------------------------

// Value d1 d2 d3 and exponent d4; after a failure the value and the valid mark are 0.
ValueCell24Exp CHVChnNIMHP::ReadChannelValue(ValueCell24Exp& cell, uint8_t command) {
    const Request request = ExactRead(GetCanId() | KindReadA, ChannelCommand(command), 5);
    RunRequestKeepingBudget(comm_, FamilyNIMHP, WindowDrainClass(), request,
                            [&](const CanMessage& reply, const char* time) {
                                cell.value = Be24(reply.data() + 1);
                                cell.exponent = reply.data()[4];
                                cell.valid = ValidMark;
                                CopyTimeText(cell.time, time);
                                return true;
                            },
                            [&] {
                                cell.value = 0;
                                cell.valid = InvalidMark;
                            });
    return cell;
}

void CHVChnNIMHP::SetChannelValue(ValueCell24Exp& cell, ValueCell24Exp given, uint8_t command) {
    // Sent at once: a time of day that the cell still carries from an earlier read is no delay.
    char time[24] = "00:00:00.000";
    SendWrite(GetCanId() | KindWriteA, Write24(ChannelCommand(command), given.value), time);
    cell.value = given.value & 0xFFFFFF;
    cell.exponent = given.exponent;
    cell.valid = given.valid;
    CopyTimeText(cell.time, time);
}

void CHVChnNIMHP::SetVset(ValueCell24Exp cell) { SetChannelValue(vset_, cell, 0xA0); }
ValueCell24Exp CHVChnNIMHP::ReadVset() { return ReadChannelValue(vset_, 0xA0); }
ValueCell24Exp CHVChnNIMHP::ReadVmeas() { return ReadChannelValue(vmeas_, 0x80); }
ValueCell24Exp CHVChnNIMHP::ReadImeas() { return ReadChannelValue(imeas_, 0x90); }
void CHVChnNIMHP::SetItrip(ValueCell24Exp cell) { SetChannelValue(itrip_, cell, 0xA8); }

ValueCell24Exp CHVChnNIMHP::ReadItrip() {
    const Request request = ExactRead(GetCanId() | KindReadA, ChannelCommand(0xA8), 4);
    RunRequestKeepingBudget(comm_, FamilyNIMHP, WindowDrainClass(), request,
                            [&](const CanMessage& reply, const char* time) {
                                itrip_.value = Be24(reply.data() + 1);
                                itrip_.valid = ValidMark;
                                CopyTimeText(itrip_.time, time);
                                return true;
                            },
                            [&] { itrip_.valid = InvalidMark; });
    return itrip_;
}

void CHVChnNIMHP::SetExtendedRamp(uint16_t tenths) {
    SendWrite(GetCanId() | KindWriteA, Write16(ChannelCommand(0xB4), tenths));
}

// Modules without an extended ramp do not answer [B4|c]: one attempt, one step of the failure
// handling (a silent retry is counted, or the operator is asked), and no repetition.
uint16_t CHVChnNIMHP::ReadExtendedRamp() {
    if (BusRequestsHeld() || !CanDriver || !CanDriver->WriteReadfCan) return NoExtendedRamp;
    if (comm_.contact.FailsAtOnce(comm_.state)) return NoExtendedRamp;
    const int drainClass = WindowDrainClass();
    models::DrainMessages(FamilyNIMHP, drainClass);
    const uint8_t command = ChannelCommand(0xB4);
    CanMessage buffer = Message({command});
    char time[24] = "00:00:00.000";
    const bool got = CanDriver->WriteReadfCan(static_cast<uint16_t>(GetCanId() | KindReadA), buffer.bytes, time);
    if (got && buffer.length() >= 3 && buffer.length() <= 8 && buffer.data()[0] == command) {
        extendedRamp_ = Be16(buffer.data() + 1);
        NoteAnswer(comm_, false);
        return extendedRamp_;
    }
    models::HandleCommError(comm_, FamilyNIMHP, drainClass);
    return NoExtendedRamp;
}

// ----- module part ----------------------------------------------------------------------------

void CHVModNIMHP::SetAdjustment(uint8_t flag) {
    SendWrite(static_cast<uint16_t>(moduleIdWord_ & 0xFFFE), Message({0xC0, static_cast<uint8_t>(flag ? 0x10 : 0x00)}));
    adjustment_ = flag;
}

// The module takes its [C0] and [E0] reads on the module identifier as stored (its write
// identifier), not on the read identifier. Every read of this family, module reads included,
// drains through the model bound to THV862xxx.
uint8_t CHVModNIMHP::ReadAdjustment() {
    const Request request = ExactRead(GetModuleCanId(), 0xC0, 2);
    RunRequestKeepingBudget(comm_, FamilyNIMHP, WindowDrainClass(), request,
                            [&](const CanMessage& reply, const char*) {
                                adjustment_ = (reply.data()[1] >> 4) & 1;
                                return true;
                            },
                            [&] { adjustment_ = 0; });
    return adjustment_;
}

uint16_t CHVModNIMHP::ReadChannelStatus() {
    return ReadStatusWord(static_cast<uint16_t>(GetModuleCanId() | KindReadA), 0xFF, WindowDrainClass());
}

uint16_t CHVModNIMHP::ReadLamStatus() {
    return ReadModuleWord(lam_, static_cast<uint16_t>(GetModuleCanId() | KindReadA), 0xC8, 0xFF, WindowDrainClass());
}

ModuleInfoRecord CHVModNIMHP::ReadModuleInfo() { return ReadIdentity(GetModuleCanId(), WindowDrainClass()); }

uint16_t CHVModNIMHP::ReadBitRate() {
    return ReadModuleWord(bitRate_, static_cast<uint16_t>(GetModuleCanId() | KindReadA), 0xDC, 0xFF,
                          WindowDrainClass());
}
