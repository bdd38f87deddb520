// Common ground of the window tests: a settings folder of their own, scripted operator boxes, the
// recording driver answered by simulated modules of this process (every frame the program hands
// to the driver reaches the simulated module, on a clock the test moves), the 16-channel window
// and the dialogs its commands open.
#pragma once

#include "dialogs/Groupstatmask.h"
#include "models/CHVMod16Std.h"
#include "models/KeptMessages.h"
#include "models/ModelEnvironment.h"
#include "models/RequestLoop.h"
#include "module_factory.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "platform/VclTimer.h"
#include "shell/AccessCodes.h"
#include "shell/Progressform.h"
#include "support/RecordingDriver.h"
#include "windows/Hvvset16ch.h"

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct WindowEnvironment : models::ModelEnvironment {
    VclTimer statusTimer{nullptr, 15000, true};
    QLabel busLabel;
    uint16_t CanLine() override { return 0; }
    bool LiveInsertionOn() override { return false; }
    VclTimer* MainStatusTimer() override { return &statusTimer; }
    QLabel* BusStatusLabel() override { return &busLabel; }
    std::vector<VclTimer*> ServiceDialogTimers() override { return {}; }
    std::vector<VclTimer*> StatusDialogTimers() override { return {}; }
};

// Simulated modules behind the recording driver.
class SimulatedModules {
public:
    explicit SimulatedModules(RecordingDriver& driver) : driver_(driver) {
        driver_.SetResponder([this](const SentFrame& f) { return Respond(f); });
    }
    hvsim::SimModule& Add(const std::string& spec) {
        std::string error;
        auto config = hvsim::ModuleConfig::Parse(spec, &error);
        EXPECT_TRUE(config) << error;
        auto module = hvsim::CreateModule(*config, &error);
        EXPECT_TRUE(module) << error;
        hvsim::Output out;
        module->Start(now, out);
        hvsim::SimModule& m = *module;
        modules_[m.Address()] = std::move(module);
        return m;
    }
    hvsim::SimModule& At(int address) { return *modules_.at(address); }
    // Hands the frames sent since the last request to the modules (writes are not answered).
    void Sync() {
        const std::vector<SentFrame> sent = driver_.Sent();
        for (size_t i = fed_; i < sent.size(); ++i)
            if (sent[i].call == Call::Write) Deliver(sent[i]);
        fed_ = sent.size();
    }
    void Advance(std::chrono::milliseconds ms) { now += ms; }
    void Reset() { fed_ = 0; }

    hvsim::TimePoint now = hvsim::Clock::now();

private:
    std::optional<ScriptedReply> Respond(const SentFrame& request) {
        const std::vector<SentFrame> sent = driver_.Sent();
        for (size_t i = fed_; i + 1 < sent.size(); ++i)
            if (sent[i].call == Call::Write) Deliver(sent[i]);
        fed_ = sent.size();
        hvsim::Output out = Deliver(request);
        for (const hvsim::Frame& f : out)
            if (f.id == ((request.id & 0x7FF) & ~1u) && f.len >= 1 && !request.data.empty() && f.data[0] == request.data[0])
                return ScriptedReply{std::vector<uint8_t>(f.data.begin(), f.data.begin() + f.len), "12:00:00.000"};
        return std::nullopt;
    }
    hvsim::Output Deliver(const SentFrame& s) {
        hvsim::Frame f;
        f.id = s.id & 0x7FF;
        f.len = static_cast<uint8_t>(std::min<size_t>(s.data.size(), 8));
        std::copy(s.data.begin(), s.data.begin() + f.len, f.data.begin());
        hvsim::Output out;
        for (auto& [address, m] : modules_) m->HandleFrame(f, now, out);
        return out;
    }

    RecordingDriver& driver_;
    std::map<int, std::unique_ptr<hvsim::SimModule>> modules_;
    size_t fed_ = 0;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        shell::ReloadAccessCodes();
        platform::SetArguments({"hevoran"});
        models::SetModelEnvironment(&env);
        models::SetRetryPause([] {});
        ClearKeptMessages();
        platform::Script script;
        script.onMessage = [this](const platform::MessageRequest& r) {
            boxes.push_back(r);
            return messageAnswer;
        };
        script.onInput = [this](const platform::InputRequest& r) -> std::optional<QString> {
            inputs.push_back(r);
            if (typed.empty()) return std::nullopt;
            std::optional<QString> t = typed.front();
            typed.erase(typed.begin());
            return t;
        };
        script.onFile = [this](const platform::FileRequest&) { return fileAnswer; };
        platform::InstallScript(script);
        platform::SetExitHook([](int) {});
        if (!GroupStatusMask) GroupStatusMask = new TGroupStatusMask;
        if (!PForm) PForm = new TPForm;
        ModuleControlWindow::ModalRunner() = [this](QDialog* d) {
            modals.push_back(d);
            return onModal ? onModal(d) : int(QDialog::Rejected);
        };
        ModuleControlWindow::DocumentOpener() = [this](const QString& path) {
            opened.push_back(path);
            return true;
        };
        w = std::make_unique<THV831xxx>();
        HV831xxx = w.get();
    }
    void TearDown() override {
        HV831xxx = nullptr;
        w.reset();
        ModuleControlWindow::ModalRunner() = nullptr;
        ModuleControlWindow::DocumentOpener() = nullptr;
        platform::RemoveScript();
        platform::ClearExitHook();
        models::SetRetryPause(nullptr);
        models::SetModelEnvironment(nullptr);
        platform::SetArguments({"hevoran"});
        qunsetenv("XDG_CONFIG_HOME");
    }

    // A class-0 model of the given address bound to the window.
    std::unique_ptr<CHVMod16Std> Bind(int address) {
        auto m = std::make_unique<CHVMod16Std>();
        m->SetModuleId(static_cast<uint16_t>((address << 3) | 0x200));
        m->SetDeviceClass(0);
        w->SetModule(m.get());
        return m;
    }
    // Writes sent to the module identifier since the last ClearSent.
    std::vector<SentFrame> Writes() {
        sim.Sync();
        return driver.Sent(Call::Write);
    }
    void Clear() {
        sim.Sync();
        driver.ClearSent();
        sim.Reset();
        boxes.clear();
        inputs.clear();
    }
    bool Rejected() const {
        for (const auto& b : boxes)
            if (b.caption == QLatin1String("Input value doesn't match!")) return true;
        return false;
    }
    void Cycle() {
        for (int i = 0; i < 16; ++i) w->TimerHVChRefresh->Fire();
    }

    QTemporaryDir config;
    WindowEnvironment env;
    RecordingDriver driver;
    SimulatedModules sim{driver};
    std::unique_ptr<THV831xxx> w;
    std::vector<platform::MessageRequest> boxes;
    std::vector<platform::InputRequest> inputs;
    std::vector<std::optional<QString>> typed;  // answers to input boxes, in order (then Cancel)
    platform::Answer messageAnswer = platform::Answer::Ok;
    QString fileAnswer;
    std::vector<QDialog*> modals;
    std::function<int(QDialog*)> onModal;
    std::vector<QString> opened;
};

inline SentFrame W(uint16_t id, std::vector<uint8_t> data) { return SentFrame{Call::Write, id, std::move(data), ""}; }
