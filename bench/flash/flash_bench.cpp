// The single-module line-wise update programming a 64 KiB image into a simulated KRLP module on a
// virtual bus, through the driver library, with real waits; the simulated boot loader answers at
// once (it runs in this process, on the simulator's own thread).
//
//   flash_bench [--kib N]
//
// Prints the total time of the run split into the protocol's own waits (the run's pauses and the
// driver pauses of the echo reads) and everything else, and compares everything else with the bus
// round trips the run needs (one per chunk and one for the enter command), each as long as a
// chunk round trip measured before and after the run: everything else should stay below them plus
// 20 %. The figures of a machine busy with other work vary from run to run.
#include "bus/CCommunication.h"
#include "bus_attachment.h"
#include "flash/Flashkpz.h"
#include "line_boot_loader.h"
#include "module_factory.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t Id = 0x228;  // address 5, line 0

std::atomic<long long> waitNanos{0};
PfnCanDelayUS driverDelayUS = nullptr;
PfnCanDelay driverDelay = nullptr;

long long Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

void TimedDelayUS(uint16_t us) {
    const auto start = Clock::now();
    driverDelayUS(us);
    waitNanos += Since(start);
}

void TimedDelay(uint32_t ms) {
    const auto start = Clock::now();
    driverDelay(ms);
    waitNanos += Since(start);
}

// S2 records of 32 bytes with LF line ends, count record and S8: as srec_cat writes an image.
QByteArray Firmware(int bytes) {
    auto record = [](char type, uint32_t address, const uint8_t* data, int n, int width) {
        std::vector<uint8_t> b{static_cast<uint8_t>(width + n + 1)};
        for (int i = width - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(address >> (8 * i)));
        b.insert(b.end(), data, data + n);
        unsigned sum = 0;
        for (uint8_t v : b) sum += v;
        b.push_back(static_cast<uint8_t>(~sum));
        QByteArray text = QByteArray("S") + type;
        for (uint8_t v : b) text += QByteArray::number(v, 16).rightJustified(2, '0').toUpper();
        return text + "\n";
    };
    QByteArray file = record('0', 0, reinterpret_cast<const uint8_t*>("bench"), 5, 2);
    std::vector<uint8_t> data(32);
    int records = 0;
    for (int at = 0; at < bytes; at += 32, ++records) {
        for (int i = 0; i < 32; ++i) data[i] = static_cast<uint8_t>((at + i) * 7);
        file += record('2', 0x010000u + at, data.data(), 32, 3);
    }
    file += record('5', static_cast<uint32_t>(records), nullptr, 0, 2);
    file += record('8', 0x010000, nullptr, 0, 3);
    return file;
}

// Puts the module into its boot loader and takes what is pending on the line.
void EnterAndDrain() {
    uint8_t enter[9] = {2, 0x15, 0x00};
    char time[20] = "00:00:00.000";
    CanDriver->Write2Can(Id, enter, time);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    uint16_t id = 0;
    uint8_t buffer[9];
    while ((id = 0, CanDriver->ReadfBuff(&id, buffer, time)) || (id = 0, CanDriver->ReadfCan(&id, buffer, time))) {
    }
}

