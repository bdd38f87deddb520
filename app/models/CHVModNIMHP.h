// Model of the high-precision NIM modules (device classes 11 and 12): the standard NIM model with
// 24-bit set and measured values that carry a power-of-ten exponent byte, an extended ramp speed
// per channel and an adjustment switch. Channels A (cursor 1) and B (cursor 2); bank A only; every
// reply must echo its command byte exactly.
#pragma once

#include "models/NimCore.h"

#include <cstdint>

namespace models {
// The family's policy (window THV862xxx).
extern const FamilyPolicy FamilyNIMHP;
namespace nim {
extern const NimFamily NimHp;
}
}  // namespace models

class CHVChnNIMHP : public models::nim::NimChannels<models::nim::NimHp> {
public:
    // What ReadExtendedRamp returns when the module has no extended ramp (or did not answer).
    static constexpr uint16_t NoExtendedRamp = 0xFFFF;

    void SetVset(ValueCell24Exp cell);  // the exponent byte is not sent
    ValueCell24Exp ReadVset();
    ValueCell24Exp ReadVmeas();
    ValueCell24Exp ReadImeas();
    void SetItrip(ValueCell24Exp cell);
    ValueCell24Exp ReadItrip();  // keeps the cell's exponent byte
    void SetExtendedRamp(uint16_t tenths);
    uint16_t ReadExtendedRamp();  // one attempt; NoExtendedRamp without an answer

    ValueCell24Exp GetVset() const { return vset_; }
    ValueCell24Exp GetVmeas() const { return vmeas_; }
    ValueCell24Exp GetImeas() const { return imeas_; }
    ValueCell24Exp GetItrip() const { return itrip_; }

protected:
    ValueCell24Exp ReadChannelValue(ValueCell24Exp& cell, uint8_t command);
    void SetChannelValue(ValueCell24Exp& cell, ValueCell24Exp given, uint8_t command);

    ValueCell24Exp vset_, vmeas_, imeas_;
    ValueCell24Exp itrip_;
    uint16_t extendedRamp_ = 0;
};

class CHVModNIMHP : public models::nim::NimModule<models::nim::NimHp, CHVChnNIMHP, 11> {
public:
    // The log-off names the stored module identifier word as it is; no error is known before the
    // first channel status read.
    CHVModNIMHP() : NimModule(0xFFFF) { noError_ = 1; }

    // The stored module identifier word as it is (line bits and bit 0 as stored).
    uint16_t GetModuleCanId() const { return moduleIdWord_; }
    // The no-error flag of the last channel status read.
    uint8_t GetModuleStatus() const { return noError_; }

    void SetAdjustment(uint8_t flag);
    uint8_t ReadAdjustment();
    uint16_t ReadChannelStatus();
    uint16_t ReadLamStatus();
    ModuleInfoRecord ReadModuleInfo();
    uint16_t ReadBitRate();

private:
    uint8_t adjustment_ = 0;
};
