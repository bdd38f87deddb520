/*
 * Connects the program to the CAN bus and hands modules found in a boot loader to the firmware
 * dialogs. Connect takes the steps in order: settings, driver library, connection attempts, a new
 * registry, the log-on scan, then BootLoaderHandOver, and at the end it starts status reading and
 * the log-on timer. ReplaceDriver sets the global CanDriver that the bus calls go through, so it
 * has to run before them. Messages travel as nine bytes, the length first and up to eight data
 * bytes after it, and the CAN line number sits in the top four bits of the 16-bit identifier.
 */
#include "bus/Startup.h"

#include "bus/CCommunication.h"
#include "bus/Cancom.h"
#include "models/KeptMessages.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/Paths.h"
#include "platform/ProgramExit.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstring>

namespace startup {

namespace {

// The set lives in a function-local static built on the first call, so it exists no matter who
// asks for it first.
Hooks& TheHooks() {
    static Hooks hooks;
    return hooks;
}

// Borrowed pointer: nothing here deletes it, so the installer must keep the object alive or pass
// null to SetFirmwareDialogs.
FirmwareDialogs* firmwareDialogs = nullptr;

KpvFlashTarget* KpvDialog() { return firmwareDialogs ? firmwareDialogs->KpvFlash() : nullptr; }
KpzFlashTarget* KpzDialog() { return firmwareDialogs ? firmwareDialogs->KpzFlash() : nullptr; }

// Binds the driver table; a library really bound tells the main window.
CCommunication* BindDriver(Surroundings& program, const QString& fileName) {
    // A hooked table is returned at once, so DriverBound is not called and nothing that depends on
    // it starts.
    if (TheHooks().bindDriver) return TheHooks().bindDriver(fileName);
    auto* driver = new CCommunication(fileName.toStdString());
    program.DriverBound();
    return driver;
}

void ShowHardwareDialog(Surroundings& program) {
    if (TheHooks().showHardwareDialog)
        TheHooks().showHardwareDialog();
    else
        program.ShowHardwareDialog();
}

void ShowKpvFlash(KpvFlashTarget& target) {
    if (TheHooks().showKpvFlash)
        TheHooks().showKpvFlash();
    else
        target.ShowModal();
}

void ShowKpzFlash(KpzFlashTarget& target) {
    if (TheHooks().showKpzFlash)
        TheHooks().showKpzFlash();
    else
        target.ShowModal();
}

}  // namespace

// Replaces the whole set at once, so a seam left empty in the argument goes back to the program's
// own behaviour.
void SetHooks(Hooks hooks) { TheHooks() = std::move(hooks); }
void SetFirmwareDialogs(FirmwareDialogs* dialogs) { firmwareDialogs = dialogs; }

QString LibraryFileFor(int hardwareType) {
    return hardwareType == 5 ? QStringLiteral("kovisys.dll") : QStringLiteral("kovilink.dll");
}

// Spaces around the text are ignored. Digits after "0x" or "0X" are read in base 16, so " 0x1F "
// gives 31; otherwise the base is fixed at 10, so "010" is ten and not octal. A bare "0x" fails
// because no digits remain. On failure *value keeps what it held.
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

using startup::Surroundings;

// The connection attempts use CanDriver without a null check, so this must come first. The pointer
// is null while the old table is destroyed and the new one is made; the two senders at the end of
// the file test for that and do nothing.
void ReplaceDriver(Surroundings& program, const QString& fileName) {
    CCommunication* old = CanDriver;
    CanDriver = nullptr;
    delete old;
    CanDriver = startup::BindDriver(program, fileName);
}

// Fetches the driver's status text for the line, such as "ILLHW", which Connect compares
// literally. CanDriver must be bound.
QString BusStatus(uint16_t line) {
    char text[64] = {};
    CanDriver->GetCanStatus(static_cast<uint8_t>(line), text);
    // The last byte is forced to zero so that the conversion stops inside the array even if the
    // text fills it.
    text[sizeof text - 1] = '\0';
    return QString::fromLatin1(text);
}

// The platform's conversion error: the run stops here.
bool Convert(const QString& text, int* value) {
    // On false the operator has already seen the message and *value is unchanged, so the caller
    // has to give up the run.
    if (startup::ToInteger(text, value)) return true;
    platform::MessageBox(QStringLiteral("'%1' is not a valid integer value").arg(text), QStringLiteral("Hevoran"),
                         platform::Buttons::Ok);
    return false;
}

// Reads the settings into the hardware dialog on the first run; shows the dialog without them.
void LoadSettings(Surroundings& program) {
    // On a reconnection the dialog already holds values, perhaps edited by the operator, and
    // reading the file again would overwrite them.
    if (program.SettingsShown()) return;
    const QString path = platform::SettingsFilePath(QStringLiteral("can.cfg"));
    QString reason;
    if (program.LoadSettings(path, &reason)) return;
    // Only a file that exists gets the message with its reason; when it is missing, the dialog
    // opens without one.
    if (QFile::exists(path)) {
        // A damaged file is left as it is; the operator sets the hardware up again.
        platform::MessageBox(QStringLiteral("The CAN settings in %1 cannot be used: %2.\r\nPlease check the CAN "
                                            "hardware settings.")
                                 .arg(path, reason),
                             QStringLiteral("CAN hardware setup"), platform::Buttons::Ok);
    }
    startup::ShowHardwareDialog(program);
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
        // Nine bytes are the length and all eight data bytes, the same layout the two driver reads
        // leave in the buffer.
        std::memcpy(buffer, kept.message.bytes, 9);
        std::memcpy(time, kept.time, sizeof time);
        return true;
    }
    return false;
}

