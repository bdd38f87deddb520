/*
 * Programs one KPV module through the global BootLink and holds the helpers for firmware folder,
 * identity rule, restart wait and file choice. Run checks the file, and for some classes its
 * identity texts, before it sends the module into its boot loader; then come ready, erase, ready
 * again and the records. inBootLoader_ skips the identity check and the enter command, and
 * timeOuts_ lets Run notice a time-out reported through ShowTimeOut.
 */
#include "flash/Flashkpv.h"

#include "bus/CCommunication.h"
#include "flash/BootLink.h"
#include "flash/FlashForm.h"
#include "flash/SRecord.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <cstring>

TKPVflash* KPVflash = nullptr;

namespace flash {

QString FirmwareFolder() {
    if (platform::Argument(2) == QLatin1String("tavr")) {
        QByteArray bytes;
        if (platform::ReadFile(platform::SettingsFilePath(QStringLiteral("Firmware.cfg")), &bytes)) {
            const QStringList lines = platform::Lines(bytes);
            // A missing file or a blank first line falls through to the FactoryHex folder.
            if (!lines.isEmpty() && !lines.first().trimmed().isEmpty()) return lines.first().trimmed();
        }
        return platform::SettingsFilePath(QStringLiteral("FactoryHex"));
    }
    return platform::SettingsFilePath(QStringLiteral("Hex"));
}

bool NeedsIdentityCheck(uint8_t deviceClass, float release) {
    // Releases equal to a limit are not checked: 3.05 in single precision is about 3.04999995,
    // which is not above 3.05, while 3.06 is.
    const double r = release;  // the single-precision release against double thresholds
    switch (deviceClass) {
    case 0: return r > 3.05;
    case 1:
    case 2:
    case 3: return r > 3.02;
    case 4:
    case 5:
    case 8: return r > 1.04;
    case 6:
    case 7: return true;
    default: return false;
    }
}

int RestartWaitMs(uint8_t deviceClass) {
    switch (deviceClass) {
    case 1:
    case 2:
    case 3:
    case 7: return 10000;
    case 4:
    case 5:
    case 8: return 4000;
    case 0:
    case 6: return 0;
    default: return 10000;  // not known (handed over in its boot loader): the longest wait
    }
}

void ChooseHexFile(QLabel* fname, QLabel* message, const QString& filter) {
    message->setText(QStringLiteral(" "));
    fname->setAutoFillBackground(true);
    QPalette p = fname->palette();
    p.setColor(QPalette::Window, p.color(QPalette::Button));
    fname->setPalette(p);
    platform::FileRequest request;
    request.caption = QStringLiteral("Open");
    request.filter = filter;
    request.initialFolder = FirmwareFolder();
    const QString chosen = platform::FileDialog(request);
    // On cancel the old path stays, but the message and the background colour have already been
    // reset.
    if (chosen.isEmpty()) return;
    p.setColor(QPalette::WindowText, p.color(QPalette::Text));
    fname->setPalette(p);
    fname->setText(chosen);
}

}  // namespace flash

TKPVflash::TKPVflash(QWidget* parent)
    : flash::ByteFlashDialog(parent, "KPVflash", QStringLiteral("program flash of KPV module"), QSize(808, 157), 12,
                             769) {}

void TKPVflash::ShowTimeOut(const char* text) {
    ++timeOuts_;
    Show(text);
}

void TKPVflash::Run() {
    // The whole file is checked before anything goes to the module.
    flash::HexFile hex;
    if (!LoadFile(&hex) || !CanDriver) return;

    // 0xFF stays when the module is already in its boot loader or is not found. It means no
    // identity check and the longest restart wait.
    uint8_t deviceClass = 0xFF;
    float release = 0;
    if (!inBootLoader_) {
        const flash::KpvModule module = flash::FindKpvModule(static_cast<uint16_t>(moduleId_));
        if (module.found) {
            char text[8] = {};
            module.readRelease(text);
            // Text that is not a number gives 0, and with that only classes 6 and 7 are checked.
            release = QString::fromLatin1(text).toFloat();
            deviceClass = module.deviceClass();
        }
    }
    if (!inBootLoader_ && flash::NeedsIdentityCheck(deviceClass, release)) {
        const std::vector<QByteArray> texts = flash::IdentityTexts(hex);
        // A file without identity texts is refused here, and a single text that differs from the
        // module's is enough to refuse it too.
        bool good = !texts.empty();
        for (const QByteArray& text : texts) {
            char ident[8] = {};
            BootLink.ReadDeviceIdent(ident);
            if (text != QByteArray(ident)) {
                good = false;
                break;
            }
        }
        if (!good) {
            Show("Wrong hex file for selected device!");
            return;
        }
    }

    platform::WaitMs(1000);
    if (!inBootLoader_) BootLink.EnterBootLoader();
    platform::WaitMs(200);
    inBootLoader_ = 1;

    // The wait flag is set before each byte because the link keeps it from the byte before.
    auto send = [](uint8_t c, bool wait) {
        BootLink.SetWaitForAnswer(wait ? 1 : 0);
        BootLink.SendBootByte(c);
        return BootLink.GetStatus();
    };
    auto ready = [&send] { return send(flash::BootCommandReady, true); };
    if (!ReadyLoop(1000, 10, "Ready?         ", "Not ready!     ", ready, true)) return;
    flash::SetTextColor(Message, Qt::red);
    if (BootLink.GetStatus() == flash::StatusNoVfp) {
        Show("No Vfp error!");
        platform::WaitMs(2000);
        return;
    }
    const bool erased = Erase([&send] {
        // The long delay applies to the erase command alone and is taken back at once, so the
        // bytes that follow do not inherit it.
        BootLink.SetLongDelay(1);
        const uint8_t s = send(flash::BootCommandErase, true);
        BootLink.SetLongDelay(0);
        return s;
    });
    if (!erased || !ReadyLoop(10, 1000, "Ready?        ", "Not ready!    ", ready, false)) return;

    ProgressBar1->setValue(0);
    ProgressBar1->setVisible(true);
    send(flash::BootCommandProgram, false);
    for (const flash::HexRecord& record : hex.records) {
        // The count is taken before each record; if it has grown after Stream, the status read
        // from the link is not used to decide whether the run is complete.
        const int timeOutsBefore = timeOuts_;
        Stream(record, send, [this] { inBootLoader_ = 0; });
        const uint8_t s = BootLink.GetStatus();
        const bool goOn = RecordStatus(s, [&] {
            Show("Please wait a moment to restart!");
            // The class was read before the boot loader was entered: class 4 waits 4 s, class 0
            // not at all, and "Programmed!" appears only afterwards.
            platform::WaitMs(flash::RestartWaitMs(deviceClass));
            Show("Programmed!");
        });
        if (!goOn || timeOuts_ != timeOutsBefore || Completed(s)) return;  // a time-out: no answer to it
    }
}
