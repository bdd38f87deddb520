#include "platform/HandOver.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <memory>

namespace platform {

// The lock every hand-over passes (HandOverLock.cpp).
std::mutex& HandOverLock();

void PostTo(QObject* context, std::function<void()> fn) {
    if (!context) return;
    // Queued while the lock is held, and taken on the receiving thread before the step runs. Qt lets
    // go of the queuing thread's share of the closure before invokeMethod returns, that is under
    // the lock, so the receiving thread, which can only run the step after the lock was given back,
    // is always the one that frees it.
    std::lock_guard<std::mutex> queueing(HandOverLock());
    QMetaObject::invokeMethod(
        context,
        [fn = std::move(fn)] {
            { std::lock_guard<std::mutex> taking(HandOverLock()); }
            fn();
        },
        Qt::QueuedConnection);
}

void RunOnThreadOf(QObject* context, std::function<void()> fn) {
    if (!context) return;
    if (QThread::currentThread() == context->thread()) {
        fn();
        return;
    }
    PostTo(context, std::move(fn));
}

namespace {

struct Waiter {
    std::mutex lock;
    std::condition_variable changed;
    bool over = false;
};

// Held by the queued closure only: the waiting worker goes on once the closure is gone, after the
// step ran (or threw), or when Qt dropped it unrun with its context object.
struct Release {
    std::shared_ptr<Waiter> waiter;
    explicit Release(std::shared_ptr<Waiter> w) : waiter(std::move(w)) {}
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;
    ~Release() {
        std::lock_guard<std::mutex> hold(waiter->lock);
        waiter->over = true;
        waiter->changed.notify_all();
    }
};

}  // namespace

void RunOnThreadOfAndWait(QObject* context, std::function<void()> fn) {
    if (!context) return;
    if (QThread::currentThread() == context->thread()) {
        fn();
        return;
    }
    auto waiter = std::make_shared<Waiter>();
    PostTo(context, [release = std::make_shared<Release>(waiter), fn = std::move(fn)] { fn(); });
    std::unique_lock<std::mutex> wait(waiter->lock);
    waiter->changed.wait(wait, [&waiter] { return waiter->over; });
}

}  // namespace platform
