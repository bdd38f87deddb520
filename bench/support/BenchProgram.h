// Common ground of the window benchmarks: a registry host without a main window's timers, the
// process CPU time, and the event loop run for a while as the program's message loop would.
#pragma once

#include "bus/Cancom.h"
#include "shell/Tavrhvm.h"

#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <utility>
#include <vector>

namespace bench {

struct BenchHost : RegistryHost {
    void SwitchReadStatTimerOn() override {}
    void SetLogOnTimerEnabled(bool) override {}
    bool GesStatTimerRunning() const override { return true; }
    bool StatusReadFlag() const override { return true; }
    QString BusStatusLabel() const override { return "OK"; }
    void CloseMainWindow() override {}
    uint16_t CanLine() const override { return 0; }
    bool FastCommunication() const override { return false; }
    bool ServiceSwitch() const override { return false; }
    uint16_t KpzFlashModuleId() const override { return 0; }
    void ShowModuleMap(std::vector<MapLabel> labels) override {
        if (HVMainForm) HVMainForm->SetMapLabels(std::move(labels));
    }
};

// User and system CPU seconds of this process.
inline double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6;
}

// Runs the event loop for the given time.
inline void Spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace bench
