/*
 * Connects the models, the KRLP model and the start-up connection to the program's forms through
 * the interfaces they call. InstallProgramSurroundings registers the static objects that implement
 * these interfaces; from then on they look up the global form pointers at the time of a call, and
 * an absent form mostly shows as null, 0, -1 or no action. Status texts and main timer changes
 * coming from the models are handed to the thread of the object concerned and check there that it
 * still exists. RunStartupConnection instead binds the main window and the hardware dialog by
 * reference for a single run. RemoveProgramSurroundings takes the registrations back.
 */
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
#include "flash/Flashkpz.h"
#include "forms/ProgramForms.h"
#include "models/CHVMod16Std.h"
#include "models/CHVMod244SHP.h"
#include "models/CHVMod24SHP.h"
#include "models/CHVMod24f.h"
#include "models/CHVMod8Std.h"
#include "models/CHVModNIMHP.h"
#include "models/CHVModNIMStd.h"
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
#include <QPalette>
#include <QPointer>
#include <QThread>

#include <functional>
#include <utility>

// ----- models' environment ----------------------------------------------------------------------

namespace {

// What the models use of a control window.
struct WindowParts {
    // Both pointers belong to the window and are null when it was not created, so the struct is
    // for immediate use and not for keeping.
    QLabel* statusLine = nullptr;
    VclTimer* refreshTimer = nullptr;
    // Stays -1 while the window is absent or shows no module, which keeps that state apart from a
    // device class of 0.
    int modelClass = -1;
    int moduleAddress = -1;
};

template <typename Window>
WindowParts PartsOf(const Window* window) {
    if (!window) return {};
    const auto* model = window->GetModule();
    // A window without a module still has its label and timer. The two values given here leave
    // class and address at their default of -1.
    if (!model) return {window->StatusLabel1, window->TimerHVChRefresh};
    return {window->StatusLabel1, window->TimerHVChRefresh, int(model->GetDeviceClass()), window->ModuleAddress()};
}

// PartsOf needs the concrete window type, since the model type behind GetModule differs from
// window to window; hence one case for each kind.
WindowParts Parts(ProgramWindow window) {
    switch (window) {
    case ProgramWindow::Hv16: return PartsOf(HV831xxx);
    case ProgramWindow::Hv8: return PartsOf(HV832xxx);
    case ProgramWindow::Hv8m: return PartsOf(HV832xx3);
    case ProgramWindow::Hv8Std: return PartsOf(HV833xxx);
    case ProgramWindow::Hv8f: return PartsOf(HV834xxx);
    case ProgramWindow::NimStd: return PartsOf(HV861xxx);
    case ProgramWindow::NimHp: return PartsOf(HV862xxx);
    case ProgramWindow::IoCard: return PartsOf(HV815xxx);
    case ProgramWindow::KrlpPanel: return PartsOf(HV835xxx);
    case ProgramWindow::KrlpPanel16: return PartsOf(HV831xxxf);
    case ProgramWindow::KrlpGrid: return PartsOf(KrlpChannels);
    }
    return {};
}

// The main window's timer of one bit of a models::MainTimer set.
VclTimer* MainTimerOf(unsigned bit) {
    if (!HVMainForm) return nullptr;
    // Takes a single bit. A set with several bits matches no case and gives null, which is why the
    // callers walk through the bits one by one.
    switch (bit) {
    case models::LogOnScan: return HVMainForm->LogOnTimer;
    case models::LogOnSlowDown: return HVMainForm->LogOnSlow;
    case models::StatusStart: return HVMainForm->ReadStatTimer;
    case models::StatusReading: return HVMainForm->GesStatTimer;
    default: return nullptr;
    }
}

void SetMainTimers(unsigned timers, bool on) {
    for (unsigned bit : {models::LogOnScan, models::LogOnSlowDown, models::StatusStart, models::StatusReading}) {
        if (!(timers & bit)) continue;
        VclTimer* timer = MainTimerOf(bit);
        // The timer may be destroyed before the step runs on its thread; the QPointer is then null
        // and nothing happens. The same holds for a timer that was null from the start. A timer
        // already in the wanted state is not touched.
        platform::RunOnThreadOf(timer, [guarded = QPointer<VclTimer>(timer), on] {
            if (guarded && guarded->Enabled() != on) guarded->SetEnabled(on);
        });
    }
}

// Accepts a null label, as Parts gives for a window that was not created: the guard is then null
// too. The palette is copied and only its text colour replaced, so the label's other colours
// survive.
void SetRedText(QLabel* label, const QString& text) {
    platform::RunOnThreadOf(label, [guarded = QPointer<QLabel>(label), text] {
        if (!guarded) return;
        QPalette p = guarded->palette();
        p.setColor(QPalette::WindowText, Qt::red);
        guarded->setPalette(p);
        guarded->setText(text);
    });
}

}  // namespace

