// Form TfrmModuleStatusQ580M7 (form object frmModuleStatusQ580M7): the module status and control
// window of the KRLP modules of device class 60. Besides the four module words of the module
// status dialog it shows the second status word (supply line, link and auxiliary voltages, power
// reduction, two interlocks) and the second event status word, refreshed every 500 ms.
//
// The panel window (THV835xxx) passes its module and itself as the opener and shows it modeless in
// place of the module status dialog for class 60; without a module it does nothing. What other
// windows show changes nothing here.
// Created once at program start; closing hides it and stops the timer.
#pragma once

#include "dialogs/BoundModel.h"
#include "dialogs/CurrentKrlpModule.h"

#include <QDialog>

#include <cstdint>

class QListWidget;
class QPushButton;
class VclTimer;

class TfrmModuleStatusQ580M7 : public QDialog {
    Q_OBJECT
public:
    explicit TfrmModuleStatusQ580M7(QWidget* parent = nullptr);

    // The module of the KRLP window `window` that opens it (null: none); no bus traffic. The
    // hardware-voltage-limit items follow the opener as in the module status dialog.
    void SetModule(CHVMod24f* module, ProgramWindow window) {
        module_ = module;
        window_ = window;
    }
    CHVMod24f* GetModule() const { return module_.get(); }

    // ----- handlers -----
    void FormActivate();           // each time the window becomes active
    void MdStatTimerTimer();       // refresh tick
    void ResetEventStatusClick();  // "Reset": resets the latched module events shown
    void SetEventMaskClick();      // "Set": module event mask
    void SetControlClick();        // "Set": module control word

    // The second status and event status words of the last tick.
    uint16_t Status2() const { return status2_; }
    uint16_t EventStatus2() const { return eventStatus2_; }

    QListWidget* CkLBoxMdStat = nullptr;       // display only
    QListWidget* CkLBoxMdEvntStat = nullptr;   // display only
    QListWidget* CkLBoxMdEvntMask = nullptr;
    QListWidget* CkLBoxMdCtrl = nullptr;       // setKILENA, setENDN, setADJ
    QListWidget* CkLBoxMdCtrl1 = nullptr;      // "doCLEAR"
    QListWidget* CkLBoxMdStat2 = nullptr;      // display only
    QListWidget* CkLBoxMdEvntStat2 = nullptr;  // display only
    QPushButton* ResetEventStatusButton = nullptr;
    QPushButton* SetEventMaskButton = nullptr;
    QPushButton* SetControlButton = nullptr;

    // ----- services for the windows and the models -----
    VclTimer* MdStatTimer = nullptr;  // display timer; a communication error stops it while it runs

protected:
    bool event(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    dialogs::CurrentKrlp Current() const { return dialogs::CurrentKrlp{module_.get(), window_}; }

    BoundModel module_;
    ProgramWindow window_ = ProgramWindow::KrlpPanel;
    bool activated_ = false;
    uint16_t status2_ = 0;
    uint16_t eventStatus2_ = 0;
};

extern TfrmModuleStatusQ580M7* frmModuleStatusQ580M7;
