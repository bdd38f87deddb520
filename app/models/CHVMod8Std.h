// Model of the voltage-and-current modules (device class 6): eight channels with a 16-bit voltage
// set value and a 16-bit current set value each, and a module-wide kill enable in place of a
// per-channel kill mask. Classic command set (ClassicCore.h); values are raw counts (50000 of the
// nominal value).
#pragma once

#include "models/ClassicCore.h"

namespace models {
// The family's policy (window THV833xxx).
extern const FamilyPolicy Family8Std;
}  // namespace models

namespace models::classic {
// No group status word 4; a failed read of group status word 3 leaves 0.
inline constexpr ClassicFamily Table8Std{.policy = &Family8Std, .channels = 8, .deviceClass = 6, .wide = false,
                                         .second = SecondValue::CurrentSet, .window = ProgramWindow::Hv8Std,
                                         .group3ZeroOnFailure = true};
}  // namespace models::classic

class CHVChn8Std : public models::classic::ClassicChannels<models::classic::Table8Std> {};

class CHVMod8Std : public models::classic::ClassicModule<models::classic::Table8Std, CHVChn8Std> {};
