// Program exit goes through one hook so that tests can see the exit code instead of
// losing the test process. Clean-up handlers (open files, the driver connection) run
// first, newest first.
#pragma once

#include <functional>

namespace platform {

// Runs the registered clean-up handlers and ends the program with the code, or hands the
// code to the installed test hook (which then decides; the default hook calls std::exit).
[[noreturn]] void ExitProgram(int code);

using CleanupId = int;
CleanupId AddExitCleanup(std::function<void()> handler);
void RemoveExitCleanup(CleanupId id);

// Tests install a hook that records the code and throws (or longjmps) out of the caller.
struct ExitRequested {
    int code;
};
// The hook gets the exit code; if it returns, ExitProgram throws ExitRequested{code}.
void SetExitHook(std::function<void(int)> hook);
void ClearExitHook();

}  // namespace platform
