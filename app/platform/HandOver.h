// Steps handed from a worker thread (firmware update, logger, refresh thread, a model's request on
// a worker) to the thread of a Qt object, the GUI thread.
//
// Qt's event queue orders a hand-over, but its locks are futexes ThreadSanitizer cannot see. Every
// hand-over here therefore also passes a lock of our own: what the worker wrote before handing a
// step over is seen as written before the step runs, and what the step wrote is seen by a worker
// that waited for it. The queued closure is always freed on the receiving thread after it ran.
//
// WorkerEnd: the same for the end of a QThread. QThread::wait() is invisible to the tool too, so
// the worker passes Ended() as the last thing its run does, and whoever waited for the thread passes
// Joined() before it touches or frees what the worker wrote.
#pragma once

#include <functional>
#include <mutex>

class QObject;

namespace platform {

// Queues fn to the thread of `context`, also when called there; dropped unrun when `context` is
// deleted first.
void PostTo(QObject* context, std::function<void()> fn);

// Runs fn on the thread of `context`: at once when called there, else queued as by PostTo.
void RunOnThreadOf(QObject* context, std::function<void()> fn);

// Runs fn on the thread of `context` and returns when it has run, or when it was dropped because
// `context` was deleted first. Called on that thread, it runs fn at once.
void RunOnThreadOfAndWait(QObject* context, std::function<void()> fn);

class WorkerEnd {
public:
    void Ended() { std::lock_guard<std::mutex> hold(lock_); }
    void Joined() { std::lock_guard<std::mutex> hold(lock_); }

private:
    std::mutex lock_;
};

}  // namespace platform
