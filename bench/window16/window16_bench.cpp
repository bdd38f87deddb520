// The 16-channel window polling all sixteen channels of a simulated module on a virtual bus, with
// real timer ticks (60 ms, one channel per tick) through the driver library; the simulated module
// runs in a process of its own (hvsim), so the figures are those of the program alone. With --krlp
// the same for the 16-channel KRLP panel window THV831xxxf (class 21, 30 ms a tick).
//
//   window16_bench [--krlp] [--seconds N] [--screenshot FILE.png] [--idle]
//
// Prints the refresh ticks and the process CPU (user + system, getrusage) as a share of one core.
// The window is opened the operator's way: a click on the module's label on the map (the KRLP
// window: the map's cursor and Enter).
#include "bus/CCommunication.h"
#include "bus/Cancom.h"
#include "dialogs/Groupstatmask.h"
#include "models/RequestLoop.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/Paths.h"
#include "platform/VclTimer.h"
#include "shell/Surroundings.h"
#include "shell/Tavrhvm.h"
#include "support/BenchProgram.h"
#include "windows/Hvvset16ch.h"
#include "windows/Hvvset16chflt.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using bench::Spin;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int seconds = 10;
    bool idle = false;
    bool krlp = false;
    QString screenshot;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) seconds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--screenshot" && i + 1 < argc) screenshot = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--idle") idle = true;  // the same set-up with the refresh stopped: the baseline
        else if (a == "--krlp") krlp = true;
        else {
            std::fprintf(stderr, "usage: window16_bench [--krlp] [--seconds N] [--screenshot FILE.png] [--idle]\n");
            return 2;
        }
    }

    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    platform::SetArguments({"hevoran"});
    QProcess sim;
    const QString family = krlp ? QStringLiteral("KTZ") : QStringLiteral("KPV");
    const QStringList modules =
        krlp ? QStringList{QStringLiteral("class=21,addr=5,channels=16,vnom=3000,inom=3000"),
                           QStringLiteral("class=21,addr=12,channels=16,vnom=6000,inom=1000")}
             : QStringList{QStringLiteral("class=0,addr=5,channels=16,vnom=3000,inom=3000,ramp=2000"),
                           QStringLiteral("class=0,addr=12,channels=16,vnom=6000,inom=1000")};
    if (!bench::StartBus("window16_bench", sim, modules)) return 1;

    // The models see the forms as in the program.
    InstallProgramSurroundings();
    auto form = std::make_unique<THVMainForm>();
    HVMainForm = form.get();
    form->ActivateTimer1->SetEnabled(false);
    GroupStatusMask = new TGroupStatusMask;
    auto window = std::make_unique<THV831xxx>();
    HV831xxx = window.get();
    auto krlpWindow = std::make_unique<THV831xxxf>();
    HV831xxxf = krlpWindow.get();
    bench::BenchHost host;
    auto registry = std::make_unique<TCANComunicator>(&host);
    QElapsedTimer scan;
    scan.start();
    while ((!registry->FindByName(family + " 05") || !registry->FindByName(family + " 12")) && scan.elapsed() < 8000) {
        registry->ProcessLogOns();
        Spin(20);
    }
    if (!registry->FindByName(family + " 05")) {
        std::fprintf(stderr, "window16_bench: the simulated module did not log on\n");
        sim.kill();
        return 1;
    }
    form->Registry = registry.get();
    form->show();
    registry->PaintModuleMap(1);

    // The operator's way in: a click on the label of module 5 (the KRLP panel window: the map's
    // cursor moved onto a module with the arrow key, and Enter).
    ModuleControlWindow* w = window.get();
    if (krlp) {
        form->FormKeyDown(Qt::Key_Right, Qt::NoModifier);
        form->FormKeyDown(Qt::Key_Return, Qt::NoModifier);
        w = krlpWindow.get();
        for (int ch = 0; ch < 16; ++ch) krlpWindow->SetVoltageFromText(QString::number(100 * (ch + 1)), ch);
        krlpWindow->OnFMClick();
    } else {
        form->FormMouseDown(Qt::LeftButton, Qt::NoModifier, 70 * 5 + 120, 50);
        for (int ch = 0; ch < 16; ++ch) window->SetVoltageFromText(QString::number(100 * (ch + 1)), ch);
        window->On3Click();
    }
    form->LogOnTimer->SetEnabled(false);  // the window alone is measured
    if (!w->HasModule()) {
        std::fprintf(stderr, "window16_bench: the window did not open\n");
        sim.kill();
        return 1;
    }
    w->FormActivate();
    const double share = bench::MeasurePolling(krlp ? "window16_bench --krlp" : "window16_bench", w->TimerHVChRefresh,
                                               [w] { w->RefreshChannel(); }, 16, seconds, idle);

    if (!screenshot.isEmpty()) {
        w->raise();
        Spin(3000);  // a few full cycles, the ramps under way
        if (w->grab().save(screenshot)) std::printf("window16_bench: window saved to %s\n", qPrintable(screenshot));
    }

    w->FormClose();
    window->SetModule(nullptr);
    krlpWindow->SetModule(nullptr);
    form->Registry = nullptr;
    registry.reset();
    HV831xxx = nullptr;
    window.reset();
    HV831xxxf = nullptr;
    krlpWindow.reset();
    HVMainForm = nullptr;
    form.reset();
    CanDriver->ReInitCanSystem(0);
    sim.terminate();
    sim.waitForFinished(3000);
    return share < 5.0 ? 0 : 1;
}
