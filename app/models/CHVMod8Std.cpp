#include "models/CHVMod8Std.h"

#include "bus/CCommunication.h"
#include "models/CHVMod16Std.h"
#include "models/ClassicHelpers.h"
#include "models/ModelEnvironment.h"

#include <cstdio>

using namespace models;
using namespace models::classic;

namespace models {

namespace {

// No hardware-voltage-limit text; everything goes to the status line of THV833xxx.
const StatusTextRule Rules8Std[] = {
    {1, 0x01, false, false, "Sumbit ErrV, ErrC, ErrT or ErrF is occured at CAN device "},
    {1, 0x04, false, false, "Savetyloop is not closed at CAN device "},
    {2, 0x40, true, false, "Temperature greater than 55°C at CAN device "},
    {1, 0x20, false, true, "Voltage supplies are out of bounds at CAN device "},
};

QLabel* StatusLine8Std(int, int) { return WindowStatusLine(FamilyWindow::Hv8Std); }
VclTimer* RefreshTimer8Std(int) { return WindowRefreshTimer(FamilyWindow::Hv8Std); }

}  // namespace

const FamilyPolicy Family8Std = [] {
    FamilyPolicy policy;
    policy.name = "voltage-and-current";
    policy.statusRules = Rules8Std;
    policy.statusLine = StatusLine8Std;
    policy.refreshTimer = RefreshTimer8Std;
    policy.busStatusRed = false;  // the bus-status label keeps its colour
    return policy;
}();

}  // namespace models

namespace {
// Channel requests drain through the model bound to THV833xxx (the drain uses nothing of it).
int WindowDrainClass() {
    return WindowModelClass(FamilyWindow::Hv8Std);
}
}  // namespace

// ----- channel part ---------------------------------------------------------------------------

CHVChn8Std::CHVChn8Std() {
    for (uint8_t i = 0; i < ChannelCount; ++i) std::snprintf(names_[i], sizeof names_[i], "Channel %u", i);
}

void CHVChn8Std::SelectChannel(uint8_t channel) { cursor_ = channel < ChannelCount ? channel : ChannelCount - 1; }

char* CHVChn8Std::ChannelName(uint8_t channel) { return names_[channel < ChannelCount ? channel : ChannelCount - 1]; }

uint16_t CHVChn8Std::GetCanId() const {
    return RequestIdentifier(idWord_);
}

void CHVChn8Std::HandleCommError() { models::HandleCommError(comm_, Family8Std, WindowDrainClass()); }

ValueCell16 CHVChn8Std::ReadChannelWord(ValueCell16& cell, uint8_t command, uint16_t kind) {
    const Request request = CommandRead(GetCanId() | kind, ChannelCommand(command), 3);
    RunRequest(comm_, Family8Std, WindowDrainClass(), request,
               [&](const CanMessage& reply, const char* time) { return StoreWord(cell, reply, time); },
               [&] { cell.valid = InvalidMark; });
    return cell;
}

void CHVChn8Std::SetChannelWord(ValueCell16& cell, ValueCell16 given, uint8_t command, uint16_t kind) {
    // Sent at once: a time of day that the cell still carries from an earlier read is no delay.
    char time[24] = "00:00:00.000";
    SendWrite(GetCanId() | kind, Write16(ChannelCommand(command), given.value), time);
    cell.value = given.value;
    cell.valid = given.valid;
    CopyTimeText(cell.time, time);
}

void CHVChn8Std::SetVset(ValueCell16 cell) { SetChannelWord(vset_, cell, 0xA0, KindWriteA); }
ValueCell16 CHVChn8Std::ReadVset() { return ReadChannelWord(vset_, 0xA0, KindReadA); }
void CHVChn8Std::SetIset(ValueCell16 cell) { SetChannelWord(iset_, cell, 0xA0, KindWriteB); }
ValueCell16 CHVChn8Std::ReadIset() { return ReadChannelWord(iset_, 0xA0, KindReadB); }
ValueCell16 CHVChn8Std::ReadVmeas() { return ReadChannelWord(vmeas_, 0x80, KindReadA); }
ValueCell16 CHVChn8Std::ReadImeas() { return ReadChannelWord(imeas_, 0x90, KindReadA); }
ValueCell16 CHVChn8Std::ReadChannelStatus() { return ReadChannelWord(status_, 0xB0, KindReadA); }

