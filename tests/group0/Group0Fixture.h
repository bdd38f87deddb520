// Common ground of the pop-up menu tests: a settings folder of their own, scripted operator boxes
// and modal forms, the recording driver (answered by simulated modules of this process where a test
// adds them), the main window and the four picker forms.
#pragma once

#include "bus/Cancom.h"
#include "models/KeptMessages.h"
#include "models/RequestLoop.h"
#include "module_factory.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "platform/VclTimer.h"
#include "shell/Chnevntmsk.h"
#include "shell/Modcontrol.h"
#include "shell/Modevntchnmsk.h"
#include "shell/Modevntmsk.h"
#include "shell/Surroundings.h"
#include "shell/Tavrhvm.h"
#include "support/ModelTable.h"
#include "support/RecordingDriver.h"
#include "support/SimulatedModules.h"
#include "windows/ModuleControlWindow.h"
#include "support/QuietRegistryHost.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct LineEnvironment : FormModelEnvironment {
    uint16_t line = 0;
    uint16_t CanLine() override { return line; }
    // The live-insertion flag is the main window's own (the default reads it).
};

class Group0Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        platform::SetArguments({"hevoran"});
        models::SetModelEnvironment(&env);
        models::SetRetryPause([] {});
        models::SetServiceRepeatPause([] {});
        platform::SetWaitHook([](int) {});
        ClearKeptMessages();
        platform::Script script;
        script.onMessage = [this](const platform::MessageRequest& r) {
            boxes.push_back(r);
            return messageAnswer;
        };
        // Answers are used up from the front, one per input box. An empty queue gives nullopt,
        // which stands for Cancel, as does a nullopt queued on purpose.
        script.onInput = [this](const platform::InputRequest& r) -> std::optional<QString> {
            inputs.push_back(r);
            if (typed.empty()) return std::nullopt;
            std::optional<QString> t = typed.front();
            typed.erase(typed.begin());
            return t;
        };
        platform::InstallScript(script);
        platform::SetExitHook([](int) {});
        ModCtrlForm = new TModCtrlForm;
        ChnEventMaskForm = new TChnEventMaskForm;
        ModEventMaskForm = new TModEventMaskForm;
        ModEventChnMaskForm = new TModEventChnMaskForm;
        // The dialog is not run here: onModal plays the operator by changing boxes or calling
        // button handlers, and the runner then returns Rejected whatever the handler did. A test
        // that cares about the form's own outcome has to read its result().
        ModuleControlWindow::ModalRunner() = [this](QDialog* d) {
            modals.push_back(d);
            if (onModal) onModal(d);
            return int(QDialog::Rejected);
        };
        InsertionMode = 0;
        form = std::make_unique<THVMainForm>();
        HVMainForm = form.get();
        form->ActivateTimer1->SetEnabled(false);
    }
    void TearDown() override {
        // The window holds a bare pointer to the registry, so it is cleared before the registry
        // goes. The null check covers a SetUp that stopped at its first assertion, since TearDown
        // still runs then.
        if (form) form->Registry = nullptr;
        reg.reset();
        HVMainForm = nullptr;
        form.reset();
        for (QDialog** d : {reinterpret_cast<QDialog**>(&ModCtrlForm), reinterpret_cast<QDialog**>(&ChnEventMaskForm),
                            reinterpret_cast<QDialog**>(&ModEventMaskForm),
                            reinterpret_cast<QDialog**>(&ModEventChnMaskForm)}) {
            delete *d;
            *d = nullptr;
        }
        ModuleControlWindow::ModalRunner() = nullptr;
        InsertionMode = 0;
        platform::RemoveScript();
        platform::ClearRecorded();
        platform::ClearExitHook();
        platform::SetWaitHook(nullptr);
        models::SetServiceRepeatPause(nullptr);
        models::SetRetryPause(nullptr);
        models::SetModelEnvironment(nullptr);
        qunsetenv("XDG_CONFIG_HOME");
    }

    // Logs the simulated modules on into a registry of the main window.
    void LogOn(const std::vector<std::pair<int, uint8_t>>& modules) {
        reg = std::make_unique<TCANComunicator>(&host);
        // The address sits above the three low identifier bits: address 3 gives 0x18 | 0x200 =
        // 0x218. The third data byte carries the device class.
        for (const auto& [address, cls] : modules)
            driver.QueueReceived(static_cast<uint16_t>((address << 3) | 0x200), {0xD8, 0x65, cls});
        // The limit of 50 rounds keeps a log-on that never completes from hanging the test, so
        // callers check reg->Count() afterwards.
        for (int i = 0; i < 50 && (driver.PendingCount() > 0 || KeptLogOnCount() > 0); ++i) reg->ProcessLogOns();
        form->Registry = reg.get();
        sim.Sync();
        // Log-on traffic and its message boxes are dropped, so a test sees only what its own
        // commands cause.
        driver.ClearSent();
        boxes.clear();
    }

    // Frames written (no requests) since the last ClearSent.
    std::vector<SentFrame> Writes() const { return driver.Sent(Call::Write); }
    bool Beeped() const {
        for (const platform::Record& r : platform::Recorded())
            if (r.kind == platform::Record::Beep) return true;
        return false;
    }

    QTemporaryDir config;
    LineEnvironment env;
    RecordingDriver driver;
    SimulatedModules sim{driver};
    QuietRegistryHost host;
    std::unique_ptr<THVMainForm> form;
    std::unique_ptr<TCANComunicator> reg;
    std::vector<platform::MessageRequest> boxes;
    std::vector<platform::InputRequest> inputs;
    std::vector<std::optional<QString>> typed;  // answers to input boxes, in order (then Cancel)
    platform::Answer messageAnswer = platform::Answer::Ok;
    std::vector<QDialog*> modals;
    std::function<void(QDialog*)> onModal;
};
