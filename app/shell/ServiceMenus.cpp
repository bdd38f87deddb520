// The main menu's service commands: firmware update of all modules of the KPV series or of the KPZ
// family, and the temperature dialog. Each keeps the log-on and status timers (and, around the
// temperature dialog, the refresh timers of the open windows) off the bus while its dialog runs.
#include "shell/Tavrhvm.h"

#include "bus/Cancom.h"
#include "crate/Systemcrate.h"
#include "dialogs/Modtemp.h"
#include "flash/Flashallkpv.h"
#include "flash/Flashallkpz.h"
#include "flash/Flashkpz.h"
#include "models/CHVMod24f.h"
#include "platform/Clock.h"
#include "platform/VclTimer.h"
#include "windows/Hvviset16ch.h"
#include "windows/Hvviset8ch.h"
#include "windows/Hvviset8chf.h"
#include "windows/Hvvset16ch.h"
#include "windows/Hvvset8ch.h"
#include "windows/ModuleControlWindow.h"

#include <QStringList>

#include <vector>

namespace {

// A window's or dialog's timer by name ("TimerHVChRefresh", "CrateParamRefresh"); null when the
// form has none (yet).
VclTimer* NamedTimer(QObject* form, const char* name) {
    return form ? form->findChild<VclTimer*>(QString::fromLatin1(name)) : nullptr;
}

// Stops the given timers and remembers which of them were running, so that exactly those are
// started again.
class StoppedTimers {
public:
    explicit StoppedTimers(std::initializer_list<VclTimer*> timers) {
        for (VclTimer* t : timers) {
            if (t && t->Enabled()) {
                t->SetEnabled(false);
                running_.push_back(t);
            }
        }
    }
    void Restart() {
        for (VclTimer* t : running_) t->SetEnabled(true);
        running_.clear();
    }

private:
    std::vector<VclTimer*> running_;
};

// True when the file filter already offers the device type as an entry of its own.
bool FilterOffers(const QString& filter, const QString& deviceType) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2)
        if (parts.at(i) == deviceType) return true;
    return false;
}

// The name of the entry that carries the map's cursor ("" when none does).
QString CursorName(const TCANComunicator& registry) {
    for (const auto& e : registry.Entries())
        if (e->cursor) return e->name;
    return QString();
}

// After an update of all modules, which moves the cursor over every entry it takes, exactly one
// entry carries it again: the one that carried it before, else the first.
void RestoreCursor(TCANComunicator& registry, const QString& name) {
    if (registry.Count() == 0) return;
    TCANComunicator::ModList* keep = name.isEmpty() ? nullptr : registry.FindByName(name);
    if (!keep) keep = registry.Entry(0);
    for (const auto& e : registry.Entries()) {
        e->cursor = e.get() == keep ? 1 : 0;
        e->selected = 0;
    }
}

}  // namespace

void THVMainForm::KPV1Click() {
    if (!Registry) return;
    const QString cursor = CursorName(*Registry);
    LogOnTimer->SetEnabled(false);
    GesStatTimer->SetEnabled(false);
    if (Registry->Count() > 0) {
        for (const auto& e : Registry->Entries()) e->cursor = 0;
        Registry->PaintModuleMap(1);
    }
    if (FlashAllKPVs) FlashAllKPVs->SetCommunicator(Registry);
    MapPaintFlag = 0;
    Registry->busy = 1;

    ModuleControlWindow::RunModal(FlashAllKPVs);

    // The dialog may have run long; the registry is taken as it is now.
    if (Registry) {
        Registry->busy = 0;
        RestoreCursor(*Registry, cursor);
    }
    MapPaintFlag = 1;
    GesStatTimer->SetEnabled(true);
    LogOnTimer->SetEnabled(true);
}

void THVMainForm::KPZ1Click() {
    if (!Registry) return;

    // One filter entry per device type of the registered KRLP modules, newest in front.
    if (FlashAllKPZs) {
        for (const auto& e : Registry->Entries()) {
            if (!e->mod24f) continue;
            const QString type = QString::fromStdString(e->mod24f->ReadDeviceType());
            if (type.isEmpty() || FilterOffers(FlashAllKPZs->OpenDialog1.filter, type)) continue;
            FlashAllKPZs->OpenDialog1.filter.prepend(type + QLatin1Char('|') + type + QStringLiteral("*.hex|"));
        }
    }

    const QString cursor = CursorName(*Registry);
    LogOnTimer->SetEnabled(false);
    GesStatTimer->SetEnabled(false);
    CloseChannelWindows();

    for (const auto& e : Registry->Entries()) e->cursor = 0;
    Registry->PaintModuleMap(1);

    if (FlashAllKPZs) FlashAllKPZs->SetCommunicator(Registry);
    MapPaintFlag = 0;
    Registry->busy = 1;
    if (KPZFlash) KPZFlash->SetInBootLoader(0);

    ModuleControlWindow::RunModal(FlashAllKPZs);

    if (Registry) {
        Registry->busy = 0;
        RestoreCursor(*Registry, cursor);
    }
    MapPaintFlag = 1;
    GesStatTimer->SetEnabled(true);
    LogOnTimer->SetEnabled(true);
}

void THVMainForm::Temperature1Click() {
    LogOnTimer->SetEnabled(false);
    GesStatTimer->SetEnabled(false);
    StoppedTimers windows{NamedTimer(HV831xxx, "TimerHVChRefresh"), NamedTimer(HV832xxx, "TimerHVChRefresh"),
                          NamedTimer(HV833xxx, "TimerHVChRefresh"), NamedTimer(HV834xxx, "TimerHVChRefresh"),
                          NamedTimer(HV815xxx, "TimerHVChRefresh"), NamedTimer(CrateContr, "CrateParamRefresh")};
    platform::WaitMs(50);

    ModuleControlWindow::RunModal(TempForm);

    platform::WaitMs(100);
    windows.Restart();
    GesStatTimer->SetEnabled(true);
    LogOnTimer->SetEnabled(true);
}
