/*
 * Keeps a module identifier and reads one 32-bit device record through it, marking the cell valid
 * only after a matching answer.
 */
#include "dialogs/KrlpProbe.h"

#include "bus/CCommunication.h"
#include "models/CommGuard.h"
#include "models/ValueCells.h"

void InitKrlpProbe(KrlpProbeRecord& probe, uint16_t identifierWord) {
    probe.id = static_cast<uint16_t>(identifierWord & 0xFFFE);
}

KrlpProbeRecord ReadKrlpProbe(KrlpProbeRecord& probe) {
    // Set before the early return, so a held bus or a failed request cannot leave an older value
    // marked valid.
    probe.cell.valid = InvalidMark;
    if (BusRequestsHeld() || !CanDriver || !CanDriver->WriteReadfCan) return probe;
    uint8_t buffer[9] = {2, 0x12, 0x80};
    char time[24] = "00:00:00.000";
    // Six bytes are the two echoed ones plus four of data; eight is the longest CAN frame.
    if (CanDriver->WriteReadfCan(static_cast<uint16_t>(probe.id | 1), buffer, time) && buffer[0] >= 6 &&
        buffer[0] <= 8 && buffer[1] == 0x12 && buffer[2] == 0x80) {
        probe.cell.value = (uint32_t(buffer[3]) << 24) | (uint32_t(buffer[4]) << 16) | (uint32_t(buffer[5]) << 8) |
                           buffer[6];
        probe.cell.valid = ValidMark;
        CopyTimeText(probe.cell.time, time);
    }
    return probe;
}
