// Common ground of the window benchmarks: simulated modules in a process of their own on a virtual
// bus with the driver library connected to it, a registry host without a main window's timers,
// the process CPU time, and the event loop run for a while as the program's message loop would.
#pragma once

#include "bus/CCommunication.h"
#include "bus/Cancom.h"
#include "platform/OperatorDialogs.h"
#include "platform/Paths.h"
#include "platform/VclTimer.h"
#include "shell/Tavrhvm.h"
#include "support/QuietRegistryHost.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// The registry's map goes to the main window.
struct BenchHost : QuietRegistryHost {
    void ShowModuleMap(std::vector<MapLabel> labels) override {
        if (HVMainForm) HVMainForm->SetMapLabels(std::move(labels));
    }
};

// Starts hvsim with the given modules ("class=0,addr=5,...") on a virtual bus of this process's
// own and connects CAN line 0 of the driver library to it; every box the program would show is
// answered at once. False, after a message naming `bench`, when either fails.
inline bool StartBus(const char* bench, QProcess& sim, const QStringList& modules) {
    platform::InstallScript({[](const platform::MessageRequest&) { return platform::Answer::Ignore; }, {}, {}, {}});
    const std::string bus = std::string(bench) + "-" + std::to_string(getpid());
    QStringList args{"--bus", QString::fromStdString(bus)};
    for (const QString& m : modules) args << "--module" << m;
    sim.setProgram(platform::ProgramFolder() + "/hvsim");
    sim.setArguments(args);
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start();
    if (!sim.waitForStarted(5000)) {
        std::fprintf(stderr, "%s: cannot start %s\n", bench, qPrintable(sim.program()));
        return false;
    }
    setenv("HEVORAN_CANAPI", ("16=virtual:" + bus).c_str(), 1);
    CanDriver = new CCommunication("kovilink.dll");
    char name[128] = "Hevoran";
    if (!CanDriver->InitCanEx(0, 125, nullptr, name)) {
        std::fprintf(stderr, "%s: no connection: %s\n", bench, name);
        sim.kill();
        return false;
    }
    CanDriver->SetCanTimeOut(100);
    return true;
}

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

// Counts the ticks of a window's refresh timer (handler `refresh`), lets the polling settle for a
// second, then measures `seconds` of it (with `idle` the timer stopped: the baseline) and prints
// the ticks, the full cycles of `channels` and the process CPU as a share of one core. Returns the
// share in percent.
inline double MeasurePolling(const char* bench, VclTimer* timer, const std::function<void()>& refresh, int channels,
                             int seconds, bool idle) {
    long ticks = 0;
    timer->SetOnTimer([&ticks, refresh] {
        ++ticks;
        refresh();
    });
    Spin(1000);  // settle
    if (idle) timer->SetEnabled(false);
    ticks = 0;
    const double cpu0 = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    Spin(seconds * 1000);
    const double cpu = CpuSeconds() - cpu0;
    const double elapsed = wall.elapsed() / 1000.0;
    const double share = 100.0 * cpu / elapsed;
    timer->SetOnTimer(refresh);
    std::printf("%s: %ld refresh ticks in %.1f s (%.1f per s, %.2f cycles of %d channels per s)\n", bench, ticks, elapsed,
                ticks / elapsed, ticks / elapsed / channels, channels);
    std::printf("%s: program process CPU %.3f s = %.2f %% of one core (target < 5 %%): %s\n", bench, cpu, share,
                share < 5.0 ? "PASS" : "FAIL");
    return share;
}

}  // namespace bench
