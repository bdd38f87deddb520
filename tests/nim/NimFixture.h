// Common ground of the NIM window tests: a settings folder of their own, scripted operator boxes,
// the recording driver answered by simulated NIM modules of this process (on a clock the test
// moves), both NIM windows and the set-up dialog.
#pragma once

#include "window16/Window16Fixture.h"

#include "family_nim.h"
#include "models/CHVModNIMHP.h"
#include "models/CHVModNIMStd.h"
#include "windows/Cfgjpv.h"
#include "windows/Hvvset2chhp.h"
#include "windows/Hvvset2chstd.h"

#include <QLineEdit>

class NimTest : public ::testing::Test {
protected:
    // Addresses of the simulated modules: standard at 12 (identifier 0x260), high precision at 14
    // (identifier 0x270).
    static constexpr uint16_t kStd = 0x260;
    static constexpr uint16_t kHp = 0x270;

    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        platform::ReloadAccessCodes();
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
        ModuleControlWindow::DocumentOpener() = [this](const QString& path) {
            opened.push_back(path);
            return true;
        };
        std_ = std::make_unique<THV861xxx>();
        HV861xxx = std_.get();
        hp_ = std::make_unique<THV862xxx>();
        HV862xxx = hp_.get();
        cfg_ = std::make_unique<TCfgNIM>();
        CfgNIM = cfg_.get();
    }
    void TearDown() override {
        CfgNIM = nullptr;
        cfg_.reset();
        HV862xxx = nullptr;
        hp_.reset();
        HV861xxx = nullptr;
        std_.reset();
        ModuleControlWindow::DocumentOpener() = nullptr;
        platform::RemoveScript();
        platform::ClearExitHook();
        models::SetRetryPause(nullptr);
        models::SetModelEnvironment(nullptr);
        qunsetenv("XDG_CONFIG_HOME");
    }

    // A standard module (class 10 unless the description says otherwise) at address 12, bound to
    // the standard window.
    hvsim::NimModule& Std(const std::string& extra = "vnom=3000,inom=3000", int cls = 10) {
        auto& m = dynamic_cast<hvsim::NimModule&>(
            sim.AddLoggedOn("class=" + std::to_string(cls) + ",addr=12" + (extra.empty() ? "" : "," + extra)));
        stdModel = std::make_unique<CHVModNIMStd>();
        stdModel->SetModuleId(kStd);
        stdModel->SetDeviceClass(static_cast<uint8_t>(cls));
        std_->SetModule(stdModel.get());
        Clear();
        return m;
    }
    // A high-precision module (class 11 unless told otherwise) at address 14, bound to its window.
    hvsim::NimModule& Hp(const std::string& extra = "vnom=3000,inom=500", int cls = 11) {
        auto& m = dynamic_cast<hvsim::NimModule&>(
            sim.AddLoggedOn("class=" + std::to_string(cls) + ",addr=14" + (extra.empty() ? "" : "," + extra)));
        hpModel = std::make_unique<CHVModNIMHP>();
        hpModel->SetModuleId(kHp);
        hpModel->SetDeviceClass(static_cast<uint8_t>(cls));
        hp_->SetModule(hpModel.get());
        Clear();
        return m;
    }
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
    bool Rejected() const { return Box("Input value doesn't match!") != nullptr; }
    const platform::MessageRequest* Box(const char* caption) const {
        for (const auto& b : boxes)
            if (b.caption == QLatin1String(caption)) return &b;
        return nullptr;
    }
    // The commands (first data bytes) of the requests sent since the last Clear.
    std::vector<uint8_t> Requested() const {
        std::vector<uint8_t> commands;
        for (const SentFrame& f : driver.Sent(Call::WriteRead)) commands.push_back(f.data.at(0));
        return commands;
    }
    void Password(ModuleControlWindow& w, const QString& text) {
        typed = {text};
        if (&w == std_.get()) std_->ToolButton9Click();
        else hp_->ToolButton9Click();
    }

    QTemporaryDir config;
    WindowEnvironment env;
    RecordingDriver driver;
    SimulatedModules sim{driver};
    std::unique_ptr<THV861xxx> std_;
    std::unique_ptr<THV862xxx> hp_;
    std::unique_ptr<TCfgNIM> cfg_;
    std::unique_ptr<CHVModNIMStd> stdModel;
    std::unique_ptr<CHVModNIMHP> hpModel;
    std::vector<platform::MessageRequest> boxes;
    std::vector<platform::InputRequest> inputs;
    std::vector<std::optional<QString>> typed;  // answers to input boxes, in order (then Cancel)
    platform::Answer messageAnswer = platform::Answer::Ok;
    QString fileAnswer;
    std::vector<QString> opened;
};
