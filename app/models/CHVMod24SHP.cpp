#include "models/CHVMod24SHP.h"

#include "bus/CCommunication.h"
#include "models/CHVMod16Std.h"
#include "models/ClassicHelpers.h"
#include "models/ModelEnvironment.h"

#include <cstdio>

using namespace models;
using namespace models::classic;

namespace models {

namespace {

// The sum-error, temperature and supplies texts always go to THV832xxx; the safety-loop text
// (sink 1) goes to THV832xx3 for a class-3 module. No hardware-voltage-limit text.
const StatusTextRule Rules24[] = {
    {1, 0x01, false, false, "Sumbit ErrV, ErrC, ErrT or ErrF is occured at CAN device "},
    {1, 0x04, false, false, "Savetyloop is not closed at CAN device ", 1},
    {2, 0x40, true, false, "Temperature greater than 55°C at CAN device "},
    {1, 0x20, false, true, "Voltage supplies are out of bounds at CAN device "},
};

QLabel* StatusLine24(int deviceClass, int sink) {
    return WindowStatusLine(sink == 1 && deviceClass == 3 ? FamilyWindow::Hv8m : FamilyWindow::Hv8);
}

VclTimer* RefreshTimer24(int deviceClass) {
    return WindowRefreshTimer(deviceClass == 3 ? FamilyWindow::Hv8m : FamilyWindow::Hv8);
}

}  // namespace

const FamilyPolicy Family24 = [] {
    FamilyPolicy policy;
    policy.name = "8-channel 24-bit";
    policy.statusRules = Rules24;
    policy.statusLine = StatusLine24;
    policy.refreshTimer = RefreshTimer24;
    policy.busStatusRed = false;  // the bus-status label keeps its colour
    return policy;
}();

}  // namespace models

// ----- channel part ---------------------------------------------------------------------------

CHVChn24::CHVChn24() {
    for (uint8_t i = 0; i < ChannelCount; ++i) std::snprintf(names_[i], sizeof names_[i], "Channel %u", i);
}

void CHVChn24::SelectChannel(uint8_t channel) { cursor_ = channel < ChannelCount ? channel : ChannelCount - 1; }

char* CHVChn24::ChannelName(uint8_t channel) { return names_[channel < ChannelCount ? channel : ChannelCount - 1]; }

uint16_t CHVChn24::GetCanId() const {
    return RequestIdentifier(idWord_);
}

// Channel requests drain through the model bound to the family's window (THV832xx3 for class 3);
// with none bound, this model's class decides where the texts go.
int CHVChn24::ChannelDrainClass() const {
    const int bound = WindowModelClass(channelClass_ == 3 ? FamilyWindow::Hv8m : FamilyWindow::Hv8);
    return bound >= 0 ? bound : channelClass_;
}

void CHVChn24::HandleCommError() { models::HandleCommError(comm_, Family24, channelClass_); }

ValueCell24 CHVChn24::ReadChannelValue(ValueCell24& cell, uint8_t command, uint16_t kind) {
    const Request request = CommandRead(GetCanId() | kind, ChannelCommand(command), 4);
    RunRequest(comm_, Family24, ChannelDrainClass(), request,
               [&](const CanMessage& reply, const char* time) { return StoreWord24(cell, reply, time); },
               [&] { cell.valid = InvalidMark; });
    return cell;
}

void CHVChn24::SetChannelValue(ValueCell24& cell, ValueCell24 given, uint8_t command, uint16_t kind) {
    // Sent at once: a time of day that the cell still carries from an earlier read is no delay.
    char time[24] = "00:00:00.000";
    SendWrite(GetCanId() | kind, Write24(ChannelCommand(command), given.value), time);
    cell.value = given.value & 0xFFFFFF;
    cell.valid = given.valid;
    CopyTimeText(cell.time, time);
}

