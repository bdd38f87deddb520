// KRLP surroundings for the service dialog tests: the CAN line and the windows' modules are what
// the test sets, status lines are recorded, and there are no timers, registry or main window.
#pragma once

#include "models/KrlpSurroundings.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct KrlpDialogSurroundings : KrlpSurroundings {
    uint8_t line = 0;
    CHVMod24f* windows[3] = {nullptr, nullptr, nullptr};
    std::vector<std::pair<KrlpWindow, std::string>> statuses;
    uint8_t insertion = 0;

    uint8_t CanLine() override { return line; }
    CHVMod24f* WindowModule(KrlpWindow w) override { return windows[static_cast<int>(w)]; }
    void ShowStatus(KrlpWindow w, const std::string& text) override { statuses.emplace_back(w, text); }
    std::vector<VclTimer*> CommErrorTimers() override { return {}; }
    std::vector<VclTimer*> MainWindowTimers() override { return {}; }
    void ShowBusStatus(const std::string&) override {}
    void ShowMainStatus(const std::string&) override {}
    std::vector<CHVMod24f*> RegisteredModules() override { return {}; }
    bool RegistryBusy() override { return false; }
    uint8_t GetInsertionMode() override { return insertion; }
};
