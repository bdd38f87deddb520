// Form TChnStatCtrlInfo (form object ChnStatCtrlInfo): the channel status and control dialog of
// the KRLP modules. Shows, for one channel of the current KRLP module (dialogs/CurrentKrlpModule.h),
// the channel status, event status, event mask and control words and, for the whole module, the
// event channel status and mask; refreshes the status words on ChStatTimer and lets the operator
// reset latched events, set the masks and set the channel control bits.
//
// Opened modeless by the KRLP windows after SetChannel with their selected channel; they call
// SetChannel again whenever they are deactivated. Created once at program start; closing hides it
// and stops the timer.
#pragma once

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

    // Channel (0-based) whose words are shown and written; ticks and buttons use it at once, the
    // caption follows at the next activation. No bus traffic.
    void SetChannel(uint8_t channel) { channel_ = channel; }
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
    void CheckMdECM(bool on);

    uint8_t channel_ = 0;
    bool activated_ = false;
};

extern TChnStatCtrlInfo* ChnStatCtrlInfo;
