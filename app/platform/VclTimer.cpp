#include "platform/VclTimer.h"

VclTimer::VclTimer(QObject* parent, int intervalMs, bool enabled)
    : QObject(parent), interval_(intervalMs), enabled_(enabled) {
    timer_.setSingleShot(false);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (enabled_ && handler_) handler_();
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

void VclTimer::Fire() {
    if (handler_) handler_();
}

void VclTimer::Restart() {
    timer_.stop();
    // An interval of 0 keeps the timer silent, as the forms expect.
    if (enabled_ && interval_ > 0) timer_.start(interval_);
}