// Answers each module waiting in its boot loader and opens the matching modal dialog, one after
// the other, until NextBootMessage finds nothing. variantB is true when the line was connected
// through InitCanEx; it adds a log-on scan before the KPZ dialog.
void BootLoaderHandOver(Surroundings& program, bool variantB, int bootWaitMs, uint16_t line) {
    uint16_t id = static_cast<uint16_t>(line << 12);
    char time[20] = "00:00:00.000";
    uint8_t buffer[9] = {};
    // The loop ends at the first empty read, so an announcement has to arrive by the end of this
    // wait or while the loop is still busy.
    platform::WaitMs(bootWaitMs);
    while (NextBootMessage(line, &id, buffer, time)) {
        // A length above 8 is capped, as the buffer holds no more data. The buffer is reused, so
        // with fewer than two data bytes the second one may be left over from an earlier message,
        // and neither pattern is accepted.
        const uint8_t length = buffer[0] > 8 ? 8 : buffer[0];
        const bool kpvWaits = length >= 2 && buffer[1] == 0xFC && buffer[2] == 0x07;
        const bool kpzWaits = length >= 2 && buffer[1] == 0x15 && buffer[2] == 0x99;
        // The dialog is looked up only for its own pattern. If it does not exist, the pointer
        // stays null and the message goes on to the log-on test.
        startup::KpvFlashTarget* kpv = kpvWaits ? startup::KpvDialog() : nullptr;
        startup::KpzFlashTarget* kpz = kpzWaits ? startup::KpzDialog() : nullptr;
        if (kpv) {
            // A KPV-series module waits in its boot loader: answer [FC 00 ...] on its identifier.
            buffer[2] = 0;
            kpv->SetModuleId(static_cast<int16_t>(id));
            std::strcpy(time, "00:00:00.000");
            // The answer is the received message with its second data byte zeroed: [FC 07] goes
            // back as [FC 00], with the length unchanged. The identifier keeps its 16 bits through
            // int16_t: 0x9010 is negative in the dialog and 0x9010 again here.
            CanDriver->Write2Can(static_cast<uint16_t>(kpv->GetModuleId()), buffer, time);
            // The dialog is modal, so the identifier and this flag have to be set before it is
            // shown.
            kpv->SetInBootLoader(1);
            startup::ShowKpvFlash(*kpv);
        } else if (kpz) {
            // A KPZ-family module waits in its boot loader.
            if (variantB) {
                // The timer is off while this loop calls ProcessLogOns itself and while the dialog
                // is open, so timed scans do not mix with either.
                program.SetLogOnTimerEnabled(false);
                // Counts the idle passes still needed. Without a log-on the loop ends after two
                // passes, about two seconds; each pass with a log-on sets the count to five, so
                // about five quiet seconds must follow the last one.
                int settle = 2;
                while (settle > 0) {
                    if (program.Registry() && program.Registry()->ProcessLogOns()) {
                        settle = 5;
                    } else {
                        --settle;
                        platform::WaitMs(1000);
                    }
                    platform::YieldSlice();
                }
            }
            buffer[2] = 0;
            // Bit 0 is cleared, so a message from 0x1235 is answered on 0x1234.
            kpz->SetModuleId(static_cast<uint16_t>(id & ~1u));
            std::strcpy(time, "00:00:00.000");
            CanDriver->Write2Can(kpz->GetModuleId(), buffer, time);
            if (program.Registry()) kpz->SetCommunicator(program.Registry());
            kpz->SetInBootLoader(1);
            startup::ShowKpzFlash(*kpz);
            if (variantB) {
                program.SetLogOnTimerEnabled(true);
                platform::WaitMs(1000);
            }
        } else if (IsModuleLogOn(id, buffer)) {
            // A log-on met here is kept for the log-on timer's scan; anything else is dropped.
            KeepIfWanted(id, buffer, time);
        }
    }
}

}  // namespace

