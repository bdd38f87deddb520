// The main window's Configuration commands "&Identifier" and "&Bit rate": each runs its dialog
// modally with the log-on and status timers and the open windows' refresh timers stopped, and
// afterwards restarts exactly the refresh timers that were running.
#include "shell/Tavrhvm.h"

#include "dialogs/Bitrate.h"
#include "bus/Cancom.h"
#include "dialogs/Identcfg.h"
#include "crate/Systemcrate.h"
#include "models/CHVMod24f.h"
#include "models/CHVModIOStd.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"
#include "platform/VclTimer.h"
#include "windows/Hvviset16ch.h"
#include "windows/Hvviset8ch.h"
#include "windows/Hvviset8chf.h"
#include "windows/Hvvset16ch.h"
#include "windows/Hvvset8ch.h"
#include "windows/Hvvset8chm.h"
#include "windows/Krlp_hv_channels.h"
#include "windows/ModuleControlWindow.h"

#include <QPointer>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace {

// Refresh timers stopped for a modal dialog; Restart starts again those that were running.
class StoppedTimers {
public:
    // The window's timer of that name, when the window exists and the timer runs.
    void Stop(QWidget* window, const char* timerName) {
        if (!window) return;
        auto* timer = window->findChild<VclTimer*>(QString::fromLatin1(timerName), Qt::FindDirectChildrenOnly);
        if (!timer || !timer->Enabled()) return;
        timer->SetEnabled(false);
        stopped_.emplace_back(timer);
    }
    void Restart() {
        for (const QPointer<VclTimer>& t : stopped_)
            if (t) t->SetEnabled(true);
        stopped_.clear();
    }

private:
    std::vector<QPointer<VclTimer>> stopped_;
};

constexpr const char* kRefresh = "TimerHVChRefresh";

bool CanGetIdentifierBySoftware(CHVMod24f& m) {
    static constexpr int kClasses[] = {40, 41, 44, 53, 71};
    if (std::find(std::begin(kClasses), std::end(kClasses), m.GetDeviceClass()) != std::end(kClasses)) return true;
    return m.ReadDeviceType() == "Q5T2W";
}

}  // namespace

void THVMainForm::Identifier1Click() {
    StoppedTimers windows;
    for (QWidget* w : std::initializer_list<QWidget*>{HV831xxx, HV832xxx, HV833xxx, HV815xxx, KrlpChannels})
        windows.Stop(w, kRefresh);
    windows.Stop(CrateContr, "CrateParamRefresh");
    LogOnTimer->SetEnabled(false);
    GesStatTimer->SetEnabled(false);
    platform::WaitMs(10);

    if (Registry && IDCfg) {
        // The dialog may take an entry out of the registry: the loop walks a copy of the selection
        // and skips an entry that is gone by its turn.
        std::vector<TCANComunicator::ModList*> selected;
        for (const auto& e : Registry->Entries())
            if (e->cursor) selected.push_back(e.get());
        for (TCANComunicator::ModList* entry : selected) {
            if (!Registry) break;
            const auto& entries = Registry->Entries();
            if (std::none_of(entries.begin(), entries.end(), [entry](const auto& e) { return e.get() == entry; }))
                continue;
            if (entry->modIOStd) {
                IdWindows().BindIoCard(entry->modIOStd);
                IDCfg->SetModule(entry->modIOStd);
            } else if (entry->mod24f && CanGetIdentifierBySoftware(*entry->mod24f)) {
                IdWindows().BindGrid(entry->mod24f);
                IDCfg->SetModule(entry->mod24f);
            } else {
                platform::MessageBox(
                    QStringLiteral("No module has been found with properety to set a new identifier by software"),
                    QStringLiteral(" "), platform::Buttons::Ok);
                break;
            }
            IDCfg->SetCommunicator(Registry);
            ModuleControlWindow::RunModal(IDCfg);
        }
        IDCfg->ClearModule();
    }

    platform::WaitMs(100);
    windows.Restart();
    GesStatTimer->SetEnabled(true);
    LogOnTimer->SetEnabled(true);
}

void THVMainForm::Bitrate1Click() {
    LogOnTimer->SetEnabled(false);
    GesStatTimer->SetEnabled(false);
    StoppedTimers windows;
    for (QWidget* w : std::initializer_list<QWidget*>{HV831xxx, HV832xxx, HV832xx3, HV833xxx, HV834xxx, HV815xxx,
                                                      KrlpChannels})
        windows.Stop(w, kRefresh);
    windows.Stop(CrateContr, "CrateParamRefresh");
    platform::WaitMs(50);
    if (BtrForm) {
        BtrForm->SetMode(0);
        ModuleControlWindow::RunModal(BtrForm);
    }
    platform::WaitMs(100);
    windows.Restart();
    GesStatTimer->SetEnabled(true);
    LogOnTimer->SetEnabled(true);
}
