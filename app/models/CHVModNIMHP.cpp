#include "models/CHVModNIMHP.h"

#include "bus/CCommunication.h"
#include "models/CHVMod16Std.h"
#include "models/CHVModNIMStd.h"
#include "models/ClassicHelpers.h"
#include "models/CommGuard.h"
#include "models/ModelEnvironment.h"

#include <cstdio>

using namespace models;
using namespace models::classic;

namespace models {

// The bus-status label keeps its colour.
const FamilyPolicy FamilyNIMHP{.name = "high-precision NIM", .statusRules = NimStatusRules,
                               .window = FamilyWindow::NimHp, .busStatusRed = false,
                               .serviceDialogTimers = NimServiceDialogTimers};

}  // namespace models

namespace {
// Every read of this family, module reads included, drains through the model bound to THV862xxx.
int WindowDrainClass() { return WindowModelClass(FamilyWindow::NimHp); }

Request ExactRead(uint16_t id, uint8_t command, uint8_t minLength) {
    Request request = CommandRead(id, command, minLength);
    request.echoMask = 0xFF;
    request.echoValue = command;
    return request;
}
}  // namespace

// ----- channel part ---------------------------------------------------------------------------

CHVChnNIMHP::CHVChnNIMHP() {
    std::snprintf(names_[0], sizeof names_[0], "Channel A");
    std::snprintf(names_[1], sizeof names_[1], "Channel B");
}

void CHVChnNIMHP::SelectChannel(uint8_t channel) { cursor_ = channel <= ChannelCount ? channel : ChannelCount; }

char* CHVChnNIMHP::ChannelName(uint8_t channel) { return names_[channel >= ChannelCount ? 1 : 0]; }

uint16_t CHVChnNIMHP::GetCanId() const {
    return RequestIdentifier(idWord_);
}

void CHVChnNIMHP::HandleCommError() { models::HandleCommError(comm_, FamilyNIMHP, WindowDrainClass()); }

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

