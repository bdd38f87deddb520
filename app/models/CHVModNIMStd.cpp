#include "models/CHVModNIMStd.h"

#include "models/ClassicHelpers.h"

using namespace models;
using namespace models::classic;

namespace models {

// The bus-status label keeps its colour.
const FamilyPolicy FamilyNIMStd{.name = "standard NIM", .statusRules = NimStatusRules,
                                .window = ProgramWindow::NimStd, .busStatusColour = BusStatusColour::KeepUnlessOk,
                                .serviceDialogTimers = NimServiceDialogTimers};
const nim::NimFamily nim::NimStd{&FamilyNIMStd, ProgramWindow::NimStd};

}  // namespace models

// ----- channel part ---------------------------------------------------------------------------

ValueCell16 CHVChnNIMStd::ReadChannelWord(ValueCell16& cell, uint8_t command) {
    const Request request = nim::ExactRead(GetCanId() | KindReadA, ChannelCommand(command), 3);
    RunRequestKeepingBudget(comm_, FamilyNIMStd, WindowDrainClass(), request,
                            [&](const CanMessage& reply, const char* time) { return StoreWord(cell, reply, time); },
                            [&] { cell.valid = InvalidMark; });
    return cell;
}

void CHVChnNIMStd::SetVset(ValueCell16 cell) {
    // Sent at once: a time of day that the cell still carries from an earlier read is no delay.
    SendWrite(GetCanId() | KindWriteA, Write16(ChannelCommand(0xA0), cell.value));
    vset_.value = cell.value;
}
ValueCell16 CHVChnNIMStd::ReadVset() { return ReadChannelWord(vset_, 0xA0); }
ValueCell16 CHVChnNIMStd::ReadVmeas() { return ReadChannelWord(vmeas_, 0x80); }
ValueCell16 CHVChnNIMStd::ReadImeas() { return ReadChannelWord(imeas_, 0x90); }

void CHVChnNIMStd::SetItrip(ValueCell16 cell) {
    char time[24] = "00:00:00.000";
    SendWrite(GetCanId() | KindWriteA, Write16(ChannelCommand(0xA8), cell.value), time);
    itrip_.value = cell.value;
    itrip_.valid = cell.valid;
    CopyTimeText(itrip_.time, time);
}
ValueCell16 CHVChnNIMStd::ReadItrip() { return ReadChannelWord(itrip_, 0xA8); }

// ----- module part ----------------------------------------------------------------------------

uint16_t CHVModNIMStd::GetModuleCanId() const { return static_cast<uint16_t>(moduleIdWord_ & 0xFFFE); }

// Module reads drain on behalf of the module's own class; status [C4] and LAM [C8] accept an echo
// with any of the low two bits.
uint16_t CHVModNIMStd::ReadChannelStatus() {
    return ReadStatusWord(GetModuleCanId() | KindReadA, 0xFC, deviceClass_);
}

uint16_t CHVModNIMStd::ReadLamStatus() {
    return ReadModuleWord(lam_, GetModuleCanId() | KindReadA, 0xC8, 0xFC, deviceClass_);
}

ModuleInfoRecord CHVModNIMStd::ReadModuleInfo() { return ReadIdentity(GetModuleCanId() | KindReadA, deviceClass_); }

// The bit-rate read drains through the model bound to THV861xxx.
uint16_t CHVModNIMStd::ReadBitRate() {
    return ReadModuleWord(bitRate_, GetModuleCanId() | KindReadA, 0xDC, 0xFF, WindowDrainClass());
}
