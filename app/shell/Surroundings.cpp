#include "shell/Surroundings.h"

#include "bus/Cancom.h"
#include "bus/Startup.h"
#include "dialogs/Canhw.h"
#include "dialogs/Chnstatctrl.h"
#include "dialogs/Confighvm.h"
#include "dialogs/Hwcvlimit.h"
#include "dialogs/Modstatctrl.h"
#include "dialogs/Modulestatus_q580m7.h"
#include "dialogs/Supply.h"
#include "flash/Flashkpv.h"
#include "forms/ProgramForms.h"
#include "flash/Flashkpz.h"
#include "models/CHVMod16Std.h"
#include "models/CHVMod244SHP.h"
#include "models/CHVMod24SHP.h"
#include "models/CHVMod24f.h"
#include "models/CHVMod8Std.h"
#include "models/CHVModNIMHP.h"
#include "models/CHVModNIMStd.h"
#include "models/RequestLoop.h"
#include "platform/HandOver.h"
#include "platform/OperatorDialogs.h"
#include "platform/VclTimer.h"
#include "shell/Tavrhvm.h"
#include "windows/Hvviset16ch.h"
#include "windows/Hvviset8ch.h"
#include "windows/Hvviset8chf.h"
#include "windows/Hvvset16ch.h"
#include "windows/Hvvset16chflt.h"
#include "windows/Hvvset2chhp.h"
#include "windows/Hvvset2chstd.h"
#include "windows/Hvvset8ch.h"
#include "windows/Hvvset8chm.h"
#include "windows/Krlp_hv_channels.h"
#include "windows/Vmecanhviset12ch.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

using models::FamilyWindow;

// ----- models' environment ----------------------------------------------------------------------

namespace {

// What the models use of a family window.
struct WindowParts {
    QLabel* statusLine = nullptr;
    VclTimer* refreshTimer = nullptr;
    int modelClass = -1;
    int moduleAddress = -1;
};

template <typename Window>
WindowParts PartsOf(const Window* window) {
    if (!window) return {};
    const auto* model = window->GetModule();
    if (!model) return {window->StatusLabel1, window->TimerHVChRefresh};
    return {window->StatusLabel1, window->TimerHVChRefresh, int(model->GetDeviceClass()), window->ModuleAddress()};
}

WindowParts Parts(FamilyWindow window) {
    switch (window) {
    case FamilyWindow::Hv16: return PartsOf(HV831xxx);
    case FamilyWindow::Hv8: return PartsOf(HV832xxx);
    case FamilyWindow::Hv8m: return PartsOf(HV832xx3);
    case FamilyWindow::Hv8Std: return PartsOf(HV833xxx);
    case FamilyWindow::Hv8f: return PartsOf(HV834xxx);
    case FamilyWindow::NimStd: return PartsOf(HV861xxx);
    case FamilyWindow::NimHp: return PartsOf(HV862xxx);
    case FamilyWindow::IoCard: return PartsOf(HV815xxx);
    }
    return {};
}

}  // namespace

uint16_t FormModelEnvironment::CanLine() { return CAN_HW_Dialog ? CAN_HW_Dialog->GetCanLine() : 0; }

bool FormModelEnvironment::LiveInsertionOn() { return HVMainForm && HVMainForm->LiveInsertion != 0; }

VclTimer* FormModelEnvironment::MainStatusTimer() { return HVMainForm ? HVMainForm->GesStatTimer : nullptr; }

VclTimer* FormModelEnvironment::MainLogOnTimer() { return HVMainForm ? HVMainForm->LogOnTimer : nullptr; }

bool FormModelEnvironment::ReleaseModulesForExit() {
    if (!HVMainForm) return false;
    HVMainForm->ReleaseForExit();
    return true;
}

QLabel* FormModelEnvironment::BusStatusLabel() { return HVMainForm ? HVMainForm->StatLabel3 : nullptr; }

