#include "platform/Clock.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace platform {
namespace {
std::mutex& Lock() {
    static std::mutex m;
    return m;
}
std::function<void(int)>& Hook() {
    static std::function<void(int)> h;
    return h;
}
}  // namespace

void WaitMs(int milliseconds) {
    std::function<void(int)> hook;
    {
        std::lock_guard<std::mutex> g(Lock());
        hook = Hook();
    }
    if (hook) {
        hook(milliseconds);
        return;
    }
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void YieldSlice() { std::this_thread::yield(); }

void SetWaitHook(std::function<void(int)> hook) {
    std::lock_guard<std::mutex> g(Lock());
    Hook() = std::move(hook);
}

}  // namespace platform
