// Model of the 8-channel modules with 24-bit values (device classes 1, 2 and 3; class 3 is the
// multi-voltage module shown in THV832xx3, classes 1 and 2 in THV832xxx). Classic command set;
// set and measured values, trips and module limits are 24-bit raw counts (10000000 counts of the
// nominal value); the model never scales.
#pragma once

#include "models/RequestLoop.h"
#include "models/ValueCells.h"

#include <cstdint>

class CHVChn24 {
public:
    static constexpr uint8_t ChannelCount = 8;

    CHVChn24();

    uint8_t GetChannel() const { return cursor_; }
    // Channels beyond the family's eight are taken as the last one.
    void SelectChannel(uint8_t channel);
    void SetIdentifier(uint16_t word) { idWord_ = word; }
    uint16_t GetCanId() const;  // request identifier of channel requests (bit 0 clear)
    // The module's class: with 3 the channel requests work with THV832xx3, else with THV832xxx.
    void SetDeviceClass(uint8_t deviceClass) { channelClass_ = deviceClass; }
    int32_t GetCommState() const { return comm_.state; }
    uint8_t GetRetryCount() const { return comm_.retries; }
    void HandleCommError();
    char* ChannelName(uint8_t channel);

    void SetVset(ValueCell24 cell);
    ValueCell24 ReadVset();
    ValueCell24 ReadVmeas();
    ValueCell24 ReadImeas();
    ValueCell16 ReadChannelStatus();
    void SetItrip(ValueCell24 cell);
    ValueCell24 ReadItrip();
    NominalRecord ReadChannelNominal();

    ValueCell24 GetVset() const { return vset_; }
    ValueCell24 GetVmeas() const { return vmeas_; }
    ValueCell24 GetImeas() const { return imeas_; }
    ValueCell24 GetItrip() const { return itrip_; }
    ValueCell16 GetChannelStatus() const { return status_; }
    NominalRecord GetChannelNominal() const { return channelNominal_; }

protected:
    uint8_t ChannelCommand(uint8_t command) const { return static_cast<uint8_t>(command | (cursor_ & 0x0F)); }
    int ChannelDrainClass() const;
    ValueCell24 ReadChannelValue(ValueCell24& cell, uint8_t command, uint16_t kind);
    void SetChannelValue(ValueCell24& cell, ValueCell24 given, uint8_t command, uint16_t kind);

    uint16_t idWord_ = 0;
    uint8_t channelClass_ = 1;
    uint8_t cursor_ = 1;
    models::CommLink comm_;
    ValueCell24 vset_, vmeas_, imeas_, itrip_;
    NominalRecord channelNominal_;
    ValueCell16 status_;
    char names_[ChannelCount][12];
};

class CHVMod24SHP : public CHVChn24 {
public:
    CHVMod24SHP() = default;

    void SetModuleId(uint16_t word);
    uint16_t GetModuleCanId() const;
    uint8_t GetDeviceClass() const { return deviceClass_; }
    void SetDeviceClass(uint8_t deviceClass);  // also the channel part's copy
    void SetLogOn(uint8_t flag);
    uint8_t GetLogOn() const { return logOn_; }
    uint8_t GetModuleStatus() const { return moduleStatus_; }
    void StoreModuleStatus(uint8_t status) { moduleStatus_ = status; }
    void DrainMessages();

    void SetVramp(uint16_t value);
    uint16_t ReadVramp();
    void SetVramp24(uint32_t value);
    uint32_t ReadVramp24();
    void SetChannelOnMask(uint16_t mask);  // also updates the cell
    uint16_t ReadChannelOnMask();
    void SetKillEnableMask(uint16_t mask);
    uint16_t ReadKillEnableMask();
    void SetEmergencyMask(uint16_t mask);
    uint16_t ReadEmergencyMask();

    // Control-byte writes [C0 b]: the cached status byte with one bit set or cleared.
    void SetSafetyLoopReset(uint8_t flag);
    void SetAdjustment(uint8_t flag);
    void SetStoreToEeprom(uint8_t flag);
    uint8_t ReadModuleStatus();
    uint8_t ReadAdjustment();
    uint8_t ReadStoreToEeprom();

    void SetVsetGeneral(uint32_t value);
    void SetItripGeneral(uint32_t value);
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
    uint16_t ReadGroupStatus3();
    void SetGroupStatus4(uint16_t word);
    uint16_t ReadGroupStatus4();

    ModuleInfoRecord ReadModuleInfo();
    ModuleInfoRecord GetModuleInfo() const { return info_; }
    void SetBitRate(uint16_t kbits);
    uint16_t ReadBitRate();
    void SetErrorThreshold(uint32_t value);
    uint32_t ReadErrorThreshold();
    void SetRelayMask(uint8_t mask);
    uint8_t ReadRelayMask();
    uint32_t ReadHwCurrentLimit();
    uint32_t ReadHwVoltageLimit();
    uint16_t ReadChannelsAvailableMask();
    uint16_t ReadChannelsAvailable();

private:
    uint16_t ReadModuleWord(uint16_t& cache, uint8_t command, uint16_t kind, uint16_t mask = 0xFFFF);
    uint32_t ReadModuleValue24(uint32_t& cache, uint8_t command, uint16_t kind);
    void WriteModuleWord(uint8_t command, uint16_t kind, uint16_t value);
    void ControlWrite(uint8_t bit, uint8_t flag);
    bool ReadStatusByte(uint8_t* d1);

    uint16_t moduleIdWord_ = 0;
    uint8_t deviceClass_ = 1;
    ModuleInfoRecord info_;
    uint32_t vramp24_ = 0;
    uint16_t vramp_ = 0;
    uint16_t onMask_ = 0;
    uint16_t killMask_ = 0;
    uint16_t emergencyMask_ = 0;
    NominalRecord nominal_;
    uint8_t moduleStatus_ = 0;
    uint8_t logOn_ = 0;
    uint8_t adjustment_ = 0;
    uint8_t storeToEeprom_ = 0;
    uint16_t filter_ = 0;
    SuppliesRecord supplies_;
    uint16_t groupStatus_[4] = {0, 0, 0, 0};
    uint16_t bitRate_ = 0;
    uint16_t channelsAvailableMask_ = 0;
    uint16_t channelsAvailable_ = 0;
    uint32_t hwCurrentLimit_ = 0;
    uint32_t hwVoltageLimit_ = 0;
    uint32_t errorThreshold_ = 0;
    uint8_t relayMask_ = 0;
};

namespace models {
// The family's policy (THV832xxx, and THV832xx3 for class 3).
extern const FamilyPolicy Family24;
}  // namespace models
