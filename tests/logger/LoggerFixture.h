// Common ground of the logger tests: a settings folder of their own, scripted operator boxes,
// waits that return at once, the recording driver answered by simulated modules of this process or
// by a hand-written responder, and the main window with a registry filled by log-on messages.
#pragma once

#include "bus/CInit.h"
#include "bus/Cancom.h"
#include "models/KeptMessages.h"
#include "models/RequestLoop.h"
#include "module_factory.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "platform/VclTimer.h"
#include "shell/MeasDataLogger.h"
#include "shell/Measurementdata.h"
#include "shell/Tavrhvm.h"
#include "support/RecordingDriver.h"
#include "support/SimulatedModules.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Simulated modules behind the recording driver: every frame the program hands to the driver
struct LoggerRegistryHost : RegistryHost {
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
    void ShowModuleMap(std::vector<MapLabel>) override {}
};

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        platform::SetArguments({"hevoran"});
        ClearKeptMessages();
        models::SetRetryPause([] {});
        platform::SetWaitHook([this](int ms) { waited += ms; });
        platform::Script script;
        script.onMessage = [this](const platform::MessageRequest& r) {
            boxes.push_back(r);
            return platform::Answer::Ignore;  // a request without answer is ignored at once
        };
        script.onFile = [this](const platform::FileRequest& r) {
            fileRequests.push_back(r);
            return fileAnswer;
        };
        platform::InstallScript(script);
        platform::SetExitHook([](int) {});
        if (!Init) {
            Init = new CInit(config.filePath("no-res.cfg"));
            ownInit = true;
        }
    }
    void TearDown() override {
        THVMainForm::THVRefrMeasDataThread::StopAll();
        if (form) form->Registry = nullptr;
        reg.reset();
        if (MeasDataLog == dialog.get()) MeasDataLog = nullptr;
        dialog.reset();
        if (HVMainForm == form.get()) HVMainForm = nullptr;
        form.reset();
        if (ownInit) {
            delete Init;
            Init = nullptr;
        }
        platform::RemoveScript();
        platform::ClearExitHook();
        platform::SetWaitHook({});
        models::SetRetryPause(nullptr);
        qunsetenv("XDG_CONFIG_HOME");
    }

    // The main window with the dialog and a registry of the modules that log on (identifier word
    // and device class each).
    void MakeMainWindow(const std::vector<std::pair<uint16_t, uint8_t>>& logOns) {
        form = std::make_unique<THVMainForm>();
        HVMainForm = form.get();
        form->ActivateTimer1->SetEnabled(false);
        dialog = std::make_unique<TMeasDataLog>();
        MeasDataLog = dialog.get();
        reg = std::make_unique<TCANComunicator>(&host);
        for (const auto& [id, cls] : logOns) driver.QueueReceived(id, {0xD8, 0x65, cls});
        for (int i = 0; i < 50 && reg->ProcessLogOns(); ++i) {
        }
        form->Registry = reg.get();
    }

public:
    // Serves the GUI thread's events until the condition holds (false after the time).
    static bool Pump(const std::function<bool()>& until, int seconds = 10) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!until()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return true;
    }
    static bool AllRunsEnded() { return AllRunsEndedFor(10); }
    static bool AllRunsEndedFor(int seconds) {
        return Pump([] { return THVMainForm::THVRefrMeasDataThread::LiveRuns() == 0; }, seconds);
    }

    static QList<QByteArray> FileLines(const QString& path) { return LinesOf(path); }
    static QList<QByteArray> Fields(const QByteArray& line) { return FieldsOf(line); }
    static QList<QByteArray> LinesOf(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        QList<QByteArray> lines = f.readAll().split('\n');
        if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
        return lines;
    }
    // The fields of a line (a line end after the last ";" is taken off first).
    static QList<QByteArray> FieldsOf(QByteArray line) {
        if (line.endsWith('\n')) line.chop(1);
        QList<QByteArray> f = line.split(';');
        EXPECT_TRUE(line.endsWith(';')) << line.toStdString();
        if (!f.isEmpty() && f.back().isEmpty()) f.pop_back();
        return f;
    }

protected:
    int Count(const std::vector<platform::MessageRequest>& list, const QString& part) const {
        int n = 0;
        for (const auto& r : list)
            if (r.text.contains(part) || r.caption.contains(part)) ++n;
        return n;
    }

    QTemporaryDir config;
    RecordingDriver driver;
    LoggerRegistryHost host;
    std::unique_ptr<THVMainForm> form;
    std::unique_ptr<TMeasDataLog> dialog;
    std::unique_ptr<TCANComunicator> reg;
    std::vector<platform::MessageRequest> boxes;
    std::vector<platform::FileRequest> fileRequests;
    QString fileAnswer;
    int waited = 0;
    bool ownInit = false;
};
