#include "models/CHVModNIMStd.h"

#include "bus/CCommunication.h"
#include "models/CHVMod16Std.h"
#include "models/ClassicHelpers.h"
#include "models/ModelEnvironment.h"

#include <cmath>
#include <cstdio>

using namespace models;
using namespace models::classic;

namespace models {

const StatusTextRule NimStatusRules[4] = {
    {1, 0x01, false, false, "Sumbit ErrV, ErrC, ErrT or ErrF is occured at CAN device "},
    {1, 0x04, false, false, "Savetyloop is not closed at CAN device "},
    {2, 0x40, true, false, "Temperature greater than 55°C at CAN device "},
    {1, 0x20, false, true, "Voltage supplies are out of bounds at CAN device "},
};

// Of the service dialogs, a NIM communication error stops only the configuration dialog's timer.
std::vector<VclTimer*> NimServiceDialogTimers() {
    VclTimer* config = Environment().ConfigDialogTimer();
    std::vector<VclTimer*> kept;
    for (VclTimer* timer : ServiceDialogTimers())
        if (config && timer == config) kept.push_back(timer);
    return kept;
}

// The bus-status label keeps its colour.
const FamilyPolicy FamilyNIMStd{.name = "standard NIM", .statusRules = NimStatusRules,
                                .window = FamilyWindow::NimStd, .busStatusRed = false,
                                .serviceDialogTimers = NimServiceDialogTimers};

void DecodeNimNominal(const uint8_t* d, NominalRecord& record) {
    record.voltage = ClampToField<int16_t>(d[1] * std::pow(10.0, d[2] >> 4));
    const unsigned mantissa = ((d[2] & 0x0Fu) << 4) | (d[3] >> 4);
    record.current = ClampToField<int64_t>(mantissa * std::pow(10.0, static_cast<int>(d[3] & 0x0F) - 10));
}

}  // namespace models

namespace {
// Channel reads and the bit-rate read drain through the model bound to THV861xxx.
int WindowDrainClass() { return WindowModelClass(FamilyWindow::NimStd); }
}  // namespace

// ----- channel part ---------------------------------------------------------------------------

CHVChnNIMStd::CHVChnNIMStd() {
    std::snprintf(names_[0], sizeof names_[0], "Channel A");
    std::snprintf(names_[1], sizeof names_[1], "Channel B");
}

void CHVChnNIMStd::SelectChannel(uint8_t channel) { cursor_ = channel <= ChannelCount ? channel : ChannelCount; }

char* CHVChnNIMStd::ChannelName(uint8_t channel) { return names_[channel >= ChannelCount ? 1 : 0]; }

uint16_t CHVChnNIMStd::GetCanId() const {
    return RequestIdentifier(idWord_);
}

void CHVChnNIMStd::HandleCommError() { models::HandleCommError(comm_, FamilyNIMStd, WindowDrainClass()); }

ValueCell16 CHVChnNIMStd::ReadChannelWord(ValueCell16& cell, uint8_t command) {
    const uint8_t c = ChannelCommand(command);
    Request request = CommandRead(GetCanId() | KindReadA, c, 3);
    request.echoMask = 0xFF;
    request.echoValue = c;
    RunRequestKeepingBudget(comm_, FamilyNIMStd, WindowDrainClass(), request,
                            [&](const CanMessage& reply, const char* time) { return StoreWord(cell, reply, time); },
                            [&] { cell.valid = InvalidMark; });
    return cell;
}

uint8_t CHVChnNIMStd::ReadChannelByte(uint8_t& cache, uint8_t command) {
    const uint8_t c = ChannelCommand(command);
    Request request = CommandRead(GetCanId() | KindReadA, c, 2);
    request.echoMask = 0xFF;
    request.echoValue = c;
    RunRequestKeepingBudget(comm_, FamilyNIMStd, WindowDrainClass(), request,
                            [&](const CanMessage& reply, const char*) {
                                cache = reply.data()[1];
                                return true;
                            },
                            [&] { cache = 0; });
    return cache;
}

void CHVChnNIMStd::SetVset(ValueCell16 cell) {
    // Sent at once: a time of day that the cell still carries from an earlier read is no delay.
    SendWrite(GetCanId() | KindWriteA, Write16(ChannelCommand(0xA0), cell.value));
    vset_.value = cell.value;
}
ValueCell16 CHVChnNIMStd::ReadVset() { return ReadChannelWord(vset_, 0xA0); }
ValueCell16 CHVChnNIMStd::ReadVmeas() { return ReadChannelWord(vmeas_, 0x80); }
ValueCell16 CHVChnNIMStd::ReadImeas() { return ReadChannelWord(imeas_, 0x90); }

NominalRecord CHVChnNIMStd::ReadChannelNominal() {
    const uint8_t c = ChannelCommand(0x98);
    Request request = CommandRead(GetCanId() | KindReadA, c, 4);
    request.echoMask = 0xFF;
    request.echoValue = c;
    RunRequestKeepingBudget(comm_, FamilyNIMStd, WindowDrainClass(), request,
                            [&](const CanMessage& reply, const char* time) {
                                DecodeNimNominal(reply.data(), channelNominal_);
                                channelNominal_.valid = ValidMark;
                                CopyTimeText(channelNominal_.time, time);
                                return true;
                            },
                            [&] { channelNominal_.valid = InvalidMark; });
    return channelNominal_;
}

