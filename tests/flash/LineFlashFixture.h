// Common ground of the line-wise update tests: the real driver library on a virtual bus with
// simulated modules and their line-wise boot loaders, a registry of them, firmware files, scripted
// operator boxes, waits that return at once (and are summed), and a dialog run to its end.
#pragma once

#include "HexText.h"
#include "bus/Cancom.h"
#include "flash/LineFlash.h"
#include "line_boot_loader.h"
#include "models/CHVMod24f.h"
#include "models/KeptMessages.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"
#include "support/QuietRegistryHost.h"
#include "support/RealBus.h"
#include "tests/support/ProgramFormsInstalled.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// A firmware of S2 records (24-bit addresses) as the KRLP modules take it: header, `lines` data
// records of 16 bytes from `address`, count and termination.
inline QByteArray KrlpFirmware(int lines = 3, uint32_t address = 0x010000, const char* lineEnd = "\r\n") {
    QByteArray file = Record('0', 0, Text("R36V4", false)) + lineEnd;
    for (int i = 0; i < lines; ++i) {
        std::vector<uint8_t> data(16);
        for (int b = 0; b < 16; ++b) data[b] = static_cast<uint8_t>(i * 16 + b);
        file += Record('2', address + 16u * i, data, 3) + lineEnd;
    }
    file += Record('5', static_cast<uint32_t>(lines), {}) + lineEnd;
    file += Record('8', address, {}, 3) + lineEnd;
    return file;
}

class LineFlashTest : public ::testing::Test {
protected:
    ProgramFormsInstalled programForms_;
    void SetUp() override {
        ASSERT_TRUE(settings.isValid());
        qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
        std::memset(PendingBootMessages, 0, sizeof PendingBootMessages);
        ASSERT_TRUE(bus.Open("flash"));  // the bus of every test of this program: the driver keeps its first
        // Nothing of an earlier test's modules is left for this one.
        ClearKeptMessages();
        uint16_t id = 0;
        uint8_t buffer[9];
        char time[20];
        while ((id = 0, CanDriver->ReadfBuff(&id, buffer, time)) || (id = 0, CanDriver->ReadfCan(&id, buffer, time))) {
        }
        // A pause of the program takes a moment of real time: the simulated modules answer meanwhile.
        platform::SetWaitHook([this](int ms) {
            waited += ms;
            if (ms >= 10) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        platform::Script script;
        script.onFile = [this](const platform::FileRequest& r) {
            filters.push_back(r.filter);
            return chosen;
        };
        script.onMessage = [this](const platform::MessageRequest& r) {
            boxes.push_back(r.text);
            return answer;
        };
        platform::InstallScript(script);
    }
    void TearDown() override {
        registry.reset();
        platform::RemoveScript();
        platform::SetWaitHook(nullptr);
        bus.Close();
    }

    // Simulated modules, and a registry that took all their log-ons (count: registry entries).
    void Modules(const std::vector<std::string>& specs, int count = -1) {
        for (const std::string& spec : specs) ASSERT_TRUE(bus.AddModule(spec));
        registry = std::make_unique<TCANComunicator>(&host);
        const int expected = count < 0 ? static_cast<int>(specs.size()) : count;
        RealBus::TakeLogOns(*registry, [&] { return registry->Count() >= expected; });
        ASSERT_EQ(registry->Count(), expected);
        for (const auto& e : registry->Entries()) e->cursor = 0;
    }
    QString WriteFile(const QByteArray& bytes, const QString& name = QStringLiteral("R36V4_fw.hex")) {
        const QString path = files.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Chooses the file in the dialog, starts the run with `start` and waits for its end.
    void Run(flash::LineFlashDialog& dialog, const QString& path, const std::function<void()>& start) {
        chosen = path;
        dialog.OpenBtnClick();
        start();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (dialog.Running() && std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_FALSE(dialog.Running());
        QCoreApplication::processEvents();
    }
    // The line-wise boot loader of the simulated module at an address.
    template <class F>
    void OnBootLoader(int address, F f) {
        bus.Sim().Run([&](hvsim::BusAttachment::Modules& modules, hvsim::TimePoint, hvsim::Output&) {
            for (auto& m : modules)
                if (m->Address() == address && m->LineBoot()) f(*m->LineBoot(), *m);
        });
    }
    std::vector<uint8_t> Commands(int address) {
        std::vector<uint8_t> c;
        OnBootLoader(address, [&](hvsim::LineBootLoader& b, hvsim::SimModule&) { c = b.Commands(); });
        return c;
    }
    std::string Program(int address) {
        std::string p;
        OnBootLoader(address, [&](hvsim::LineBootLoader& b, hvsim::SimModule&) { p = b.Program(); });
        return p;
    }
    bool InBootLoader(int address) {
        bool active = false;
        OnBootLoader(address, [&](hvsim::LineBootLoader& b, hvsim::SimModule&) { active = b.Active(); });
        return active;
    }
    // The records of a file, one per line, as the module keeps what it programmed.
    static std::string DataLines(const QByteArray& file) {
        std::string out;
        for (const QByteArray& line : file.split('\n')) {
            const QByteArray record = line.trimmed();
            if (record.startsWith("S1") || record.startsWith("S2") || record.startsWith("S3"))
                out += record.toStdString() + "\n";
        }
        return out;
    }

    QTemporaryDir settings;
    QTemporaryDir files;
    RealBus bus;
    QuietRegistryHost host;
    std::unique_ptr<TCANComunicator> registry;
    QString chosen;
    std::vector<QString> filters;
    std::vector<QString> boxes;
    platform::Answer answer = platform::Answer::Yes;
    std::atomic<long> waited{0};
};
