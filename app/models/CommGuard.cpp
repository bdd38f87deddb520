/*
 * Counts the live holds, so the bus stays held until the last nested one ends.
 */
#include "models/CommGuard.h"

namespace {
std::atomic<int> holds{0};
}

bool BusRequestsHeld() { return holds.load(std::memory_order_acquire) > 0; }

BusRequestHold::BusRequestHold() { holds.fetch_add(1, std::memory_order_acq_rel); }
BusRequestHold::~BusRequestHold() { holds.fetch_sub(1, std::memory_order_acq_rel); }
