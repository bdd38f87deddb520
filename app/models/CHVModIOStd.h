// Model of the I/O cards (device classes 4, 5, 8 and 254) and the program's sender of service
// messages to identifier 4 of the line (CHVModIOStd::SendService and the direct senders; TNmt adds
// the module-address service). The I/O card window addresses the voltage items of output n through
// cursor n and its current items through cursor n + 8.
#pragma once

#include "models/RequestLoop.h"
#include "models/ValueCells.h"

#include <cstdint>

class CHVChnIOStd {
public:
    static constexpr uint8_t ChannelCount = 16;

    CHVChnIOStd();

    uint8_t GetChannel() const { return cursor_; }
    void SelectChannel(uint8_t channel);  // beyond the sixteen cursors: the last one
    void SetIdentifier(uint16_t word) {
        idWord_ = word;
        comm_.identifier = word;
    }
    uint16_t GetCanId() const;
    int32_t GetCommState() const { return comm_.state; }
    uint8_t GetRetryCount() const { return comm_.retries; }
    void HandleCommError();
    char* ChannelName(uint8_t channel);

    void SetVset(ValueCell16 cell);
    ValueCell16 ReadVset();
    void SetIset(ValueCell16 cell);
    ValueCell16 ReadVmeas();
    ValueCell16 ReadImeas();
    ValueCell16 ReadChannelStatus();
    void SetItrip(ValueCell16 cell);
    ValueCell16 ReadItrip();
    void SetChannelNominal(NominalRecord record);
    NominalRecord ReadChannelNominal();
    void SendSequenceStep(uint32_t numbers, uint8_t third);
    void EndSequenceDownload(uint8_t flag);

    ValueCell16 GetVset() const { return vset_; }
    ValueCell16 GetIset() const { return iset_; }
    ValueCell16 GetVmeas() const { return vmeas_; }
    ValueCell16 GetImeas() const { return imeas_; }
    ValueCell16 GetItrip() const { return itrip_; }
    ValueCell16 GetChannelStatus() const { return status_; }
    NominalRecord GetChannelNominal() const { return channelNominal_; }

protected:
    uint8_t ChannelCommand(uint8_t command) const { return static_cast<uint8_t>(command | (cursor_ & 0x0F)); }
    ValueCell16 ReadChannelWord(ValueCell16& cell, uint8_t command, uint16_t kind);
    void SetChannelWord(ValueCell16& cell, ValueCell16 given, uint8_t command, uint16_t kind);

    uint16_t idWord_ = 0;
    uint8_t cursor_ = 1;
    ValueCell16 vset_, iset_, vmeas_, imeas_, itrip_, status_;
    NominalRecord channelNominal_;
    models::CommLink comm_;
    uint16_t stepFirst_ = 0;
    uint16_t stepSecond_ = 0;
    uint8_t stepThird_ = 0;
    char names_[ChannelCount][12];
};

class CHVModIOStd : public CHVChnIOStd {
public:
    CHVModIOStd() = default;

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
    void SetChannelOnMask(uint16_t mask);
    uint16_t ReadChannelOnMask();
    void SetEmergencyMask(uint16_t mask);
    uint16_t ReadEmergencyMask();
    void SetGeneralEmcyOff(uint8_t flag);
    uint8_t ReadGeneralEmcyOff();
    void SetModuleControl(uint8_t control);
    uint8_t ReadModuleStatus();
    void SetRampBypass(uint8_t flag);
    uint8_t ReadRampBypass();
    void SetStoreToEeprom(uint8_t flag);
    uint8_t ReadStoreToEeprom();
    void SetVsetGeneral(uint16_t value);
    void SetItripGeneral(uint16_t value);
    NominalRecord ReadModuleNominal();
    NominalRecord GetModuleNominal() const { return nominal_; }
    void SetFilter(uint16_t value);
    uint16_t ReadFilter();
    SuppliesRecord ReadSupplies();
    SuppliesRecord GetSupplies() const { return supplies_; }
    uint16_t ReadGroupStatus1();
    uint16_t ReadGroupStatus3();
    ModuleInfoRecord ReadModuleInfo();
    ModuleInfoRecord GetModuleInfo() const { return info_; }
    void SetBitRate(uint16_t kbits);
    uint16_t ReadBitRate();
    void SetTriggerTime(uint16_t units);
    uint16_t ReadTriggerTime();
    void SetPolarityMask(uint8_t mask);
    uint8_t ReadPolarityMask();

