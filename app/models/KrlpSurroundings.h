// What the KRLP model needs of the program beyond the models' environment (models/ModelEnvironment.h:
// the CAN line, the main window's timers and status lines, the windows' status lines and refresh
// timers): the command-line switches, the three KRLP windows (bound model, percent mode, service
// serial, the grid's activation), the timers that a communication error stops, the registry and the
// global service sender. The model reaches all of them through this one seam and never includes a
// window.
// The plain default here gives the command line, the dialogs' timers that the models' environment
// knows and no windows; the program installs a subclass that adds the windows and the registry when
// it creates its forms (ProgramKrlpSurroundings, app/shell/Surroundings.h). Tests install their own.
#pragma once

#include "models/ProgramWindow.h"
#include "models/ValueCells.h"

#include <cstdint>
#include <vector>

class CHVMod24f;
class VclTimer;

class KrlpSurroundings {
public:
    virtual ~KrlpSurroundings() = default;

    // Third command-line argument is the service switch "qax".
    virtual bool ServiceSwitch();
    // Fourth command-line argument is the raw-value switch "plonqe".
    virtual bool RawValueSwitch();

    // The model bound to a KRLP window (its GetModule), or null.
    virtual CHVMod24f* WindowModule(ProgramWindow) { return nullptr; }
    // THV835xxx::PercentMode / TKrlpChannels::PercentMode.
    virtual bool PercentMode(ProgramWindow) { return false; }
    // TKrlpChannels::ServiceSerial.
    virtual uint32_t GridServiceSerial() { return 0; }
    // TKrlpChannels::FormActivate.
    virtual void GridFormActivate() {}

    // Timers that a communication error stops only while they run and starts again afterwards:
    // the refresh timers of the three KRLP windows and the service and status dialogs' timers
    // (default: the dialogs' timers that the models' environment knows).
    virtual std::vector<VclTimer*> CommErrorTimers();

    // KRLP models of the registry, in registry order (default: none).
    virtual std::vector<CHVMod24f*> RegisteredModules() { return {}; }
    // The registry's busy flag (a flash-all dialog is open).
    virtual bool RegistryBusy() { return false; }
    // Sends a service message to identifier 4 of the line (default: the global service sender).
    virtual void SendService(const CanMessage& message);
    // The line-wide insertion mode (default: the program's InsertionMode).
    virtual void SetInsertionMode(uint8_t mode);
    virtual uint8_t GetInsertionMode();
};

// The installed surroundings; a plain default (no windows, no switches) until the program or a test
// installs its own. Installing null restores the default.
KrlpSurroundings& Krlp();
void SetKrlpSurroundings(KrlpSurroundings* surroundings);
