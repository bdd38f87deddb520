// The hand-overs' lock replaced by one that orders nothing between threads: every thread locks a
// mutex of its own. Linked into the self-check before the program's library, which then leaves its
// own lock out.
#include <mutex>

namespace platform {

std::mutex& HandOverLock() {
    thread_local std::mutex lock;
    return lock;
}

}  // namespace platform
