// The KRLP channel grid polling all 32 channels of a simulated module on a virtual bus, with real
// timer ticks (40 ms, one channel per tick) through the driver library, the grid shown and painted;
// the simulated module runs in a process of its own (hvsim), so the figures are those of the
// program alone.
//
//   krlpgrid_bench [--seconds N] [--idle]
//
// Prints the refresh ticks, the full cycles of all channels and the process CPU (user + system,
// getrusage) as a share of one core. The grid is opened the operator's way: a click on the module's
// label on the map.
#include "bus/CCommunication.h"
#include "bus/Cancom.h"
#include "dialogs/Groupstatmask.h"
#include "models/CHVMod24f.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/Paths.h"
#include "platform/VclTimer.h"
#include "shell/Surroundings.h"
#include "shell/Tavrhvm.h"
#include "support/BenchProgram.h"
#include "windows/Bounds.h"
#include "windows/Krlp_hv_channels.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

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
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) seconds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--idle") idle = true;  // the same set-up with the refresh stopped: the baseline
        else {
            std::fprintf(stderr, "usage: krlpgrid_bench [--seconds N] [--idle]\n");
            return 2;
        }
    }

    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    platform::SetArguments({"hevoran"});
    QProcess sim;
    if (!bench::StartBus("krlpgrid_bench", sim, {QStringLiteral("class=70,addr=5,channels=32,vnom=3000,inom=3000,ramp=20")}))
        return 1;

    InstallProgramSurroundings();
    auto form = std::make_unique<THVMainForm>();
    HVMainForm = form.get();
    form->ActivateTimer1->SetEnabled(false);
    GroupStatusMask = new TGroupStatusMask;
    BoundForm = new TBoundForm;
    auto window = std::make_unique<TKrlpChannels>();
    KrlpChannels = window.get();
    bench::BenchHost host;
    auto registry = std::make_unique<TCANComunicator>(&host);
    auto entry = [&]() -> TCANComunicator::ModList* {
        for (const auto& e : registry->Entries())
            if (e->mod24f) return e.get();
        return nullptr;
    };
    QElapsedTimer scan;
    scan.start();
    while (!entry() && scan.elapsed() < 8000) {
        registry->ProcessLogOns();
        Spin(20);
    }
    if (!entry()) {
        std::fprintf(stderr, "krlpgrid_bench: the simulated module did not log on\n");
        sim.kill();
        return 1;
    }
    form->Registry = registry.get();
    form->show();
    registry->PaintModuleMap(1);

    // The operator's way in: a click on the label of module 5; every channel set and switched on.
    form->FormMouseDown(Qt::LeftButton, Qt::NoModifier, MapX(5) + 20, MapY(5) + 10);
    form->LogOnTimer->SetEnabled(false);  // the grid alone is measured
    TKrlpChannels* w = window.get();
    CHVMod24f* m = w->GetModule();
    if (!m) {
        std::fprintf(stderr, "krlpgrid_bench: the grid did not open\n");
        sim.kill();
        return 1;
    }
    for (uint8_t ch = 0; ch < 32; ++ch) {
        m->SelectChannel(ch);
        ValueCellF v;
        v.value = 50.0f * (ch + 1);
        m->SetVset(v);
    }
    w->ModOnClick();
    w->FormActivate();
    const double share =
        bench::MeasurePolling("krlpgrid_bench", w->TimerHVChRefresh, [w] { w->RefreshChannel(); }, 32, seconds, idle);

    w->FormClose();
    w->SetModule(nullptr);
    form->Registry = nullptr;
    registry.reset();
    KrlpChannels = nullptr;
    window.reset();
    HVMainForm = nullptr;
    form.reset();
    CanDriver->ReInitCanSystem(0);
    sim.terminate();
    sim.waitForFinished(3000);
    return share < 5.0 ? 0 : 1;
}
