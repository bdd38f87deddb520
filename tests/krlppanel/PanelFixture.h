// Common ground of the KRLP panel window tests: both panel windows with the program's KRLP
// surroundings installed (the model finds the windows' modules, status lines, percent mode and
// refresh timers through them), simulated KRLP modules behind the recording driver, a settings
// folder of their own and the scripted operator.
#pragma once

#include "dialogs/Groupstatmask.h"
#include "models/CHVMod24f.h"
#include "models/KeptMessages.h"
#include "models/ModelEnvironment.h"
#include "models/RequestLoop.h"
#include "platform/AccessCodes.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "platform/VclTimer.h"
#include "dialogs/Progressform.h"
#include "shell/Surroundings.h"
#include "support/RecordingDriver.h"
#include "support/ScriptedOperator.h"
#include "support/SimulatedModules.h"
#include "windows/Hvvset16chflt.h"
#include "windows/Vmecanhviset12ch.h"

#include "family_krlp.h"

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct PanelLine : FormModelEnvironment {
    uint16_t CanLine() override { return 0; }
    bool LiveInsertionOn() override { return false; }
    std::vector<VclTimer*> ServiceDialogTimers() override { return {}; }
    std::vector<VclTimer*> StatusDialogTimers() override { return {}; }
};

// Members are destroyed in reverse order of declaration: the models go first, then the simulated
// modules, then the driver those refer to. TearDown has by then deleted the windows that were
// given the models. Keep this order when adding members.
class PanelTest : public ::testing::Test, protected ScriptedOperator {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        // The folder must be redirected before the access codes are reloaded, so that the reload
        // happens with the test's own empty folder in place.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        platform::ReloadAccessCodes();
        Arguments({});
        InstallProgramSurroundings();
        models::SetModelEnvironment(&line);
        // The retry pause and the wait hook do nothing, so retries and waits that go through them
        // cost no real time.
        models::SetRetryPause([] {});
        platform::SetWaitHook([](int) {});
        ClearKeptMessages();
        InstallOperator();
        // Made once and kept for later tests in the same process; TearDown does not delete these
        // two forms.
        if (!GroupStatusMask) GroupStatusMask = new TGroupStatusMask;
        if (!PForm) PForm = new TPForm;
        w8 = std::make_unique<THV835xxx>();
        HV835xxx = w8.get();
        w16 = std::make_unique<THV831xxxf>();
        HV831xxxf = w16.get();
    }
    // The global window pointers are cleared first, so code that runs while the windows are being
    // destroyed cannot reach them that way.
    void TearDown() override {
        HV835xxx = nullptr;
        HV831xxxf = nullptr;
        w8.reset();
        w16.reset();
        RemoveOperator();
        platform::SetWaitHook(nullptr);
        models::SetRetryPause(nullptr);
        RemoveProgramSurroundings();
        Arguments({});
        qunsetenv("XDG_CONFIG_HOME");
    }

    // The program name takes index 0, so Arguments({"", "", "qax"}) puts qax at index 3.
    static void Arguments(const QStringList& after) { platform::SetArguments(QStringList{"hevoran"} + after); }

    // A simulated KRLP module ("class=..,addr=..,...") and a model of it.
    CHVMod24f* AddModule(const std::string& spec) {
        // The identifier is the address shifted by three: address 5 gives 0x028. The fixture owns
        // the model, and the returned pointer survives growth of models_, because only the
        // unique_ptr is moved.
        hvsim::SimModule& s = sim.Add(spec);
        auto m = std::make_unique<CHVMod24f>();
        m->SetModuleId(static_cast<uint16_t>(s.Address() << 3));
        m->SetDeviceClass(static_cast<uint8_t>(s.DeviceClass()));
        models_.push_back(std::move(m));
        return models_.back().get();
    }
    hvsim::KrlpModule& Simulated(int address) { return sim.At<hvsim::KrlpModule>(address); }
    void ClearSent() {
        sim.ClearSent();
        ForgetBoxes();
    }
    std::vector<SentFrame> Writes() { return sim.Writes(); }
    static void Ticks(ModuleControlWindow& w, int n) {
        for (int i = 0; i < n; ++i) w.TimerHVChRefresh->Fire();
    }
    // Shifting the bit pattern puts the most significant byte first on any host: 1.0f is
    // 0x3F800000 and gives 3F 80 00 00.
    static std::vector<uint8_t> Float(float f) {
        const uint32_t u = std::bit_cast<uint32_t>(f);
        return {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
    }
    // A channel set value [41 item ch float] to the module's write identifier.
    static SentFrame ChannelFloat(uint16_t id, uint8_t item, uint8_t ch, float value) {
        std::vector<uint8_t> d{0x41, item, ch};
        for (uint8_t b : Float(value)) d.push_back(b);
        return SentFrame{Call::Write, id, d, ""};
    }

    QTemporaryDir config;
    PanelLine line;
    RecordingDriver driver;
    SimulatedModules sim{driver};
    std::unique_ptr<THV835xxx> w8;
    std::unique_ptr<THV831xxxf> w16;

private:
    std::vector<std::unique_ptr<CHVMod24f>> models_;
};
