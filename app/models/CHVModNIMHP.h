// Model of the high-precision NIM modules (device classes 11 and 12): the standard NIM model with
// 24-bit set and measured values that carry a power-of-ten exponent byte, an extended ramp speed
// per channel and an adjustment switch. Channels A (cursor 1) and B (cursor 2); bank A only; every
// reply must echo its command byte exactly.
#pragma once

#include "models/RequestLoop.h"
#include "models/ValueCells.h"

#include <cstdint>

class CHVChnNIMHP {
public:
    static constexpr uint8_t ChannelCount = 2;
    // What ReadExtendedRamp returns when the module has no extended ramp (or did not answer).
    static constexpr uint16_t NoExtendedRamp = 0xFFFF;

    CHVChnNIMHP();

    uint8_t GetChannel() const { return cursor_; }
    // 1 = channel A, 2 = channel B; a larger number is taken as B.
    void SelectChannel(uint8_t channel);
    void SetIdentifier(uint16_t word) { idWord_ = word; }
    uint16_t GetCanId() const;
    int32_t GetCommState() const { return comm_.state; }
    uint8_t GetRetryCount() const { return comm_.retries; }
    void HandleCommError();
    char* ChannelName(uint8_t channel);

    void SetVset(ValueCell24Exp cell);  // the exponent byte is not sent
    ValueCell24Exp ReadVset();
    ValueCell24Exp ReadVmeas();
    ValueCell24Exp ReadImeas();
    NominalRecord ReadChannelNominal();
    void SetItrip(ValueCell24Exp cell);
    ValueCell24Exp ReadItrip();  // keeps the cell's exponent byte
    void SetVramp(uint8_t value);
    uint8_t ReadVramp();
    void SetExtendedRamp(uint16_t tenths);
    uint16_t ReadExtendedRamp();  // one attempt; NoExtendedRamp without an answer
    void SetAutoStartMask(uint8_t mask);
    uint8_t ReadAutoStartMask();
    void StartVoltageChange();

    ValueCell24Exp GetVset() const { return vset_; }
    ValueCell24Exp GetVmeas() const { return vmeas_; }
    ValueCell24Exp GetImeas() const { return imeas_; }
    ValueCell24Exp GetItrip() const { return itrip_; }
    NominalRecord GetChannelNominal() const { return channelNominal_; }

protected:
    uint8_t ChannelCommand(uint8_t command) const { return static_cast<uint8_t>(command | (cursor_ & 0x03)); }
    ValueCell24Exp ReadChannelValue(ValueCell24Exp& cell, uint8_t command);
    void SetChannelValue(ValueCell24Exp& cell, ValueCell24Exp given, uint8_t command);
    uint8_t ReadChannelByte(uint8_t& cache, uint8_t command);

    uint16_t idWord_ = 0;
    uint8_t cursor_ = 1;
    ValueCell24Exp vset_, vmeas_, imeas_;
    NominalRecord channelNominal_;
    ValueCell24Exp itrip_;
    uint8_t vramp_ = 0;
    uint16_t extendedRamp_ = 0;
    uint8_t autoStart_ = 0;
    models::CommLink comm_;
    char names_[ChannelCount][12];
};

class CHVModNIMHP : public CHVChnNIMHP {
public:
    CHVModNIMHP() = default;

    // Stores the word with the CAN line in bits 12 to 15 (module and channel part).
    void SetModuleId(uint16_t word);
    // The stored module identifier word as it is (line bits and bit 0 as stored).
    uint16_t GetModuleCanId() const { return moduleIdWord_; }
    uint8_t GetDeviceClass() const { return deviceClass_; }
    void SetDeviceClass(uint8_t deviceClass) { deviceClass_ = deviceClass; }
    void SetLogOn(uint8_t flag);
    uint8_t GetLogOn() const { return logOn_; }
    // The no-error flag of the last channel status read; 1 (no error known) before the first.
    uint8_t GetModuleStatus() const { return noError_; }
    void DrainMessages();

    void SetAdjustment(uint8_t flag);
    uint8_t ReadAdjustment();
    uint16_t ReadChannelStatus();
    uint16_t GetChannelStatusWord() const { return statusWord_; }
    uint16_t ReadLamStatus();
    ModuleInfoRecord ReadModuleInfo();
    ModuleInfoRecord GetModuleInfo() const { return info_; }
    uint16_t ReadBitRate();
    void SetBitRate(uint16_t kbits);

private:
    uint16_t moduleIdWord_ = 0;
    uint8_t deviceClass_ = 11;
    ModuleInfoRecord info_;
    uint8_t noError_ = 1;
    uint8_t adjustment_ = 0;
    uint16_t statusWord_ = 0;
    uint16_t lam_ = 0;
    uint16_t bitRate_ = 0;
    uint8_t logOn_ = 0;
};

namespace models {
// The family's policy (window THV862xxx).
extern const FamilyPolicy FamilyNIMHP;
}  // namespace models
