// Model of the multi-channel modules (device class 7): channels with a voltage set value and a
// current set value each, 24-bit raw values (10000000 counts of the nominal value), a module-wide
// kill enable and an external-inhibit group status word. Classic command set.
#pragma once

#include "models/RequestLoop.h"
#include "models/ValueCells.h"

#include <cstdint>

class CHVChn244 {
public:
    // The cursor is ORed into the low four bits of the channel commands: sixteen cursors at most,
    // so that no cursor turns one command into another. The modules have eight channels.
    static constexpr uint8_t ChannelCount = 16;

    CHVChn244();

    uint8_t GetChannel() const { return cursor_; }
    // Channels beyond the sixteen cursors are taken as the last one.
    void SelectChannel(uint8_t channel);
    void SetIdentifier(uint16_t word) { idWord_ = word; }
    uint16_t GetCanId() const;  // request identifier of channel requests (bit 0 clear)
    int32_t GetCommState() const { return comm_.state; }
    uint8_t GetRetryCount() const { return comm_.retries; }
    void HandleCommError();
    char* ChannelName(uint8_t channel);

    void SetVset(ValueCell24 cell);
    ValueCell24 ReadVset();
    void SetIset(ValueCell24 cell);
    ValueCell24 ReadIset();
    ValueCell24 ReadVmeas();
    ValueCell24 ReadImeas();
    ValueCell16 ReadChannelStatus();
    NominalRecord ReadChannelNominal();

    ValueCell24 GetVset() const { return vset_; }
    ValueCell24 GetIset() const { return iset_; }
    ValueCell24 GetVmeas() const { return vmeas_; }
    ValueCell24 GetImeas() const { return imeas_; }
    ValueCell16 GetChannelStatus() const { return status_; }
    NominalRecord GetChannelNominal() const { return channelNominal_; }

protected:
    uint8_t ChannelCommand(uint8_t command) const { return static_cast<uint8_t>(command | (cursor_ & 0x0F)); }
    ValueCell24 ReadChannelValue(ValueCell24& cell, uint8_t command, uint16_t kind);
    void SetChannelValue(ValueCell24& cell, ValueCell24 given, uint8_t command, uint16_t kind);

    uint16_t idWord_ = 0;
    uint8_t cursor_ = 1;
    models::CommLink comm_;
    ValueCell24 vset_, vmeas_, imeas_, iset_;
    NominalRecord channelNominal_;
    ValueCell16 status_;
    char names_[ChannelCount][12];
};

class CHVMod244SHP : public CHVChn244 {
public:
    CHVMod244SHP() = default;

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
    void SetVramp24(uint32_t value);
    uint32_t ReadVramp24();
    void SetChannelOnMask(uint16_t mask);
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

    // One set value for all channels. The module never answers a write, so there is no result.
    void SetVsetGeneral(uint32_t value);
    void SetIsetGeneral(uint32_t value);
    NominalRecord ReadModuleNominal();
    NominalRecord GetModuleNominal() const { return nominal_; }
    uint16_t ReadFilter();
    SuppliesRecord ReadSupplies();
    SuppliesRecord GetSupplies() const { return supplies_; }

    void SetGroupStatus1(uint16_t word);
    uint16_t ReadGroupStatus1();
    void SetGroupStatus2(uint16_t word);
    uint16_t ReadGroupStatus2();
    void SetGroupStatus3(uint16_t word);
    uint16_t ReadGroupStatus3();
    void SetGroupStatus4(uint16_t word);  // external inhibit
    uint16_t ReadGroupStatus4();

    ModuleInfoRecord ReadModuleInfo();
    ModuleInfoRecord GetModuleInfo() const { return info_; }
    void SetBitRate(uint16_t kbits);
    uint16_t ReadBitRate();
    void SetErrorThreshold(uint32_t value);
    uint32_t ReadErrorThreshold();
    uint32_t ReadHwCurrentLimit();
    uint32_t ReadHwVoltageLimit();

private:
    uint16_t ReadModuleWord(uint16_t& cache, uint8_t command, uint16_t kind, uint16_t mask = 0xFFFF);
    uint32_t ReadModuleValue24(uint32_t& cache, uint8_t command, uint16_t kind);
    void WriteModuleWord(uint8_t command, uint16_t kind, uint16_t value);
    void ControlWrite(uint8_t bit, uint8_t flag);
    bool ReadStatusByte(uint8_t* d1);

    uint16_t moduleIdWord_ = 0;
    uint8_t deviceClass_ = 7;
    ModuleInfoRecord info_;
    uint32_t vramp24_ = 0;
    uint16_t vramp_ = 0;
    uint16_t onMask_ = 0;
    uint16_t emergencyMask_ = 0;
    NominalRecord nominal_;
    uint8_t moduleStatus_ = 0;
    uint8_t safetyLoopReset_ = 0;
    uint8_t adjustment_ = 0;
    uint8_t killEnable_ = 0;
    uint8_t storeToEeprom_ = 0;
    uint16_t filter_ = 0;
    SuppliesRecord supplies_;
    uint16_t groupStatus_[4] = {0, 0, 0, 0};
    uint16_t bitRate_ = 0;
    uint32_t hwCurrentLimit_ = 0;
    uint32_t hwVoltageLimit_ = 0;
    uint32_t errorThreshold_ = 0;
    uint8_t logOn_ = 0;
};

namespace models {
// The family's policy (window THV834xxx).
extern const FamilyPolicy Family244;
}  // namespace models