// The mean time from a chunk sent to its echo read, awaited the way the run awaits it (the module
// in its boot loader); 0 when an echo does not come within a second.
double ChunkRoundTripMicros(int samples) {
    EnterAndDrain();
    uint8_t chunk[9] = {4, 0x15, 0x00, 'S', '2'};
    long long total = 0;
    for (int i = 0; i < samples; ++i) {
        char time[20] = "00:00:00.000";
        const auto start = Clock::now();
        CanDriver->Write2Can(Id | 1, chunk, time);
        for (;;) {
            CanDriver->CanRcvEvnt();
            uint16_t id = 0;
            uint8_t buffer[9] = {};
            if (CanDriver->ReadfBuff(&id, buffer, time) || (id = 0, CanDriver->ReadfCan(&id, buffer, time))) {
                if (id == Id && buffer[0] == 4) break;
            }
            if (Since(start) > 1000000000LL) return 0;
        }
        total += Since(start);
    }
    return total / 1000.0 / samples;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int kib = 64;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--kib" && i + 1 < argc) kib = std::max(1, std::atoi(argv[++i]));
    }
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    const std::string bus = "flash-bench-" + std::to_string(getpid());
    setenv("HEVORAN_CANAPI", ("16=virtual:" + bus).c_str(), 1);
    QApplication app(argc, argv);

    CCommunication table("kovilink.dll");
    CanDriver = &table;
    char client[128] = "Hevoran";
    if (!table.InitCanEx(0, 125, nullptr, client)) {
        std::fprintf(stderr, "flash_bench: no connection: %s\n", client);
        return 1;
    }
    driverDelayUS = table.CanDelayUS;
    driverDelay = table.CanDelay;
    table.CanDelayUS = TimedDelayUS;
    table.CanDelay = TimedDelay;

    hvsim::BusOptions options;
    options.bus = bus;
    std::string error;
    auto sim = hvsim::BusAttachment::Open(options, &error);
    if (!sim) {
        std::fprintf(stderr, "flash_bench: %s\n", error.c_str());
        return 1;
    }
    auto config = hvsim::ModuleConfig::Parse("class=25,addr=5,boot=1", &error);
    sim->AddModule(hvsim::CreateModule(*config, &error));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double rttBefore = ChunkRoundTripMicros(2000);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("R36V4_bench.hex"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(Firmware(kib * 1024));
    }
    platform::Script script;
    script.onFile = [&path](const platform::FileRequest&) { return path; };
    platform::InstallScript(script);
    platform::SetWaitHook([](int ms) {
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        waitNanos += Since(start);
    });

    TKPZFlash dialog;
    KPZFlash = &dialog;
    dialog.SetModuleId(Id);
    dialog.SetInBootLoader(0);
    dialog.FormActivate();
    dialog.OpenBtnClick();
    waitNanos = 0;
    const auto start = Clock::now();
    dialog.Button1Click();
    // Blocks until the worker hands something over (its end comes as a queued call), as the
    // program's own event loop does; a time limit would return at once and spin.
    while (dialog.Running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double total = Since(start) / 1e9;
    const double waits = waitNanos.load() / 1e9;

    int chunks = 0;
    bool programmed = false;
    std::size_t lines = 0;
    sim->Run([&](hvsim::BusAttachment::Modules& modules, hvsim::TimePoint, hvsim::Output&) {
        const hvsim::LineBootLoader& boot = *modules.front()->LineBoot();
        chunks = boot.Chunks() - 2000;  // without the round-trip probes before the run
        programmed = boot.PostFlashed();
        lines = static_cast<std::size_t>(std::count(boot.Program().begin(), boot.Program().end(), '\n'));
    });
    // The machine may be busier or quieter during the run: the round trip is measured on both sides.
    const double rttAfter = ChunkRoundTripMicros(2000);
    const double rtt = (rttBefore + rttAfter) / 2;
    const int roundTrips = chunks + 1;
    const double busTime = roundTrips * rtt / 1e6;
    const double rest = total - waits;
    std::printf("image: %d KiB in %zu data lines, %d chunks, %s (\"%s\")\n", kib, lines, chunks,
                programmed ? "programmed" : "NOT programmed", dialog.Message->text().toLocal8Bit().constData());
    std::printf("chunk round trip: %.1f us (%.1f us before the run, %.1f us after it)\n", rtt, rttBefore, rttAfter);
    std::printf("total: %.3f s = protocol waits %.3f s + everything else %.3f s\n", total, waits, rest);
    std::printf("bus round trips: %d x %.1f us = %.3f s; everything else is %.0f %% of them (limit 120 %%): %s\n",
                roundTrips, rtt, busTime, 100.0 * rest / busTime, rest <= 1.2 * busTime ? "within" : "ABOVE");

    platform::SetWaitHook(nullptr);
    platform::RemoveScript();
    KPZFlash = nullptr;
    sim.reset();
    table.ReInitCanSystem(0);
    CanDriver = nullptr;
    return programmed ? 0 : 1;
}