    // ----- service messages to identifier (line << 12) | 4, unanswered -----------------------
    // Sends the message [length, data...] (at most eight data bytes are taken). While the main
    // window's live-insertion flag is set, a mode message [E0 m ...] with m other than 6 is sent
    // a second time 10 ms later with m = 6, returning the modules to live insertion.
    void SendService(const uint8_t* message);
    void SendBitRate(uint16_t kbits);          // [D4 hi lo]
    void SendTemperature(uint16_t value);      // [D8 hi lo]
    void SendRestart();                        // [D0]
    void SendGroupVset(float value);           // [E8 00 61 00 f]
    void SendGroupIset(float value);           // [E8 00 61 01 f]
    void SendGroupChannelControl(uint16_t w);  // [E8 00 60 01 hi lo]
    void SendGroupChannelEventMask(uint16_t w);       // [E8 00 60 03 hi lo]
    void SendGroupVramp(float value);                 // [EC 00 11 00 f]
    void SendGroupIramp(float value);                 // [EC 00 11 01 f]
    void SendGroupModuleControl(uint16_t w);          // [EC 00 10 01 hi lo]
    void SendGroupModuleEventMask(uint16_t w);        // [EC 00 10 03 hi lo]
    void SendGroupModuleEventChannelMask(uint16_t w);  // [EC 00 10 05 hi lo]

protected:
    static uint16_t ServiceId();

private:
    uint16_t ReadModuleWord(uint16_t& cache, uint8_t command, uint16_t kind, uint8_t echoMask,
                            uint16_t mask = 0xFFFF);
    void WriteModuleWord(uint8_t command, uint16_t kind, uint16_t value);
    bool ReadControlByte(uint8_t* d1);
    void SendGroupFloat(uint8_t command, uint8_t item, float value);
    void SendGroupWord(uint8_t command, uint8_t item, uint16_t value);

    uint16_t moduleIdWord_ = 0;
    uint8_t deviceClass_ = 0;
    ModuleInfoRecord info_;
    uint16_t vramp_ = 0;
    uint16_t onMask_ = 0;
    uint8_t kill_ = 0;
    uint16_t emergencyMask_ = 0;
    uint8_t generalEmcyOff_ = 0;
    NominalRecord nominal_;
    uint8_t moduleStatus_ = 0;
    uint8_t rampBypass_ = 0;
    uint8_t logOn_ = 0;
    uint8_t storeToEeprom_ = 0;
    uint16_t filter_ = 0;
    SuppliesRecord supplies_;
    uint16_t groupStatus1_ = 0;
    uint16_t groupStatus3_ = 0;
    uint16_t bitRate_ = 0;
    uint16_t triggerTime_ = 0;
    uint8_t polarityMask_ = 0;
};

// The service sender with the module-address service: a remote request on identifier 4 that the
// module in address-service mode answers with [C0 address] on identifier 3.
class TNmt : public CHVModIOStd {
public:
    TNmt() = default;
    uint8_t ReadModuleAddress();              // 0 when no answer came
    bool AddressAnswered() const { return addressAnswered_; }  // whether the last read was answered
    void ChangeModuleAddress(uint8_t newAddress);  // [C0 a n]
    uint8_t GetModuleAddress() const { return address_; }

private:
    uint8_t address_ = 0;
    bool addressAnswered_ = false;
};

namespace models {
// Encoding of an output's nominal values for [90|ch m1 e1 m2 e2].
struct NominalEncoding {
    uint8_t m1, e1, m2, e2;
};
NominalEncoding EncodeChannelNominal(int16_t volts, int64_t nanoamperes);
extern const FamilyPolicy FamilyIO;
// The pause before a service message is repeated under live insertion (10 ms); tests may replace it.
void SetServiceRepeatPause(void (*pause)());
}  // namespace models
