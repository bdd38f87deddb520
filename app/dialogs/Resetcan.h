// Form TResetDlg (form object ResetDlg, "Reset dialog"): re-initialises the connection to the CAN
// interface, optionally after a hardware reset of the high-voltage modules or of the crate
// controllers of the line. Created once at program start, shown modelessly and hidden until exit.
//
// Every button first checks the bus status (only "OK" and "BUSHEAVY" go on) and ends in the same
// reconnection: the main window's timers off, the control windows closed, the module registry
// deleted (every module is logged off), the start-up connection run again, the timers on and line
// command 1. The CAN hardware dialog's Save runs "RESET CAN PC" through the main window.
#pragma once

#include <QDialog>

#include "models/CHVModIOStd.h"  // TNmt
#include "models/ModelEnvironment.h"

class QLabel;
class QPushButton;
class QWidget;

class TResetDlg : public QDialog {
    Q_OBJECT
public:
    explicit TResetDlg(QWidget* parent = nullptr);

    // ----- handlers -----
    void Button1Click();  // "RESET CAN PC"
    void Button2Click();  // "Reset HV"
    void Button3Click();  // "Reset Crate"
    // "RESET CAN PC" as the button runs it; true when the bus status let the reconnection run.
    bool ResetCanPc();

    // ----- controls (names as on the form) -----
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;

private:
    // Shows the bus status on the main window (in the colour given when it allows a reset) and
    // clears its status line; true when it allows a reset ("OK", "BUSHEAVY"). Otherwise the status
    // is shown red and the dialog closes.
    bool StatusCheck(models::BusStatusColour whenUsable);
    enum class Windows { ChannelWindows, AllHvWindows };
    void Reconnect(Windows windows);

    TNmt nmt_;  // service messages to identifier 4
};

extern TResetDlg* ResetDlg;

// Stops a control window's refresh timer (child timer "TimerHVChRefresh") when it runs, then closes
// the window. A null window is left alone.
void StopRefreshAndClose(QWidget* window);
