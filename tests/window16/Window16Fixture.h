// Common ground of the window tests: a settings folder of their own, scripted operator boxes, the
// recording driver answered by simulated modules of this process (every frame the program hands
// to the driver reaches the simulated module, on a clock the test moves), the 16-channel window
// and the dialogs its commands open.
#pragma once

#include "dialogs/Groupstatmask.h"
#include "models/CHVMod16Std.h"
#include "models/KeptMessages.h"
#include "models/RequestLoop.h"
#include "module_factory.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "platform/VclTimer.h"
#include "platform/AccessCodes.h"
#include "dialogs/Progressform.h"
#include "shell/Surroundings.h"
#include "support/RecordingDriver.h"
#include "support/ScriptedOperator.h"
#include "support/SimulatedModules.h"
#include "windows/Hvvset16ch.h"
#include "support/MainWindowStandIn.h"

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct WindowEnvironment : WithMainWindowStandIn<FormModelEnvironment> {
    uint16_t line = 0;
    uint16_t CanLine() override { return line; }
    bool LiveInsertionOn() override { return false; }
    std::vector<VclTimer*> ServiceDialogTimers() override { return {}; }
    std::vector<VclTimer*> StatusDialogTimers() override { return {}; }
};

class WindowTest : public ::testing::Test, public ScriptedOperator {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        platform::ReloadAccessCodes();
        platform::SetArguments({"hevoran"});
        models::SetModelEnvironment(&env);
        models::SetRetryPause([] {});
        ClearKeptMessages();
        InstallOperator();
        platform::SetExitHook([](int) {});
        if (!GroupStatusMask) GroupStatusMask = new TGroupStatusMask;
        if (!PForm) PForm = new TPForm;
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
        ModuleControlWindow::DocumentOpener() = nullptr;
        RemoveOperator();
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
    std::vector<SentFrame> Writes() { return sim.Writes(); }
    void Clear() {
        sim.ClearSent();
        ForgetBoxes();
    }
    bool Rejected() const {
        return InputRefused();
    }
    void Cycle() {
        for (int i = 0; i < 16; ++i) w->TimerHVChRefresh->Fire();
    }

    QTemporaryDir config;
    WindowEnvironment env;
    RecordingDriver driver;
    SimulatedModules sim{driver};
    std::unique_ptr<THV831xxx> w;
    std::vector<QString> opened;
};

inline SentFrame W(uint16_t id, std::vector<uint8_t> data) { return SentFrame{Call::Write, id, std::move(data), ""}; }