// Works on the label directly and therefore has to run on the label's thread.
// FormModelEnvironment::ShowBusStatus gets there through RunOnThreadOf.
void PaintBusStatus(QLabel* label, const QString& text, models::BusStatusColour colour) {
    if (!label) return;
    using models::BusStatusColour;
    const bool ok = text == QLatin1String("OK");
    // A default QColor is invalid and means "leave the colour alone". Only KeepUnlessOk with a
    // text other than "OK" ends that way: a label that was red stays red, and only its text
    // changes. With OfState the same text would be painted red, and "OK" black.
    QColor paint;
    switch (colour) {
    case BusStatusColour::OfState: paint = ok ? QColor(0, 0, 0) : QColor(255, 0, 0); break;
    case BusStatusColour::KeepUnlessOk: if (ok) paint = QColor(0, 0, 0); break;
    case BusStatusColour::Black: paint = QColor(0, 0, 0); break;
    case BusStatusColour::Red: paint = QColor(255, 0, 0); break;
    }
    if (paint.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, paint);
        label->setPalette(palette);
    }
    label->setText(text);
}

// Without the dialog the line reads as 0.
uint16_t FormModelEnvironment::CanLine() { return CAN_HW_Dialog ? CAN_HW_Dialog->GetCanLine() : 0; }

bool FormModelEnvironment::LiveInsertionOn() { return HVMainForm && HVMainForm->LiveInsertion != 0; }

unsigned FormModelEnvironment::StopMainTimers(unsigned timers) {
    unsigned stopped = 0;
    // Collected before anything is stopped, because afterwards Enabled() would no longer tell
    // which timers had been running. Asked for LogOnScan and StatusReading while only the latter
    // runs, the method returns StatusReading alone.
    for (unsigned bit : {models::LogOnScan, models::LogOnSlowDown, models::StatusStart, models::StatusReading})
        if ((timers & bit) && MainTimerOf(bit) && MainTimerOf(bit)->Enabled()) stopped |= bit;
    SetMainTimers(timers, false);
    return stopped;
}

// Starts each timer named in the set, whether or not it ran before. To restore an earlier state,
// pass what StopMainTimers returned and not the set it was asked for.
void FormModelEnvironment::StartMainTimers(unsigned timers) { SetMainTimers(timers, true); }

void FormModelEnvironment::ShowBusStatus(const QString& text, models::BusStatusColour colour) {
    if (!HVMainForm) return;
    // The window is tested again inside the step, since it may be gone by the time its thread gets
    // there. The text is captured by value, because the caller's string need not live that long.
    platform::RunOnThreadOf(HVMainForm, [text, colour] {
        if (!HVMainForm) return;
        HVMainForm->StatLabel2->setText(QStringLiteral("Bus status: "));
        PaintBusStatus(HVMainForm->StatLabel3, text, colour);
    });
}

void FormModelEnvironment::ShowMainStatus(const QString& text) {
    if (!HVMainForm) return;
    platform::RunOnThreadOf(HVMainForm, [text] {
        if (HVMainForm) HVMainForm->StatLabel1->setText(text);
    });
}

// False tells the caller that there was no main window and that nothing was released here.
bool FormModelEnvironment::ReleaseModulesForExit() {
    if (!HVMainForm) return false;
    HVMainForm->ReleaseForExit();
    return true;
}

// Dialogs that were not created are left out, so the list can be empty. The pointers belong to the
// dialogs and are valid only as long as these exist.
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

void FormModelEnvironment::ShowWindowStatus(ProgramWindow window, const QString& text) {
    // Stays null for the other window kinds and also for a panel that was not created. Both then
    // take the general path at the end, where a missing window has no label and nothing is
    // written.
    KrlpPanelWindow* panel = window == ProgramWindow::KrlpPanel     ? static_cast<KrlpPanelWindow*>(HV835xxx)
                             : window == ProgramWindow::KrlpPanel16 ? static_cast<KrlpPanelWindow*>(HV831xxxf)
                                                                    : nullptr;
    if (panel) {
        // The panel windows write it black when it is empty.
        platform::RunOnThreadOf(panel, [guarded = QPointer<KrlpPanelWindow>(panel), text] {
            if (guarded) guarded->ShowModuleStatus(text);
        });
        return;
    }
    SetRedText(Parts(window).statusLine, text);
}

