#include "models/CHVMod16Std.h"

#include "bus/CCommunication.h"
#include "models/ModelEnvironment.h"

#include <cmath>
#include <cstdio>
#include <limits>

using namespace models;

namespace models {

namespace {

const StatusTextRule Rules16[] = {
    {1, 0x01, false, false, "Sumbit ErrV, ErrC, ErrT or ErrF is occured at CAN device "},
    {1, 0x04, false, false, "Savetyloop is not closed at CAN device "},
    {1, 0x40, false, false, "Hardware voltage limit to low at CAN device "},
    {2, 0x40, true, false, "Temperature greater than 55°C at CAN device "},
    {1, 0x20, false, true, "Voltage supplies are out of bounds at CAN device "},
};

QLabel* StatusLine16(int, int) { return WindowStatusLine(FamilyWindow::Hv16); }
VclTimer* RefreshTimer16(int) { return WindowRefreshTimer(FamilyWindow::Hv16); }

template <typename T>
T ClampToField(double value) {
    if (std::isnan(value)) return 0;
    const double low = static_cast<double>(std::numeric_limits<T>::min());
    const double high = static_cast<double>(std::numeric_limits<T>::max());
    if (value <= low) return std::numeric_limits<T>::min();
    if (value >= high) return std::numeric_limits<T>::max();
    return static_cast<T>(std::trunc(value));
}

}  // namespace

const FamilyPolicy Family16 = [] {
    FamilyPolicy policy;
    policy.name = "16-channel";
    policy.statusRules = Rules16;
    policy.statusLine = StatusLine16;
    policy.refreshTimer = RefreshTimer16;
    policy.busStatusRed = true;
    return policy;
}();

void DecodeNominal(const uint8_t* d, NominalRecord& record) {
    record.voltage = ClampToField<int16_t>(d[1] * std::pow(10.0, d[2]));
    record.current = ClampToField<int64_t>(d[3] * std::pow(10.0, static_cast<int>(d[4]) - 247));
}

void DecodeIdentity(const uint8_t* d, ModuleInfoRecord& record) {
    std::snprintf(record.serial, sizeof record.serial, "%x", static_cast<unsigned>(Be24(d + 1)));
    record.firmware[0] = static_cast<char>('0' + (d[4] & 0x0F));
    record.firmware[1] = '.';
    record.firmware[2] = static_cast<char>('0' + (d[5] >> 4));
    record.firmware[3] = static_cast<char>('0' + (d[5] & 0x0F));
    record.firmware[4] = '\0';
}

}  // namespace models

namespace {
// Channel requests drain through the model bound to the 16-channel window.
int WindowDrainClass() { return WindowModelClass(FamilyWindow::Hv16); }
}  // namespace

// ----- channel part ---------------------------------------------------------------------------

CHVChn::CHVChn() {
    for (uint8_t i = 0; i < ChannelCount; ++i) std::snprintf(names_[i], sizeof names_[i], "Channel %u", i);
}

void CHVChn::SelectChannel(uint8_t channel) { cursor_ = channel < ChannelCount ? channel : ChannelCount - 1; }

char* CHVChn::ChannelName(uint8_t channel) { return names_[channel < ChannelCount ? channel : ChannelCount - 1]; }

uint16_t CHVChn::GetCanId() const {
    return RequestIdentifier(idWord_);
}

void CHVChn::HandleCommError() { models::HandleCommError(comm_, Family16, WindowDrainClass()); }

ValueCell16 CHVChn::ReadChannelWord(ValueCell16& cell, uint8_t command, uint16_t kind) {
    const Request request = CommandRead(GetCanId() | kind, ChannelCommand(command), 3);
    RunRequest(comm_, Family16, WindowDrainClass(), request,
               [&](const CanMessage& reply, const char* time) { return StoreWord(cell, reply, time); },
               [&] { cell.valid = InvalidMark; });
    return cell;
}

