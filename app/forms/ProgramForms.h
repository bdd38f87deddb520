// The program's windows as the dialogs, the firmware dialogs, the crate windows and the control
// windows see them.
//
// These folders never include a window's header or the main window's; what they do to other
// forms (stop the main window's timers, stop and restore the refresh of the open windows, look
// at or change which module a window shows, close the channel windows, the main window's status
// labels, registry and reconnection) goes through this one interface. The main window's side
// implements it (app/shell/ProgramFormsImpl.cpp) and CreateForms installs it before it creates
// the forms, as it installs the models' surroundings. Without an installation the default does
// nothing and shows nothing, so a test that creates one form alone needs no other window; a test
// that creates forms one by one installs the program's implementation (MakeProgramForms).
#pragma once

#include <memory>

class CHVMod16Std;
class CHVMod24SHP;
class CHVMod8Std;
class CHVMod244SHP;
class CHVModIOStd;
class CHVMod24f;
class QLabel;
class TCANComunicator;
class VclTimer;

namespace forms {

// The control windows that show one module each.
enum class ModuleWindow {
    Hv16,         // THV831xxx: 16-channel modules
    Hv8,          // THV832xxx: 8-channel 24-bit modules
    Hv8m,         // THV832xx3: the same family's class-3 modules
    Hv8Std,       // THV833xxx: 8-channel standard modules
    Hv8f,         // THV834xxx: 8-channel 24-bit modules of class 7
    IoCard,       // THV815xxx: I/O cards
    KrlpPanel,    // THV835xxx: KRLP panel
    KrlpPanel16,  // THV831xxxf: KRLP panel of device class 21
    KrlpGrid,     // TKrlpChannels: KRLP channel grid
};

// The module of each window (null: no window, or it shows none).
struct ShownModules {
    CHVMod16Std* hv16 = nullptr;
    CHVMod24SHP* hv8 = nullptr;
    CHVMod24SHP* hv8m = nullptr;
    CHVMod8Std* hv8Std = nullptr;
    CHVMod244SHP* hv8f = nullptr;
    CHVModIOStd* ioCard = nullptr;
    CHVMod24f* krlpPanel = nullptr;
    CHVMod24f* krlpPanel16 = nullptr;
    CHVMod24f* krlpGrid = nullptr;
};

// The main window's timers (null without the main window).
struct MainTimers {
    VclTimer* logOn = nullptr;       // LogOnTimer
    VclTimer* logOnSlow = nullptr;   // LogOnSlow
    VclTimer* readStatus = nullptr;  // ReadStatTimer
    VclTimer* status = nullptr;      // GesStatTimer
};

// The main window's status labels (null without the main window).
struct StatusLabels {
    QLabel* label1 = nullptr;  // StatLabel1
    QLabel* label2 = nullptr;  // StatLabel2
    QLabel* label3 = nullptr;  // StatLabel3: the bus status
};

class ProgramForms {
public:
    virtual ~ProgramForms() = default;

    // The main window's log-on and status timers (LogOnTimer, GesStatTimer), off or on.
    virtual void SetMainTimers(bool /*on*/) {}
    virtual MainTimers Timers() { return {}; }
    virtual StatusLabels Labels() { return {}; }
    // The module registry of the main window (null before a connection).
    virtual TCANComunicator* Registry() { return nullptr; }
    // Deletes the module registry (every module is logged off); the windows let go of its models first,
    // and those still open take their module again once a new registry has it.
    virtual void DeleteRegistry() {}
    // The start-up connection of the main window, run again (ActivateTimer1Timer).
    virtual void Connect() {}
    // One-byte line command [value] to identifier 0 of the line.
    virtual void SendLineCommand(unsigned char /*value*/) {}

    // A window's refresh timer (TimerHVChRefresh; null without the window).
    virtual VclTimer* RefreshTimer(ModuleWindow) { return nullptr; }
    // Which module each window shows.
    virtual ShownModules Shown() { return {}; }
    // Binds the window to its module in `modules` (null releases it), as a firmware step does.
    virtual void Bind(ModuleWindow, const ShownModules& /*modules*/) {}
    // Stops the window's refresh and closes it (a reset, a crate switched off or updated).
    virtual void Close(ModuleWindow) {}
    // The same, only when the window runs and shows the module at that map address.
    virtual void CloseIfShowing(ModuleWindow, int /*address*/) {}
    // The KRLP grid, KRLP panel, 16-channel KRLP and 16-channel windows closed, their refresh
    // stopped; the grid window lets go of its module.
    virtual void CloseChannelWindows() {}
    // Ends the KRLP grid window's external ripple measurement.
    virtual void EndRippleMeasurement() {}

    // The main window's crate button (after the CAN hardware settings changed).
    virtual void EnableCrateButton(bool /*on*/) {}
    // The main window takes the CAN hardware settings the dialog saved.
    virtual void HardwareSettingsSaved() {}
};

// The installed forms (a default that does nothing when none is).
ProgramForms& Forms();
// Installs the program's forms; null restores the default.
void InstallForms(std::unique_ptr<ProgramForms> forms);

}  // namespace forms
