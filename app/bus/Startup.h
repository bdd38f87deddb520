// The start-up connection: brings the program onto the bus at start and on every reconnection.
// One run fills the CAN hardware settings from can.cfg (first run only), binds the driver library,
// checks the driver, connects the line in up to four counted attempts, creates the module
// registry, scans the log-ons, hands modules waiting in their boot loaders to the firmware-update
// dialogs and starts the main window's log-on and status timers.
//
// The run sees the main window and the CAN hardware dialog through startup::Surroundings, which
// the GUI implements over its forms (RunStartupConnection, app/shell/Surroundings.h), and the
// firmware-update dialogs through the seam the GUI installs (SetFirmwareDialogs).
//
// Also the main window's two small senders: the one-byte line command and the crate keep-alive.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <span>

class CCommunication;
class RegistryHost;
class TCANComunicator;

namespace startup {

// Seams for tests (and nothing else): how the driver table is made for a library file name, and
// how the modal dialogs of the run are shown. Empty functions restore the program's own.
struct Hooks {
    std::function<CCommunication*(const QString& fileName)> bindDriver;
    std::function<void()> showHardwareDialog;  // CAN hardware dialog, modal
    std::function<void()> showKpvFlash;        // TKPVflash, modal
    std::function<void()> showKpzFlash;        // TKPZFlash, modal
};
void SetHooks(Hooks hooks);

// What one run needs of the main window (THVMainForm) and of the CAN hardware dialog
// (TCAN_HW_Dialog).
class Surroundings {
public:
    virtual ~Surroundings() = default;

    // ----- main window -----
    virtual void StopActivateTimer() = 0;          // ActivateTimer1 off
    virtual std::span<char> ClientName() = 0;      // the driver client name buffer
    virtual void ClearStatusReadFlag() = 0;        // StatusReadFlag = 0
    virtual void ShowStatus(const QString& text) = 0;     // StatLabel1
    virtual void ShowBusStatus(const QString& text) = 0;  // StatLabel3
    virtual void CloseMainWindow() = 0;
    // The registry the main window owns (null before the first connection) and its host.
    virtual TCANComunicator* Registry() = 0;
    virtual void SetRegistry(TCANComunicator* registry) = 0;
    virtual RegistryHost& HostOfRegistry() = 0;
    virtual void SetLogOnTimerEnabled(bool on) = 0;  // LogOnTimer
    virtual void StartStatusReading() = 0;           // ReadStatTimer on
    virtual void RequestMapPaint() = 0;              // MapPaintFlag = 1
    // A driver library has been bound (the crate keep-alive timer starts).
    virtual void DriverBound() = 0;

    // ----- CAN hardware dialog -----
    // True when the dialog already holds settings (its port box is filled).
    virtual bool SettingsShown() = 0;
    // Fills the dialog from the settings file; false, with the reason, when it cannot be used.
    virtual bool LoadSettings(const QString& path, QString* reason) = 0;
    virtual void ShowHardwareDialog() = 0;   // modal
    virtual int HardwareType() = 0;          // selection of the type list (-1: none)
    virtual QString HardwareTypeName(int type) = 0;
    virtual int CanLineEditValue() = 0;
    virtual QString CanLineText() = 0;
    virtual QString PortText() = 0;
    virtual QString InterruptText() = 0;
    virtual QString BitRateText() = 0;
    virtual bool ClearConnection() = 0;      // "Clear internal connection" checked
};

// The firmware-update dialogs as the boot-loader hand-over drives them.
class KpvFlashTarget {  // TKPVflash
public:
    virtual ~KpvFlashTarget() = default;
    virtual void SetModuleId(int16_t id) = 0;
    virtual int16_t GetModuleId() const = 0;
    virtual void SetInBootLoader(uint8_t flag) = 0;
    virtual void ShowModal() = 0;
};
class KpzFlashTarget {  // TKPZFlash
public:
    virtual ~KpzFlashTarget() = default;
    virtual void SetModuleId(uint16_t id) = 0;
    virtual uint16_t GetModuleId() const = 0;
    virtual void SetCommunicator(TCANComunicator* registry) = 0;
    virtual void SetInBootLoader(uint8_t flag) = 0;
    virtual void ShowModal() = 0;
};
// The firmware-update dialogs of the boot-loader hand-over, installed by the GUI at start-up.
// Without them, or while a dialog does not exist, a module met in its boot loader stays unanswered.
class FirmwareDialogs {
public:
    virtual ~FirmwareDialogs() = default;
    virtual KpvFlashTarget* KpvFlash() = 0;  // null: no such dialog
    virtual KpzFlashTarget* KpzFlash() = 0;
};
void SetFirmwareDialogs(FirmwareDialogs* dialogs);

// One run of the start-up connection (THVMainForm::ActivateTimer1Timer).
void Connect(Surroundings& program);

// Exit code of a program that could not connect after four attempts.
inline constexpr int ConnectionFailedExitCode = 2;

// Fixed payload of the crate keep-alive (extended identifier 0x1E01 on line 0).
inline constexpr uint8_t CrateKeepAlivePayload[6] = {0x4B, 0x41, 0x4C, 0x56, 0x00, 0x01};

// The library file the hardware type chooses: "kovisys.dll" for type 5, else "kovilink.dll".
QString LibraryFileFor(int hardwareType);

// Converts a dialog text to an integer the way the connection does ("0x" prefix: hexadecimal).
bool ToInteger(const QString& text, int* value);

}  // namespace startup

// [value] with length 1 to identifier 0 of the CAN line, then 20 ms (nothing without a driver).
void SendLineCommand(uint16_t line, uint8_t value);

// One crate keep-alive frame (nothing without a driver).
void SendCrateKeepAlive();