void CHVChn::SetChannelWord(ValueCell16& cell, ValueCell16 given, uint8_t command, uint16_t kind) {
    // Sent at once: a time of day that the cell still carries from an earlier read is no delay.
    char time[24] = "00:00:00.000";
    SendWrite(GetCanId() | kind, Write16(ChannelCommand(command), given.value), time);
    cell.value = given.value;
    cell.valid = given.valid;
    CopyTimeText(cell.time, time);
}

void CHVChn::SetVset(ValueCell16 cell) { SetChannelWord(vset_, cell, 0xA0, KindWriteA); }
ValueCell16 CHVChn::ReadVset() { return ReadChannelWord(vset_, 0xA0, KindReadA); }
ValueCell16 CHVChn::ReadVmeas() { return ReadChannelWord(vmeas_, 0x80, KindReadA); }
ValueCell16 CHVChn::ReadImeas() { return ReadChannelWord(imeas_, 0x90, KindReadA); }
ValueCell16 CHVChn::ReadChannelStatus() { return ReadChannelWord(status_, 0xB0, KindReadA); }
void CHVChn::SetItrip(ValueCell16 cell) { SetChannelWord(itrip_, cell, 0x80, KindWriteB); }
ValueCell16 CHVChn::ReadItrip() { return ReadChannelWord(itrip_, 0x80, KindReadB); }

// ----- module part ----------------------------------------------------------------------------

void CHVMod16Std::SetModuleId(uint16_t word) {
    moduleIdWord_ = word;
    SetIdentifier(word);
}

uint16_t CHVMod16Std::GetModuleCanId() const {
    return RequestIdentifier(moduleIdWord_);
}

void CHVMod16Std::SetLogOn(uint8_t flag) {
    logOn_ = flag;
    if (CanDriver && CanDriver->LogOnOff) {
        char time[24] = "00:00:00.000";
        CanDriver->LogOnOff(GetModuleCanId(), flag, time);
    }
}

void CHVMod16Std::DrainMessages() { models::DrainMessages(Family16, deviceClass_); }

uint16_t CHVMod16Std::ReadModuleWord(uint16_t& cache, uint8_t command, uint16_t kind, uint16_t mask) {
    return ReadModuleWord16(comm_, Family16, deviceClass_, GetModuleCanId() | kind, command, cache, mask);
}

void CHVMod16Std::WriteModuleWord(uint8_t command, uint16_t kind, uint16_t value) {
    SendWrite(GetModuleCanId() | kind, Write16(command, value));
}

void CHVMod16Std::SetVramp(uint16_t value) {
    WriteModuleWord(0xD0, KindWriteA, value);
    vramp_ = value;
}
uint16_t CHVMod16Std::ReadVramp() { return ReadModuleWord(vramp_, 0xD0, KindReadA); }

void CHVMod16Std::SetChannelOnMask(uint16_t mask) { WriteModuleWord(0xCC, KindWriteA, mask); }
uint16_t CHVMod16Std::ReadChannelOnMask() { return ReadModuleWord(onMask_, 0xCC, KindReadA); }

void CHVMod16Std::SetKillEnableMask(uint16_t mask) {
    WriteModuleWord(0xEC, KindWriteA, mask);
    killMask_ = mask;
}
uint16_t CHVMod16Std::ReadKillEnableMask() { return ReadModuleWord(killMask_, 0xEC, KindReadA); }

void CHVMod16Std::SetEmergencyMask(uint16_t mask) {
    WriteModuleWord(0xD4, KindWriteA, mask);
    emergencyMask_ = mask;
}
uint16_t CHVMod16Std::ReadEmergencyMask() { return ReadModuleWord(emergencyMask_, 0xD4, KindReadA); }

void CHVMod16Std::ControlWrite(uint8_t bit, uint8_t flag) {
    const uint8_t b = flag ? static_cast<uint8_t>(moduleStatus_ | bit) : static_cast<uint8_t>(moduleStatus_ & ~bit);
    SendWrite(GetModuleCanId() | KindWriteA, Message({0xC0, b}));
}