VclTimer* FormModelEnvironment::WindowRefreshTimer(ProgramWindow window) { return Parts(window).refreshTimer; }
int FormModelEnvironment::WindowModelClass(ProgramWindow window) { return Parts(window).modelClass; }
int FormModelEnvironment::WindowModuleAddress(ProgramWindow window) { return Parts(window).moduleAddress; }

void FormModelEnvironment::ShowModuleAnswers(int address, bool answers) {
    // Qt allows widgets to be walked and changed only on the application's thread, so the whole
    // search is handed over and not just the final call. It goes through the top-level windows
    // instead of the form pointers, and every window bound to the address is told, not just the
    // first. HasModule comes before ModuleAddress, so a window without a module is passed over.
    platform::RunOnThreadOf(qApp, [address, answers] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<ModuleControlWindow*>(top);
            if (window && window->HasModule() && window->ModuleAddress() == address) window->SayModuleAnswers(answers);
        }
    });
}

// 0 while the I/O card window does not exist.
int FormModelEnvironment::IoSequenceGroup() { return HV815xxx ? HV815xxx->GetSequenceGroup() : 0; }

// ----- KRLP surroundings --------------------------------------------------------------------------

namespace {

// The panel window of a KRLP window kind (null for the grid and for a window not created).
KrlpPanelWindow* PanelWindow(ProgramWindow window) {
    if (window == ProgramWindow::KrlpPanel) return HV835xxx;
    if (window == ProgramWindow::KrlpPanel16) return HV831xxxf;
    return nullptr;
}

}  // namespace

CHVMod24f* ProgramKrlpSurroundings::WindowModule(ProgramWindow window) {
    // A panel that was not created falls through to the base class, as does a kind that is not a
    // KRLP window. The grid is answered here in either case, with null when it does not exist.
    if (KrlpPanelWindow* w = PanelWindow(window)) return w->GetModule();
    if (window == ProgramWindow::KrlpGrid) return KrlpChannels ? KrlpChannels->GetModule() : nullptr;
    return KrlpSurroundings::WindowModule(window);
}

bool ProgramKrlpSurroundings::PercentMode(ProgramWindow window) {
    if (KrlpPanelWindow* w = PanelWindow(window)) return w->PercentMode();
    // Without a grid the answer is false; the base class is not asked for this kind.
    if (window == ProgramWindow::KrlpGrid) return KrlpChannels && KrlpChannels->PercentMode();
    return KrlpSurroundings::PercentMode(window);
}

uint32_t ProgramKrlpSurroundings::GridServiceSerial() { return KrlpChannels ? KrlpChannels->ServiceSerial() : 0; }

void ProgramKrlpSurroundings::GridFormActivate() {
    if (KrlpChannels) KrlpChannels->FormActivate();
}

std::vector<VclTimer*> ProgramKrlpSurroundings::CommErrorTimers() {
    // Extends the base class's list instead of replacing it. A window that does not exist has no
    // refresh timer and adds nothing.
    std::vector<VclTimer*> timers = KrlpSurroundings::CommErrorTimers();
    for (ProgramWindow w : {ProgramWindow::KrlpPanel, ProgramWindow::KrlpPanel16, ProgramWindow::KrlpGrid})
        if (VclTimer* t = models::WindowRefreshTimer(w)) timers.push_back(t);
    return timers;
}

std::vector<CHVMod24f*> ProgramKrlpSurroundings::RegisteredModules() {
    std::vector<CHVMod24f*> models;
    // No main window and no registry both give an empty list. Otherwise the models come in
    // registry order, and entries of other families are skipped.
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

// Uses KPVflash without testing it, so it may be called only while that dialog exists.
// FirmwareForms::KpvFlash makes this test each time it hands the adapter out; a pointer kept from
// an earlier request would bypass it.
class KpvFlashForm : public startup::KpvFlashTarget {
public:
    void SetModuleId(int16_t id) override { KPVflash->SetModuleId(id); }
    int16_t GetModuleId() const override { return KPVflash->GetModuleId(); }
    void SetInBootLoader(uint8_t flag) override { KPVflash->SetInBootLoader(flag); }
    void ShowModal() override {
        if (MayShowModal()) KPVflash->exec();
    }
};

// The same precondition as for KpvFlashForm, here on KPZFlash. This dialog additionally takes the
// registry.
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
    // The adapters are members and exist throughout; null is returned to say that the dialog
    // behind the adapter does not exist.
    startup::KpvFlashTarget* KpvFlash() override { return KPVflash ? &kpv_ : nullptr; }
    startup::KpzFlashTarget* KpzFlash() override { return KPZFlash ? &kpz_ : nullptr; }

private:
    KpvFlashForm kpv_;
    KpzFlashForm kpz_;
};