void CHVChnNIMStd::SetItrip(ValueCell16 cell) {
    char time[24] = "00:00:00.000";
    SendWrite(GetCanId() | KindWriteA, Write16(ChannelCommand(0xA8), cell.value), time);
    itrip_.value = cell.value;
    itrip_.valid = cell.valid;
    CopyTimeText(itrip_.time, time);
}
ValueCell16 CHVChnNIMStd::ReadItrip() { return ReadChannelWord(itrip_, 0xA8); }

void CHVChnNIMStd::SetVramp(uint8_t value) { SendWrite(GetCanId() | KindWriteA, Message({ChannelCommand(0xB0), value})); }
uint8_t CHVChnNIMStd::ReadVramp() { return ReadChannelByte(vramp_, 0xB0); }

void CHVChnNIMStd::SetAutoStartMask(uint8_t mask) {
    SendWrite(GetCanId() | KindWriteA, Message({ChannelCommand(0xB8), mask}));
}
uint8_t CHVChnNIMStd::ReadAutoStartMask() { return ReadChannelByte(autoStart_, 0xB8); }

void CHVChnNIMStd::StartVoltageChange() { SendWrite(GetCanId() | KindWriteA, Message({ChannelCommand(0x88)})); }

// ----- module part ----------------------------------------------------------------------------

void CHVModNIMStd::SetModuleId(uint16_t word) {
    moduleIdWord_ = static_cast<uint16_t>(word | ((CanLine() & 0x0F) << 12));
    SetIdentifier(moduleIdWord_);
}

uint16_t CHVModNIMStd::GetModuleCanId() const { return static_cast<uint16_t>(moduleIdWord_ & 0xFFFE); }

void CHVModNIMStd::SetLogOn(uint8_t flag) {
    logOn_ = flag;
    if (CanDriver && CanDriver->LogOnOff) {
        char time[24] = "00:00:00.000";
        CanDriver->LogOnOff(GetModuleCanId(), flag, time);
    }
}

void CHVModNIMStd::DrainMessages() { models::DrainMessages(FamilyNIMStd, deviceClass_); }

// Status [C4] and LAM [C8] accept an echo with any of the low two bits.
uint16_t CHVModNIMStd::ReadModuleWord(uint16_t& cache, uint8_t command, uint8_t echoMask) {
    Request request = CommandRead(GetModuleCanId() | KindReadA, command, 3);
    request.echoMask = echoMask;
    request.echoValue = command;
    RunRequestKeepingBudget(comm_, FamilyNIMStd, deviceClass_, request,
                            [&](const CanMessage& reply, const char*) {
                                cache = Be16(reply.data() + 1);
                                return true;
                            },
                            [&] { cache = 0; });
    return cache;
}

uint16_t CHVModNIMStd::ReadChannelStatus() {
    const bool answered = [&] {
        Request request = CommandRead(GetModuleCanId() | KindReadA, 0xC4, 3);
        request.echoMask = 0xFC;
        request.echoValue = 0xC4;
        return RunRequestKeepingBudget(comm_, FamilyNIMStd, deviceClass_, request,
                                       [&](const CanMessage& reply, const char*) {
                                           statusWord_ = Be16(reply.data() + 1);
                                           return true;
                                       },
                                       [&] {
                                           statusWord_ = 0;
                                           noError_ = 0;
                                       });
    }();
    if (answered) noError_ = (statusWord_ & 0x8080) == 0 ? 1 : 0;
    return statusWord_;
}

uint16_t CHVModNIMStd::ReadLamStatus() { return ReadModuleWord(lam_, 0xC8, 0xFC); }

// The valid mark is not cleared before the request.
ModuleInfoRecord CHVModNIMStd::ReadModuleInfo() {
    Request request = CommandRead(GetModuleCanId() | KindReadA, 0xE0, 7);
    request.echoMask = 0xFF;
    request.echoValue = 0xE0;
    RunRequestKeepingBudget(comm_, FamilyNIMStd, deviceClass_, request,
                            [&](const CanMessage& reply, const char* time) {
                                DecodeIdentity(reply.data(), info_);
                                info_.channels = ClampChannels(reply.data()[6], ChannelCount);
                                info_.valid = ValidMark;
                                CopyTimeText(info_.time, time);
                                return true;
                            },
                            [&] { info_.valid = InvalidMark; });
    return info_;
}

uint16_t CHVModNIMStd::ReadBitRate() {
    Request request = CommandRead(GetModuleCanId() | KindReadA, 0xDC, 3);
    request.echoMask = 0xFF;
    request.echoValue = 0xDC;
    RunRequestKeepingBudget(comm_, FamilyNIMStd, WindowDrainClass(), request,
                            [&](const CanMessage& reply, const char*) {
                                bitRate_ = Be16(reply.data() + 1);
                                return true;
                            },
                            [&] { bitRate_ = 0; });
    return bitRate_;
}

void CHVModNIMStd::SetBitRate(uint16_t kbits) {
    SendWrite(GetCanId() | KindWriteA, Write16(0xDC, kbits));
    bitRate_ = kbits;
}
