// Loading a profile of many KRLP sections: time per section for a table of file sizes. The loader
// is linear in the file when the time per section stays flat as the file grows.
//
// One 16-channel KRLP module (simulated in this process, answering at once) is matched by every
// section, so every section is checked in full, its set values against the channel's nominal
// values, and written. The loader's deliberate pauses are not taken.
//
//   profile_bench [SECTIONS...]      (default 250 500 1000 2000 4000)
#include "SimDriver.h"

#include "bus/CInit.h"
#include "models/CHVMod24f.h"
#include "models/RequestLoop.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"
#include "shell/Profiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::max(1, std::atoi(argv[i])));
    if (sizes.empty()) sizes = {250, 500, 1000, 2000, 4000};

    Init = new CInit(QStringLiteral("/nonexistent/res.cfg"));
    platform::SetWaitHook([](int) {});
    models::SetRetryPause([] {});
    platform::InstallScript({[](const platform::MessageRequest& r) {
                                 std::fprintf(stderr, "box: %s\n", qPrintable(r.text));
                                 return platform::Answer::Ignore;
                             },
                             {}, {}, {}});
    SimDriver bus;
    bus.Add("class=21,addr=10,vnom=3000,channels=16");
    CHVMod24f krlp;
    krlp.SetModuleId(static_cast<uint16_t>((10 << 3) | 0x200));
    krlp.SetDeviceClass(21);
    std::vector<profiles::ProfileModule> modules(1);
    modules[0].mod24f = &krlp;
    const QByteArray section = profiles::BuildProfile(modules);

    std::printf("%9s %10s %10s %17s\n", "sections", "file (kB)", "load (ms)", "per section (us)");
    for (const int n : sizes) {
        const QByteArray text = section.repeated(n);
        bus.Clear();
        QElapsedTimer timer;
        timer.start();
        const profiles::LoadResult r = profiles::LoadProfile(text, modules, false);
        const qint64 ns = timer.nsecsElapsed();
        if (!r.ok || r.applied != n) {
            std::fprintf(stderr, "profile_bench: the file was not loaded (%s)\n", qPrintable(r.error));
            return 1;
        }
        std::printf("%9d %10lld %10.1f %17.1f\n", n, static_cast<long long>(text.size() / 1024), ns / 1e6,
                    ns / 1e3 / n);
        std::fflush(stdout);
    }
    return 0;
}
