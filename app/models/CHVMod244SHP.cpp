#include "models/CHVMod244SHP.h"

#include "bus/CCommunication.h"
#include "models/CHVMod16Std.h"
#include "models/ClassicHelpers.h"
#include "models/ModelEnvironment.h"

#include <cstdio>

using namespace models;
using namespace models::classic;

namespace models {

namespace {

const StatusTextRule Rules244[] = {
    {1, 0x01, false, false, "Sumbit ErrV, ErrC, ErrT or ErrI is occured at CAN device "},
    {1, 0x04, false, false, "Savetyloop is not closed at CAN device "},
    {2, 0x40, true, false, "Temperature greater than 55°C at CAN device "},
    {1, 0x20, false, true, "Voltage supplies are out of bounds at CAN device "},
};

QLabel* StatusLine244(int, int) { return WindowStatusLine(FamilyWindow::Hv8f); }
VclTimer* RefreshTimer244(int) { return WindowRefreshTimer(FamilyWindow::Hv8f); }

}  // namespace

const FamilyPolicy Family244 = [] {
    FamilyPolicy policy;
    policy.name = "multi-channel";
    policy.statusRules = Rules244;
    policy.statusLine = StatusLine244;
    policy.refreshTimer = RefreshTimer244;
    policy.busStatusRed = false;  // the bus-status label keeps its colour
    return policy;
}();

}  // namespace models

namespace {
// Channel requests drain through the model bound to THV834xxx (the drain uses nothing of it).
int WindowDrainClass() {
    return WindowModelClass(FamilyWindow::Hv8f);
}
}  // namespace

// ----- channel part ---------------------------------------------------------------------------

CHVChn244::CHVChn244() {
    for (uint8_t i = 0; i < ChannelCount; ++i) std::snprintf(names_[i], sizeof names_[i], "Channel %u", i);
}

void CHVChn244::SelectChannel(uint8_t channel) { cursor_ = channel < ChannelCount ? channel : ChannelCount - 1; }

char* CHVChn244::ChannelName(uint8_t channel) { return names_[channel < ChannelCount ? channel : ChannelCount - 1]; }

uint16_t CHVChn244::GetCanId() const {
    return RequestIdentifier(idWord_);
}

void CHVChn244::HandleCommError() { models::HandleCommError(comm_, Family244, WindowDrainClass()); }

ValueCell24 CHVChn244::ReadChannelValue(ValueCell24& cell, uint8_t command, uint16_t kind) {
    const Request request = CommandRead(GetCanId() | kind, ChannelCommand(command), 4);
    RunRequest(comm_, Family244, WindowDrainClass(), request,
               [&](const CanMessage& reply, const char* time) { return StoreWord24(cell, reply, time); },
               [&] { cell.valid = InvalidMark; });
    return cell;
}

void CHVChn244::SetChannelValue(ValueCell24& cell, ValueCell24 given, uint8_t command, uint16_t kind) {
    // Sent at once: a time of day that the cell still carries from an earlier read is no delay.
    char time[24] = "00:00:00.000";
    SendWrite(GetCanId() | kind, Write24(ChannelCommand(command), given.value), time);
    cell.value = given.value & 0xFFFFFF;
    cell.valid = given.valid;
    CopyTimeText(cell.time, time);
}

void CHVChn244::SetVset(ValueCell24 cell) { SetChannelValue(vset_, cell, 0xA0, KindWriteA); }
ValueCell24 CHVChn244::ReadVset() { return ReadChannelValue(vset_, 0xA0, KindReadA); }
void CHVChn244::SetIset(ValueCell24 cell) { SetChannelValue(iset_, cell, 0xA0, KindWriteB); }
ValueCell24 CHVChn244::ReadIset() { return ReadChannelValue(iset_, 0xA0, KindReadB); }
ValueCell24 CHVChn244::ReadVmeas() { return ReadChannelValue(vmeas_, 0x80, KindReadA); }
ValueCell24 CHVChn244::ReadImeas() { return ReadChannelValue(imeas_, 0x90, KindReadA); }

ValueCell16 CHVChn244::ReadChannelStatus() {
    const Request request = CommandRead(GetCanId() | KindReadA, ChannelCommand(0xB0), 3);
    RunRequest(comm_, Family244, WindowDrainClass(), request,
               [&](const CanMessage& reply, const char* time) { return StoreWord(status_, reply, time); },
               [&] { status_.valid = InvalidMark; });
    return status_;
}