// The program's registry host lives as long as the program.
RegistryHost& MainRegistryHost() {
    // Built on the first call, so no host is made before a start-up connection asks for one. Later
    // runs get the same host again.
    static std::unique_ptr<RegistryHost> host = MakeMainFormRegistryHost();
    return *host;
}

// The main window and the CAN hardware dialog as one run of the start-up connection sees them.
class MainFormStartup : public startup::Surroundings {
public:
    // Keeps references only, so the form and the dialog have to outlive the object.
    // RunStartupConnection creates it on the stack for one call.
    MainFormStartup(THVMainForm& form, TCAN_HW_Dialog& dialog) : form_(form), dialog_(dialog) {}

    void StopActivateTimer() override { form_.ActivateTimer1->SetEnabled(false); }
    // The span covers the form's own buffer: what the connection writes through it lands in the
    // main window, within the buffer's length.
    std::span<char> ClientName() override { return form_.ClientName; }
    void ClearStatusReadFlag() override { form_.StatusReadFlag = 0; }
    void ShowStatus(const QString& text) override { form_.StatLabel1->setText(text); }
    void ShowBusStatus(const QString& text) override {
        // Called without a change of thread, so the connection has to run on the main window's
        // thread. A text other than "OK" leaves the label's present colour.
        PaintBusStatus(form_.StatLabel3, text, models::BusStatusColour::KeepUnlessOk);
    }
    void CloseMainWindow() override { form_.close(); }
    TCANComunicator* Registry() override { return form_.Registry; }
    // Only stores the pointer. A registry held before is not deleted here.
    void SetRegistry(TCANComunicator* registry) override { form_.Registry = registry; }
    RegistryHost& HostOfRegistry() override { return MainRegistryHost(); }
    void SetLogOnTimerEnabled(bool on) override { form_.LogOnTimer->SetEnabled(on); }
    // Starts ReadStatTimer, which the models know as StatusStart, and not GesStatTimer, their
    // StatusReading.
    void StartStatusReading() override { form_.ReadStatTimer->SetEnabled(true); }
    void RequestMapPaint() override { form_.MapPaintFlag = 1; }
    void DriverBound() override { form_.DriverBound(); }

    // The port box serves as the sign that settings have reached the dialog: while its text is
    // empty, they count as not loaded.
    bool SettingsShown() override { return !dialog_.PortBox->currentText().isEmpty(); }
    bool LoadSettings(const QString& path, QString* reason) override {
        // Read into a local object first, so that a failed read leaves the dialog's fields as they
        // were and only the reason goes back.
        CanSettings settings;
        if (!ReadCanSettings(path, &settings, reason)) return false;
        dialog_.ApplySettings(settings);
        return true;
    }
    void ShowHardwareDialog() override {
        // In a scripted run this returns at once, and the connection goes on with the values the
        // dialog already holds.
        if (MayShowModal()) dialog_.exec();
    }
    int HardwareType() override { return dialog_.HardwareType(); }
    QString HardwareTypeName(int type) override {
        // Qt returns null for a row outside the list, for example -1, and the name is then empty.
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
    // The hardware dialog is dereferenced here, so it has to be created before the connection is
    // started.
    MainFormStartup program(form, *CAN_HW_Dialog);
    startup::Connect(program);
}

// ----- installation ---------------------------------------------------------------------------------

void InstallProgramSurroundings() {
    // Static because only their addresses are registered: the objects have to outlive every call
    // made through them. Calling this function again registers the same three objects, but hands
    // over a new forms object.
    static FormModelEnvironment environment;
    static ProgramKrlpSurroundings krlp;
    static FirmwareForms firmware;
    models::SetModelEnvironment(&environment);
    SetKrlpSurroundings(&krlp);
    startup::SetFirmwareDialogs(&firmware);
    forms::InstallForms(MakeProgramForms());
}

void RemoveProgramSurroundings() {
    // Null takes back each registration. The three static objects themselves remain, so a later
    // InstallProgramSurroundings can register them again.
    models::SetModelEnvironment(nullptr);
    SetKrlpSurroundings(nullptr);
    startup::SetFirmwareDialogs(nullptr);
    forms::InstallForms(nullptr);
}
