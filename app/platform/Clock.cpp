/*
 * Both waits look for an installed hook first and hand over to it; without one they sleep or yield
 * for real. The wait hook is a std::function and sits behind a mutex, the yield hook is a bare
 * function pointer in an atomic.
 */
#include "platform/Clock.h"

#include <atomic>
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
// Read at every yield of a polling loop: a plain pointer, no lock.
std::atomic<void (*)()> yieldHook{nullptr};
}  // namespace

void WaitMs(int milliseconds) {
    std::function<void(int)> hook;
    {
        std::lock_guard<std::mutex> g(Lock());
        // Copied so that the hook runs with the lock released; a hook that calls WaitMs or
        // SetWaitHook itself would otherwise block on this mutex.
        hook = Hook();
    }
    if (hook) {
        hook(milliseconds);
        return;
    }
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void YieldSlice() {
    if (void (*hook)() = yieldHook.load(std::memory_order_acquire)) {
        hook();
        return;
    }
    std::this_thread::yield();
}

void SetWaitHook(std::function<void(int)> hook) {
    std::lock_guard<std::mutex> g(Lock());
    Hook() = std::move(hook);
}

void SetYieldHook(void (*hook)()) { yieldHook.store(hook, std::memory_order_release); }

}  // namespace platform
