// Common ground of the KRLP model tests: the recording driver table, scripted operator boxes, an
// exit hook, and surroundings whose windows, timers, registry and service sender the test sets.
#pragma once

#include "models/CHVMod24f.h"
#include "models/ModelEnvironment.h"
#include "platform/Clock.h"
#include "platform/HandOver.h"
#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "platform/VclTimer.h"
#include "support/ModelTable.h"
#include "support/RecordingDriver.h"


#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The KRLP surroundings and the models' environment in one (installed as both).
struct FakeSurroundings : KrlpSurroundings, models::ModelEnvironment {
    uint16_t line = 0;
    bool service = false;
    bool raw = false;
    // Borrowed pointers. An entry stays null until a test sets it, which stands for a window
    // without a module.
    CHVMod24f* windows[kProgramWindowCount] = {};  // by ProgramWindow
    std::vector<std::pair<ProgramWindow, std::string>> statuses;
    bool percent[kProgramWindowCount] = {};
    uint32_t gridSerial = 0;
    int formActivations = 0;
    std::vector<VclTimer*> commTimers;
    VclTimer* gridTimer = nullptr;
    std::vector<VclTimer*> mainTimers;
    std::string busStatus;
    std::string mainStatus;
    std::vector<CHVMod24f*> registered;
    bool busy = false;
    std::vector<std::vector<uint8_t>> serviceMessages;
    uint8_t insertion = 0;

    uint16_t CanLine() override { return line; }
    bool ServiceSwitch() override { return service; }
    bool RawValueSwitch() override { return raw; }
    CHVMod24f* WindowModule(ProgramWindow w) override { return windows[static_cast<int>(w)]; }
    void ShowWindowStatus(ProgramWindow w, const QString& text) override { statuses.emplace_back(w, text.toStdString()); }
    bool PercentMode(ProgramWindow w) override { return percent[static_cast<int>(w)]; }
    uint32_t GridServiceSerial() override { return gridSerial; }
    void GridFormActivate() override { ++formActivations; }
    std::vector<VclTimer*> CommErrorTimers() override { return commTimers; }
    // Only the grid window has a refresh timer here; for the others the caller gets null.
    VclTimer* WindowRefreshTimer(ProgramWindow w) override { return w == ProgramWindow::KrlpGrid ? gridTimer : nullptr; }
    // The main window's timers (the status reading and the log-on scan): all stopped, all started,
    // on their own thread as the program's are.
    unsigned StopMainTimers(unsigned) override {
        for (VclTimer* t : mainTimers) platform::RunOnThreadOf(t, [t] { t->SetEnabled(false); });
        return 0;
    }
    void StartMainTimers(unsigned) override {
        for (VclTimer* t : mainTimers) platform::RunOnThreadOf(t, [t] { t->SetEnabled(true); });
    }
    void ShowBusStatus(const QString& text, models::BusStatusColour) override { busStatus = text.toStdString(); }
    void ShowMainStatus(const QString& text) override { mainStatus = text.toStdString(); }
    std::vector<CHVMod24f*> RegisteredModules() override { return registered; }
    bool RegistryBusy() override { return busy; }
    void SendService(const CanMessage& m) override {
        // bytes[0] holds the number of data bytes and the data starts at bytes[1], so {2, 0x10,
        // 0x00} is stored as {0x10, 0x00}. The bytes are copied, so the record doesn't depend on
        // the message staying alive.
        serviceMessages.emplace_back(m.bytes + 1, m.bytes + 1 + m.bytes[0]);
    }
    void SetInsertionMode(uint8_t mode) override { insertion = mode; }
    uint8_t GetInsertionMode() override { return insertion; }

    // Walks the whole list and keeps the last match, so the newest text for the window wins. The
    // result is empty if that window has shown nothing.
    std::string LastStatus(ProgramWindow w) const {
        std::string last;
        for (const auto& [win, text] : statuses)
            if (win == w) last = text;
        return last;
    }
};

class KrlpTest : public ::testing::Test {
protected:
    // Installs the surroundings, box script and hooks before a test creates its models. A derived
    // fixture calls this first and may then replace a hook, as the bus tests do with the wait
    // hook.
    void SetUp() override {
        SetKrlpSurroundings(&env);
        models::SetModelEnvironment(&env);
        // This table is global and outlives a test, so entries left by an earlier test would look
        // like new announcements.
        std::memset(PendingBootMessages, 0, sizeof PendingBootMessages);
        platform::Script script;
        // The member answer is read at the moment a box appears, so a test can change it between
        // two operations. With the default, Ignore, a read whose attempts all stay unanswered
        // gives up and returns its cell without the valid mark.
        script.onMessage = [this](const platform::MessageRequest& r) {
            boxes.push_back(r.text.toStdString());
            return answer;
        };
        platform::InstallScript(script);
        platform::SetExitHook([this](int code) { exitCode = code; });
        platform::SetWaitHook([this](int ms) { waits.push_back(ms); });
    }
    // The script and hooks hold this fixture's address and the two environment pointers refer to
    // its env member, so they must be gone before the fixture is destroyed.
    void TearDown() override {
        platform::SetWaitHook({});
        platform::RemoveScript();
        platform::ClearExitHook();
        models::SetModelEnvironment(nullptr);
        SetKrlpSurroundings(nullptr);
    }

    // A model of module address 5 on line 0 (identifier word 0x228).
    std::unique_ptr<CHVMod24f> Module(uint8_t deviceClass, uint16_t address = 5) {
        auto m = std::make_unique<CHVMod24f>();
        // The address sits above three low bits: 5 << 3 is 0x28, which appears on the bus within
        // 0x228. The low bits are used per message: bit 0 marks a read (0x229) and bit 1 selects
        // bank B (0x22A for a write, 0x22B for a read).
        m->SetModuleId(static_cast<uint16_t>(address << 3));
        m->SetDeviceClass(deviceClass);
        return m;
    }
    // Requests (WriteRead) sent so far.
    int Requests() const { return driver.RequestCount(); }

    RecordingDriver driver;
    FakeSurroundings env;
    std::vector<std::string> boxes;
    std::vector<int> waits;  // the model's pauses, in milliseconds
    platform::Answer answer = platform::Answer::Ignore;
    // Stays -1 unless the exit hook runs, so a test can tell an exit with code 0 from no exit.
    int exitCode = -1;
};
