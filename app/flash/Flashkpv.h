// Form TKPVflash (form object KPVflash): created once at program start, shown and hidden until exit.
//
// "program flash of KPV module": programs the firmware of one module of the KPV family from an
// S-record file over the byte-wise boot-loader link (CBootLink). The whole run happens inside the
// button handler on the GUI thread. Opened by the module windows for their module and, at start-up,
// for a module that announced its boot loader ([FC 07]) with the in-boot-loader flag set.
#pragma once

#include "flash/ByteFlash.h"

#include <QString>

#include <cstdint>

class QLabel;

namespace flash {
struct HexFile;

// Text of fname while no file is chosen.
inline constexpr char NoFileText[] = "No file was selected!";
// The folder the file dialogs start in: the factory firmware folder (first line of Firmware.cfg in
// the settings folder, default "<settings folder>/FactoryHex") when the second argument is the maker
// word "tavr", else "<settings folder>/Hex".
QString FirmwareFolder();
// The identity record is compared for these device classes and releases.
bool NeedsIdentityCheck(uint8_t deviceClass, float release);
// Wait after "programmed" before the module is used again, by device class (0xFF: not known).
int RestartWaitMs(uint8_t deviceClass);
inline constexpr char HexFileFilter[] = "hexfile|*.hex|all files|*.*";
// The file dialog of the flash dialogs (starting in FirmwareFolder); fname shows the chosen path.
void ChooseHexFile(QLabel* fname, QLabel* message, const QString& filter = QLatin1String(HexFileFilter));
}  // namespace flash

class TKPVflash : public flash::ByteFlashDialog {
    Q_OBJECT
public:
    explicit TKPVflash(QWidget* parent = nullptr);

    // The module to program: (line << 12) | module identifier, as GetModuleCanId returns it.
    void SetModuleId(int16_t id) { moduleId_ = id; }
    int16_t GetModuleId() const { return moduleId_; }
    // 1: the module already runs its boot loader (no identity check, no enter-boot-loader message).
    void SetInBootLoader(uint8_t flag) { inBootLoader_ = flag; }
    uint8_t GetInBootLoader() const { return inBootLoader_; }

    void FormClose() override { inBootLoader_ = 0; }

    // The link's time-out text: shown in Message and painted at once.
    void ShowTimeOut(const char* text);

protected:
    void Run() override;
    void RunEnded() override { inBootLoader_ = 0; }

private:
    int16_t moduleId_ = 0;
    uint8_t inBootLoader_ = 0;
    int timeOuts_ = 0;
};

extern TKPVflash* KPVflash;
