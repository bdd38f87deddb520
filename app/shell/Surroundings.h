// What the models and the bus layer see of the program, made of its forms.
//
// The layers below the GUI (app/models, app/bus) never include a window or a dialog; they reach
// the program through seams: the models' environment (models::ModelEnvironment), the KRLP model's
// surroundings (KrlpSurroundings), the registry's host (RegistryHost), the start-up connection's
// view of the main window and the CAN hardware dialog (startup::Surroundings) and the firmware
// dialogs of its boot-loader hand-over (startup::FirmwareDialogs). Their implementations over the
// forms are here. CreateForms installs them, before it creates the forms; each reads the form
// objects when it is asked, so a form that does not exist (yet) is simply absent. A test that
// creates forms one by one installs them the same way.
#pragma once

#include "models/KrlpSurroundings.h"
#include "models/ModelEnvironment.h"

#include <memory>
#include <vector>

class QLabel;
class QString;

class RegistryHost;
namespace forms { class ProgramForms; }
class THVMainForm;

// The models' environment of the program: the CAN hardware dialog's line, the main window's
// live-insertion flag, timers and status lines, the service and status dialogs' timers and the
// control windows.
class FormModelEnvironment : public models::ModelEnvironment {
public:
    uint16_t CanLine() override;
    bool LiveInsertionOn() override;
    unsigned StopMainTimers(unsigned timers) override;
    void StartMainTimers(unsigned timers) override;
    void ShowBusStatus(const QString& text, models::BusStatusColour colour) override;
    void ShowMainStatus(const QString& text) override;
    std::vector<VclTimer*> ServiceDialogTimers() override;
    VclTimer* ConfigDialogTimer() override;
    std::vector<VclTimer*> StatusDialogTimers() override;
    void ShowWindowStatus(ProgramWindow window, const QString& text) override;
    VclTimer* WindowRefreshTimer(ProgramWindow window) override;
    int WindowModelClass(ProgramWindow window) override;
    int WindowModuleAddress(ProgramWindow window) override;
    void ShowModuleAnswers(int address, bool answers) override;
    int IoSequenceGroup() override;
    bool ReleaseModulesForExit() override;
};

// The KRLP model's surroundings of the program: the registry and the parts of the KRLP windows
// (one case per window in each of them).
class ProgramKrlpSurroundings : public KrlpSurroundings {
public:
    CHVMod24f* WindowModule(ProgramWindow window) override;
    bool PercentMode(ProgramWindow window) override;
    uint32_t GridServiceSerial() override;
    void GridFormActivate() override;
    std::vector<VclTimer*> CommErrorTimers() override;
    std::vector<CHVMod24f*> RegisteredModules() override;
    bool RegistryBusy() override;
};

// Writes a bus status text into a bus-status label in the colour given (THVMainForm StatLabel3).
void PaintBusStatus(QLabel* label, const QString& text, models::BusStatusColour colour);

// Installs the models' environment, the KRLP surroundings, the firmware dialogs of the start-up
// hand-over and the forms seam of the GUI folders (forms::Forms); RemoveProgramSurroundings
// restores the plain defaults.
void InstallProgramSurroundings();
void RemoveProgramSurroundings();

// The forms seam over the main window and the control windows (ProgramFormsImpl.cpp).
std::unique_ptr<forms::ProgramForms> MakeProgramForms();

// The registry's host made of the main window, the CAN hardware dialog and the KPZ flash dialog
// (MainTimers.cpp).
std::unique_ptr<RegistryHost> MakeMainFormRegistryHost();

// One run of the start-up connection on the main window and the CAN hardware dialog (which must
// exist), with the program's registry host.
void RunStartupConnection(THVMainForm& form);
