// The one guard that keeps the bus quiet while the operator is asked "Communication error!".
//
// The question is a modal box; while it is open the GUI thread's event loop keeps running, so
// timers of other windows and dialogs (log-on scan, status timer, refresh timers, logger steps)
// would otherwise fire and start new bus requests in the middle of the failed one. The failure
// step of the request loop holds the guard for as long as the question is open.
//
// Rule for every timer handler of the program that talks to the bus:
//
//     void SomeForm::SomeTimerTimer() {
//         if (BusRequestsHeld()) return;   // skip this tick; the next tick tries again
//         ...
//     }
//
// As a second line of defence the request loop and the model Set methods themselves put nothing
// on the bus while the guard is held (a read returns its cached cell untouched, a write is not
// sent), so a handler that forgets the check still cannot reach the bus.
#pragma once

#include <atomic>

// True while a "Communication error!" question is open.
bool BusRequestsHeld();

// Holds the guard for its lifetime (nestable; released on every way out, exceptions included).
class BusRequestHold {
public:
    BusRequestHold();
    ~BusRequestHold();
    BusRequestHold(const BusRequestHold&) = delete;
    BusRequestHold& operator=(const BusRequestHold&) = delete;
};
