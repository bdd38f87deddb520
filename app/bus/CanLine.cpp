/*
 * Holds the line number in an atomic, masked to four bits: 0x12 becomes 2.
 */
#include "bus/CanLine.h"

#include <atomic>

namespace {
std::atomic<uint8_t> configuredLine{0};
}

uint8_t ConfiguredCanLine() { return configuredLine.load(std::memory_order_relaxed); }
void SetConfiguredCanLine(uint8_t line) { configuredLine.store(line & 0x0F, std::memory_order_relaxed); }
