// Model of the standard NIM modules (device classes 10 and 13): two channels, A (cursor 1) and
// B (cursor 2), with 16-bit raw values, a current trip, a ramp speed and an auto-start mask per
// channel. The NIM command set uses bank A only; every reply must echo the command byte.
#pragma once

#include "models/NimCore.h"

#include <cstdint>

namespace models {
// The family's policy (window THV861xxx).
extern const FamilyPolicy FamilyNIMStd;
namespace nim {
extern const NimFamily NimStd;
}
}  // namespace models

class CHVChnNIMStd : public models::nim::NimChannels<models::nim::NimStd> {
public:
    void SetVset(ValueCell16 cell);  // only the value reaches the cell
    ValueCell16 ReadVset();
    ValueCell16 ReadVmeas();
    ValueCell16 ReadImeas();
    void SetItrip(ValueCell16 cell);
    ValueCell16 ReadItrip();

    ValueCell16 GetVset() const { return vset_; }
    ValueCell16 GetVmeas() const { return vmeas_; }
    ValueCell16 GetImeas() const { return imeas_; }
    ValueCell16 GetItrip() const { return itrip_; }

protected:
    ValueCell16 ReadChannelWord(ValueCell16& cell, uint8_t command);

    ValueCell16 vset_, vmeas_, imeas_;
    ValueCell16 itrip_;
};

class CHVModNIMStd : public models::nim::NimModule<models::nim::NimStd, CHVChnNIMStd, 10> {
public:
    // The log-off names the module identifier with bit 0 clear.
    CHVModNIMStd() : NimModule(0xFFFE) {}

    uint16_t GetModuleCanId() const;
    // The no-error flag: the log-on status byte until the first channel status read.
    uint8_t GetModuleStatus() const { return noError_; }
    void StoreModuleStatus(uint8_t status) { noError_ = status; }

    uint16_t ReadChannelStatus();  // low byte channel A, high byte channel B
    uint16_t ReadLamStatus();
    ModuleInfoRecord ReadModuleInfo();
    uint16_t ReadBitRate();
};