NominalRecord CHVChn8Std::ReadChannelNominal() {
    channelNominal_.valid = InvalidMark;
    const Request request = CommandRead(GetCanId() | KindReadB, ChannelCommand(0x90), 5);
    RunRequest(comm_, Family8Std, WindowDrainClass(), request,
               [&](const CanMessage& reply, const char* time) {
                   DecodeNominal(reply.data(), channelNominal_);
                   channelNominal_.valid = ValidMark;
                   CopyTimeText(channelNominal_.time, time);
                   return true;
               },
               [&] { channelNominal_.valid = InvalidMark; });
    return channelNominal_;
}

// ----- module part ----------------------------------------------------------------------------

void CHVMod8Std::SetModuleId(uint16_t word) {
    moduleIdWord_ = word;
    SetIdentifier(word);
}

uint16_t CHVMod8Std::GetModuleCanId() const {
    return RequestIdentifier(moduleIdWord_);
}

void CHVMod8Std::SetLogOn(uint8_t flag) {
    logOn_ = flag;
    if (CanDriver && CanDriver->LogOnOff) {
        char time[24] = "00:00:00.000";
        CanDriver->LogOnOff(GetModuleCanId(), flag, time);
    }
}

void CHVMod8Std::DrainMessages() { models::DrainMessages(Family8Std, deviceClass_); }

uint16_t CHVMod8Std::ReadModuleWord(uint16_t& cache, uint8_t command, uint16_t kind, uint16_t mask,
                                    bool zeroOnFailure) {
    FailFunction fail;
    if (zeroOnFailure) fail = [&] { cache = 0; };
    return ReadModuleWord16(comm_, Family8Std, deviceClass_, GetModuleCanId() | kind, command, cache, mask, fail);
}

void CHVMod8Std::WriteModuleWord(uint8_t command, uint16_t kind, uint16_t value) {
    SendWrite(GetModuleCanId() | kind, Write16(command, value));
}

void CHVMod8Std::SetVramp(uint16_t value) {
    WriteModuleWord(0xD0, KindWriteA, value);
    vramp_ = value;
}
uint16_t CHVMod8Std::ReadVramp() { return ReadModuleWord(vramp_, 0xD0, KindReadA); }

void CHVMod8Std::SetChannelOnMask(uint16_t mask) {
    WriteModuleWord(0xCC, KindWriteA, mask);
    onMask_ = mask;
}
uint16_t CHVMod8Std::ReadChannelOnMask() { return ReadModuleWord(onMask_, 0xCC, KindReadA); }

void CHVMod8Std::SetEmergencyMask(uint16_t mask) {
    WriteModuleWord(0xD4, KindWriteA, mask);
    emergencyMask_ = mask;
}
uint16_t CHVMod8Std::ReadEmergencyMask() { return ReadModuleWord(emergencyMask_, 0xD4, KindReadA); }

void CHVMod8Std::ControlWrite(uint8_t bit, uint8_t flag) {
    const uint8_t b = flag ? static_cast<uint8_t>(moduleStatus_ | bit) : static_cast<uint8_t>(moduleStatus_ & ~bit);
    SendWrite(GetModuleCanId() | KindWriteA, Message({0xC0, b}));
}

void CHVMod8Std::SetSafetyLoopReset(uint8_t flag) { ControlWrite(0x04, flag); }
void CHVMod8Std::SetAdjustment(uint8_t flag) {
    ControlWrite(0x10, flag);
    adjustment_ = flag;
}
void CHVMod8Std::SetKillEnable(uint8_t flag) {
    ControlWrite(0x40, flag);
    killEnable_ = flag;
}
void CHVMod8Std::SetStoreToEeprom(uint8_t flag) {
    ControlWrite(0x80, flag);
    storeToEeprom_ = flag;
}

bool CHVMod8Std::ReadStatusByte(uint8_t* d1) {
    const Request request = CommandRead(GetModuleCanId() | KindReadA, 0xC0, 2);
    return RunRequest(comm_, Family8Std, deviceClass_, request,
                      [&](const CanMessage& reply, const char*) {
                          *d1 = reply.data()[1];
                          return true;
                      },
                      nullptr);
}

uint8_t CHVMod8Std::ReadModuleStatus() {
    uint8_t d1 = 0;
    if (ReadStatusByte(&d1)) moduleStatus_ = d1;
    return moduleStatus_;
}