void CHVChn24::SetVset(ValueCell24 cell) { SetChannelValue(vset_, cell, 0xA0, KindWriteA); }
ValueCell24 CHVChn24::ReadVset() { return ReadChannelValue(vset_, 0xA0, KindReadA); }
ValueCell24 CHVChn24::ReadVmeas() { return ReadChannelValue(vmeas_, 0x80, KindReadA); }
ValueCell24 CHVChn24::ReadImeas() { return ReadChannelValue(imeas_, 0x90, KindReadA); }
void CHVChn24::SetItrip(ValueCell24 cell) { SetChannelValue(itrip_, cell, 0x80, KindWriteB); }
ValueCell24 CHVChn24::ReadItrip() { return ReadChannelValue(itrip_, 0x80, KindReadB); }

ValueCell16 CHVChn24::ReadChannelStatus() {
    const Request request = CommandRead(GetCanId() | KindReadA, ChannelCommand(0xB0), 3);
    RunRequest(comm_, Family24, ChannelDrainClass(), request,
               [&](const CanMessage& reply, const char* time) { return StoreWord(status_, reply, time); },
               [&] { status_.valid = InvalidMark; });
    return status_;
}

NominalRecord CHVChn24::ReadChannelNominal() {
    channelNominal_.valid = InvalidMark;
    const Request request = CommandRead(GetCanId() | KindReadB, ChannelCommand(0x90), 5);
    RunRequest(comm_, Family24, ChannelDrainClass(), request,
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

void CHVMod24SHP::SetModuleId(uint16_t word) {
    moduleIdWord_ = word;
    SetIdentifier(word);
}

uint16_t CHVMod24SHP::GetModuleCanId() const {
    return RequestIdentifier(moduleIdWord_);
}

void CHVMod24SHP::SetDeviceClass(uint8_t deviceClass) {
    deviceClass_ = deviceClass;
    CHVChn24::SetDeviceClass(deviceClass);
}

void CHVMod24SHP::SetLogOn(uint8_t flag) {
    logOn_ = flag;
    if (CanDriver && CanDriver->LogOnOff) {
        char time[24] = "00:00:00.000";
        CanDriver->LogOnOff(GetModuleCanId(), flag, time);
    }
}

void CHVMod24SHP::DrainMessages() { models::DrainMessages(Family24, deviceClass_); }

uint16_t CHVMod24SHP::ReadModuleWord(uint16_t& cache, uint8_t command, uint16_t kind, uint16_t mask) {
    return ReadModuleWord16(comm_, Family24, deviceClass_, GetModuleCanId() | kind, command, cache, mask);
}

uint32_t CHVMod24SHP::ReadModuleValue24(uint32_t& cache, uint8_t command, uint16_t kind) {
    return models::ReadModuleValue24(comm_, Family24, deviceClass_, GetModuleCanId() | kind, command, cache);
}

void CHVMod24SHP::WriteModuleWord(uint8_t command, uint16_t kind, uint16_t value) {
    SendWrite(GetModuleCanId() | kind, Write16(command, value));
}

void CHVMod24SHP::SetVramp(uint16_t value) {
    WriteModuleWord(0xD0, KindWriteA, value);
    vramp_ = value;
}
uint16_t CHVMod24SHP::ReadVramp() { return ReadModuleWord(vramp_, 0xD0, KindReadA); }

void CHVMod24SHP::SetVramp24(uint32_t value) {
    SendWrite(GetModuleCanId() | KindWriteA, Write24(0xD0, value));
    vramp24_ = value & 0xFFFFFF;
}

// A module that keeps its ramp in 16 bits answers [D0 hi lo] in units of 200 counts per second;
// a longer answer carries the 24-bit ramp.
uint32_t CHVMod24SHP::ReadVramp24() {
    const Request request = CommandRead(GetModuleCanId() | KindReadA, 0xD0, 3);
    RunRequest(comm_, Family24, deviceClass_, request,
               [&](const CanMessage& reply, const char*) {
                   const uint8_t* d = reply.data();
                   vramp24_ = reply.length() == 3 ? uint32_t(Be16(d + 1)) * 200 : Be24(d + 1);
                   return true;
               },
               nullptr);
    return vramp24_;
}

void CHVMod24SHP::SetChannelOnMask(uint16_t mask) {
    WriteModuleWord(0xCC, KindWriteA, mask);
    onMask_ = mask;
}
uint16_t CHVMod24SHP::ReadChannelOnMask() { return ReadModuleWord(onMask_, 0xCC, KindReadA); }

void CHVMod24SHP::SetKillEnableMask(uint16_t mask) {
    WriteModuleWord(0xEC, KindWriteA, mask);
    killMask_ = mask;
}
uint16_t CHVMod24SHP::ReadKillEnableMask() { return ReadModuleWord(killMask_, 0xEC, KindReadA); }

void CHVMod24SHP::SetEmergencyMask(uint16_t mask) {
    WriteModuleWord(0xD4, KindWriteA, mask);
    emergencyMask_ = mask;
}
uint16_t CHVMod24SHP::ReadEmergencyMask() { return ReadModuleWord(emergencyMask_, 0xD4, KindReadA); }

void CHVMod24SHP::ControlWrite(uint8_t bit, uint8_t flag) {
    const uint8_t b = flag ? static_cast<uint8_t>(moduleStatus_ | bit) : static_cast<uint8_t>(moduleStatus_ & ~bit);
    SendWrite(GetModuleCanId() | KindWriteA, Message({0xC0, b}));
}

void CHVMod24SHP::SetSafetyLoopReset(uint8_t flag) { ControlWrite(0x04, flag); }
void CHVMod24SHP::SetAdjustment(uint8_t flag) {
    ControlWrite(0x10, flag);
    adjustment_ = flag;
}
void CHVMod24SHP::SetStoreToEeprom(uint8_t flag) {
    ControlWrite(0x80, flag);
    storeToEeprom_ = flag;
}

bool CHVMod24SHP::ReadStatusByte(uint8_t* d1) {
    const Request request = CommandRead(GetModuleCanId() | KindReadA, 0xC0, 2);
    return RunRequest(comm_, Family24, deviceClass_, request,
                      [&](const CanMessage& reply, const char*) {
                          *d1 = reply.data()[1];
                          return true;
                      },
                      nullptr);
}

uint8_t CHVMod24SHP::ReadModuleStatus() {
    uint8_t d1 = 0;
    if (ReadStatusByte(&d1)) moduleStatus_ = d1;
    return moduleStatus_;
}

uint8_t CHVMod24SHP::ReadAdjustment() {
    uint8_t d1 = 0;
    if (ReadStatusByte(&d1)) adjustment_ = (d1 >> 4) & 1;
    return adjustment_;
}

uint8_t CHVMod24SHP::ReadStoreToEeprom() {
    uint8_t d1 = 0;
    if (ReadStatusByte(&d1)) storeToEeprom_ = (d1 >> 7) & 1;
    return storeToEeprom_;
}

void CHVMod24SHP::SetVsetGeneral(uint32_t value) { SendWrite(GetModuleCanId() | KindWriteA, Write24(0xE4, value)); }
void CHVMod24SHP::SetItripGeneral(uint32_t value) { SendWrite(GetModuleCanId() | KindWriteB, Write24(0xE4, value)); }

NominalRecord CHVMod24SHP::ReadModuleNominal() {
    nominal_.valid = InvalidMark;
    const Request request = CommandRead(GetModuleCanId() | KindReadA, 0xF4, 5);
    RunRequest(comm_, Family24, deviceClass_, request,
               [&](const CanMessage& reply, const char* time) {
                   DecodeNominal(reply.data(), nominal_);
                   nominal_.valid = ValidMark;
                   CopyTimeText(nominal_.time, time);
                   return true;
               },
               [&] { nominal_.valid = InvalidMark; });
    return nominal_;
}

void CHVMod24SHP::SetFilter(uint16_t value) {
    WriteModuleWord(0xF0, KindWriteA, value);
    filter_ = value;
}
uint16_t CHVMod24SHP::ReadFilter() { return ReadModuleWord(filter_, 0xF0, KindReadA, 0x7FFF); }

// Always [C0 s1 s2 s3 s4 s5 t1 t2]; a shorter answer counts as none.
SuppliesRecord CHVMod24SHP::ReadSupplies() {
    ReadSupplies8(comm_, Family24, deviceClass_, GetModuleCanId(), supplies_);
    return supplies_;
}

void CHVMod24SHP::SetGroupStatus1(uint16_t word) {
    WriteModuleWord(0xC4, KindWriteA, word);
    groupStatus_[0] = word;
}
uint16_t CHVMod24SHP::ReadGroupStatus1() { return ReadModuleWord(groupStatus_[0], 0xC4, KindReadA); }
void CHVMod24SHP::SetGroupStatus2(uint16_t word) {
    WriteModuleWord(0xC8, KindWriteA, word);
    groupStatus_[1] = word;
}
uint16_t CHVMod24SHP::ReadGroupStatus2() { return ReadModuleWord(groupStatus_[1], 0xC8, KindReadA); }
void CHVMod24SHP::SetGroupStatus3(uint16_t word) {
    WriteModuleWord(0xF8, KindWriteA, word);
    groupStatus_[2] = word;
}
uint16_t CHVMod24SHP::ReadGroupStatus3() { return ReadModuleWord(groupStatus_[2], 0xF8, KindReadA); }
void CHVMod24SHP::SetGroupStatus4(uint16_t word) {
    WriteModuleWord(0xE0, KindWriteB, word);
    groupStatus_[3] = word;
}
uint16_t CHVMod24SHP::ReadGroupStatus4() { return ReadModuleWord(groupStatus_[3], 0xE0, KindReadB); }

// [E0 d1 d2 d3 d4 d5 d6]: the channel count is d6, at most the family's eight.
ModuleInfoRecord CHVMod24SHP::ReadModuleInfo() {
    info_.valid = InvalidMark;
    const Request request = CommandRead(GetModuleCanId() | KindReadA, 0xE0, 7);
    RunRequest(comm_, Family24, deviceClass_, request,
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

void CHVMod24SHP::SetBitRate(uint16_t kbits) {
    WriteModuleWord(0xDC, KindWriteA, kbits);
    bitRate_ = kbits;
}
uint16_t CHVMod24SHP::ReadBitRate() { return ReadModuleWord(bitRate_, 0xDC, KindReadA); }

void CHVMod24SHP::SetErrorThreshold(uint32_t value) {
    SendWrite(GetModuleCanId() | KindWriteB, Write24(0xD8, value));
    errorThreshold_ = value & 0xFFFFFF;
}
uint32_t CHVMod24SHP::ReadErrorThreshold() { return ReadModuleValue24(errorThreshold_, 0xD8, KindReadB); }

void CHVMod24SHP::SetRelayMask(uint8_t mask) {
    SendWrite(GetModuleCanId() | KindWriteB, Message({0xD4, mask}));
    relayMask_ = mask;
}

uint8_t CHVMod24SHP::ReadRelayMask() {
    const Request request = CommandRead(GetModuleCanId() | KindReadB, 0xD4, 2);
    RunRequest(comm_, Family24, deviceClass_, request,
               [&](const CanMessage& reply, const char*) {
                   relayMask_ = reply.data()[1];
                   return true;
               },
               nullptr);
    return relayMask_;
}

uint32_t CHVMod24SHP::ReadHwCurrentLimit() { return ReadModuleValue24(hwCurrentLimit_, 0xE8, KindReadA); }
uint32_t CHVMod24SHP::ReadHwVoltageLimit() { return ReadModuleValue24(hwVoltageLimit_, 0xE8, KindReadB); }
uint16_t CHVMod24SHP::ReadChannelsAvailableMask() { return ReadModuleWord(channelsAvailableMask_, 0xC8, KindReadB); }
uint16_t CHVMod24SHP::ReadChannelsAvailable() { return ReadModuleWord(channelsAvailable_, 0xCC, KindReadB); }
