// The waits the program does on purpose (the start-up wait, scan pauses, the pauses between
// requests of long operations) go through this seam, so that a test can run them fast.
#pragma once

#include <functional>

namespace platform {

// Blocks the calling thread for the given time (or hands the time to the installed hook).
void WaitMs(int milliseconds);
// Gives up the rest of the time slice (SwitchToThread), or hands the yield to the installed hook.
void YieldSlice();

// Tests install a hook that receives every wait instead of sleeping (e.g. to count or to
// advance a fake clock); an empty function restores real waiting.
void SetWaitHook(std::function<void(int)> hook);
// The same for yields: a test whose bus answers at once (nothing runs meanwhile that a poll could
// wait for) lets its polls go on without giving the processor away; null restores real yielding.
void SetYieldHook(void (*hook)());

}  // namespace platform