uint8_t CHVMod8Std::ReadAdjustment() {
    uint8_t d1 = 0;
    if (ReadStatusByte(&d1)) adjustment_ = (d1 >> 4) & 1;
    return adjustment_;
}

uint8_t CHVMod8Std::ReadKillEnable() {
    uint8_t d1 = 0;
    if (ReadStatusByte(&d1)) killEnable_ = (d1 >> 6) & 1;
    return killEnable_;
}

uint8_t CHVMod8Std::ReadStoreToEeprom() {
    uint8_t d1 = 0;
    if (ReadStatusByte(&d1)) storeToEeprom_ = (d1 >> 7) & 1;
    return storeToEeprom_;
}

void CHVMod8Std::SetVsetGeneral(uint16_t value) { WriteModuleWord(0xE4, KindWriteA, value); }
void CHVMod8Std::SetIsetGeneral(uint16_t value) { WriteModuleWord(0xE4, KindWriteB, value); }

NominalRecord CHVMod8Std::ReadModuleNominal() {
    nominal_.valid = InvalidMark;
    const Request request = CommandRead(GetModuleCanId() | KindReadA, 0xF4, 5);
    RunRequest(comm_, Family8Std, deviceClass_, request,
               [&](const CanMessage& reply, const char* time) {
                   DecodeNominal(reply.data(), nominal_);
                   nominal_.valid = ValidMark;
                   CopyTimeText(nominal_.time, time);
                   return true;
               },
               [&] { nominal_.valid = InvalidMark; });
    return nominal_;
}

void CHVMod8Std::SetFilter(uint16_t value) {
    WriteModuleWord(0xF0, KindWriteA, value);
    filter_ = value;
}
uint16_t CHVMod8Std::ReadFilter() { return ReadModuleWord(filter_, 0xF0, KindReadA, 0x7FFF); }

// Always [C0 s1 s2 s3 s4 s5 t1 t2]; a shorter answer counts as none.
SuppliesRecord CHVMod8Std::ReadSupplies() {
    ReadSupplies8(comm_, Family8Std, deviceClass_, GetModuleCanId(), supplies_);
    return supplies_;
}

void CHVMod8Std::SetGroupStatus1(uint16_t word) {
    WriteModuleWord(0xC4, KindWriteA, word);
    groupStatus_[0] = word;
}
uint16_t CHVMod8Std::ReadGroupStatus1() { return ReadModuleWord(groupStatus_[0], 0xC4, KindReadA); }
void CHVMod8Std::SetGroupStatus2(uint16_t word) {
    WriteModuleWord(0xC8, KindWriteA, word);
    groupStatus_[1] = word;
}
uint16_t CHVMod8Std::ReadGroupStatus2() { return ReadModuleWord(groupStatus_[1], 0xC8, KindReadA); }
void CHVMod8Std::SetGroupStatus3(uint16_t word) {
    WriteModuleWord(0xF8, KindWriteA, word);
    groupStatus_[2] = word;
}
uint16_t CHVMod8Std::ReadGroupStatus3() { return ReadModuleWord(groupStatus_[2], 0xF8, KindReadA, 0xFFFF, true); }

// [E0 d1 d2 d3 d4 d5 d6]: the channel count is d6, at most the family's eight.
ModuleInfoRecord CHVMod8Std::ReadModuleInfo() {
    info_.valid = InvalidMark;
    const Request request = CommandRead(GetModuleCanId() | KindReadA, 0xE0, 7);
    RunRequest(comm_, Family8Std, deviceClass_, request,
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

void CHVMod8Std::SetBitRate(uint16_t kbits) {
    WriteModuleWord(0xDC, KindWriteA, kbits);
    bitRate_ = kbits;
}
uint16_t CHVMod8Std::ReadBitRate() { return ReadModuleWord(bitRate_, 0xDC, KindReadA); }

void CHVMod8Std::SetErrorThreshold(uint16_t value) {
    WriteModuleWord(0xD8, KindWriteB, value);
    errorThreshold_ = value;
}
uint16_t CHVMod8Std::ReadErrorThreshold() { return ReadModuleWord(errorThreshold_, 0xD8, KindReadB); }
uint16_t CHVMod8Std::ReadHwCurrentLimit() { return ReadModuleWord(hwCurrentLimit_, 0xE8, KindReadA); }
uint16_t CHVMod8Std::ReadHwVoltageLimit() { return ReadModuleWord(hwVoltageLimit_, 0xE8, KindReadB); }
