// Model of the 16-channel modules (device class 0) and the classic command set: one command byte,
// for channel items with the channel in its low four bits, in bank A or bank B of the module's
// identifier. Values are raw module counts; the model never scales.
#pragma once

#include "models/RequestLoop.h"
#include "models/ValueCells.h"

#include <cstdint>

// Channel part: the items of the channel under the cursor.
class CHVChn {
public:
    static constexpr uint8_t ChannelCount = 16;

    CHVChn();

    uint8_t GetChannel() const { return cursor_; }
    // Channels beyond the family's sixteen are taken as the last one.
    void SelectChannel(uint8_t channel);
    void SetIdentifier(uint16_t word) { idWord_ = word; }
    uint16_t GetCanId() const;  // request identifier of channel requests (bit 0 clear)
    int32_t GetCommState() const { return comm_.state; }
    uint8_t GetRetryCount() const { return comm_.retries; }
    void HandleCommError();

    // Channel names, read and overwritten by the windows as channel labels (11 characters and
    // a terminating zero); a channel beyond the sixteen gives the last name.
    char* ChannelName(uint8_t channel);

    void SetVset(ValueCell16 cell);
    ValueCell16 ReadVset();
    ValueCell16 ReadVmeas();
    ValueCell16 ReadImeas();
    ValueCell16 ReadChannelStatus();
    void SetItrip(ValueCell16 cell);
    ValueCell16 ReadItrip();

    ValueCell16 GetVset() const { return vset_; }
    ValueCell16 GetVmeas() const { return vmeas_; }
    ValueCell16 GetImeas() const { return imeas_; }
    ValueCell16 GetItrip() const { return itrip_; }
    ValueCell16 GetChannelStatus() const { return status_; }

protected:
    uint8_t ChannelCommand(uint8_t command) const { return static_cast<uint8_t>(command | (cursor_ & 0x0F)); }
    ValueCell16 ReadChannelWord(ValueCell16& cell, uint8_t command, uint16_t kind);
    void SetChannelWord(ValueCell16& cell, ValueCell16 given, uint8_t command, uint16_t kind);

    uint16_t idWord_ = 0;
    uint8_t cursor_ = 1;
    ValueCell16 vset_, vmeas_, imeas_, itrip_, status_;
    models::CommLink comm_;
    char names_[ChannelCount][12];
};

class CHVMod16Std : public CHVChn {
public:
    CHVMod16Std() = default;

    // Cache-only and common operations.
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
    void SetChannelOnMask(uint16_t mask);  // the cell keeps the last mask read
    uint16_t ReadChannelOnMask();
    void SetKillEnableMask(uint16_t mask);
    uint16_t ReadKillEnableMask();
    void SetEmergencyMask(uint16_t mask);
    uint16_t ReadEmergencyMask();

    // Control-byte writes [C0 b]: the cached status byte with one bit set or cleared.
    void SetSafetyLoopReset(uint8_t flag);
    void SetAdjustment(uint8_t flag);
    void SetSupplyErrorReset(uint8_t flag);
    void SetHwVoltageLimitReset(uint8_t flag);
    void SetStoreToEeprom(uint8_t flag);
    uint8_t ReadModuleStatus();
    uint8_t ReadAdjustment();
    uint8_t ReadStoreToEeprom();

    void SetVsetGeneral(uint16_t value);
    void SetItripGeneral(uint16_t value);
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
    void SetErrorThreshold(uint16_t value);
    uint16_t ReadErrorThreshold();
    void SetRelayMask(uint8_t mask);
    uint8_t ReadRelayMask();
    uint16_t ReadHwCurrentLimit();
    uint16_t ReadHwVoltageLimit();
    void SetPwmCalibration(uint8_t flag);
    uint8_t ReadPwmCalibration();

private:
    uint16_t ReadModuleWord(uint16_t& cache, uint8_t command, uint16_t kind, uint16_t mask = 0xFFFF);
    void WriteModuleWord(uint8_t command, uint16_t kind, uint16_t value);
    void ControlWrite(uint8_t bit, uint8_t flag);
    bool ReadStatusByte(uint8_t* d1);

    uint16_t moduleIdWord_ = 0;
    uint8_t deviceClass_ = 0;
    ModuleInfoRecord info_;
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
    uint16_t hwCurrentLimit_ = 0;
    uint16_t hwVoltageLimit_ = 0;
    uint16_t errorThreshold_ = 0;
    uint8_t relayMask_ = 0;
    uint8_t pwmCalibration_ = 0;
};

namespace models {
// The decodings shared by the classic families.
// [F4 d1 d2 d3 d4]: d1 x 10^d2 volts and d3 x 10^(d4 - 247) nanoamperes, clamped to their fields.
void DecodeNominal(const uint8_t* d, NominalRecord& record);
// [E0 d1 d2 d3 d4 d5]: serial text and firmware text.
void DecodeIdentity(const uint8_t* d, ModuleInfoRecord& record);
// The family's policy (window THV831xxx).
extern const FamilyPolicy Family16;
}  // namespace models
