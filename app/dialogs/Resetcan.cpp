#include "dialogs/Resetcan.h"

#include "bus/CCommunication.h"
#include "bus/Cancom.h"
#include "dialogs/Canhw.h"
#include "forms/ProgramForms.h"
#include "models/ModelEnvironment.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"
#include "platform/VclTimer.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TResetDlg* ResetDlg = nullptr;

namespace {

// The line's bus status as the driver reports it (empty without a driver).
QString LineStatus() {
    if (!CanDriver || !CanDriver->GetCanStatus || !CAN_HW_Dialog) return QString();
    char text[64] = {};
    CanDriver->GetCanStatus(static_cast<uint8_t>(CAN_HW_Dialog->CanLineEditValue()), text);
    text[sizeof text - 1] = '\0';
    return QString::fromLatin1(text);
}

}  // namespace

void StopRefreshAndClose(QWidget* window) {
    if (!window) return;
    if (auto* timer = window->findChild<VclTimer*>(QStringLiteral("TimerHVChRefresh")))
        if (timer->Enabled()) timer->SetEnabled(false);
    window->close();
}

TResetDlg::TResetDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ResetDlg"));
    setWindowTitle(QStringLiteral("Reset dialog"));
    setModal(false);

    auto* layout = new QVBoxLayout(this);
    auto label = [this, layout](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        layout->addWidget(l);
        return l;
    };
    auto button = [this, layout](const char* name, const QString& caption, void (TResetDlg::*handler)()) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        layout->addWidget(b);
        return b;
    };
    Label1 = label("Label1", QStringLiteral("Press one of the three buttons for:"));
    Label2 = label("Label2", QStringLiteral("Reset PC CAN: Re-initializing of the  PC CAN interface"));
    Label3 = label("Label3", QStringLiteral("Reset HV: Hardware reset of the HV modules and the PC CAN interface"));
    Label4 = label("Label4", QStringLiteral("Reset Crate: Hardware reset of the crates monitoring unit and the PC "
                                            "CAN interface"));
    Button1 = button("Button1", QStringLiteral("RESET CAN PC"), &TResetDlg::Button1Click);
    Button2 = button("Button2", QStringLiteral("Reset HV"), &TResetDlg::Button2Click);
    Button3 = button("Button3", QStringLiteral("Reset Crate"), &TResetDlg::Button3Click);
}

bool TResetDlg::StatusCheck(models::BusStatusColour whenUsable) {
    models::ModelEnvironment& program = models::Environment();
    const QString status = LineStatus();
    program.ShowMainStatus(QString());
    if (status == QLatin1String("OK") || status == QLatin1String("BUSHEAVY")) {
        program.ShowBusStatus(status, whenUsable);
        return true;
    }
    program.ShowBusStatus(status, models::BusStatusColour::Red);
    close();
    return false;
}

void TResetDlg::Reconnect(Windows windows) {
    forms::ProgramForms& form = forms::Forms();

    // No scan step and no status reading while the registry is replaced.
    models::Environment().StopMainTimers(models::AllMainTimers);

    // Every window that holds a model of the registry lets go of it before the registry goes.
    form.CloseChannelWindows();
    if (windows == Windows::AllHvWindows) {
        form.Close(ProgramWindow::Hv8Std);
        form.Close(ProgramWindow::Hv8f);
        form.Close(ProgramWindow::Hv8m);
    }
    platform::WaitMs(1000);

    // The windows still open show their modules again once the new registry has them.
    form.DeleteRegistry();

    form.Connect();

    // A run that did not connect has done its own failure handling (a box, the hardware dialog,
    // the end of the program) and left the timers off; nothing is started or sent on a line
    // without a connection.
    if (form.Registry()) {
        // The program's timers start as after the start-up connection.
        models::Environment().StartMainTimers(models::LogOnAndStatus | models::StatusStart);
        form.SendLineCommand(1);
    }
    models::Environment().ShowBusStatus(LineStatus(), models::BusStatusColour::OfState);
}

void TResetDlg::Button1Click() { ResetCanPc(); }

bool TResetDlg::ResetCanPc() {
    if (!StatusCheck(models::BusStatusColour::KeepUnlessOk)) return false;
    Reconnect(Windows::ChannelWindows);
    close();
    return true;
}

void TResetDlg::Button2Click() {
    if (!StatusCheck(models::BusStatusColour::Black)) return;
    const QString typed = platform::InputBox(
        QStringLiteral("Reset HV hardware / Reset CAN"),
        QStringLiteral("Type following string in order to reset of the HV modules: \"RESET_HV\""), QString());
    if (typed == QLatin1String("RESET_HV")) {
        const uint8_t enterConfiguration[9] = {1, 0xC8};
        nmt_.SendService(enterConfiguration);
        platform::WaitMs(20);
        nmt_.SendRestart();
        platform::WaitMs(3000);
    } else {
        const uint8_t leaveConfiguration[9] = {1, 0xCC};
        nmt_.SendService(leaveConfiguration);
    }
    Reconnect(Windows::AllHvWindows);
    close();
}

void TResetDlg::Button3Click() {
    if (!StatusCheck(models::BusStatusColour::Black)) return;
    const QString typed = platform::InputBox(
        QStringLiteral("Reset Crate hardware / Reset PC CAN"),
        QStringLiteral("Type following string in order to reset of the Crates: \"RESET_CR\""), QString());
    forms::Forms().SendLineCommand(2);
    forms::Forms().SendLineCommand(typed == QLatin1String("RESET_CR") ? 8 : 4);
    Reconnect(Windows::ChannelWindows);
    close();
}
