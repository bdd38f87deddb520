#include "bus/Startup.h"

#include "bus/CCommunication.h"
#include "bus/Cancom.h"
#include "dialogs/Canhw.h"
#include "flash/Flashkpv.h"
#include "flash/Flashkpz.h"
#include "models/KeptMessages.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "platform/VclTimer.h"
#include "shell/Tavrhvm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <cstring>

namespace startup {

namespace {

Hooks& TheHooks() {
    static Hooks hooks;
    return hooks;
}

// A form shown modally blocks until the operator closes it; while the operator's boxes are scripted
// (a test runs) nobody can, so the form is then not shown.
bool MayShowModal() { return !platform::ScriptInstalled(); }

CCommunication* BindDriver(const QString& fileName) {
    if (TheHooks().bindDriver) return TheHooks().bindDriver(fileName);
    return new CCommunication(fileName.toStdString());
}

void ShowHardwareDialog() {
    if (TheHooks().showHardwareDialog)
        TheHooks().showHardwareDialog();
    else if (CAN_HW_Dialog && MayShowModal())
        CAN_HW_Dialog->exec();
}

void ShowKpvFlash() {
    if (TheHooks().showKpvFlash)
        TheHooks().showKpvFlash();
    else if (KPVflash && MayShowModal())
        KPVflash->exec();
}

void ShowKpzFlash() {
    if (TheHooks().showKpzFlash)
        TheHooks().showKpzFlash();
    else if (KPZFlash && MayShowModal())
        KPZFlash->exec();
}

}  // namespace

void SetHooks(Hooks hooks) { TheHooks() = std::move(hooks); }

QString LibraryFileFor(int hardwareType) {
    return hardwareType == 5 ? QStringLiteral("kovisys.dll") : QStringLiteral("kovilink.dll");
}

bool ToInteger(const QString& text, int* value) {
    const QString t = text.trimmed();
    bool ok = false;
    long v = 0;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toLong(&ok, 16);
    else
        v = t.toLong(&ok, 10);
    if (!ok || t.isEmpty()) return false;
    *value = static_cast<int>(v);
    return true;
}

}  // namespace startup

namespace {

constexpr char kNoDriverCaption[] = "No driver found for CAN device!";

// The program's registry host lives as long as the program.
RegistryHost& MainRegistryHost() {
    static std::unique_ptr<RegistryHost> host = MakeMainFormRegistryHost();
    return *host;
}

void ReplaceDriver(const QString& fileName) {
    CCommunication* old = CanDriver;
    CanDriver = nullptr;
    delete old;
    CanDriver = startup::BindDriver(fileName);
}

QString BusStatus(uint16_t line) {
    char text[64] = {};
    CanDriver->GetCanStatus(static_cast<uint8_t>(line), text);
    text[sizeof text - 1] = '\0';
    return QString::fromLatin1(text);
}

// The platform's conversion error: the run stops here.
bool Convert(const QString& text, int* value) {
    if (startup::ToInteger(text, value)) return true;
    platform::MessageBox(QStringLiteral("'%1' is not a valid integer value").arg(text), QStringLiteral("Hevoran"),
                         platform::Buttons::Ok);
    return false;
}

// Reads the settings into the hardware dialog on the first run; shows the dialog without them.
void LoadSettings() {
    TCAN_HW_Dialog& dialog = *CAN_HW_Dialog;
    if (!dialog.PortBox->currentText().isEmpty()) return;
    const QString path = THVMainForm::SettingsFilePath(QStringLiteral("can.cfg"));
    CanSettings settings;
    QString reason;
    if (ReadCanSettings(path, &settings, &reason)) {
        dialog.ApplySettings(settings);
        return;
    }
    if (QFile::exists(path)) {
        // A damaged file is left as it is; the operator sets the hardware up again.
        platform::MessageBox(QStringLiteral("The CAN settings in %1 cannot be used: %2.\r\nPlease check the CAN "
                                            "hardware settings.")
                                 .arg(path, reason),
                             QStringLiteral("CAN hardware setup"), platform::Buttons::Ok);
    }
    startup::ShowHardwareDialog();
}

// Takes the next message of the hand-over: the received list, the driver queue, then the boot-loader
// announcements the scan and the models' drains have kept.
bool NextBootMessage(uint16_t line, uint16_t* id, uint8_t* buffer, char (&time)[sizeof KeptMessage::time]) {
    *id = static_cast<uint16_t>(line << 12);
    if (CanDriver->ReadfBuff(id, buffer, time)) return true;
    *id = static_cast<uint16_t>(line << 12);
    if (CanDriver->ReadfCan(id, buffer, time)) return true;
    KeptMessage kept;
    if (PopKeptBootMessage(&kept)) {
        *id = kept.id;
        std::memcpy(buffer, kept.message.bytes, 9);
        std::memcpy(time, kept.time, sizeof time);
        return true;
    }
    return false;
}

void BootLoaderHandOver(THVMainForm& form, bool variantB, int bootWaitMs, uint16_t line) {
    uint16_t id = static_cast<uint16_t>(line << 12);
    char time[20] = "00:00:00.000";
    uint8_t buffer[9] = {};
    platform::WaitMs(bootWaitMs);
    while (NextBootMessage(line, &id, buffer, time)) {
        const uint8_t length = buffer[0] > 8 ? 8 : buffer[0];
        if (length >= 2 && buffer[1] == 0xFC && buffer[2] == 0x07) {
            // A KPV-series module waits in its boot loader: answer [FC 00 ...] on its identifier.
            buffer[2] = 0;
            KPVflash->SetModuleId(static_cast<int16_t>(id));
            std::strcpy(time, "00:00:00.000");
            CanDriver->Write2Can(static_cast<uint16_t>(KPVflash->GetModuleId()), buffer, time);
            KPVflash->SetInBootLoader(1);
            startup::ShowKpvFlash();
        } else if (length >= 2 && buffer[1] == 0x15 && buffer[2] == 0x99) {
            // A KPZ-family module waits in its boot loader.
            if (variantB) {
                form.LogOnTimer->SetEnabled(false);
                int settle = 2;
                while (settle > 0) {
                    if (form.Registry && form.Registry->ProcessLogOns()) {
                        settle = 5;
                    } else {
                        --settle;
                        platform::WaitMs(1000);
                    }
                    platform::YieldSlice();
                }
            }
            buffer[2] = 0;
            KPZFlash->SetModuleId(static_cast<uint16_t>(id & ~1u));
            std::strcpy(time, "00:00:00.000");
            CanDriver->Write2Can(KPZFlash->GetModuleId(), buffer, time);
            if (form.Registry) KPZFlash->SetCommunicator(form.Registry);
            KPZFlash->SetInBootLoader(1);
            startup::ShowKpzFlash();
            if (variantB) {
                form.LogOnTimer->SetEnabled(true);
                platform::WaitMs(1000);
            }
        } else if (IsModuleLogOn(id, buffer)) {
            // A log-on met here is kept for the log-on timer's scan; anything else is dropped.
            KeepIfWanted(id, buffer, time);
        }
    }
}

}  // namespace

