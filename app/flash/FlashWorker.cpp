#include "flash/FlashWorker.h"

#include "platform/HandOver.h"
#include "platform/ProgramExit.h"
#include "platform/VclTimer.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

namespace flash {

namespace {

// The crate keep-alive only sends (it reads nothing); a crate left without it may switch off.
bool KeepsRunning(const VclTimer* timer) { return timer->objectName() == QLatin1String("CrateControl58KTimer"); }

}  // namespace

void ModuleTimerHold::Stop() {
    for (QWidget* form : QApplication::topLevelWidgets()) {
        for (VclTimer* timer : form->findChildren<VclTimer*>()) {
            if (!timer->Enabled() || KeepsRunning(timer)) continue;
            timer->SetEnabled(false);
            if (std::find(stopped_.begin(), stopped_.end(), timer) == stopped_.end()) stopped_.emplace_back(timer);
        }
    }
}

void ModuleTimerHold::Release() {
    for (const QPointer<VclTimer>& timer : stopped_)
        if (timer) timer->SetEnabled(true);
    stopped_.clear();
}

// One step handed to the GUI thread.
struct FlashWorker::Call {
    std::function<void()> fn;
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    bool cancelled = false;
};

FlashWorker::FlashWorker(QObject* gui) : gui_(gui) {}

FlashWorker::~FlashWorker() {
    if (isRunning()) StopAndWait();
    // Pairs with the end of run(): what the run wrote is seen here through a lock of our own, not
    // only through QThread's own wait.
    std::lock_guard<std::mutex> ended(lock_);
}

bool FlashWorker::Synchronize(const std::function<void()>& fn) {
    if (!gui_ || QThread::currentThread() == gui_->thread()) {
        fn();
        return true;
    }
    if (stop_.load()) return false;
    auto call = std::make_shared<Call>();
    call->fn = fn;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (stop_.load()) return false;
        pending_ = call;
    }
    platform::PostTo(gui_.data(), [call] {
        {
            std::lock_guard<std::mutex> hold(call->lock);
            if (call->cancelled) return;
        }
        try {
            call->fn();
        } catch (const platform::ExitRequested&) {
            // The program is told to end (a test's exit hook): the worker has been stopped.
        }
        std::lock_guard<std::mutex> hold(call->lock);
        call->done = true;
        call->changed.notify_all();
    });
    std::unique_lock<std::mutex> wait(call->lock);
    call->changed.wait(wait, [&call] { return call->done || call->cancelled; });
    const bool done = call->done;
    wait.unlock();
    std::lock_guard<std::mutex> hold(lock_);
    if (pending_ == call) pending_.reset();
    return done;
}

void FlashWorker::Post(std::function<void()> fn) {
    if (!gui_ || QThread::currentThread() == gui_->thread()) {
        fn();
        return;
    }
    if (stop_.load()) return;
    platform::PostTo(gui_.data(), std::move(fn));
}

void FlashWorker::RequestStop() {
    std::shared_ptr<Call> call;
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_.store(true);
        call = pending_;
    }
    if (!call) return;
    std::lock_guard<std::mutex> hold(call->lock);
    call->cancelled = true;
    call->changed.notify_all();
}

void FlashWorker::StopAndWait() {
    RequestStop();
    if (QThread::currentThread() != this) wait();
}

void FlashWorker::run() {
    const platform::CleanupId cleanup = platform::AddExitCleanup([this] { StopAndWait(); });
    Execute();
    platform::RemoveExitCleanup(cleanup);
    std::lock_guard<std::mutex> ended(lock_);
}

}  // namespace flash
