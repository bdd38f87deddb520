// The main window's timers (activation, log-on, slow-down, first status reading, general status,
// crate keep-alive) and the registry's view of the main window.
#include "shell/Tavrhvm.h"

#include "bus/CCommunication.h"
#include "bus/Cancom.h"
#include "bus/CancomFamilies.h"
#include "dialogs/Canhw.h"
#include "bus/Startup.h"
#include "flash/Flashkpz.h"
#include "models/CommGuard.h"
#include "models/RequestLoop.h"
#include "platform/CommandLine.h"
#include "platform/HandOver.h"
#include "platform/VclTimer.h"
#include "shell/MapInteraction.h"
#include "shell/Surroundings.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPalette>
#include <QThread>

#include <cstring>

namespace {

// The window of a form class (one instance of every form exists): its form object carries the
// class name without the leading T ("THV831xxx" -> "HV831xxx").
QWidget* FormOfClass(const char* className) {
    // Skips the first character without looking at it, so className must hold at least one
    // character.
    const QString objectName = QString::fromLatin1(className + 1);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName) return w;
    // Null when no top-level window bears the name. ShowSafetyLoop then leaves everything as it
    // is.
    return nullptr;
}

void ShowSafetyLoop(const char* formClass, uint8_t status) {
    QWidget* form = FormOfClass(formClass);
    if (!form) return;
    // Bit 2 of the status decides: 0x04 or 0x0C reads as closed, 0x03 as open. A window without a
    // SafetyL label is passed over.
    if (auto* label = form->findChild<QLabel*>(QStringLiteral("SafetyL")))
        label->setText((status & 0x04) ? QStringLiteral("Safety loop is closed") : QStringLiteral("Safety loop is open"));
}

// Methods that need a form look at its global pointer on each call, so a registry working before
// the form exists gets false, 0 or an empty text instead of a crash.
class MainFormRegistryHost : public RegistryHost {
public:
    void SwitchReadStatTimerOn() override {
        if (HVMainForm && HVMainForm->ReadStatTimer) HVMainForm->ReadStatTimer->SetEnabled(true);
    }
    void SetLogOnTimerEnabled(bool on) override {
        if (HVMainForm && HVMainForm->LogOnTimer) HVMainForm->LogOnTimer->SetEnabled(on);
    }
    bool GesStatTimerRunning() const override {
        return HVMainForm && HVMainForm->GesStatTimer && HVMainForm->GesStatTimer->Enabled();
    }
    bool StatusReadFlag() const override { return HVMainForm && HVMainForm->StatusReadFlag; }
    QString BusStatusText() const override {
        return HVMainForm && HVMainForm->StatLabel3 ? HVMainForm->StatLabel3->text() : QString();
    }
    void CloseMainWindow() override {
        if (HVMainForm) HVMainForm->close();
    }
    uint16_t CanLine() const override { return CAN_HW_Dialog ? CAN_HW_Dialog->GetCanLine() : 0; }
    bool FastCommunication() const override {
        return CAN_HW_Dialog && CAN_HW_Dialog->FastCommCheckBox->isChecked();
    }
    bool ServiceSwitch() const override { return platform::Argument(3) == QLatin1String("qax"); }
    uint16_t KpzFlashModuleId() const override { return KPZFlash ? KPZFlash->GetModuleId() : 0; }
    void ModuleLoggedOnAgain(const ModuleReplacement& replacement) override {
        mapui::FollowLoggedOnModule(replacement);
    }
    void ModuleLoggedOn(int address, const QString& name) override { mapui::FollowAwaitedModule(address, name); }
    void ShowModuleMap(std::vector<MapLabel> labels) override {
        if (!HVMainForm) return;
        // Widgets may be touched only on the thread they live on, so the labels are set directly
        // just when the caller already runs there.
        if (QThread::currentThread() == HVMainForm->thread()) {
            HVMainForm->SetMapLabels(std::move(labels));
            return;
        }
        // From a firmware-update worker: the GUI thread takes the finished list.
        platform::PostTo(HVMainForm, [labels = std::move(labels)]() mutable {
            // Runs later on the GUI thread, so the window is checked again. The lambda is mutable
            // because the captured list is moved out of it.
            if (HVMainForm) HVMainForm->SetMapLabels(std::move(labels));
        });
    }
};

}  // namespace

std::unique_ptr<RegistryHost> MakeMainFormRegistryHost() { return std::make_unique<MainFormRegistryHost>(); }