NominalRecord CHVChn244::ReadChannelNominal() {
    channelNominal_.valid = InvalidMark;
    const Request request = CommandRead(GetCanId() | KindReadB, ChannelCommand(0x90), 5);
    RunRequest(comm_, Family244, WindowDrainClass(), request,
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

void CHVMod244SHP::SetModuleId(uint16_t word) {
    moduleIdWord_ = word;
    SetIdentifier(word);
}

uint16_t CHVMod244SHP::GetModuleCanId() const {
    return RequestIdentifier(moduleIdWord_);
}

void CHVMod244SHP::SetLogOn(uint8_t flag) {
    logOn_ = flag;
    if (CanDriver && CanDriver->LogOnOff) {
        char time[24] = "00:00:00.000";
        CanDriver->LogOnOff(GetModuleCanId(), flag, time);
    }
}

void CHVMod244SHP::DrainMessages() { models::DrainMessages(Family244, deviceClass_); }

uint16_t CHVMod244SHP::ReadModuleWord(uint16_t& cache, uint8_t command, uint16_t kind, uint16_t mask) {
    return ReadModuleWord16(comm_, Family244, deviceClass_, GetModuleCanId() | kind, command, cache, mask);
}

uint32_t CHVMod244SHP::ReadModuleValue24(uint32_t& cache, uint8_t command, uint16_t kind) {
    return models::ReadModuleValue24(comm_, Family244, deviceClass_, GetModuleCanId() | kind, command, cache);
}

void CHVMod244SHP::WriteModuleWord(uint8_t command, uint16_t kind, uint16_t value) {
    SendWrite(GetModuleCanId() | kind, Write16(command, value));
}

void CHVMod244SHP::SetVramp(uint16_t value) {
    WriteModuleWord(0xD0, KindWriteA, value);
    vramp_ = value;
}
uint16_t CHVMod244SHP::ReadVramp() { return ReadModuleWord(vramp_, 0xD0, KindReadA); }

void CHVMod244SHP::SetVramp24(uint32_t value) {
    SendWrite(GetModuleCanId() | KindWriteA, Write24(0xD0, value));
    vramp24_ = value & 0xFFFFFF;
}
// Always three bytes; an answer too short to carry them counts as none.
uint32_t CHVMod244SHP::ReadVramp24() { return ReadModuleValue24(vramp24_, 0xD0, KindReadA); }

void CHVMod244SHP::SetChannelOnMask(uint16_t mask) {
    WriteModuleWord(0xCC, KindWriteA, mask);
    onMask_ = mask;
}
uint16_t CHVMod244SHP::ReadChannelOnMask() { return ReadModuleWord(onMask_, 0xCC, KindReadA); }

void CHVMod244SHP::SetEmergencyMask(uint16_t mask) {
    WriteModuleWord(0xD4, KindWriteA, mask);
    emergencyMask_ = mask;
}
uint16_t CHVMod244SHP::ReadEmergencyMask() { return ReadModuleWord(emergencyMask_, 0xD4, KindReadA); }

void CHVMod244SHP::ControlWrite(uint8_t bit, uint8_t flag) {
    const uint8_t b = flag ? static_cast<uint8_t>(moduleStatus_ | bit) : static_cast<uint8_t>(moduleStatus_ & ~bit);
    SendWrite(GetModuleCanId() | KindWriteA, Message({0xC0, b}));
}

void CHVMod244SHP::SetSafetyLoopReset(uint8_t flag) {
    ControlWrite(0x04, flag);
    safetyLoopReset_ = flag;
}
void CHVMod244SHP::SetAdjustment(uint8_t flag) {
    ControlWrite(0x10, flag);
    adjustment_ = flag;
}
void CHVMod244SHP::SetKillEnable(uint8_t flag) {
    ControlWrite(0x40, flag);
    killEnable_ = flag;
}
void CHVMod244SHP::SetStoreToEeprom(uint8_t flag) {
    ControlWrite(0x80, flag);
    storeToEeprom_ = flag;
}

bool CHVMod244SHP::ReadStatusByte(uint8_t* d1) {
    const Request request = CommandRead(GetModuleCanId() | KindReadA, 0xC0, 2);
    return RunRequest(comm_, Family244, deviceClass_, request,
                      [&](const CanMessage& reply, const char*) {
                          *d1 = reply.data()[1];
                          return true;
                      },
                      nullptr);
}

uint8_t CHVMod244SHP::ReadModuleStatus() {
    uint8_t d1 = 0;
    if (ReadStatusByte(&d1)) moduleStatus_ = d1;
    return moduleStatus_;
}

uint8_t CHVMod244SHP::ReadAdjustment() {
    uint8_t d1 = 0;
    if (ReadStatusByte(&d1)) adjustment_ = (d1 >> 4) & 1;
    return adjustment_;
}

uint8_t CHVMod244SHP::ReadKillEnable() {
    uint8_t d1 = 0;
    if (ReadStatusByte(&d1)) killEnable_ = (d1 >> 6) & 1;
    return killEnable_;
}

uint8_t CHVMod244SHP::ReadStoreToEeprom() {
    uint8_t d1 = 0;
    if (ReadStatusByte(&d1)) storeToEeprom_ = (d1 >> 7) & 1;
    return storeToEeprom_;
}

void CHVMod244SHP::SetVsetGeneral(uint32_t value) { SendWrite(GetModuleCanId() | KindWriteA, Write24(0xE4, value)); }
void CHVMod244SHP::SetIsetGeneral(uint32_t value) { SendWrite(GetModuleCanId() | KindWriteB, Write24(0xE4, value)); }

NominalRecord CHVMod244SHP::ReadModuleNominal() {
    nominal_.valid = InvalidMark;
    const Request request = CommandRead(GetModuleCanId() | KindReadA, 0xF4, 5);
    RunRequest(comm_, Family244, deviceClass_, request,
               [&](const CanMessage& reply, const char* time) {
                   DecodeNominal(reply.data(), nominal_);
                   nominal_.valid = ValidMark;
                   CopyTimeText(nominal_.time, time);
                   return true;
               },
               [&] { nominal_.valid = InvalidMark; });
    return nominal_;
}

uint16_t CHVMod244SHP::ReadFilter() { return ReadModuleWord(filter_, 0xF0, KindReadA, 0x7FFF); }

// Always [C0 s1 s2 s3 s4 s5 t1 t2]; a shorter answer counts as none.
SuppliesRecord CHVMod244SHP::ReadSupplies() {
    ReadSupplies8(comm_, Family244, deviceClass_, GetModuleCanId(), supplies_);
    return supplies_;
}

void CHVMod244SHP::SetGroupStatus1(uint16_t word) {
    WriteModuleWord(0xC4, KindWriteA, word);
    groupStatus_[0] = word;
}
uint16_t CHVMod244SHP::ReadGroupStatus1() { return ReadModuleWord(groupStatus_[0], 0xC4, KindReadA); }
void CHVMod244SHP::SetGroupStatus2(uint16_t word) {
    WriteModuleWord(0xC8, KindWriteA, word);
    groupStatus_[1] = word;
}
uint16_t CHVMod244SHP::ReadGroupStatus2() { return ReadModuleWord(groupStatus_[1], 0xC8, KindReadA); }
void CHVMod244SHP::SetGroupStatus3(uint16_t word) {
    WriteModuleWord(0xF8, KindWriteA, word);
    groupStatus_[2] = word;
}
uint16_t CHVMod244SHP::ReadGroupStatus3() { return ReadModuleWord(groupStatus_[2], 0xF8, KindReadA); }
void CHVMod244SHP::SetGroupStatus4(uint16_t word) {
    WriteModuleWord(0xD0, KindWriteB, word);
    groupStatus_[3] = word;
}
uint16_t CHVMod244SHP::ReadGroupStatus4() { return ReadModuleWord(groupStatus_[3], 0xD0, KindReadB); }

// [E0 d1 d2 d3 d4 d5 d6]: the channel count is d6, at most the sixteen cursors.
ModuleInfoRecord CHVMod244SHP::ReadModuleInfo() {
    info_.valid = InvalidMark;
    const Request request = CommandRead(GetModuleCanId() | KindReadA, 0xE0, 7);
    RunRequest(comm_, Family244, deviceClass_, request,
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

void CHVMod244SHP::SetBitRate(uint16_t kbits) {
    WriteModuleWord(0xDC, KindWriteA, kbits);
    bitRate_ = kbits;
}
uint16_t CHVMod244SHP::ReadBitRate() { return ReadModuleWord(bitRate_, 0xDC, KindReadA); }

void CHVMod244SHP::SetErrorThreshold(uint32_t value) {
    SendWrite(GetModuleCanId() | KindWriteB, Write24(0xD8, value));
    errorThreshold_ = value & 0xFFFFFF;
}
uint32_t CHVMod244SHP::ReadErrorThreshold() { return ReadModuleValue24(errorThreshold_, 0xD8, KindReadB); }
uint32_t CHVMod244SHP::ReadHwCurrentLimit() { return ReadModuleValue24(hwCurrentLimit_, 0xE8, KindReadA); }
uint32_t CHVMod244SHP::ReadHwVoltageLimit() { return ReadModuleValue24(hwVoltageLimit_, 0xE8, KindReadB); }
