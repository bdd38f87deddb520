// Program exit: the exit question with the optional switch-off of every channel, the Exit button
// and the main window's close handler (leave-configuration broadcast, registry deletion, release
// of the driver connection).
#include "shell/Tavrhvm.h"

#include "bus/CCommunication.h"
#include "bus/Cancom.h"
#include "dialogs/Canhw.h"
#include "models/CHVMod16Std.h"
#include "models/CHVMod244SHP.h"
#include "models/CHVMod24SHP.h"
#include "models/CHVMod24f.h"
#include "models/CHVMod8Std.h"
#include "models/CHVModIOStd.h"
#include "models/CHVModNIMHP.h"
#include "models/CHVModNIMStd.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/VclTimer.h"
#include "windows/Hvvset16ch.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QThread>

#include <cstring>

namespace {

bool BusStatusIs(const THVMainForm& form, const char* text) {
    return form.StatLabel3 && form.StatLabel3->text() == QLatin1String(text);
}

// Every channel of the entry's module off, without waiting for the module.
void SwitchOff(TCANComunicator::ModList& entry) {
    if (CHVMod16Std* m = entry.mod16Std) m->SetChannelOnMask(0);
    if (CHVModIOStd* m = entry.modIOStd) m->SetChannelOnMask(0);
    if (CHVMod24SHP* m = entry.mod24SHP) m->SetChannelOnMask(0);
    if (CHVMod8Std* m = entry.mod8Std) m->SetChannelOnMask(0);
    if (CHVMod244SHP* m = entry.mod244SHP) m->SetChannelOnMask(0);
    if (CHVMod24f* m = entry.mod24f) {
        const uint8_t c = m->GetDeviceClass();
        // These classes keep more than sixteen channels in the long on mask.
        if (c == 70 || c == 21 || c == 43) m->SetChannelOnMaskLong(0);
        m->SetChannelOnMask(0);
    }
    // NIM modules: set voltage 0 on channels A and B and start the change (the cursor stays on B).
    if (CHVModNIMStd* m = entry.modNIMStd) {
        for (uint8_t channel : {1, 2}) {
            m->SelectChannel(channel);
            m->SetVset(ValueCell16{});
            m->StartVoltageChange();
        }
    }
    if (CHVModNIMHP* m = entry.modNIMHP) {
        for (uint8_t channel : {1, 2}) {
            m->SelectChannel(channel);
            m->SetVset(ValueCell24Exp{});
            m->StartVoltageChange();
        }
    }
}

// The 16-channel window's refresh thread, when one runs, is told to end; it hands its last step to
// the GUI thread, which serves it here.
void EndRefreshThread() {
    if (HV831xxx && HV831xxx->RefreshThreadRunning()) HV831xxx->FormClose();
}

// The name the driver registered the client under. The connection turns the name in the buffer
// into "Client " and the name; the driver removes a client only by the name it was given.
QByteArray RegisteredClientName(const char* clientName) {
    QByteArray name(clientName);
    static const QByteArray prefix("Client ");
    if (name.startsWith(prefix)) name.remove(0, prefix.size());
    return name;
}

}  // namespace

bool THVMainForm::AskRampDownOnExit() {
    GesStatTimer->SetEnabled(false);
    LogOnTimer->SetEnabled(false);
    LogOnSlow->SetEnabled(false);
    ReadStatTimer->SetEnabled(false);

    const bool commissioning = platform::Argument(1).toLower() == QLatin1String("wuf");
    const platform::Answer answer = platform::MessageBox(platform::MessageRequest{
        QStringLiteral("Program terminate with voltage ramping to zero?"), QStringLiteral(" "),
        platform::Buttons::YesNoCancel, platform::Icon::Question,
        commissioning ? platform::Answer::Yes : platform::Answer::Cancel});

    if (answer == platform::Answer::Yes) {
        if (Registry) {
            for (int i = 0; i < Registry->Count(); ++i) SwitchOff(*Registry->Entry(i));
        }
        return true;
    }
    if (answer == platform::Answer::No) return true;

    // Cancel (or the box closed otherwise): the program goes on serving its modules.
    if (Registry && Registry->Count() > 0) {
        GesStatTimer->SetEnabled(true);
        LogOnTimer->SetEnabled(true);
        ReadStatTimer->SetEnabled(true);
    }
    return false;
}

void THVMainForm::ToolButton4Click() {
    if (!AskRampDownOnExit()) return;
    EndRefreshThread();
    platform::YieldSlice();
    CloseConfirmed = 1;
    close();
}

void THVMainForm::FormClose(CloseAction& action) {
    // A second close request after the connection was released has nothing left to do.
    if (exitCompleted_) return;

    const bool release = !BusStatusIs(*this, "ILLHW") && !BusStatusIs(*this, "NOVXD");

    if (!CloseConfirmed && AskRampDownOnExit()) {
        EndRefreshThread();
        platform::YieldSlice();
        CloseConfirmed = 1;
    }

    // The modules leave the configuration mode (also when the exit was cancelled).
    if (BusStatusIs(*this, "OK")) {
        const uint8_t leaveConfiguration[9] = {1, 0xC4};
        Nmt.SendService(leaveConfiguration);
    }

    if (!CloseConfirmed) {
        action = CloseAction::None;
        return;
    }

    MapPaintFlag = 0;
    LogOnTimer->SetEnabled(false);
    if (Registry) {
        TCANComunicator* old = Registry;
        Registry = nullptr;
        delete old;  // every module is logged off
    }
    if (release) ReleaseDriverConnection();
    exitCompleted_ = true;
}

void THVMainForm::ReleaseDriverConnection() {
    if (!CanDriver) return;
    if (CanDriver->CanDelay) CanDriver->CanDelay(1000);
    const uint16_t line = CAN_HW_Dialog ? CAN_HW_Dialog->GetCanLine() : 0;
    const bool clearing = CAN_HW_Dialog && CAN_HW_Dialog->ClrBox->isChecked();
    const int type = CAN_HW_Dialog ? CAN_HW_Dialog->HardwareType() : 0;
    if (!clearing && type >= 3) {
        const QByteArray name = RegisteredClientName(ClientName);
        if (CanDriver->ReInitCanClient) CanDriver->ReInitCanClient(line, name.constData());
    } else if (CanDriver->ReInitCanSystem) {
        CanDriver->ReInitCanSystem(line);
    }
}

void THVMainForm::ReleaseForExit() {
    if (exitCompleted_) return;
    exitCompleted_ = true;
    GesStatTimer->SetEnabled(false);
    LogOnTimer->SetEnabled(false);
    LogOnSlow->SetEnabled(false);
    ReadStatTimer->SetEnabled(false);
    MapPaintFlag = 0;
    // The models stay: one of them may be in the middle of the request that led here. The window
    // frees them when it goes.
    if (Registry) Registry->LogOffEveryModule();
    if (!BusStatusIs(*this, "ILLHW") && !BusStatusIs(*this, "NOVXD")) ReleaseDriverConnection();
}

void THVMainForm::closeEvent(QCloseEvent* event) {
    CloseAction action = CloseAction::Free;
    FormClose(action);
    if (action == CloseAction::None) {
        event->ignore();
        return;
    }
    event->accept();
    // Closing the main window ends the program's message loop, whatever other windows are still
    // open (without a running loop there is nothing to end).
    if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}
