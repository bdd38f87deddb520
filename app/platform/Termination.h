// The signals that ask the program to end (SIGTERM, SIGINT, SIGHUP), taken on the GUI thread.
//
// The signal handler only writes the signal's number into a pipe; the GUI thread's event loop
// reads it and calls the handler installed here, which ends the program in order (its modules
// logged off, the bus left) instead of the process simply dying.
#pragma once

#include <functional>

namespace platform {

// Installs `onSignal` (called with the signal's number on the thread that called this, which
// must run a Qt event loop). A second call replaces the handler.
void HandleTerminationSignals(std::function<void(int)> onSignal);

}  // namespace platform
