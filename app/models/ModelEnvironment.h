// What the models read of the program around them: the configured CAN line, the main window's
// live-insertion flag, its general status timer and bus-status label, the display timers of the
// dialogs that a communication error stops, and of each family's control window its status line,
// its refresh timer and the model bound to it.
//
// The models reach all of it through this one seam and never include a window. The plain default
// gives line 0, no timers and no windows; the program installs its own implementation, which
// reads the forms, when it creates them (app/shell/Surroundings.h). Tests may install their own.
#pragma once

#include <cstdint>
#include <vector>

class QLabel;
class VclTimer;

namespace models {

// The control windows of the classic, NIM and I/O card families (one form each).
enum class FamilyWindow {
    Hv16,    // THV831xxx: 16-channel modules
    Hv8,     // THV832xxx: 8-channel 24-bit modules
    Hv8m,    // THV832xx3: the same family's class-3 modules
    Hv8Std,  // THV833xxx: 8-channel standard modules
    Hv8f,    // THV834xxx: 8-channel 24-bit modules of class 7
    NimStd,  // THV861xxx: standard NIM modules
    NimHp,   // THV862xxx: high-precision NIM modules
    IoCard,  // THV815xxx: I/O cards
};

class ModelEnvironment {
public:
    virtual ~ModelEnvironment() = default;
    virtual uint16_t CanLine() { return 0; }                 // TCAN_HW_Dialog::GetCanLine
    virtual bool LiveInsertionOn() { return false; }         // the main window's live-insertion flag
    virtual VclTimer* MainStatusTimer() { return nullptr; }  // THVMainForm GesStatTimer
    virtual VclTimer* MainLogOnTimer() { return nullptr; }   // THVMainForm LogOnTimer
    virtual QLabel* BusStatusLabel() { return nullptr; }     // THVMainForm StatLabel3
    // TConfig Timer1, THWLim Timer1, TSupplies SupplyTimer (those that exist).
    virtual std::vector<VclTimer*> ServiceDialogTimers() { return {}; }
    // The configuration dialog's timer alone (TConfig Timer1), or null.
    virtual VclTimer* ConfigDialogTimer() { return nullptr; }
    // TChnStatCtrlInfo ChStatTimer, TModStatCtrlInfo MdStatTimer, TfrmModuleStatusQ580M7 MdStatTimer.
    virtual std::vector<VclTimer*> StatusDialogTimers() { return {}; }

    // A family window's status line (StatusLabel1) and refresh timer (TimerHVChRefresh); null
    // when the window does not exist.
    virtual QLabel* WindowStatusLine(FamilyWindow) { return nullptr; }
    virtual VclTimer* WindowRefreshTimer(FamilyWindow) { return nullptr; }
    // The device class of the model bound to a family window; -1 when none is bound.
    virtual int WindowModelClass(FamilyWindow) { return -1; }
    // The map address of the module a family window shows; -1 when it shows none (or the
    // environment does not know).
    virtual int WindowModuleAddress(FamilyWindow) { return -1; }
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

inline uint16_t CanLine() { return Environment().CanLine(); }
// The request identifier of an identifier word: the configured CAN line in bits 12 to 15, bit 0
// cleared (the request kind is ORed in by the caller).
inline uint16_t RequestIdentifier(uint16_t idWord) {
    return static_cast<uint16_t>((((CanLine() & 0x0F) << 12) | idWord) & 0xFFFE);
}
inline bool LiveInsertionOn() { return Environment().LiveInsertionOn(); }
inline VclTimer* MainStatusTimer() { return Environment().MainStatusTimer(); }
inline VclTimer* MainLogOnTimer() { return Environment().MainLogOnTimer(); }
inline QLabel* BusStatusLabel() { return Environment().BusStatusLabel(); }
inline std::vector<VclTimer*> ServiceDialogTimers() { return Environment().ServiceDialogTimers(); }
inline std::vector<VclTimer*> StatusDialogTimers() { return Environment().StatusDialogTimers(); }
inline QLabel* WindowStatusLine(FamilyWindow w) { return Environment().WindowStatusLine(w); }
inline VclTimer* WindowRefreshTimer(FamilyWindow w) { return Environment().WindowRefreshTimer(w); }
inline int WindowModelClass(FamilyWindow w) { return Environment().WindowModelClass(w); }
inline int WindowModuleAddress(FamilyWindow w) { return Environment().WindowModuleAddress(w); }

}  // namespace models