std::vector<VclTimer*> FormModelEnvironment::ServiceDialogTimers() {
    std::vector<VclTimer*> timers;
    if (Config) timers.push_back(Config->Timer1);
    if (HWLim) timers.push_back(HWLim->Timer1);
    if (Supplies) timers.push_back(Supplies->SupplyTimer);
    return timers;
}

VclTimer* FormModelEnvironment::ConfigDialogTimer() { return Config ? Config->Timer1 : nullptr; }

std::vector<VclTimer*> FormModelEnvironment::StatusDialogTimers() {
    std::vector<VclTimer*> timers;
    if (ChnStatCtrlInfo) timers.push_back(ChnStatCtrlInfo->ChStatTimer);
    if (ModStatCtrlInfo) timers.push_back(ModStatCtrlInfo->MdStatTimer);
    if (frmModuleStatusQ580M7) timers.push_back(frmModuleStatusQ580M7->MdStatTimer);
    return timers;
}

QLabel* FormModelEnvironment::WindowStatusLine(FamilyWindow window) { return Parts(window).statusLine; }
VclTimer* FormModelEnvironment::WindowRefreshTimer(FamilyWindow window) { return Parts(window).refreshTimer; }
int FormModelEnvironment::WindowModelClass(FamilyWindow window) { return Parts(window).modelClass; }
int FormModelEnvironment::WindowModuleAddress(FamilyWindow window) { return Parts(window).moduleAddress; }

void FormModelEnvironment::ShowModuleAnswers(int address, bool answers) {
    auto say = [address, answers] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<ModuleControlWindow*>(top);
            if (window && window->HasModule() && window->ModuleAddress() == address) window->SayModuleAnswers(answers);
        }
    };
    // A firmware-update worker hands it to the GUI thread.
    if (QThread::currentThread() == qApp->thread())
        say();
    else
        QMetaObject::invokeMethod(qApp, say, Qt::QueuedConnection);
}
int FormModelEnvironment::IoSequenceGroup() { return HV815xxx ? HV815xxx->GetSequenceGroup() : 0; }

// ----- KRLP surroundings --------------------------------------------------------------------------

namespace {

// A module status text in red in a window's status line, on the label's thread.
void ShowRedStatus(QLabel* label, const std::string& text) {
    if (!label) return;
    const QString t = QString::fromStdString(text);
    QPointer<QLabel> guarded(label);
    platform::RunOnThreadOf(label, [guarded, t] {
        if (!guarded) return;
        QPalette p = guarded->palette();
        p.setColor(QPalette::WindowText, Qt::red);
        guarded->setPalette(p);
        guarded->setText(t);
    });
}

// The panel window of a KRLP window kind (null for the grid and for a window not created).
KrlpPanelWindow* PanelWindow(KrlpWindow window) {
    switch (window) {
    case KrlpWindow::Panel: return HV835xxx;
    case KrlpWindow::Panel16: return HV831xxxf;
    case KrlpWindow::Grid: break;
    }
    return nullptr;
}

}  // namespace

CHVMod24f* ProgramKrlpSurroundings::WindowModule(KrlpWindow window) {
    if (KrlpPanelWindow* w = PanelWindow(window)) return w->GetModule();
    if (window == KrlpWindow::Grid) return KrlpChannels ? KrlpChannels->GetModule() : nullptr;
    return KrlpSurroundings::WindowModule(window);
}

void ProgramKrlpSurroundings::ShowStatus(KrlpWindow window, const std::string& text) {
    if (window == KrlpWindow::Grid) {
        if (KrlpChannels) ShowRedStatus(KrlpChannels->StatusLabel1, text);
        return;
    }
    KrlpPanelWindow* w = PanelWindow(window);
    if (!w) return KrlpSurroundings::ShowStatus(window, text);
    const QString t = QString::fromStdString(text);
    if (QThread::currentThread() == w->thread()) return w->ShowModuleStatus(t);
    // From a firmware-update worker: the window's own thread writes it.
    QPointer<KrlpPanelWindow> guarded(w);
    platform::PostTo(w, [guarded, t] {
        if (guarded) guarded->ShowModuleStatus(t);
    });
}

