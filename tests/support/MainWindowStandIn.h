// A test's stand-in for the main window in the models' environment: its general status reading and
// log-on scan timers and its bus-status and status lines, kept here so that the test can read them.
// Derive a test's environment from WithMainWindowStandIn<Base>.
#pragma once

#include "models/ModelEnvironment.h"
#include "platform/VclTimer.h"
#include "shell/Surroundings.h"

#include <QLabel>

template <class Base>
struct WithMainWindowStandIn : Base {
    VclTimer statusTimer{nullptr, 15000, true};  // GesStatTimer
    VclTimer logOnTimer{nullptr, 500, true};     // LogOnTimer
    QLabel busLabel;                             // StatLabel3
    QLabel mainStatusLine;                       // StatLabel1

    VclTimer* TimerOf(unsigned bit) {
        if (bit == models::StatusReading) return &statusTimer;
        if (bit == models::LogOnScan) return &logOnTimer;
        return nullptr;
    }
    unsigned StopMainTimers(unsigned timers) override {
        unsigned stopped = 0;
        for (unsigned bit : {models::LogOnScan, models::StatusReading}) {
            VclTimer* t = TimerOf(bit);
            if (!(timers & bit) || !t->Enabled()) continue;
            t->SetEnabled(false);
            stopped |= bit;
        }
        return stopped;
    }
    void StartMainTimers(unsigned timers) override {
        for (unsigned bit : {models::LogOnScan, models::StatusReading})
            if ((timers & bit) && !TimerOf(bit)->Enabled()) TimerOf(bit)->SetEnabled(true);
    }
    void ShowBusStatus(const QString& text, models::BusStatusColour colour) override {
        PaintBusStatus(&busLabel, text, colour);
    }
    void ShowMainStatus(const QString& text) override { mainStatusLine.setText(text); }
};
