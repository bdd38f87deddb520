// Common ground of the KRLP service dialog tests: simulated KRLP modules behind the recording
// driver, KRLP surroundings whose windows the test binds, a settings folder of their own,
// scripted operator boxes, counted waits and an empty group table.
#pragma once

#include "models/CHVMod24f.h"
#include "models/GroupRecord.h"
#include "models/KrlpSurroundings.h"
#include "models/ModelEnvironment.h"
#include "models/RequestLoop.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "support/KrlpDialogSurroundings.h"
#include "support/ModelTable.h"
#include "support/RecordingDriver.h"
#include "support/SimulatedModules.h"

#include "family_krlp.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class KrlpDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        SetKrlpSurroundings(&env);
        models::SetModelEnvironment(&env);
        models::SetRetryPause([] {});
        platform::SetWaitHook([this](int ms) { waits.push_back(ms); });
        platform::Script script;
        script.onMessage = [this](const platform::MessageRequest& r) {
            boxes.push_back(r);
            return platform::Answer::Ignore;
        };
        platform::InstallScript(script);
        platform::SetExitHook([](int) {});
        std::memset(static_cast<void*>(GroupTable), 0, sizeof GroupTable);
    }
    void TearDown() override {
        std::memset(static_cast<void*>(GroupTable), 0, sizeof GroupTable);
        platform::RemoveScript();
        platform::ClearExitHook();
        platform::SetWaitHook(nullptr);
        models::SetRetryPause(nullptr);
        models::SetModelEnvironment(nullptr);
        SetKrlpSurroundings(nullptr);
        qunsetenv("XDG_CONFIG_HOME");
    }

    // A simulated KRLP module ("class=..,addr=..,...") and a model of it.
    CHVMod24f* AddModule(const std::string& spec) {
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
        boxes.clear();
        waits.clear();
    }
    // The frames written (not requests) since the last ClearSent.
    std::vector<SentFrame> Writes() const { return driver.Sent(Call::Write); }
    std::vector<QString> Captions() const {
        std::vector<QString> c;
        for (const auto& b : boxes) c.push_back(b.caption);
        return c;
    }

    static std::vector<uint8_t> Float(float f) {
        const uint32_t u = std::bit_cast<uint32_t>(f);
        return {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
    }
    static std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    // The group message [20 00 n 00 m1 m0 w1 w0] to a module's bank B write identifier.
    static SentFrame GroupWrite(uint16_t moduleId, uint8_t n, uint16_t members, uint16_t word) {
        return Write(static_cast<uint16_t>(moduleId | 2),
                     {0x20, 0x00, n, 0x00, uint8_t(members >> 8), uint8_t(members), uint8_t(word >> 8), uint8_t(word)});
    }

    QTemporaryDir config;
    KrlpDialogSurroundings env;  // also the line of the service sender (identifier 4)
    RecordingDriver driver;
    SimulatedModules sim{driver};
    std::vector<platform::MessageRequest> boxes;
    std::vector<int> waits;

private:
    std::vector<std::unique_ptr<CHVMod24f>> models_;
};
