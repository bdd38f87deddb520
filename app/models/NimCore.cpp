/*
 * Supplies the NIM models with status rules, the timers to stop and the nominal value decoding.
 * Rule order matters: the last entry is the alternative of the temperature rule and is skipped
 * when that one held.
 */
#include "models/NimCore.h"

#include <cmath>

namespace models {

const StatusTextRule NimStatusRules[4] = {
    {1, 0x01, false, false, "Sumbit ErrV, ErrC, ErrT or ErrF is occured at CAN device "},
    {1, 0x04, false, false, "Savetyloop is not closed at CAN device "},
    {2, 0x40, true, false, "Temperature greater than 55°C at CAN device "},
    {1, 0x20, false, true, "Voltage supplies are out of bounds at CAN device "},
};

// Of the service dialogs, a NIM communication error stops only the configuration dialog's timer.
std::vector<VclTimer*> NimServiceDialogTimers() {
    VclTimer* config = Environment().ConfigDialogTimer();
    std::vector<VclTimer*> kept;
    // Without a configuration dialog the list stays empty.
    for (VclTimer* timer : ServiceDialogTimers())
        if (config && timer == config) kept.push_back(timer);
    return kept;
}

void DecodeNimNominal(const uint8_t* d, NominalRecord& record) {
    record.voltage = classic::ClampToField<int16_t>(d[1] * std::pow(10.0, d[2] >> 4));
    // d2 = 0x31 and d3 = 0x4C give mantissa 0x14 (20) and exponent 2, so 2000 nA.
    const unsigned mantissa = ((d[2] & 0x0Fu) << 4) | (d[3] >> 4);
    record.current = classic::ClampToField<int64_t>(mantissa * std::pow(10.0, static_cast<int>(d[3] & 0x0F) - 10));
}

}  // namespace models