// Only ActivateTimer1 starts running. The others are created stopped and are switched on by
// handlers or through the registry host, so they must all exist before the first event is handled.
void THVMainForm::CreateTimers() {
    auto make = [this](const char* name, int interval, bool enabled, void (THVMainForm::*handler)()) {
        auto* t = new VclTimer(this, interval, enabled);
        t->setObjectName(QString::fromLatin1(name));
        t->SetOnTimer([this, handler] { (this->*handler)(); });
        return t;
    };
    ActivateTimer1 = make("ActivateTimer1", 1100, true, &THVMainForm::ActivateTimer1Timer);
    LogOnTimer = make("LogOnTimer", 20, false, &THVMainForm::LogOnTimerTimer);
    LogOnSlow = make("LogOnSlow", 4000, false, &THVMainForm::LogOnSlowTimer);
    ReadStatTimer = make("ReadStatTimer", 2000, false, &THVMainForm::ReadStatTimerTimer);
    GesStatTimer = make("GesStatTimer", 30000, false, &THVMainForm::GesStatTimerTimer);
    CrateControl58KTimer = make("CrateControl58KTimer", 1000, false, &THVMainForm::CrateControl58KTimerTimer);
}

void THVMainForm::ActivateTimer1Timer() { RunStartupConnection(*this); }

void THVMainForm::LogOnTimerTimer() {
    // A tick that falls into a hold is dropped without stopping the timer. The next tick tries
    // again.
    if (!Registry || BusRequestsHeld()) return;
    if (Registry->ProcessLogOns()) {
        LogOnTimer->SetInterval(20);
        // Off and on again, so that the 4000 ms count starts anew with each processed log-on. The
        // fast 20 ms pace therefore lasts until no log-on has come for that long.
        LogOnSlow->SetEnabled(false);
        LogOnSlow->SetEnabled(true);
    }
}

// Ends the fast phase: log-ons are now looked for every 500 ms instead of every 20. It switches
// itself off, and LogOnTimerTimer arms it again.
void THVMainForm::LogOnSlowTimer() {
    LogOnTimer->SetInterval(500);
    LogOnSlow->SetEnabled(false);
}

void THVMainForm::ReadStatTimerTimer() {
    if (BusRequestsHeld()) return;
    // Set before the first painting, because the registry can ask for it through StatusReadFlag of
    // its host.
    StatusReadFlag = 1;
    if (Registry) Registry->PaintModuleMap(1);
    // One run is enough: this timer stops itself and hands over to the general status timer.
    ReadStatTimer->SetEnabled(false);
    GesStatTimer->SetEnabled(true);
    ShowBusStatus();
    // Now that the general status timer runs, the map is painted with the fresh status.
    if (Registry) Registry->PaintModuleMap(1);
}

void THVMainForm::GesStatTimerTimer() {
    if (BusRequestsHeld()) return;
    // The first interval is 30000 ms, later ones 15000. A tick dropped above leaves the longer
    // interval in force.
    GesStatTimer->SetInterval(15000);
    if (Registry && !Registry->busy && Registry->Count() > 0) {
        for (int i = 0; i < Registry->Count(); ++i) {
            // Stays null unless the reading names a window class, and then no safety loop text is
            // touched.
            const char* window = nullptr;
            uint8_t status = 0;
            families::ReadGeneralStatus(*Registry->Entry(i), &window, &status);
            if (window) ShowSafetyLoop(window, status);
        }
        // The map shows the status just read.
        Registry->PaintModuleMap(0);
    } else if (Registry) {
        // With the registry busy or empty no module is asked, and the map is only drawn again.
        Registry->RepaintModuleMap();
    }
    ShowBusStatus();
    // Each general status run slows the log-on search to one look per second. The next log-on sets
    // it back to 20 ms.
    LogOnTimer->SetInterval(1000);
}

void THVMainForm::CrateControl58KTimerTimer() {
    if (BusRequestsHeld()) return;
    // Sent only while "Control crate VR58K" is checked.
    if (CAN_HW_Dialog && CAN_HW_Dialog->CrateControl58KBox->isChecked()) SendCrateKeepAlive();
}

void THVMainForm::ShowBusStatus() {
    // The caption is set even without a driver or hardware dialog, while the status beside it then
    // keeps its last text.
    StatLabel2->setText(QStringLiteral("Bus status: "));
    if (!CanDriver || !CAN_HW_Dialog) return;
    char text[64] = {};
    CanDriver->GetCanStatus(static_cast<uint8_t>(CAN_HW_Dialog->CanLineEditValue()), text);
    // Forces an end into the 64-byte buffer, so that a status filling it completely cannot be read
    // past its last byte.
    text[sizeof text - 1] = '\0';
    PaintBusStatus(StatLabel3, QString::fromLatin1(text), models::BusStatusColour::OfState);
}

// On the CAN line shown in the hardware dialog.
void THVMainForm::SendLineCommand(unsigned char value) {
    // The leading :: picks the free function. Without it the name would mean this member, which
    // takes one argument.
    if (CAN_HW_Dialog) ::SendLineCommand(static_cast<uint16_t>(CAN_HW_Dialog->CanLineEditValue()), value);
}
