// The CAN line of every module request and of the registry scan: read once from can.cfg by the
// first start-up connection (0 without can.cfg) and not changed afterwards. TCAN_HW_Dialog's
// GetCanLine/SetCanLine keep it here, so that the models can read it without the dialog.
#pragma once

#include <cstdint>

uint8_t ConfiguredCanLine();
void SetConfiguredCanLine(uint8_t line);
