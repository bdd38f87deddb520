// Model of the standard NIM modules (device classes 10 and 13): two channels, A (cursor 1) and
// B (cursor 2), with 16-bit raw values, a current trip, a ramp speed and an auto-start mask per
// channel. The NIM command set uses bank A only; every reply must echo the command byte.
#pragma once

#include "models/RequestLoop.h"
#include "models/ValueCells.h"

#include <cstdint>

class CHVChnNIMStd {
public:
    static constexpr uint8_t ChannelCount = 2;

    CHVChnNIMStd();

    uint8_t GetChannel() const { return cursor_; }
    // 1 = channel A, 2 = channel B; a larger number is taken as B.
    void SelectChannel(uint8_t channel);
    void SetIdentifier(uint16_t word) { idWord_ = word; }
    uint16_t GetCanId() const;  // request identifier of channel requests (bit 0 clear)
    int32_t GetCommState() const { return comm_.state; }
    uint8_t GetRetryCount() const { return comm_.retries; }
    void HandleCommError();
    // Channel label of channel 1 (A) or 2 (B).
    char* ChannelName(uint8_t channel);

    void SetVset(ValueCell16 cell);  // only the value reaches the cell
    ValueCell16 ReadVset();
    ValueCell16 ReadVmeas();
    ValueCell16 ReadImeas();
    NominalRecord ReadChannelNominal();
    void SetItrip(ValueCell16 cell);
    ValueCell16 ReadItrip();
    void SetVramp(uint8_t value);
    uint8_t ReadVramp();
    void SetAutoStartMask(uint8_t mask);
    uint8_t ReadAutoStartMask();
    void StartVoltageChange();

    ValueCell16 GetVset() const { return vset_; }
    ValueCell16 GetVmeas() const { return vmeas_; }
    ValueCell16 GetImeas() const { return imeas_; }
    ValueCell16 GetItrip() const { return itrip_; }
    NominalRecord GetChannelNominal() const { return channelNominal_; }

protected:
    // The channel numbers 1 and 2 sit in the low two bits of the command (the commands are 4 apart).
    uint8_t ChannelCommand(uint8_t command) const { return static_cast<uint8_t>(command | (cursor_ & 0x03)); }
    ValueCell16 ReadChannelWord(ValueCell16& cell, uint8_t command);
    uint8_t ReadChannelByte(uint8_t& cache, uint8_t command);

    uint16_t idWord_ = 0;
    uint8_t cursor_ = 1;
    ValueCell16 vset_, vmeas_, imeas_;
    NominalRecord channelNominal_;
    ValueCell16 itrip_;
    uint8_t vramp_ = 0;
    uint8_t autoStart_ = 0;
    models::CommLink comm_;
    char names_[ChannelCount][12];
};

class CHVModNIMStd : public CHVChnNIMStd {
public:
    CHVModNIMStd() = default;

    // Stores the word with the CAN line in bits 12 to 15 (module and channel part).
    void SetModuleId(uint16_t word);
    uint16_t GetModuleCanId() const;
    uint8_t GetDeviceClass() const { return deviceClass_; }
    void SetDeviceClass(uint8_t deviceClass) { deviceClass_ = deviceClass; }
    void SetLogOn(uint8_t flag);
    uint8_t GetLogOn() const { return logOn_; }
    // The no-error flag: the log-on status byte until the first channel status read.
    uint8_t GetModuleStatus() const { return noError_; }
    void StoreModuleStatus(uint8_t status) { noError_ = status; }
    void DrainMessages();

    uint16_t ReadChannelStatus();  // low byte channel A, high byte channel B
    uint16_t GetChannelStatusWord() const { return statusWord_; }
    uint16_t ReadLamStatus();
    ModuleInfoRecord ReadModuleInfo();
    ModuleInfoRecord GetModuleInfo() const { return info_; }
    uint16_t ReadBitRate();
    void SetBitRate(uint16_t kbits);

private:
    uint16_t ReadModuleWord(uint16_t& cache, uint8_t command, uint8_t echoMask);

    uint16_t moduleIdWord_ = 0;
    uint8_t deviceClass_ = 10;
    ModuleInfoRecord info_;
    uint8_t noError_ = 0;
    uint16_t statusWord_ = 0;
    uint16_t lam_ = 0;
    uint16_t bitRate_ = 0;
    uint8_t logOn_ = 0;
};

namespace models {
// The family's policy (window THV861xxx).
extern const FamilyPolicy FamilyNIMStd;
// [98|c d1 d2 d3]: d1 x 10^(d2 >> 4) volts; m x 10^((d3 & 0x0F) - 10) nanoamperes with
// m = ((d2 & 0x0F) << 4) | (d3 >> 4); both clamped to their fields.
void DecodeNimNominal(const uint8_t* d, NominalRecord& record);
// The service dialog timers a NIM communication error stops: the configuration dialog's only.
std::vector<VclTimer*> NimServiceDialogTimers();
// Status texts of the NIM drains (same conditions as the multi-channel model's).
extern const StatusTextRule NimStatusRules[4];
}  // namespace models