bool ProgramKrlpSurroundings::PercentMode(KrlpWindow window) {
    if (KrlpPanelWindow* w = PanelWindow(window)) return w->PercentMode();
    if (window == KrlpWindow::Grid) return KrlpChannels && KrlpChannels->PercentMode();
    return KrlpSurroundings::PercentMode(window);
}

uint32_t ProgramKrlpSurroundings::GridServiceSerial() { return KrlpChannels ? KrlpChannels->ServiceSerial() : 0; }

void ProgramKrlpSurroundings::GridFormActivate() {
    if (KrlpChannels) KrlpChannels->FormActivate();
}

VclTimer* ProgramKrlpSurroundings::GridRefreshTimer() {
    return KrlpChannels ? KrlpChannels->TimerHVChRefresh : nullptr;
}

VclTimer* ProgramKrlpSurroundings::WindowRefreshTimer(KrlpWindow window) {
    if (KrlpPanelWindow* w = PanelWindow(window)) return w->TimerHVChRefresh;
    return KrlpSurroundings::WindowRefreshTimer(window);
}

std::vector<VclTimer*> ProgramKrlpSurroundings::CommErrorTimers() {
    std::vector<VclTimer*> timers = KrlpSurroundings::CommErrorTimers();
    for (KrlpWindow w : {KrlpWindow::Panel, KrlpWindow::Panel16, KrlpWindow::Grid})
        if (VclTimer* t = WindowRefreshTimer(w)) timers.push_back(t);
    return timers;
}

std::vector<VclTimer*> ProgramKrlpSurroundings::MainWindowTimers() {
    if (!HVMainForm) return KrlpSurroundings::MainWindowTimers();
    std::vector<VclTimer*> timers;
    if (HVMainForm->GesStatTimer) timers.push_back(HVMainForm->GesStatTimer);
    if (HVMainForm->LogOnTimer) timers.push_back(HVMainForm->LogOnTimer);
    return timers;
}

void ProgramKrlpSurroundings::ShowBusStatus(const std::string& text) {
    if (!HVMainForm) return KrlpSurroundings::ShowBusStatus(text);
    ShowBusText(HVMainForm->StatLabel3, text);
}

void ProgramKrlpSurroundings::ShowMainStatus(const std::string& text) {
    if (HVMainForm) ShowText(HVMainForm->StatLabel1, text);
}

std::vector<CHVMod24f*> ProgramKrlpSurroundings::RegisteredModules() {
    std::vector<CHVMod24f*> models;
    TCANComunicator* registry = HVMainForm ? HVMainForm->GetCommunicator() : nullptr;
    if (!registry) return models;
    for (const auto& entry : registry->Entries())
        if (entry && entry->mod24f) models.push_back(entry->mod24f);
    return models;
}

bool ProgramKrlpSurroundings::RegistryBusy() {
    TCANComunicator* registry = HVMainForm ? HVMainForm->GetCommunicator() : nullptr;
    return registry && registry->busy != 0;
}

// ----- start-up connection --------------------------------------------------------------------------

namespace {

// A form shown modally blocks until the operator closes it; while the operator's boxes are scripted
// (a test runs) nobody can, so the form is then not shown.
bool MayShowModal() { return !platform::ScriptInstalled(); }

class KpvFlashForm : public startup::KpvFlashTarget {
public:
    void SetModuleId(int16_t id) override { KPVflash->SetModuleId(id); }
    int16_t GetModuleId() const override { return KPVflash->GetModuleId(); }
    void SetInBootLoader(uint8_t flag) override { KPVflash->SetInBootLoader(flag); }
    void ShowModal() override {
        if (MayShowModal()) KPVflash->exec();
    }
};

class KpzFlashForm : public startup::KpzFlashTarget {
public:
    void SetModuleId(uint16_t id) override { KPZFlash->SetModuleId(id); }
    uint16_t GetModuleId() const override { return KPZFlash->GetModuleId(); }
    void SetCommunicator(TCANComunicator* registry) override { KPZFlash->SetCommunicator(registry); }
    void SetInBootLoader(uint8_t flag) override { KPZFlash->SetInBootLoader(flag); }
    void ShowModal() override {
        if (MayShowModal()) KPZFlash->exec();
    }
};

// TKPVflash and TKPZFlash, while they exist.
class FirmwareForms : public startup::FirmwareDialogs {
public:
    startup::KpvFlashTarget* KpvFlash() override { return KPVflash ? &kpv_ : nullptr; }
    startup::KpzFlashTarget* KpzFlash() override { return KPZFlash ? &kpz_ : nullptr; }

private:
    KpvFlashForm kpv_;
    KpzFlashForm kpz_;
};

// The program's registry host lives as long as the program.
RegistryHost& MainRegistryHost() {
    static std::unique_ptr<RegistryHost> host = MakeMainFormRegistryHost();
    return *host;
}

// The main window and the CAN hardware dialog as one run of the start-up connection sees them.
class MainFormStartup : public startup::Surroundings {
public:
    MainFormStartup(THVMainForm& form, TCAN_HW_Dialog& dialog) : form_(form), dialog_(dialog) {}

