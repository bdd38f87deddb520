// KRLP surroundings and the models' environment for the service dialog tests: the CAN line and the
// windows' modules are what the test sets, status lines are recorded, and there are no timers,
// registry or main window. Install it as both (SetKrlpSurroundings, models::SetModelEnvironment).
#pragma once

#include "models/KrlpSurroundings.h"
#include "models/ModelEnvironment.h"

#include <QString>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct KrlpDialogSurroundings : KrlpSurroundings, models::ModelEnvironment {
    uint16_t line = 0;
    CHVMod24f* windows[kProgramWindowCount] = {};  // by ProgramWindow
    std::vector<std::pair<ProgramWindow, std::string>> statuses;
    uint8_t insertion = 0;

    uint16_t CanLine() override { return line; }
    CHVMod24f* WindowModule(ProgramWindow w) override { return windows[static_cast<int>(w)]; }
    void ShowWindowStatus(ProgramWindow w, const QString& text) override { statuses.emplace_back(w, text.toStdString()); }
    std::vector<VclTimer*> CommErrorTimers() override { return {}; }
    std::vector<CHVMod24f*> RegisteredModules() override { return {}; }
    bool RegistryBusy() override { return false; }
    uint8_t GetInsertionMode() override { return insertion; }
};
