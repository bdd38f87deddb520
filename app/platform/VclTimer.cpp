/*
 * Wraps a repeating QTimer so that timeouts and Fire() both end in Run(), which numbers the run
 * and calls the handler.
 */
#include "platform/VclTimer.h"

#include <QWidget>

#include <atomic>

namespace {

// Shared by all threads, so two runs do not get the same number; the first is 1, leaving 0 for "no
// handler".
std::atomic<uint64_t> lastTick{0};
thread_local uint64_t currentTick = 0;

}  // namespace

uint64_t VclTimer::CurrentTick() { return currentTick; }

bool VclTimer::OwnerShown() const {
    // The nearest widget among the ancestors decides.
    for (QObject* o = parent(); o; o = o->parent())
        if (auto* widget = qobject_cast<QWidget*>(o)) return widget->isVisible();
    return true;
}

void VclTimer::Run() {
    if (!handler_) return;
    const uint64_t outer = currentTick;
    currentTick = ++lastTick;
    handler_();
    // A handler in tick 5 whose event loop runs tick 6 is back in tick 5 afterwards.
    currentTick = outer;
}

VclTimer::VclTimer(QObject* parent, int intervalMs, bool enabled)
    : QObject(parent), interval_(intervalMs), enabled_(enabled) {
    timer_.setSingleShot(false);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (enabled_) Run();
    });
    Restart();
}

void VclTimer::SetEnabled(bool on) {
    enabled_ = on;
    Restart();
}

void VclTimer::SetInterval(int ms) {
    if (ms < 0) ms = 0;
    interval_ = ms;
    Restart();
}

void VclTimer::Fire() { Run(); }

void VclTimer::Restart() {
    timer_.stop();
    // An interval of 0 keeps the timer silent, as the forms expect.
    if (enabled_ && interval_ > 0) timer_.start(interval_);
}
