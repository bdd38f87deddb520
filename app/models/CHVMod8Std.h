// Model of the voltage-and-current modules (device class 6): eight channels with a 16-bit voltage
// set value and a 16-bit current set value each, and a module-wide kill enable in place of a
// per-channel kill mask. Classic command set; values are raw counts (50000 of the nominal value).
#pragma once

#include "models/RequestLoop.h"
#include "models/ValueCells.h"

#include <cstdint>

class CHVChn8Std {
public:
    static constexpr uint8_t ChannelCount = 8;

    CHVChn8Std();

    uint8_t GetChannel() const { return cursor_; }
    // Channels beyond the family's eight are taken as the last one.
    void SelectChannel(uint8_t channel);
    void SetIdentifier(uint16_t word) { idWord_ = word; }
    uint16_t GetCanId() const;  // request identifier of channel requests (bit 0 clear)
    int32_t GetCommState() const { return comm_.state; }
    uint8_t GetRetryCount() const { return comm_.retries; }
    void HandleCommError();
    char* ChannelName(uint8_t channel);

    void SetVset(ValueCell16 cell);
    ValueCell16 ReadVset();
    void SetIset(ValueCell16 cell);
    ValueCell16 ReadIset();
    ValueCell16 ReadVmeas();
    ValueCell16 ReadImeas();
    ValueCell16 ReadChannelStatus();
    NominalRecord ReadChannelNominal();

    ValueCell16 GetVset() const { return vset_; }
    ValueCell16 GetIset() const { return iset_; }
    ValueCell16 GetVmeas() const { return vmeas_; }
    ValueCell16 GetImeas() const { return imeas_; }
    ValueCell16 GetChannelStatus() const { return status_; }
    NominalRecord GetChannelNominal() const { return channelNominal_; }

protected:
    uint8_t ChannelCommand(uint8_t command) const { return static_cast<uint8_t>(command | (cursor_ & 0x0F)); }
    ValueCell16 ReadChannelWord(ValueCell16& cell, uint8_t command, uint16_t kind);
    void SetChannelWord(ValueCell16& cell, ValueCell16 given, uint8_t command, uint16_t kind);

    uint16_t idWord_ = 0;
    uint8_t cursor_ = 1;
    ValueCell16 vset_, iset_, vmeas_, imeas_;
    NominalRecord channelNominal_;
    ValueCell16 status_;
    models::CommLink comm_;
    char names_[ChannelCount][12];
};

class CHVMod8Std : public CHVChn8Std {
public:
    CHVMod8Std() = default;

    void SetModuleId(uint16_t word);
    uint16_t GetModuleCanId() const;
    uint8_t GetDeviceClass() const { return deviceClass_; }
    void SetDeviceClass(uint8_t deviceClass) { deviceClass_ = deviceClass; }
    void SetLogOn(uint8_t flag);
    uint8_t GetLogOn() const { return logOn_; }
    uint8_t GetModuleStatus() const { return moduleStatus_; }
    void StoreModuleStatus(uint8_t status) { moduleStatus_ = status; }
    void DrainMessages();

    void SetVramp(uint16_t value);
    uint16_t ReadVramp();
    void SetChannelOnMask(uint16_t mask);  // also updates the cell
    uint16_t ReadChannelOnMask();
    void SetEmergencyMask(uint16_t mask);
    uint16_t ReadEmergencyMask();

    // Control-byte writes [C0 b]: the cached status byte with one bit set or cleared.
    void SetSafetyLoopReset(uint8_t flag);
    void SetAdjustment(uint8_t flag);
    void SetKillEnable(uint8_t flag);
    void SetStoreToEeprom(uint8_t flag);
    uint8_t ReadModuleStatus();
    uint8_t ReadAdjustment();
    uint8_t ReadKillEnable();
    uint8_t ReadStoreToEeprom();

    void SetVsetGeneral(uint16_t value);
    void SetIsetGeneral(uint16_t value);
    NominalRecord ReadModuleNominal();
    NominalRecord GetModuleNominal() const { return nominal_; }
    void SetFilter(uint16_t value);
    uint16_t ReadFilter();
    SuppliesRecord ReadSupplies();
    SuppliesRecord GetSupplies() const { return supplies_; }

    void SetGroupStatus1(uint16_t word);
    uint16_t ReadGroupStatus1();
    void SetGroupStatus2(uint16_t word);
    uint16_t ReadGroupStatus2();
    void SetGroupStatus3(uint16_t word);
    uint16_t ReadGroupStatus3();  // 0 after a failed attempt

    ModuleInfoRecord ReadModuleInfo();
    ModuleInfoRecord GetModuleInfo() const { return info_; }
    void SetBitRate(uint16_t kbits);
    uint16_t ReadBitRate();
    void SetErrorThreshold(uint16_t value);
    uint16_t ReadErrorThreshold();
    uint16_t ReadHwCurrentLimit();
    uint16_t ReadHwVoltageLimit();

private:
    uint16_t ReadModuleWord(uint16_t& cache, uint8_t command, uint16_t kind, uint16_t mask = 0xFFFF,
                            bool zeroOnFailure = false);
    void WriteModuleWord(uint8_t command, uint16_t kind, uint16_t value);
    void ControlWrite(uint8_t bit, uint8_t flag);
    bool ReadStatusByte(uint8_t* d1);

    uint16_t moduleIdWord_ = 0;
    uint8_t deviceClass_ = 6;
    ModuleInfoRecord info_;
    uint16_t vramp_ = 0;
    uint16_t onMask_ = 0;
    uint16_t emergencyMask_ = 0;
    NominalRecord nominal_;
    uint8_t moduleStatus_ = 0;
    uint8_t logOn_ = 0;
    uint8_t adjustment_ = 0;
    uint8_t killEnable_ = 0;
    uint8_t storeToEeprom_ = 0;
    uint16_t filter_ = 0;
    SuppliesRecord supplies_;
    uint16_t groupStatus_[3] = {0, 0, 0};
    uint16_t bitRate_ = 0;
    uint16_t hwCurrentLimit_ = 0;
    uint16_t hwVoltageLimit_ = 0;
    uint16_t errorThreshold_ = 0;
};

namespace models {
// The family's policy (window THV833xxx).
extern const FamilyPolicy Family8Std;
}  // namespace models
