// What the KRLP model needs of the program around it: the CAN line, the command-line switches,
// the three KRLP windows (bound model, status line, percent mode, service serial), the timers that
// a communication error stops, the main window's status labels, the registry and the global
// service sender. The model reaches all of them through this one seam and never includes a window.
// The plain default here gives the models' line and timers, the command line and no windows; the
// program installs a subclass that adds the main window and the registry when it creates its
// forms (ProgramKrlpSurroundings, app/shell/Surroundings.h), and the KRLP windows extend that one
// with the window parts (WindowModule, ShowStatus, PercentMode, GridServiceSerial,
// GridFormActivate, the windows' refresh timers). Tests install their own.
#pragma once

#include "models/ValueCells.h"

#include <cstdint>
#include <string>
#include <vector>

class CHVMod24f;
class QLabel;
class VclTimer;

// The three windows of the KRLP family.
enum class KrlpWindow {
    Panel,    // THV835xxx
    Panel16,  // THV831xxxf (device class 21)
    Grid,     // TKrlpChannels
};

class KrlpSurroundings {
public:
    virtual ~KrlpSurroundings() = default;

    // CAN line of every module request (TCAN_HW_Dialog::GetCanLine; default: the models' line).
    virtual uint8_t CanLine();
    // Third command-line argument is the service switch "qax".
    virtual bool ServiceSwitch();
    // Fourth command-line argument is the raw-value switch "plonqe".
    virtual bool RawValueSwitch();

    // The model bound to a window (its GetModule), or null.
    virtual CHVMod24f* WindowModule(KrlpWindow) { return nullptr; }
    // Writes a module status text in red into the window's status line (StatusLabel1). May be
    // called from a firmware-update worker thread; the implementation hands it to the GUI thread.
    virtual void ShowStatus(KrlpWindow, const std::string&) {}
    // THV835xxx::PercentMode / TKrlpChannels::PercentMode.
    virtual bool PercentMode(KrlpWindow) { return false; }
    // TKrlpChannels::ServiceSerial.
    virtual uint32_t GridServiceSerial() { return 0; }
    // TKrlpChannels::FormActivate.
    virtual void GridFormActivate() {}

    // Timers that a communication error stops only while they run and starts again afterwards:
    // the refresh timers of the three KRLP windows and the service and status dialogs' timers
    // (default: the dialogs' timers that the models' environment knows).
    virtual std::vector<VclTimer*> CommErrorTimers();
    // The grid window's refresh timer (one of the above), or null.
    virtual VclTimer* GridRefreshTimer() { return nullptr; }
    // A window's refresh timer (TimerHVChRefresh), or null; the service dialogs that poll a
    // window's module stop it meanwhile.
    virtual VclTimer* WindowRefreshTimer(KrlpWindow w) { return w == KrlpWindow::Grid ? GridRefreshTimer() : nullptr; }
    // The main window's GesStatTimer and LogOnTimer: stopped and started in any case (default:
    // the models' general status timer).
    virtual std::vector<VclTimer*> MainWindowTimers();
    // Main window's bus-status label (StatLabel3, its colour unchanged; default: the models'
    // bus-status label) and status label (StatLabel1; default: none). Safe from a worker thread
    // (the text is handed to the GUI thread).
    virtual void ShowBusStatus(const std::string& text);
    virtual void ShowMainStatus(const std::string&) {}

    // KRLP models of the registry, in registry order (default: none).
    virtual std::vector<CHVMod24f*> RegisteredModules() { return {}; }
    // The registry's busy flag (a flash-all dialog is open).
    virtual bool RegistryBusy() { return false; }
    // Sends a service message to identifier 4 of the line (default: the global service sender).
    virtual void SendService(const CanMessage& message);
    // The line-wide insertion mode (default: the program's InsertionMode).
    virtual void SetInsertionMode(uint8_t mode);
    virtual uint8_t GetInsertionMode();

protected:
    // Sets a label's text on the label's thread, also when called from a firmware-update worker
    // (a null label is left alone).
    static void ShowText(QLabel* label, const std::string& text);
    // The same for the bus-status label: "OK" turns black (models::ShowBusStatus).
    static void ShowBusText(QLabel* label, const std::string& text);
};

// The installed surroundings; a plain default (line 0, no windows, no switches) until the program
// or a test installs its own. Installing null restores the default.
KrlpSurroundings& Krlp();
void SetKrlpSurroundings(KrlpSurroundings* surroundings);