void CHVMod16Std::SetSafetyLoopReset(uint8_t flag) { ControlWrite(0x04, flag); }
void CHVMod16Std::SetAdjustment(uint8_t flag) {
    ControlWrite(0x10, flag);
    adjustment_ = flag;
}
void CHVMod16Std::SetSupplyErrorReset(uint8_t flag) { ControlWrite(0x20, flag); }
void CHVMod16Std::SetHwVoltageLimitReset(uint8_t flag) { ControlWrite(0x40, flag); }
void CHVMod16Std::SetStoreToEeprom(uint8_t flag) {
    ControlWrite(0x80, flag);
    storeToEeprom_ = flag;
}

bool CHVMod16Std::ReadStatusByte(uint8_t* d1) {
    const Request request = CommandRead(GetModuleCanId() | KindReadA, 0xC0, 2);
    return RunRequest(comm_, Family16, deviceClass_, request,
                      [&](const CanMessage& reply, const char*) {
                          *d1 = reply.data()[1];
                          return true;
                      },
                      nullptr);
}

uint8_t CHVMod16Std::ReadModuleStatus() {
    uint8_t d1 = 0;
    if (ReadStatusByte(&d1)) moduleStatus_ = d1;
    return moduleStatus_;
}

uint8_t CHVMod16Std::ReadAdjustment() {
    uint8_t d1 = 0;
    if (ReadStatusByte(&d1)) adjustment_ = (d1 >> 4) & 1;
    return adjustment_;
}

uint8_t CHVMod16Std::ReadStoreToEeprom() {
    uint8_t d1 = 0;
    if (ReadStatusByte(&d1)) storeToEeprom_ = (d1 >> 7) & 1;
    return storeToEeprom_;
}

void CHVMod16Std::SetVsetGeneral(uint16_t value) { WriteModuleWord(0xE4, KindWriteA, value); }
void CHVMod16Std::SetItripGeneral(uint16_t value) { WriteModuleWord(0xE4, KindWriteB, value); }

NominalRecord CHVMod16Std::ReadModuleNominal() {
    nominal_.valid = InvalidMark;
    const Request request = CommandRead(GetModuleCanId() | KindReadA, 0xF4, 5);
    RunRequest(comm_, Family16, deviceClass_, request,
               [&](const CanMessage& reply, const char* time) {
                   DecodeNominal(reply.data(), nominal_);
                   nominal_.valid = ValidMark;
                   CopyTimeText(nominal_.time, time);
                   return true;
               },
               [&] { nominal_.valid = InvalidMark; });
    return nominal_;
}

void CHVMod16Std::SetFilter(uint16_t value) {
    WriteModuleWord(0xF0, KindWriteA, value);
    filter_ = value;
}
uint16_t CHVMod16Std::ReadFilter() { return ReadModuleWord(filter_, 0xF0, KindReadA, 0x7FFF); }

SuppliesRecord CHVMod16Std::ReadSupplies() {
    supplies_.valid = InvalidMark;
    const Request request = CommandRead(GetModuleCanId() | KindReadB, 0xC0, 3);
    RunRequest(comm_, Family16, deviceClass_, request,
               [&](const CanMessage& reply, const char* time) {
                   const uint8_t* d = reply.data();
                   if (reply.length() == 3) {
                       for (uint8_t& s : supplies_.supply) s = 0;
                       supplies_.temperature = Be16(d + 1);
                   } else if (reply.length() >= 8) {
                       for (int i = 0; i < 5; ++i) supplies_.supply[i] = d[1 + i];
                       supplies_.temperature = Be16(d + 6);
                   } else {
                       return false;  // neither form: fewer bytes than the fields read
                   }
                   supplies_.valid = ValidMark;
                   CopyTimeText(supplies_.time, time);
                   return true;
               },
               [&] { supplies_.valid = InvalidMark; });
    return supplies_;
}

