// The start-up connection: brings the program onto the bus at start and on every reconnection.
// One run fills the CAN hardware dialog from can.cfg (first run only), binds the driver library,
// checks the driver, connects the line in up to four counted attempts, creates the module
// registry, scans the log-ons, hands modules waiting in their boot loaders to the firmware-update
// dialogs and starts the main window's log-on and status timers.
//
// Also the main window's two small senders: the one-byte line command and the crate keep-alive.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class CCommunication;
class THVMainForm;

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

// Exit code of a program that could not connect after four attempts.
inline constexpr int ConnectionFailedExitCode = 2;

// Fixed payload of the crate keep-alive (extended identifier 0x1E01 on line 0).
inline constexpr uint8_t CrateKeepAlivePayload[6] = {0x4B, 0x41, 0x4C, 0x56, 0x00, 0x01};

// The library file the hardware type chooses: "kovisys.dll" for type 5, else "kovilink.dll".
QString LibraryFileFor(int hardwareType);

// Converts a dialog text to an integer the way the connection does ("0x" prefix: hexadecimal).
bool ToInteger(const QString& text, int* value);

}  // namespace startup

// One run of the start-up connection on the main window (THVMainForm::ActivateTimer1Timer).
void RunStartupConnection(THVMainForm& form);

// [value] with length 1 to identifier 0 of the CAN line shown in the hardware dialog, then 20 ms.
void SendLineCommand(uint8_t value);

// One tick of the crate keep-alive: sends only while "Control crate VR58K" is checked.
void CrateKeepAliveTick();
