// Model of the multi-channel modules (device class 7): channels with a voltage set value and a
// current set value each, 24-bit raw values (10000000 counts of the nominal value), a module-wide
// kill enable and an external-inhibit group status word. Classic command set (ClassicCore.h).
#pragma once

#include "models/ClassicCore.h"

namespace models {
// The family's policy (window THV834xxx).
extern const FamilyPolicy Family244;
}  // namespace models

namespace models::classic {
// The cursor is ORed into the low four bits of the channel commands: sixteen cursors, so that no
// cursor turns one command into another (the modules have eight channels). No filter write; group
// status word 4 (external inhibit) is [D0] in bank B; the 24-bit ramp is always three bytes.
inline constexpr ClassicFamily Table244{.policy = &Family244, .channels = 16, .deviceClass = 7, .wide = true,
                                        .second = SecondValue::CurrentSet, .window = ProgramWindow::Hv8f,
                                        .filterWrite = false, .group4Command = 0xD0, .ramp24 = Ramp24::Plain};
}  // namespace models::classic

class CHVChn244 : public models::classic::ClassicChannels<models::classic::Table244> {};

class CHVMod244SHP : public models::classic::ClassicModule<models::classic::Table244, CHVChn244> {};
