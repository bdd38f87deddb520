// Channel groups of the KRLP modules: the record that the group cache of a module and the shared
// GroupTable of the group dialogs hold, one per group number 0 to 63.
#pragma once

#include <cstdint>

struct GroupRecord {
    uint16_t members = 0;  // bit c set: channel c belongs to the group
    uint16_t config = 0;   // type (14-15), action (12-13), MOD0 (8), item (4-7), master or timeout
    int16_t valid = 0;     // 192 after a good reply, 0 after a failed read
    char time[18] = "";    // time text of the last reply
    uint16_t spare = 0;    // carried along, never sent or interpreted
};
static_assert(sizeof(GroupRecord) == 26, "a group record is 26 bytes");

inline constexpr int GroupCount = 64;

// Shared by the group dialogs, the external-inhibit and delayed-trip dialogs and the main window's
// ramp-down configurations; all zero at program start; GUI thread only.
extern GroupRecord GroupTable[GroupCount];