uint8_t CHVChnNIMHP::ReadChannelByte(uint8_t& cache, uint8_t command) {
    const Request request = ExactRead(GetCanId() | KindReadA, ChannelCommand(command), 2);
    RunRequestKeepingBudget(comm_, FamilyNIMHP, WindowDrainClass(), request,
                            [&](const CanMessage& reply, const char*) {
                                cache = reply.data()[1];
                                return true;
                            },
                            [&] { cache = 0; });
    return cache;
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

NominalRecord CHVChnNIMHP::ReadChannelNominal() {
    const Request request = ExactRead(GetCanId() | KindReadA, ChannelCommand(0x98), 4);
    RunRequestKeepingBudget(comm_, FamilyNIMHP, WindowDrainClass(), request,
                            [&](const CanMessage& reply, const char* time) {
                                DecodeNimNominal(reply.data(), channelNominal_);
                                channelNominal_.valid = ValidMark;
                                CopyTimeText(channelNominal_.time, time);
                                return true;
                            },
                            [&] { channelNominal_.valid = InvalidMark; });
    return channelNominal_;
}

void CHVChnNIMHP::SetVramp(uint8_t value) { SendWrite(GetCanId() | KindWriteA, Message({ChannelCommand(0xB0), value})); }
uint8_t CHVChnNIMHP::ReadVramp() { return ReadChannelByte(vramp_, 0xB0); }

void CHVChnNIMHP::SetExtendedRamp(uint16_t tenths) {
    SendWrite(GetCanId() | KindWriteA, Write16(ChannelCommand(0xB4), tenths));
}

// Modules without an extended ramp do not answer [B4|c]: one attempt, one step of the failure
// handling (a silent retry is counted, or the operator is asked), and no repetition.
uint16_t CHVChnNIMHP::ReadExtendedRamp() {
    if (BusRequestsHeld() || !CanDriver || !CanDriver->WriteReadfCan) return NoExtendedRamp;
    const int drainClass = WindowDrainClass();
    models::DrainMessages(FamilyNIMHP, drainClass);
    const uint8_t command = ChannelCommand(0xB4);
    CanMessage buffer = Message({command});
    char time[24] = "00:00:00.000";
    const bool got = CanDriver->WriteReadfCan(static_cast<uint16_t>(GetCanId() | KindReadA), buffer.bytes, time);
    if (got && buffer.length() >= 3 && buffer.length() <= 8 && buffer.data()[0] == command) {
        extendedRamp_ = Be16(buffer.data() + 1);
        comm_.state = CommOk;
        return extendedRamp_;
    }
    models::HandleCommError(comm_, FamilyNIMHP, drainClass);
    return NoExtendedRamp;
}

void CHVChnNIMHP::SetAutoStartMask(uint8_t mask) {
    SendWrite(GetCanId() | KindWriteA, Message({ChannelCommand(0xB8), mask}));
}
uint8_t CHVChnNIMHP::ReadAutoStartMask() { return ReadChannelByte(autoStart_, 0xB8); }

void CHVChnNIMHP::StartVoltageChange() { SendWrite(GetCanId() | KindWriteA, Message({ChannelCommand(0x88)})); }

// ----- module part ----------------------------------------------------------------------------

void CHVModNIMHP::SetModuleId(uint16_t word) {
    moduleIdWord_ = static_cast<uint16_t>(word | ((CanLine() & 0x0F) << 12));
    SetIdentifier(moduleIdWord_);
}

void CHVModNIMHP::SetLogOn(uint8_t flag) {
    logOn_ = flag;
    if (CanDriver && CanDriver->LogOnOff) {
        char time[24] = "00:00:00.000";
        CanDriver->LogOnOff(GetModuleCanId(), flag, time);
    }
}

void CHVModNIMHP::DrainMessages() { models::DrainMessages(FamilyNIMHP, deviceClass_); }

void CHVModNIMHP::SetAdjustment(uint8_t flag) {
    SendWrite(static_cast<uint16_t>(moduleIdWord_ & 0xFFFE), Message({0xC0, static_cast<uint8_t>(flag ? 0x10 : 0x00)}));
    adjustment_ = flag;
}

// The module takes its [C0] and [E0] reads on the module identifier as stored (its write
// identifier), not on the read identifier.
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
    const Request request = ExactRead(static_cast<uint16_t>(GetModuleCanId() | KindReadA), 0xC4, 3);
    const bool answered = RunRequestKeepingBudget(comm_, FamilyNIMHP, WindowDrainClass(), request,
                                                  [&](const CanMessage& reply, const char*) {
                                                      statusWord_ = Be16(reply.data() + 1);
                                                      return true;
                                                  },
                                                  [&] {
                                                      statusWord_ = 0;
                                                      noError_ = 0;
                                                  });
    if (answered) noError_ = (statusWord_ & 0x8080) == 0 ? 1 : 0;
    return statusWord_;
}

uint16_t CHVModNIMHP::ReadLamStatus() {
    const Request request = ExactRead(static_cast<uint16_t>(GetModuleCanId() | KindReadA), 0xC8, 3);
    RunRequestKeepingBudget(comm_, FamilyNIMHP, WindowDrainClass(), request,
                            [&](const CanMessage& reply, const char*) {
                                lam_ = Be16(reply.data() + 1);
                                return true;
                            },
                            [&] { lam_ = 0; });
    return lam_;
}

ModuleInfoRecord CHVModNIMHP::ReadModuleInfo() {
    const Request request = ExactRead(GetModuleCanId(), 0xE0, 7);
    RunRequestKeepingBudget(comm_, FamilyNIMHP, WindowDrainClass(), request,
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

uint16_t CHVModNIMHP::ReadBitRate() {
    const Request request = ExactRead(static_cast<uint16_t>(GetModuleCanId() | KindReadA), 0xDC, 3);
    RunRequestKeepingBudget(comm_, FamilyNIMHP, WindowDrainClass(), request,
                            [&](const CanMessage& reply, const char*) {
                                bitRate_ = Be16(reply.data() + 1);
                                return true;
                            },
                            [&] { bitRate_ = 0; });
    return bitRate_;
}

void CHVModNIMHP::SetBitRate(uint16_t kbits) {
    SendWrite(GetCanId() | KindWriteA, Write16(0xDC, kbits));
    bitRate_ = kbits;
}
