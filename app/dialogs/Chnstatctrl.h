// Form TChnStatCtrlInfo (form object ChnStatCtrlInfo): the channel status and control dialog of
// the KRLP modules. Shows, for one channel of the KRLP module it was opened on, the channel
// status, event status, event mask and control words and, for the whole module, the event channel
// status and mask; refreshes the status words on ChStatTimer and lets the operator
// reset latched events, set the masks and set the channel control bits.
//
// Opened modeless by the KRLP windows after SetModule with their module and SetChannel with their
// selected channel; the window that opened it calls SetChannel again whenever it is deactivated.
// Created once at program start; closing hides it and stops the timer.
#pragma once

#include "dialogs/BoundModel.h"
#include "dialogs/CurrentKrlpModule.h"

#include <QDialog>

#include <cstdint>

class QListWidget;
class QPushButton;
class QToolButton;
class VclTimer;

class TChnStatCtrlInfo : public QDialog {
    Q_OBJECT
public:
    explicit TChnStatCtrlInfo(QWidget* parent = nullptr);

    // The module the dialog shows and writes, from the KRLP window `window` that opens it (null:
    // none; a released module leaves the dialog without one). No bus traffic; words shown of
    // another module are not written back before they are read anew.
    void SetModule(CHVMod24f* module, ProgramWindow window) {
        if (module != module_.get()) ForgetReads();
        module_ = module;
        window_ = window;
    }
    CHVMod24f* GetModule() const { return module_.get(); }

    // Channel (0-based) whose words are shown and written; ticks and buttons use it at once, the
    // caption follows at the next activation. No bus traffic; the words shown of another channel
    // are not written back before they are read anew.
    void SetChannel(uint8_t channel) {
        if (channel != channel_) eventStatusRead_ = eventMaskRead_ = controlRead_ = false;
        channel_ = channel;
    }
    uint8_t GetChannel() const { return channel_; }

    // ----- handlers -----
    void FormActivate();                // each time the dialog becomes active
    void ChStatTimerTimer();            // refresh tick
    void ResetEventStatusClick();       // "&Reset": resets the latched channel events shown
    void SetEventMaskClick();           // "&Set": channel event mask
    void SetControlClick();             // "Set": channel control word
    void ResetModuleEventChnStatClick();  // "R&eset": module event channel status
    void SetModuleEventChnMaskClick();    // "Se&t": module event channel mask
    void SelectAllClick();              // "Select &all": checks the module event channel mask items
    void ResetAllClick();               // "Reset a&ll"

    QListWidget* CkLBoxStatus = nullptr;       // 15 items, display only
    QListWidget* CkLBoxEventStatus = nullptr;  // 14 items, display only
    QListWidget* CkLBoxEventMask = nullptr;    // 14 items
    QListWidget* CkLBoxCtrl = nullptr;         // 4 items
    QListWidget* CkLBoxMdECS = nullptr;        // 16 items, item 15 - n = channel n, display only
    QListWidget* CkLBoxMdECM = nullptr;        // 16 items, item 15 - n = channel n
    QPushButton* ResetEventStatusButton = nullptr;
    QPushButton* SetEventMaskButton = nullptr;
    QPushButton* SetControlButton = nullptr;
    QPushButton* ResetMdECSButton = nullptr;
    QPushButton* SetMdECMButton = nullptr;
    QPushButton* SelectAllButton = nullptr;
    QPushButton* ResetAllButton = nullptr;
    QToolButton* CloseButton = nullptr;

    // ----- services for the windows and the models -----
    VclTimer* ChStatTimer = nullptr;  // display timer; a communication error stops it while it runs

protected:
    bool event(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    dialogs::CurrentKrlp Current() const { return dialogs::CurrentKrlp{module_.get(), window_}; }

    void ForgetReads() {
        eventStatusRead_ = eventMaskRead_ = controlRead_ = channelStatusRead_ = channelMaskRead_ = false;
    }

    BoundModel module_;
    ProgramWindow window_ = ProgramWindow::KrlpPanel16;
    void CheckMdECM(bool on);

    uint8_t channel_ = 0;
    bool activated_ = false;
    // Whether the words shown came from answered reads (only those are written back).
    bool eventStatusRead_ = false;
    bool eventMaskRead_ = false;
    bool controlRead_ = false;
    bool channelStatusRead_ = false;
    bool channelMaskRead_ = false;
};

extern TChnStatCtrlInfo* ChnStatCtrlInfo;
