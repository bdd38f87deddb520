// The words and texts of group commands: typed numbers and their default texts, the ramp-down
// configuration words and the groups of a KRLP channel. The main window's pop-up menu that sends
// them to channel group 0 of every module of the line (app/shell/GroupBroadcast.cpp,
// RampDownConfig.cpp) and the dialogs share them.
#pragma once

#include "models/GroupRecord.h"
#include "models/GroupWord.h"

#include <QString>

#include <cstdint>

namespace group0 {

// Reads a typed number: "," and "." are both taken as the decimal separator (the first of the
// other one becomes the operator's), blanks around the text are ignored, group separators are
// not. False for a text that is not a finite number.
bool ParseTypedNumber(const QString& text, double* value);
// The default text of an input box: the shortest text that reads back to the same float, with
// the operator's decimal separator.
QString DefaultText(float value);

// Configuration words of the ramp-down groups.
inline constexpr uint8_t kRampDownAction = 1;  // "Ramp down of group"
inline constexpr uint16_t OverCurrentWord = GroupWord::TimeoutGroup(500, kRampDownAction).Bits();  // 0xD1F4
// Monitoring group watching the external inhibit (item 12, MOD0) that ramps its group down; bits
// 9 to 11 are taken from the staged word.
uint16_t ExternalInhibitWord(uint16_t staged);
// Whether a group read back from a module is the channel's configuration (member mask exactly the
// channel's bit).
bool ExternalInhibitConfigured(const GroupRecord& record, uint16_t mask);
bool OverCurrentConfigured(const GroupRecord& record, uint16_t mask);

// The group of a KRLP channel that holds its delayed trip (over-current) or its external inhibit
// monitoring, and the channel's bit in the group's member mask.
uint8_t TripGroupOfChannel(uint8_t channel, uint8_t deviceClass, uint8_t channels, uint16_t* mask);
uint8_t MonitoringGroupOfChannel(uint8_t channel, uint8_t deviceClass, uint8_t channels, uint16_t* mask);

}  // namespace group0
