// The program's windows behind the forms seam: the main window and the control windows, read
// from their form objects each time, so a form that does not exist (yet) is simply absent.
#include "forms/ProgramForms.h"

#include "dialogs/Resetcan.h"
#include "platform/VclTimer.h"
#include "shell/Surroundings.h"
#include "shell/Tavrhvm.h"
#include "windows/Hvviset16ch.h"
#include "windows/Hvviset8ch.h"
#include "windows/Hvviset8chf.h"
#include "windows/Hvvset16ch.h"
#include "windows/Hvvset16chflt.h"
#include "windows/Hvvset8ch.h"
#include "windows/Hvvset8chm.h"
#include "windows/Krlp_hv_channels.h"
#include "windows/Vmecanhviset12ch.h"

#include <QLabel>
#include <QToolButton>

namespace {

using forms::ModuleWindow;
using forms::ShownModules;

QWidget* Window(ModuleWindow w) {
    switch (w) {
    case ModuleWindow::Hv16: return HV831xxx;
    case ModuleWindow::Hv8: return HV832xxx;
    case ModuleWindow::Hv8m: return HV832xx3;
    case ModuleWindow::Hv8Std: return HV833xxx;
    case ModuleWindow::Hv8f: return HV834xxx;
    case ModuleWindow::IoCard: return HV815xxx;
    case ModuleWindow::KrlpPanel: return HV835xxx;
    case ModuleWindow::KrlpPanel16: return HV831xxxf;
    case ModuleWindow::KrlpGrid: return KrlpChannels;
    }
    return nullptr;
}

VclTimer* RefreshTimerOf(QWidget* window) {
    return window ? window->findChild<VclTimer*>(QStringLiteral("TimerHVChRefresh")) : nullptr;
}

// The module address a window shows in its module label: the number after the first blank; -1
// for a label without a blank or without a number there.
int LabelAddress(QWidget* window) {
    auto* label = window ? window->findChild<QLabel*>(QStringLiteral("StatusLabel3")) : nullptr;
    if (!label) return -1;
    const QString text = label->text();
    const int blank = text.indexOf(QLatin1Char(' '));
    if (blank < 0) return -1;
    bool ok = false;
    const int n = text.mid(blank + 1).trimmed().toInt(&ok, 10);
    return ok ? n : -1;
}

template <typename W>
auto ModuleOf(W* w) -> decltype(w->GetModule()) {
    return w ? w->GetModule() : nullptr;
}

// The grid window's module, once the window offers one.
template <typename W>
CHVMod24f* GridModuleOf(W* w) {
    if constexpr (requires { w->GetModule(); })
        return w ? static_cast<CHVMod24f*>(w->GetModule()) : nullptr;
    else
        return nullptr;
}

template <typename W, typename M>
void BindIn(W* w, M* model) {
    if constexpr (requires { w->SetModule(model); })
        if (w) w->SetModule(model);
}

class MainWindowForms : public forms::ProgramForms {
public:
    void SetMainTimers(bool on) override {
        if (!HVMainForm) return;
        if (HVMainForm->LogOnTimer) HVMainForm->LogOnTimer->SetEnabled(on);
        if (HVMainForm->GesStatTimer) HVMainForm->GesStatTimer->SetEnabled(on);
    }
    forms::MainTimers Timers() override {
        if (!HVMainForm) return {};
        return {HVMainForm->LogOnTimer, HVMainForm->LogOnSlow, HVMainForm->ReadStatTimer, HVMainForm->GesStatTimer};
    }
    forms::StatusLabels Labels() override {
        if (!HVMainForm) return {};
        return {HVMainForm->StatLabel1, HVMainForm->StatLabel2, HVMainForm->StatLabel3};
    }
    TCANComunicator* Registry() override { return HVMainForm ? HVMainForm->Registry : nullptr; }
    void DeleteRegistry() override {
        if (!HVMainForm || !HVMainForm->Registry) return;
        HVMainForm->KeepOpenWindowsOnTheirModules();
        TCANComunicator* old = HVMainForm->Registry;
        HVMainForm->Registry = nullptr;
        delete old;  // logs every module off
    }
    void Connect() override {
        if (HVMainForm) HVMainForm->ActivateTimer1Timer();
    }
    void SendLineCommand(unsigned char value) override {
        if (HVMainForm) HVMainForm->SendLineCommand(value);
    }

    VclTimer* RefreshTimer(ModuleWindow w) override { return RefreshTimerOf(Window(w)); }

    ShownModules Shown() override {
        ShownModules s;
        s.hv16 = ModuleOf(HV831xxx);
        s.hv8 = ModuleOf(HV832xxx);
        s.hv8m = ModuleOf(HV832xx3);
        s.hv8Std = ModuleOf(HV833xxx);
        s.hv8f = ModuleOf(HV834xxx);
        s.ioCard = ModuleOf(HV815xxx);
        s.krlpPanel = GridModuleOf(HV835xxx);
        s.krlpPanel16 = GridModuleOf(HV831xxxf);
        s.krlpGrid = GridModuleOf(KrlpChannels);
        return s;
    }

    void Bind(ModuleWindow w, const ShownModules& m) override {
        switch (w) {
        case ModuleWindow::Hv16: BindIn(HV831xxx, m.hv16); break;
        case ModuleWindow::Hv8: BindIn(HV832xxx, m.hv8); break;
        case ModuleWindow::Hv8m: BindIn(HV832xx3, m.hv8m); break;
        case ModuleWindow::Hv8Std: BindIn(HV833xxx, m.hv8Std); break;
        case ModuleWindow::Hv8f: BindIn(HV834xxx, m.hv8f); break;
        case ModuleWindow::IoCard: BindIn(HV815xxx, m.ioCard); break;
        case ModuleWindow::KrlpPanel: BindIn(HV835xxx, m.krlpPanel); break;
        case ModuleWindow::KrlpPanel16: BindIn(HV831xxxf, m.krlpPanel16); break;
        case ModuleWindow::KrlpGrid: BindIn(KrlpChannels, m.krlpGrid); break;
        }
    }

    void Close(ModuleWindow w) override { StopRefreshAndClose(Window(w)); }

    void CloseIfShowing(ModuleWindow w, int address) override {
        QWidget* window = Window(w);
        VclTimer* timer = RefreshTimerOf(window);
        if (!timer || !timer->Enabled()) return;
        if (LabelAddress(window) != address) return;
        timer->SetEnabled(false);
        window->close();
    }

    void CloseChannelWindows() override {
        if (HVMainForm) HVMainForm->CloseChannelWindows();
    }
    void EndRippleMeasurement() override {
        if (KrlpChannels) KrlpChannels->ResetExternalRippleMeasurement();
    }

    void EnableCrateButton(bool on) override {
        if (HVMainForm && HVMainForm->ToolButton6) HVMainForm->ToolButton6->setEnabled(on);
    }
    void HardwareSettingsSaved() override {
        if (HVMainForm) HVMainForm->HardwareSettingsSaved();
    }
};

}  // namespace

std::unique_ptr<forms::ProgramForms> MakeProgramForms() { return std::make_unique<MainWindowForms>(); }
