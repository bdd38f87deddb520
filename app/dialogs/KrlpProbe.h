// The probe that tells a KRLP module (family KPZ) from a classic one (KPV): the device-record
// request [12 80] on the module's identifier. Used by the 16-channel window's device information.
#pragma once

#include <cstdint>

struct KrlpProbeRecord {
    uint16_t id = 0;  // (line << 12) | module identifier, bit 0 clear
    struct {
        uint32_t value = 0;  // the four data bytes after the echoed [12 80], big-endian
        int16_t valid = 0;   // 192 after an answer, 0 without
        char time[22] = "00:00:00.000";
    } cell;
};

// Stores the identifier word; no bus traffic.
void InitKrlpProbe(KrlpProbeRecord& probe, uint16_t identifierWord);
// Sends [12 80] (data length 2) to the stored identifier | 1 and waits for the answer; an answer
// that does not echo [12 80] or is shorter than six bytes counts as none. Returns the cell.
KrlpProbeRecord ReadKrlpProbe(KrlpProbeRecord& probe);
