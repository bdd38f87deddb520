// Model of the 8-channel modules with 24-bit values (device classes 1, 2 and 3; class 3 is the
// multi-voltage module shown in THV832xx3, classes 1 and 2 in THV832xxx). Classic command set
// (ClassicCore.h); set and measured values, trips and module limits are 24-bit raw counts
// (10000000 counts of the nominal value); the model never scales.
#pragma once

#include "models/ClassicCore.h"

#include <cstdint>

namespace models {
// The family's policy (THV832xxx, and THV832xx3 for class 3).
extern const FamilyPolicy Family24;
}  // namespace models

namespace models::classic {
// Channel requests of a class-3 module work with THV832xx3, the others with THV832xxx; with no
// model bound there, the model's own class decides. The 24-bit ramp may come as [D0 hi lo].
inline constexpr ClassicFamily Table24{
    .policy = &Family24, .channels = 8, .deviceClass = 1, .wide = true, .second = SecondValue::CurrentTrip,
    .window = ProgramWindow::Hv8, .class3Window = ProgramWindow::Hv8m, .ownClassDrains = true,
    .relayMask = true, .group4Command = 0xE0, .ramp24 = Ramp24::ShortTimes200,
};
}  // namespace models::classic

class CHVChn24 : public models::classic::ClassicChannels<models::classic::Table24> {
public:
    // The module's class: with 3 the channel requests work with THV832xx3, else with THV832xxx.
    void SetDeviceClass(uint8_t deviceClass) { channelClass_ = deviceClass; }
};

class CHVMod24SHP : public models::classic::ClassicModule<models::classic::Table24, CHVChn24> {
public:
    // The channels present: a mask [C8] (bit n = channel n) and a number [CC], both in bank B.
    uint16_t ReadChannelsAvailableMask() { return ReadModuleWord(channelsAvailableMask_, 0xC8, models::KindReadB); }
    uint16_t ReadChannelsAvailable() { return ReadModuleWord(channelsAvailable_, 0xCC, models::KindReadB); }

private:
    uint16_t channelsAvailableMask_ = 0;
    uint16_t channelsAvailable_ = 0;
};
