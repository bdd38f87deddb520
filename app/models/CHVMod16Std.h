// Model of the 16-channel modules (device class 0), whose commands are the classic command set
// (ClassicCore.h): 16-bit values, a current trip per channel, no channel nominal values.
#pragma once

#include "models/ClassicCore.h"

#include <cstdint>

namespace models {
// The family's policy (window THV831xxx).
extern const FamilyPolicy Family16;
}  // namespace models

namespace models::classic {
inline constexpr ClassicFamily Table16{
    .policy = &Family16, .channels = 16, .deviceClass = 0, .wide = false,
    .second = SecondValue::CurrentTrip, .window = ProgramWindow::Hv16,
    .channelNominal = false, .onMaskWriteKept = false, .relayMask = true, .temperatureOnlySupplies = true,
    .group4Command = 0xE0, .channelsInIdentity = false,
};
}  // namespace models::classic

// Channel part: the items of the channel under the cursor.
class CHVChn : public models::classic::ClassicChannels<models::classic::Table16> {};

class CHVMod16Std : public models::classic::ClassicModule<models::classic::Table16, CHVChn> {
public:
    // Control-byte writes of this family alone: reset of the supplies-out-of-bounds error (0x20)
    // and of the hardware-voltage-limit error (0x40).
    void SetSupplyErrorReset(uint8_t flag) { ControlWrite(0x20, flag); }
    void SetHwVoltageLimitReset(uint8_t flag) { ControlWrite(0x40, flag); }

    // PWM calibration [DC b] in bank B; the read gives 1 when d1 is not 0.
    void SetPwmCalibration(uint8_t flag);
    uint8_t ReadPwmCalibration() { return ReadModuleByte(pwmCalibration_, 0xDC, true); }

private:
    uint8_t pwmCalibration_ = 0;
};