void CHVMod16Std::SetGroupStatus1(uint16_t word) {
    WriteModuleWord(0xC4, KindWriteA, word);
    groupStatus_[0] = word;
}
uint16_t CHVMod16Std::ReadGroupStatus1() { return ReadModuleWord(groupStatus_[0], 0xC4, KindReadA); }
void CHVMod16Std::SetGroupStatus2(uint16_t word) {
    WriteModuleWord(0xC8, KindWriteA, word);
    groupStatus_[1] = word;
}
uint16_t CHVMod16Std::ReadGroupStatus2() { return ReadModuleWord(groupStatus_[1], 0xC8, KindReadA); }
void CHVMod16Std::SetGroupStatus3(uint16_t word) {
    WriteModuleWord(0xF8, KindWriteA, word);
    groupStatus_[2] = word;
}
uint16_t CHVMod16Std::ReadGroupStatus3() { return ReadModuleWord(groupStatus_[2], 0xF8, KindReadA); }
void CHVMod16Std::SetGroupStatus4(uint16_t word) {
    WriteModuleWord(0xE0, KindWriteB, word);
    groupStatus_[3] = word;
}
uint16_t CHVMod16Std::ReadGroupStatus4() { return ReadModuleWord(groupStatus_[3], 0xE0, KindReadB); }

ModuleInfoRecord CHVMod16Std::ReadModuleInfo() {
    info_.valid = InvalidMark;
    const Request request = CommandRead(GetModuleCanId() | KindReadA, 0xE0, 6);
    RunRequest(comm_, Family16, deviceClass_, request,
               [&](const CanMessage& reply, const char* time) {
                   DecodeIdentity(reply.data(), info_);
                   info_.channels = ChannelCount;
                   info_.valid = ValidMark;
                   CopyTimeText(info_.time, time);
                   return true;
               },
               [&] { info_.valid = InvalidMark; });
    return info_;
}

void CHVMod16Std::SetBitRate(uint16_t kbits) {
    WriteModuleWord(0xDC, KindWriteA, kbits);
    bitRate_ = kbits;
}
uint16_t CHVMod16Std::ReadBitRate() { return ReadModuleWord(bitRate_, 0xDC, KindReadA); }

void CHVMod16Std::SetErrorThreshold(uint16_t value) {
    WriteModuleWord(0xD8, KindWriteB, value);
    errorThreshold_ = value;
}
uint16_t CHVMod16Std::ReadErrorThreshold() { return ReadModuleWord(errorThreshold_, 0xD8, KindReadB); }

void CHVMod16Std::SetRelayMask(uint8_t mask) {
    SendWrite(GetModuleCanId() | KindWriteB, Message({0xD4, mask}));
    relayMask_ = mask;
}

uint8_t CHVMod16Std::ReadRelayMask() {
    const Request request = CommandRead(GetModuleCanId() | KindReadB, 0xD4, 2);
    RunRequest(comm_, Family16, deviceClass_, request,
               [&](const CanMessage& reply, const char*) {
                   relayMask_ = reply.data()[1];
                   return true;
               },
               nullptr);
    return relayMask_;
}

uint16_t CHVMod16Std::ReadHwCurrentLimit() { return ReadModuleWord(hwCurrentLimit_, 0xE8, KindReadA); }
uint16_t CHVMod16Std::ReadHwVoltageLimit() { return ReadModuleWord(hwVoltageLimit_, 0xE8, KindReadB); }

void CHVMod16Std::SetPwmCalibration(uint8_t flag) {
    SendWrite(GetModuleCanId() | KindWriteB, Message({0xDC, flag}));
    pwmCalibration_ = flag;
}

uint8_t CHVMod16Std::ReadPwmCalibration() {
    const Request request = CommandRead(GetModuleCanId() | KindReadB, 0xDC, 2);
    RunRequest(comm_, Family16, deviceClass_, request,
               [&](const CanMessage& reply, const char*) {
                   pwmCalibration_ = reply.data()[1] != 0 ? 1 : 0;
                   return true;
               },
               nullptr);
    return pwmCalibration_;
}
