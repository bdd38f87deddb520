// The lock of the hand-overs (HandOver.h), in a file of its own: the ThreadSanitizer self-check links
// a lock in its place that orders nothing, and expects the tool to see the races that follow.
#include <mutex>

namespace platform {

std::mutex& HandOverLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace platform