// Returns early, before the registry is replaced or the timers are started, when a settings text
// is not a number or the operator cancels after a failed attempt.
void startup::Connect(Surroundings& program) {
    // Stopped first, so that the timer cannot start a second run while this one waits or shows a
    // modal dialog.
    program.StopActivateTimer();
    const std::span<char> clientName = program.ClientName();
    std::fill(clientName.begin(), clientName.end(), '\0');
    program.ClearStatusReadFlag();

    LoadSettings(program);

    // Library and driver check.
    const int type = program.HardwareType();
    const QString library = startup::LibraryFileFor(type);
    ReplaceDriver(program, library);
    // No selection is -1, which would turn into 255 in the uint8_t argument, so it is passed as 0.
    const bool driverPresent = CanDriver->ConnectCANHw2Driver(static_cast<uint8_t>(type < 0 ? 0 : type)) != 0;
    if (!driverPresent) {
        const platform::Answer a = platform::MessageBox(
            QStringLiteral("Please instal a valid driver, see also via Windows Control Panel, CAN Hardware or USB "
                           "CANmodule Control that a corresponding driver has been installed!\r\nPush 'OK' to open "
                           "and change the CAN hardware dialog or push 'Cancel' to terminate the program in order "
                           "to install a driver!"),
            QString::fromLatin1(kNoDriverCaption), platform::Buttons::OkCancel);
        if (a != platform::Answer::Ok) platform::ExitProgram(0);
        startup::ShowHardwareDialog(program);
        ReplaceDriver(program, library);
    }

    // Connection attempts.
    void* application = QCoreApplication::instance();
    int failures = 0;
    bool variantB = false;
    QString lastStatus;
    for (;;) {
        std::fill(clientName.begin(), clientName.end(), '\0');
        // Written again for each attempt, because the driver may have left its own text in this
        // buffer. The buffer needs at least eight characters, seven letters and the zero.
        std::strcpy(clientName.data(), "Hevoran");
        // Type, line and texts are read from the dialog on each attempt, so a change made there
        // counts for the next one.
        const int hwType = program.HardwareType();
        const uint16_t line = static_cast<uint16_t>(program.CanLineEditValue());
        bool connected = false;
        bool box = false;
        // Types up to 2 connect with port, interrupt and bit rate and are passed one higher, so
        // type 0 goes in as 1. The others use InitCanEx, which takes only the line and the bit
        // rate.
        if (hwType <= 2) {
            CanDriver->ReInitCanSystem(line);
            int port = 0, irq = 0, bitRate = 0;
            // The chain stops at the first text that fails, so the operator sees one message and
            // the run ends.
            if (!Convert(program.PortText(), &port) || !Convert(program.InterruptText(), &irq) ||
                !Convert(program.BitRateText(), &bitRate))
                return;
            connected = CanDriver->InitCanSystem(hwType + 1, static_cast<uint16_t>(port), static_cast<uint16_t>(irq),
                                                 static_cast<uint8_t>(bitRate), application, clientName.data()) != 0;
            clientName.back() = '\0';
            if (connected) {
                program.ShowStatus(QString::fromLatin1(clientName.data()) +
                                         QStringLiteral(" has been connected to tavrnet!"));
                variantB = false;
                break;
            }
            program.ShowStatus(QString::fromLatin1(clientName.data()));
            CanDriver->ReInitCanSystem(line);
            lastStatus = BusStatus(line);
            program.ShowBusStatus(lastStatus);
            // In this branch only this status brings up the question; other failures go straight
            // to the next attempt.
            box = lastStatus == QLatin1String("ILLHW");
        } else {
            // Type 3 is reinitialised on each attempt, higher types only with the clear box
            // ticked, and none of them when the driver check failed.
            if (driverPresent && (program.ClearConnection() || hwType == 3)) CanDriver->ReInitCanSystem(line);
            program.ShowBusStatus(QString());
            int bitRate = 0;
            if (!Convert(program.BitRateText(), &bitRate)) return;
            connected = CanDriver->InitCanEx(line, static_cast<uint16_t>(bitRate), application, clientName.data()) != 0;
            clientName.back() = '\0';
            if (connected) {
                CanDriver->SetCanTimeOut(100);
                const QString name = QString::fromLatin1(clientName.data());
                if (hwType == 5) {
                    program.ShowStatus(name + QStringLiteral(" has been connected to SYS TEC USB-CAN!"));
                } else {
                    program.ShowStatus(name + QStringLiteral(" is connected to tavrnet") + program.CanLineText() +
                                             QStringLiteral(" ") + program.BitRateText() +
                                             QStringLiteral(" kbit/s on ") + program.HardwareTypeName(hwType) +
                                             QStringLiteral("!"));
                }
                variantB = true;
                break;
            }
            program.ShowStatus(QString::fromLatin1(clientName.data()));
            if (driverPresent) CanDriver->ReInitCanSystem(line);
            lastStatus = BusStatus(line);
            program.ShowBusStatus(lastStatus);
            box = lastStatus == QLatin1String("ILLHW") || lastStatus == QLatin1String("NOVXD");
        }

        if (box) {
            const platform::Answer a = platform::MessageBox(
                QStringLiteral("Please instal a valid driver, see also via Windows Control Panel, CAN Hardware or "
                               "USB CANmodule Control that a corresponding driver has been installed!\r\nPlease "
                               "check that an existing CAN channel has been selected!\r\nPush 'OK' to open and "
                               "change the CAN hardware dialog or push 'Cancel' to terminate the program!"),
                QString::fromLatin1(kNoDriverCaption), platform::Buttons::OkCancel);
            // Cancel ends the run here, before the attempt is counted. With OK the failed attempt
            // still counts.
            if (a != platform::Answer::Ok) {
                program.CloseMainWindow();
                return;
            }
            startup::ShowHardwareDialog(program);
            ReplaceDriver(program, library);
        }
        // The first three failures go round the loop again and the fourth ends the program, visits
        // to the hardware dialog included.
        if (++failures >= 4) {
            // The operator learns why the program ends.
            platform::MessageBox(
                QStringLiteral("The CAN line %1 could not be connected in four attempts (bus status \"%2\").\r\n"
                               "Please check the CAN hardware and its settings. The program Hevoran ends.")
                    .arg(program.CanLineEditValue())
                    .arg(lastStatus),
                QStringLiteral("No connection to the CAN bus"), platform::Buttons::Ok);
            platform::ExitProgram(startup::ConnectionFailedExitCode);
        }
    }

    // Connected.
    const int scanPauseMs = variantB ? 10 : 200;
    const int bootWaitMs = variantB ? 1000 : 500;
    {
        TCANComunicator* old = program.Registry();
        // The window's pointer is cleared before the delete, so nothing can reach the old registry
        // through it while it is destroyed.
        program.SetRegistry(nullptr);
        delete old;
        program.SetRegistry(new TCANComunicator(&program.HostOfRegistry()));
    }
    // The argument is compared in lower case, so "WUF" also skips the three seconds.
    if (platform::Argument(1).toLower() != QLatin1String("wuf")) platform::WaitMs(3000);

    int empty = 0;
    while (empty < 10) {
        // One pass with a log-on starts the count again, so the scan goes on as long as modules
        // keep reporting.
        if (program.Registry()->ProcessLogOns())
            empty = 0;
        else
            ++empty;
        platform::YieldSlice();
        platform::WaitMs(scanPauseMs);
    }

    BootLoaderHandOver(program, variantB, bootWaitMs, static_cast<uint16_t>(program.CanLineEditValue()));
    program.StartStatusReading();

    // Needed here in every case, since the hand-over enables the timer only after a KPZ dialog
    // with variantB.
    program.SetLogOnTimerEnabled(true);
    program.RequestMapPaint();
}

void SendLineCommand(uint16_t line, uint8_t value) {
    if (!CanDriver) return;
    uint8_t buffer[9] = {1, value};
    char time[20] = "00:00:00.000";
    CanDriver->Write2Can(static_cast<uint16_t>(line << 12), buffer, time);
    CanDriver->CanDelay(20);
}

void SendCrateKeepAlive() {
    if (!CanDriver) return;
    uint8_t buffer[9] = {6};
    // The payload starts behind the length byte, and the 6 there has to match its size.
    std::memcpy(buffer + 1, startup::CrateKeepAlivePayload, 6);
    char time[20] = "00:00:00.000";
    CanDriver->Write2CanEx(0, 0x1E01, buffer, time);
    CanDriver->CanDelay(20);
}