void RunStartupConnection(THVMainForm& form) {
    form.ActivateTimer1->SetEnabled(false);
    std::memset(form.ClientName, 0, sizeof form.ClientName);
    form.StatusReadFlag = 0;

    TCAN_HW_Dialog& dialog = *CAN_HW_Dialog;
    LoadSettings();

    // Library and driver check.
    const int type = dialog.HardwareType();
    const QString library = startup::LibraryFileFor(type);
    ReplaceDriver(library);
    const bool driverPresent = CanDriver->ConnectCANHw2Driver(static_cast<uint8_t>(type < 0 ? 0 : type)) != 0;
    if (!driverPresent) {
        const platform::Answer a = platform::MessageBox(
            QStringLiteral("Please instal a valid driver, see also via Windows Control Panel, CAN Hardware or USB "
                           "CANmodule Control that a corresponding driver has been installed!\r\nPush 'OK' to open "
                           "and change the CAN hardware dialog or push 'Cancel' to terminate the program in order "
                           "to install a driver!"),
            QString::fromLatin1(kNoDriverCaption), platform::Buttons::OkCancel);
        if (a != platform::Answer::Ok) platform::ExitProgram(0);
        startup::ShowHardwareDialog();
        ReplaceDriver(library);
    }

    // Connection attempts.
    void* application = QCoreApplication::instance();
    int failures = 0;
    bool variantB = false;
    QString lastStatus;
    for (;;) {
        std::memset(form.ClientName, 0, sizeof form.ClientName);
        std::strcpy(form.ClientName, "Hevoran");
        const int hwType = dialog.HardwareType();
        const uint16_t line = static_cast<uint16_t>(dialog.CanLineEditValue());
        bool connected = false;
        bool box = false;
        if (hwType <= 2) {
            CanDriver->ReInitCanSystem(line);
            int port = 0, irq = 0, bitRate = 0;
            if (!Convert(dialog.PortBox->currentText(), &port) || !Convert(dialog.IntBox->currentText(), &irq) ||
                !Convert(dialog.BtrRate->currentText(), &bitRate))
                return;
            connected = CanDriver->InitCanSystem(hwType + 1, static_cast<uint16_t>(port), static_cast<uint16_t>(irq),
                                                 static_cast<uint8_t>(bitRate), application, form.ClientName) != 0;
            form.ClientName[sizeof form.ClientName - 1] = '\0';
            if (connected) {
                form.StatLabel1->setText(QString::fromLatin1(form.ClientName) +
                                         QStringLiteral(" has been connected to tavrnet!"));
                variantB = false;
                break;
            }
            form.StatLabel1->setText(QString::fromLatin1(form.ClientName));
            CanDriver->ReInitCanSystem(line);
            lastStatus = BusStatus(line);
            form.StatLabel3->setText(lastStatus);
            box = lastStatus == QLatin1String("ILLHW");
        } else {
            if (driverPresent && (dialog.ClrBox->isChecked() || hwType == 3)) CanDriver->ReInitCanSystem(line);
            form.StatLabel3->setText(QString());
            int bitRate = 0;
            if (!Convert(dialog.BtrRate->currentText(), &bitRate)) return;
            connected = CanDriver->InitCanEx(line, static_cast<uint16_t>(bitRate), application, form.ClientName) != 0;
            form.ClientName[sizeof form.ClientName - 1] = '\0';
            if (connected) {
                CanDriver->SetCanTimeOut(100);
                const QString name = QString::fromLatin1(form.ClientName);
                if (hwType == 5) {
                    form.StatLabel1->setText(name + QStringLiteral(" has been connected to SYS TEC USB-CAN!"));
                } else {
                    const QListWidgetItem* item = dialog.HwTypBox->item(hwType);
                    form.StatLabel1->setText(name + QStringLiteral(" is connected to tavrnet") + dialog.CANline->text() +
                                             QStringLiteral(" ") + dialog.BtrRate->currentText() +
                                             QStringLiteral(" kbit/s on ") + (item ? item->text() : QString()) +
                                             QStringLiteral("!"));
                }
                variantB = true;
                break;
            }
            form.StatLabel1->setText(QString::fromLatin1(form.ClientName));
            if (driverPresent) CanDriver->ReInitCanSystem(line);
            lastStatus = BusStatus(line);
            form.StatLabel3->setText(lastStatus);
            box = lastStatus == QLatin1String("ILLHW") || lastStatus == QLatin1String("NOVXD");
        }

        if (box) {
            const platform::Answer a = platform::MessageBox(
                QStringLiteral("Please instal a valid driver, see also via Windows Control Panel, CAN Hardware or "
                               "USB CANmodule Control that a corresponding driver has been installed!\r\nPlease "
                               "check that an existing CAN channel has been selected!\r\nPush 'OK' to open and "
                               "change the CAN hardware dialog or push 'Cancel' to terminate the program!"),
                QString::fromLatin1(kNoDriverCaption), platform::Buttons::OkCancel);
            if (a != platform::Answer::Ok) {
                form.close();
                return;
            }
            startup::ShowHardwareDialog();
            ReplaceDriver(library);
        }
        if (++failures >= 4) {
            // The operator learns why the program ends.
            platform::MessageBox(
                QStringLiteral("The CAN line %1 could not be connected in four attempts (bus status \"%2\").\r\n"
                               "Please check the CAN hardware and its settings. The program Hevoran ends.")
                    .arg(dialog.CanLineEditValue())
                    .arg(lastStatus),
                QStringLiteral("No connection to the CAN bus"), platform::Buttons::Ok);
            platform::ExitProgram(startup::ConnectionFailedExitCode);
        }
    }

    // Connected.
    const int scanPauseMs = variantB ? 10 : 200;
    const int bootWaitMs = variantB ? 1000 : 500;
    {
        TCANComunicator* old = form.Registry;
        form.Registry = nullptr;
        delete old;
        form.Registry = new TCANComunicator(&MainRegistryHost());
    }
    if (platform::Argument(1).toLower() != QLatin1String("wuf")) platform::WaitMs(3000);

    int empty = 0;
    while (empty < 10) {
        if (form.Registry->ProcessLogOns())
            empty = 0;
        else
            ++empty;
        platform::YieldSlice();
        platform::WaitMs(scanPauseMs);
    }

    BootLoaderHandOver(form, variantB, bootWaitMs, static_cast<uint16_t>(dialog.CanLineEditValue()));
    form.ReadStatTimer->SetEnabled(true);

    form.LogOnTimer->SetEnabled(true);
    form.MapPaintFlag = 1;
}

void SendLineCommand(uint8_t value) {
    if (!CanDriver || !CAN_HW_Dialog) return;
    const uint16_t line = static_cast<uint16_t>(CAN_HW_Dialog->CanLineEditValue());
    uint8_t buffer[9] = {1, value};
    char time[20] = "00:00:00.000";
    CanDriver->Write2Can(static_cast<uint16_t>(line << 12), buffer, time);
    CanDriver->CanDelay(20);
}

void CrateKeepAliveTick() {
    if (!CanDriver || !CAN_HW_Dialog || !CAN_HW_Dialog->CrateControl58KBox->isChecked()) return;
    uint8_t buffer[9] = {6};
    std::memcpy(buffer + 1, startup::CrateKeepAlivePayload, 6);
    char time[20] = "00:00:00.000";
    CanDriver->Write2CanEx(0, 0x1E01, buffer, time);
    CanDriver->CanDelay(20);
}
