// What the models need of the program around them: the configured CAN line, the main window's
// live-insertion flag, its log-on scan and general status reading (stopped while a question about a
// module is open), its bus-status and status lines, the display timers of the dialogs that a
// communication error stops, and of each control window its status line, its refresh timer and the
// module bound to it.
//
// The models reach all of it through this one seam and never include a window; what they ask says
// what they mean ("stop the status reading", "show the bus status"), and the main window's own
// timers and labels stay with the main window. The plain default gives line 0, no timers and no
// windows; the program installs its own implementation, which reads the forms, when it creates
// them (app/shell/Surroundings.h). Tests may install their own.
#pragma once

#include "models/ProgramWindow.h"

#include <QString>

#include <cstdint>
#include <vector>

class VclTimer;

namespace models {

// The main window's timers, as a set (ORed).
enum MainTimer : unsigned {
    LogOnScan = 1,      // LogOnTimer: the registry takes log-ons
    LogOnSlowDown = 2,  // LogOnSlow: the log-on scan slows down after a quiet time
    StatusStart = 4,    // ReadStatTimer: the first status reading after a connection
    StatusReading = 8,  // GesStatTimer: the general status reading
};
inline constexpr unsigned LogOnAndStatus = LogOnScan | StatusReading;
inline constexpr unsigned AllMainTimers = LogOnScan | LogOnSlowDown | StatusStart | StatusReading;

// How the bus-status line takes its colour.
enum class BusStatusColour {
    OfState,       // black for "OK", red for every other text
    KeepUnlessOk,  // black for "OK", else as it was
    Black,
    Red,
};

class ModelEnvironment {
public:
    virtual ~ModelEnvironment() = default;
    virtual uint16_t CanLine() { return 0; }          // TCAN_HW_Dialog::GetCanLine
    virtual bool LiveInsertionOn() { return false; }  // the main window's live-insertion flag

    // The main window's timers of the set `timers` that run are stopped; returns those it stopped.
    virtual unsigned StopMainTimers(unsigned /*timers*/) { return 0; }
    // The main window's timers of the set run (started when they did not).
    virtual void StartMainTimers(unsigned /*timers*/) {}
    // The main window's bus-status line (StatLabel3) shows the text; its colour as given.
    virtual void ShowBusStatus(const QString& /*text*/, BusStatusColour /*colour*/) {}
    // The main window's status line (StatLabel1) shows the text.
    virtual void ShowMainStatus(const QString& /*text*/) {}
    // The four above may be called from a firmware-update worker thread.

    // TConfig Timer1, THWLim Timer1, TSupplies SupplyTimer (those that exist).
    virtual std::vector<VclTimer*> ServiceDialogTimers() { return {}; }
    // The configuration dialog's timer alone (TConfig Timer1), or null.
    virtual VclTimer* ConfigDialogTimer() { return nullptr; }
    // TChnStatCtrlInfo ChStatTimer, TModStatCtrlInfo MdStatTimer, TfrmModuleStatusQ580M7 MdStatTimer.
    virtual std::vector<VclTimer*> StatusDialogTimers() { return {}; }

    // A control window's status line (StatusLabel1) shows a module's status text in red (may be
    // called from a firmware-update worker thread).
    virtual void ShowWindowStatus(ProgramWindow, const QString& /*text*/) {}
    // A control window's refresh timer (TimerHVChRefresh); null when the window does not exist.
    virtual VclTimer* WindowRefreshTimer(ProgramWindow) { return nullptr; }
    // The device class of the model bound to a control window; -1 when none is bound.
    virtual int WindowModelClass(ProgramWindow) { return -1; }
    // The map address of the module a control window shows; -1 when it shows none (or the
    // environment does not know).
    virtual int WindowModuleAddress(ProgramWindow) { return -1; }
    // Every window that shows the module at the map address says that it does not answer
    // (answers false), or no longer says so (answers true). May be called from a firmware-update
    // worker thread.
    virtual void ShowModuleAnswers(int /*address*/, bool /*answers*/) {}
    // The I/O card window's sequence group (THV815xxx::GetSequenceGroup); 0 without the window.
    virtual int IoSequenceGroup() { return 0; }
    // The program is about to end without its exit question (the operator aborted after a
    // communication error): every registered module is logged off and the driver connection is
    // released, as the normal exit does. False when there is no program to do it.
    virtual bool ReleaseModulesForExit() { return false; }
};

// The installed environment (the plain default until one is installed; null restores it).
ModelEnvironment& Environment();
void SetModelEnvironment(ModelEnvironment* environment);

// The main window's timers of a set paused for the lifetime of the object: those that ran are
// stopped, and exactly those run again at its end.
class [[nodiscard]] MainTimersPause {
public:
    explicit MainTimersPause(unsigned timers) : stopped_(Environment().StopMainTimers(timers)) {}
    ~MainTimersPause() {
        if (stopped_) Environment().StartMainTimers(stopped_);
    }
    MainTimersPause(const MainTimersPause&) = delete;
    MainTimersPause& operator=(const MainTimersPause&) = delete;

private:
    unsigned stopped_;
};

inline uint16_t CanLine() { return Environment().CanLine(); }
// The request identifier of an identifier word: the configured CAN line in bits 12 to 15, bit 0
// cleared (the request kind is ORed in by the caller).
inline uint16_t RequestIdentifier(uint16_t idWord) {
    return static_cast<uint16_t>((((CanLine() & 0x0F) << 12) | idWord) & 0xFFFE);
}
inline bool LiveInsertionOn() { return Environment().LiveInsertionOn(); }
inline std::vector<VclTimer*> ServiceDialogTimers() { return Environment().ServiceDialogTimers(); }
inline std::vector<VclTimer*> StatusDialogTimers() { return Environment().StatusDialogTimers(); }
inline VclTimer* WindowRefreshTimer(ProgramWindow w) { return Environment().WindowRefreshTimer(w); }
inline int WindowModelClass(ProgramWindow w) { return Environment().WindowModelClass(w); }
inline int WindowModuleAddress(ProgramWindow w) { return Environment().WindowModuleAddress(w); }

}  // namespace models
