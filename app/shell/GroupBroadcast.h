// The main window's pop-up menu: commands to channel group 0 of every module of the line (set
// voltage and current, channels on and off, ramp speeds, module control word and event masks),
// live insertion for the whole line, and the ramp-down configurations of all KRLP channels. The
// handlers are members of THVMainForm; the pieces below are shared with tests.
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

}  // namespace group0
