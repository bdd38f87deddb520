// Time from connection to a complete registry, with the commissioning switch "wuf".
//
// hvsim plays N class-0 modules (default 64) on a virtual bus of this run's own; the program's
// start-up connection binds the driver library, connects and scans; the log-on timer (20 ms) then
// runs on the real event loop until every module is registered. The deliberate waits of the run
// (scan pauses, boot-loader wait) are counted, so the figures show how much of the time is the
// program's own work and how much is pausing or waiting for the modules' log-on repeats (500 ms).
//
//   registry_bench [N]
#include "bus/CCommunication.h"
#include "bus/Cancom.h"
#include "dialogs/Canhw.h"
#include "bus/Startup.h"
#include "flash/Flashkpv.h"
#include "flash/Flashkpz.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/VclTimer.h"
#include "shell/Surroundings.h"
#include "shell/Tavrhvm.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int modules = argc > 1 ? std::max(1, std::min(64, std::atoi(argv[1]))) : 64;

    const QString bus = QStringLiteral("registry-bench-%1").arg(getpid());
    qputenv("HEVORAN_CANAPI", ("16=virtual:" + bus).toLocal8Bit());
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QDir().mkpath(config.path() + "/tavr Morandik GmbH/Hevoran");
    {
        QFile f(THVMainForm::SettingsFilePath("can.cfg"));
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write("3\n0\n0\n125\n0\n0\n0\n0\n0\n");
    }

    QStringList args{"--bus", bus};
    for (int a = 0; a < modules; ++a) args << "--module" << QStringLiteral("class=0,addr=%1").arg(a);
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QCoreApplication::applicationDirPath() + "/hvsim", args);
    if (!sim.waitForStarted(5000)) {
        std::fprintf(stderr, "registry_bench: hvsim does not start\n");
        return 1;
    }
    QThread::msleep(300);  // the modules have sent their first log-on (lost: nobody listens yet)

    platform::SetArguments({"hevoran", "wuf"});
    platform::InstallScript({[](const platform::MessageRequest& r) {
                                 std::fprintf(stderr, "box: %s\n", qPrintable(r.text));
                                 return platform::Answer::Ignore;
                             },
                             {}, {}, {}});
    int pausedMs = 0;
    int pauses = 0;
    platform::SetWaitHook([&](int ms) {
        pausedMs += ms;
        ++pauses;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });

    // The models see the forms as in the program.
    InstallProgramSurroundings();
    auto form = std::make_unique<THVMainForm>();
    HVMainForm = form.get();
    form->ActivateTimer1->SetEnabled(false);
    auto dialog = std::make_unique<TCAN_HW_Dialog>();
    CAN_HW_Dialog = dialog.get();
    auto kpv = std::make_unique<TKPVflash>();
    KPVflash = kpv.get();
    auto kpz = std::make_unique<TKPZFlash>();
    KPZFlash = kpz.get();

    QElapsedTimer clock;
    clock.start();
    RunStartupConnection(*form);
    const qint64 runMs = clock.elapsed();
    if (!form->Registry) {
        std::fprintf(stderr, "registry_bench: not connected: %s\n", qPrintable(form->StatLabel1->text()));
        return 1;
    }
    const int afterRun = form->Registry->Count();
    const int runPausedMs = pausedMs;
    const int runPauses = pauses;

    // The rest arrives through the log-on timer on the real event loop.
    while (form->Registry->Count() < modules && clock.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    const qint64 completeMs = clock.elapsed();
    const int complete = form->Registry->Count();

    std::printf("registry_bench: %d class-0 modules, hardware type 3 (scan pause 10 ms), \"wuf\"\n", modules);
    std::printf("  start-up run (connect, scan until 10 empty steps, boot-loader wait): %lld ms\n",
                static_cast<long long>(runMs));
    std::printf("    of which deliberate pauses: %d ms in %d waits; program's own work: %lld ms\n", runPausedMs,
                runPauses, static_cast<long long>(runMs - runPausedMs));
    std::printf("  registered by the start-up run: %d\n", afterRun);
    std::printf("  registry complete (%d of %d) after: %lld ms from connection\n", complete, modules,
                static_cast<long long>(completeMs));
    std::printf("  (modules repeat their log-on every 500 ms until answered; the log-on timer polls every 20 ms)\n");

    platform::SetWaitHook([](int) {});
    QElapsedTimer del;
    del.start();
    delete form->Registry;
    form->Registry = nullptr;
    std::printf("  registry deletion (log-off of every module, without its deliberate waits): %lld ms\n",
                static_cast<long long>(del.elapsed()));
    CanDriver->ReInitCanSystem(0);
    sim.write("quit\n");
    sim.waitForBytesWritten(1000);
    sim.closeWriteChannel();
    if (!sim.waitForFinished(3000)) sim.terminate();
    HVMainForm = nullptr;
    CAN_HW_Dialog = nullptr;
    KPVflash = nullptr;
    KPZFlash = nullptr;
    return complete == modules ? 0 : 1;
}
