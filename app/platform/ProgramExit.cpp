/*
 * Collects clean-up handlers under rising ids and, at the exit, runs them before the hook or
 * std::exit gets the code. The mutex guards the handlers and the id counter.
 */
#include "platform/ProgramExit.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {
namespace {

std::mutex& Lock() {
    static std::mutex m;
    return m;
}
std::map<CleanupId, std::function<void()>>& Cleanups() {
    static std::map<CleanupId, std::function<void()>> c;
    return c;
}
CleanupId& NextId() {
    static CleanupId id = 1;
    return id;
}
std::function<void(int)>& Hook() {
    static std::function<void(int)> h;
    return h;
}

}  // namespace

CleanupId AddExitCleanup(std::function<void()> handler) {
    std::lock_guard<std::mutex> g(Lock());
    // The ids rise, so the map's order is the order of registration, which ExitProgram walks
    // backwards.
    const CleanupId id = NextId()++;
    Cleanups()[id] = std::move(handler);
    return id;
}

void RemoveExitCleanup(CleanupId id) {
    std::lock_guard<std::mutex> g(Lock());
    Cleanups().erase(id);
}

void SetExitHook(std::function<void(int)> hook) { Hook() = std::move(hook); }
void ClearExitHook() { Hook() = nullptr; }

void ExitProgram(int code) {
    // Newest first; each handler runs once even if it asks for the exit again.
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard<std::mutex> g(Lock());
        // Moved out under the lock and run after it is released: a handler may then add or remove
        // clean-ups without blocking on the mutex. One added meanwhile is not part of this run.
        for (auto it = Cleanups().rbegin(); it != Cleanups().rend(); ++it) handlers.push_back(std::move(it->second));
        Cleanups().clear();
    }
    for (auto& h : handlers) {
        if (h) h();
    }
    if (auto hook = Hook()) {
        hook(code);
        // The function is declared noreturn, so it must not come back to its caller even when the
        // hook does.
        throw ExitRequested{code};
    }
    std::exit(code);
}

}  // namespace platform
