// The program's windows as the dialogs, the firmware dialogs, the crate windows and the control
// windows see them.
//
// These folders never include a window's header or the main window's; what they do to other forms
// goes through this one interface, and each call says what its caller means: which module a window
// shows, show a module in a window, close the windows that show a module, the registry is busy, the
// line is connected again. The main window's timers and status lines stay with the main window:
// what the lower floors may ask of them (stop and start the log-on scan and the status reading,
// show the bus status) is the models' environment's (models/ModelEnvironment.h), and so are the
// control windows' refresh timers.
//
// The main window's side implements it (app/shell/ProgramFormsImpl.cpp) and CreateForms installs it
// before it creates the forms. Used without an installation it ends the program with a message that
// names the call, so a test that creates a form without the program's forms fails at once; a test
// that means to do without them installs a stand-in of its own.
#pragma once

#include "models/ProgramWindow.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <variant>

class CHVMod16Std;
class CHVMod24SHP;
class CHVMod8Std;
class CHVMod244SHP;
class CHVModIOStd;
class CHVModNIMStd;
class CHVModNIMHP;
class CHVMod24f;
class TCANComunicator;

namespace forms {

// One module's model, of whichever family (std::monostate: none).
using ModuleModel = std::variant<std::monostate, CHVMod16Std*, CHVMod24SHP*, CHVMod8Std*, CHVMod244SHP*, CHVModIOStd*,
                                 CHVModNIMStd*, CHVModNIMHP*, CHVMod24f*>;

// The model as a plain pointer (null for none), e.g. to compare it with a model held elsewhere.
const void* ModelPointer(const ModuleModel& model);

class ProgramForms {
public:
    virtual ~ProgramForms() = default;

    // ----- modules and windows
    // The model of the module a window shows (none: no window, or it shows no module).
    virtual ModuleModel ShownModule(ProgramWindow window) = 0;
    // The window shows the model, as a firmware step or a dialog has it: a model of the window's
    // family (and, for the two 8-channel 24-bit windows, of the window's classes) is bound; any
    // other model, or none, releases the window's module.
    virtual void ShowModule(ProgramWindow window, ModuleModel model) = 0;
    // The model of the module with the identifier word: the one a window shows, else the
    // registered one (none when no module has it).
    virtual ModuleModel ModuleWithIdentifier(uint16_t identifierWord) = 0;
    // The model of the registered module with the list name (none when no module has it).
    virtual ModuleModel RegisteredModule(const QString& listName) = 0;
    // The list name of the registered module with the model (empty when no entry holds it).
    virtual QString ListNameOf(const void* model) = 0;
    // Stops the window's refresh and closes it (a reset, a crate switched off or updated).
    virtual void Close(ProgramWindow window) = 0;
    // Stops the refresh of every window that shows the module at the map address while it refreshes
    // it, and closes it (the module leaves the registry).
    virtual void CloseWindowsShowing(int address) = 0;
    // The KRLP grid, KRLP panel, 16-channel KRLP and 16-channel windows closed, their refresh
    // stopped; the grid window lets go of its module.
    virtual void CloseChannelWindows() = 0;
    // Ends the KRLP grid window's external ripple measurement.
    virtual void EndRippleMeasurement() = 0;

    // ----- registry and connection
    // The registry is busy while a firmware update keeps the bus: the map is painted from cached
    // status and the status reading stays off the bus (RegistryBusyHold).
    virtual void SetRegistryBusy(bool busy) = 0;
    // The module registry of now (null before a connection): for a crate window that takes the
    // modules of a crate switched off out of it, and for the dialogs it hands the registry to.
    virtual TCANComunicator* Registry() = 0;
    // Deletes the module registry (every module is logged off); the windows let go of its models
    // first, and those still open take their module again once a new registry has it.
    virtual void DeleteRegistry() = 0;
    // The start-up connection of the main window, run again (ActivateTimer1Timer).
    virtual void Connect() = 0;
    // One-byte line command [value] to identifier 0 of the line.
    virtual void SendLineCommand(unsigned char value) = 0;
    // The main window's crate button (after the CAN hardware settings changed).
    virtual void EnableCrateButton(bool on) = 0;
    // The main window takes the CAN hardware settings the dialog saved.
    virtual void HardwareSettingsSaved() = 0;
};

// The installed forms.
ProgramForms& Forms();
// Installs the program's forms (or a test's stand-in); null removes them.
void InstallForms(std::unique_ptr<ProgramForms> forms);

// The registry busy for the lifetime of the object.
class [[nodiscard]] RegistryBusyHold {
public:
    RegistryBusyHold() { Forms().SetRegistryBusy(true); }
    ~RegistryBusyHold() { Forms().SetRegistryBusy(false); }
    RegistryBusyHold(const RegistryBusyHold&) = delete;
    RegistryBusyHold& operator=(const RegistryBusyHold&) = delete;
};

}  // namespace forms