    void StopActivateTimer() override { form_.ActivateTimer1->SetEnabled(false); }
    std::span<char> ClientName() override { return form_.ClientName; }
    void ClearStatusReadFlag() override { form_.StatusReadFlag = 0; }
    void ShowStatus(const QString& text) override { form_.StatLabel1->setText(text); }
    void ShowBusStatus(const QString& text) override { models::ShowBusStatus(form_.StatLabel3, text, false); }
    void CloseMainWindow() override { form_.close(); }
    TCANComunicator* Registry() override { return form_.Registry; }
    void SetRegistry(TCANComunicator* registry) override { form_.Registry = registry; }
    RegistryHost& HostOfRegistry() override { return MainRegistryHost(); }
    void SetLogOnTimerEnabled(bool on) override { form_.LogOnTimer->SetEnabled(on); }
    void StartStatusReading() override { form_.ReadStatTimer->SetEnabled(true); }
    void RequestMapPaint() override { form_.MapPaintFlag = 1; }
    void DriverBound() override { form_.DriverBound(); }

    bool SettingsShown() override { return !dialog_.PortBox->currentText().isEmpty(); }
    bool LoadSettings(const QString& path, QString* reason) override {
        CanSettings settings;
        if (!ReadCanSettings(path, &settings, reason)) return false;
        dialog_.ApplySettings(settings);
        return true;
    }
    void ShowHardwareDialog() override {
        if (MayShowModal()) dialog_.exec();
    }
    int HardwareType() override { return dialog_.HardwareType(); }
    QString HardwareTypeName(int type) override {
        const QListWidgetItem* item = dialog_.HwTypBox->item(type);
        return item ? item->text() : QString();
    }
    int CanLineEditValue() override { return dialog_.CanLineEditValue(); }
    QString CanLineText() override { return dialog_.CANline->text(); }
    QString PortText() override { return dialog_.PortBox->currentText(); }
    QString InterruptText() override { return dialog_.IntBox->currentText(); }
    QString BitRateText() override { return dialog_.BtrRate->currentText(); }
    bool ClearConnection() override { return dialog_.ClrBox->isChecked(); }

private:
    THVMainForm& form_;
    TCAN_HW_Dialog& dialog_;
};

}  // namespace

void RunStartupConnection(THVMainForm& form) {
    MainFormStartup program(form, *CAN_HW_Dialog);
    startup::Connect(program);
}

// ----- installation ---------------------------------------------------------------------------------

void InstallProgramSurroundings() {
    static FormModelEnvironment environment;
    static ProgramKrlpSurroundings krlp;
    static FirmwareForms firmware;
    models::SetModelEnvironment(&environment);
    SetKrlpSurroundings(&krlp);
    startup::SetFirmwareDialogs(&firmware);
    forms::InstallForms(MakeProgramForms());
}

void RemoveProgramSurroundings() {
    models::SetModelEnvironment(nullptr);
    SetKrlpSurroundings(nullptr);
    startup::SetFirmwareDialogs(nullptr);
    forms::InstallForms(nullptr);
}
