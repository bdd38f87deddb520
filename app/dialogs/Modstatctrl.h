// Form TModStatCtrlInfo (form object ModStatCtrlInfo, caption "Module Status / Control"): the
// module status and control dialog of the KRLP modules. Shows the module status, event status,
// event mask and control words of the KRLP module it was opened on, refreshes the status words
// every 100 ms and lets the operator reset latched module events, set
// the event mask and set the control bits, including the self-clearing doCLEAR and doMultiplex.
//
// Shown modeless by the KRLP windows after SetModule with their module. Created once at program
// start; closing hides it and stops the timer.
#pragma once

#include "dialogs/BoundModel.h"
#include "dialogs/CurrentKrlpModule.h"

#include <QDialog>

#include <cstdint>

class QListWidget;
class QPushButton;
class QToolButton;
class VclTimer;

class TModStatCtrlInfo : public QDialog {
    Q_OBJECT
public:
    explicit TModStatCtrlInfo(QWidget* parent = nullptr);

    // The module the dialog shows and writes, from the KRLP window `window` that opens it (null:
    // none; a released module leaves the dialog without one). No bus traffic; words shown of
    // another module are not written back before they are read anew.
    void SetModule(CHVMod24f* module, ProgramWindow window) {
        if (module != module_.get()) eventStatusRead_ = eventMaskRead_ = controlRead_ = false;
        module_ = module;
        window_ = window;
    }
    CHVMod24f* GetModule() const { return module_.get(); }

    // ----- handlers -----
    void FormActivate();            // each time the dialog becomes active
    void MdStatTimerTimer();        // refresh tick
    void ResetEventStatusClick();   // "Reset": resets the latched module events shown
    void SetEventMaskClick();       // "Set": module event mask
    void SetControlClick();         // "Set": module control word

    // Ticks that still refresh doCLEAR and the control items 7 to 9.
    int ControlRefreshCount() const { return controlRefresh_; }

    QListWidget* CkLBoxMdStat = nullptr;       // 13 items, display only
    QListWidget* CkLBoxMdEvntStat = nullptr;   // 12 items, display only
    QListWidget* CkLBoxMdEvntMask = nullptr;   // 10 items
    QListWidget* CkLBoxMdCtrl = nullptr;       // 10 items
    QListWidget* CkLBoxMdCtrl1 = nullptr;      // "doCLEAR"
    QPushButton* ResetEventStatusButton = nullptr;
    QPushButton* SetEventMaskButton = nullptr;
    QPushButton* SetControlButton = nullptr;
    QToolButton* CloseButton = nullptr;

    // ----- services for the windows and the models -----
    VclTimer* MdStatTimer = nullptr;  // display timer; a communication error stops it while it runs

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    dialogs::CurrentKrlp Current() const { return dialogs::CurrentKrlp{module_.get(), window_}; }

    BoundModel module_;
    ProgramWindow window_ = ProgramWindow::KrlpPanel16;
    bool activated_ = false;
    int16_t controlRefresh_ = 0;
    // Whether the words shown came from answered reads (only those are written back).
    bool eventStatusRead_ = false;
    bool eventMaskRead_ = false;
    bool controlRead_ = false;
};

extern TModStatCtrlInfo* ModStatCtrlInfo;
