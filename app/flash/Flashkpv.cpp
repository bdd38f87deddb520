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
            if (!lines.isEmpty() && !lines.first().trimmed().isEmpty()) return lines.first().trimmed();
        }
        return platform::SettingsFilePath(QStringLiteral("FactoryHex"));
    }
    return platform::SettingsFilePath(QStringLiteral("Hex"));
}

bool NeedsIdentityCheck(uint8_t deviceClass, float release) {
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
    if (chosen.isEmpty()) return;
    p.setColor(QPalette::WindowText, p.color(QPalette::Text));
    fname->setPalette(p);
    fname->setText(chosen);
}

}  // namespace flash

TKPVflash::TKPVflash(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("KPVflash"));
    setWindowTitle(QStringLiteral("program flash of KPV module"));
    setFixedSize(808, 157);
    using flash::MakeLabel;
    lname = MakeLabel(this, "lname", QStringLiteral("flash hexfile"), 16, 12, 90);
    fname = MakeLabel(this, "fname", QString::fromLatin1(flash::NoFileText), 110, 12, 473);
    OpenBtn = flash::MakeOpenButton(this, 590, 8);
    status = MakeLabel(this, "status", QStringLiteral("status"), 16, 40, 90);
    Message = MakeLabel(this, "Message", QStringLiteral(" "), 110, 40, 473);
    Addr = MakeLabel(this, "Addr", QStringLiteral("address"), 16, 64, 90);
    Address = MakeLabel(this, "Address", QString(), 110, 64, 80);
    leng = MakeLabel(this, "leng", QStringLiteral("length"), 200, 64, 50);
    Length = MakeLabel(this, "Length", QString(), 250, 64, 50);
    data_ = MakeLabel(this, "data_", QStringLiteral("data"), 310, 64, 40);
    Data = MakeLabel(this, "Data", QString(), 350, 64, 50);
    for (QLabel* hidden : {leng, Length, data_, Data}) hidden->setVisible(false);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setGeometry(16, 90, 769, 18);
    Button1 = new QPushButton(QStringLiteral("&flash programming"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(16, 118, 160, 28);
    CloseBtn = new QPushButton(QStringLiteral("&close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setGeometry(700, 118, 90, 28);
    connect(OpenBtn, &QToolButton::clicked, this, [this] { OpenBtnClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
}

void TKPVflash::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

void TKPVflash::closeEvent(QCloseEvent* event) {
    if (running_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TKPVflash::done(int result) {
    if (running_) return;  // a run ends only by itself
    FormClose();
    QDialog::done(result);
}

void TKPVflash::FormActivate() {
    fname->setText(QString::fromLatin1(flash::NoFileText));
    Message->setText(QStringLiteral(" "));
    ProgressBar1->setValue(0);
    Button1->setEnabled(true);
    Button1->setVisible(true);
    finished_ = 0;
}

void TKPVflash::OpenBtnClick() { flash::ChooseHexFile(fname, Message); }

void TKPVflash::CloseBtnClick() { reject(); }

void TKPVflash::FormClose() { inBootLoader_ = 0; }

void TKPVflash::ShowTimeOut(const char* text) {
    ++timeOuts_;
    Message->setText(QString::fromLatin1(text));
    repaint();
}

void TKPVflash::Show(const char* text) {
    Message->setText(QString::fromLatin1(text));
    repaint();
}

void TKPVflash::SetRed() { flash::SetTextColor(Message, Qt::red); }

void TKPVflash::Button1Click() {
    if (running_) return;
    running_ = true;
    Message->setText(QStringLiteral(" "));
    Run();
    // End of every run.
    inBootLoader_ = 0;
    repaint();
    platform::WaitMs(2000);
    CloseBtn->setVisible(true);
    CloseBtn->setEnabled(true);
    running_ = false;
}

bool TKPVflash::ReadyLoop(int tries, int pauseMs, const char* first, const char* later, bool acceptNoVfp) {
    for (int i = 0; i < tries; ++i) {
        Show(i == 0 ? first : later);
        platform::WaitMs(pauseMs);
        BootLink.SetWaitForAnswer(1);
        BootLink.SendBootByte(flash::BootCommandReady);
        const uint8_t s = BootLink.GetStatus();
        if (s == flash::StatusReady || (acceptNoVfp && s == flash::StatusNoVfp)) return true;
    }
    return false;
}

void TKPVflash::Run() {
    // The whole file is checked before anything goes to the module.
    flash::HexFile hex;
    QString error;
    switch (flash::CheckFirmwareFile(fname->text(), &hex, &error)) {
    case flash::FileCheck::NoFile:
        flash::SetTextColor(fname, Qt::red);
        return;
    case flash::FileCheck::Refused:
        flash::ShowRefusedFile(Message, error);
        return;
    case flash::FileCheck::Ok:
        break;
    }
    ProgressBar1->setMaximum(hex.lineCount > 0 ? hex.lineCount : 1);
    CloseBtn->setVisible(false);
    CloseBtn->setEnabled(false);
    if (!CanDriver) return;

    uint8_t deviceClass = 0xFF;
    float release = 0;
    if (!inBootLoader_) {
        const flash::KpvModule module = flash::FindKpvModule(static_cast<uint16_t>(moduleId_));
        if (module.found) {
            char text[8] = {};
            module.readRelease(text);
            release = QString::fromLatin1(text).toFloat();
            deviceClass = module.deviceClass();
        }
    }
    if (!inBootLoader_ && flash::NeedsIdentityCheck(deviceClass, release)) {
        const std::vector<QByteArray> texts = flash::IdentityTexts(hex);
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

    if (!ReadyLoop(1000, 10, "Ready?         ", "Not ready!     ", true)) return;
    SetRed();
    if (BootLink.GetStatus() == flash::StatusNoVfp) {
        Show("No Vfp error!");
        platform::WaitMs(2000);
        return;
    }

    Show("erased?       ");
    BootLink.SetLongDelay(1);
    BootLink.SetWaitForAnswer(1);
    BootLink.SendBootByte(flash::BootCommandErase);
    const uint8_t erased = BootLink.GetStatus();
    if (erased == flash::StatusNotErased) Show("Not erased!   ");
    if (erased == flash::StatusErased) Show("Erased!       ");
    if (erased == flash::StatusNoVfp) Show("No Vfp error! ");
    platform::WaitMs(2000);
    if (erased != flash::StatusErased) return;

    BootLink.SetLongDelay(0);
    if (!ReadyLoop(10, 1000, "Ready?        ", "Not ready!    ", false)) return;

    ProgressBar1->setValue(0);
    ProgressBar1->setVisible(true);
    BootLink.SetWaitForAnswer(0);
    BootLink.SendBootByte(flash::BootCommandProgram);

    for (const flash::HexRecord& record : hex.records) {
        const int timeOutsBefore = timeOuts_;
        Length->setText(QString::number(flash::LastCharacterIndex(record.text)));
        flash::StreamRecord(
            record,
            [](uint8_t c, bool wait) {
                BootLink.SetWaitForAnswer(wait ? 1 : 0);
                BootLink.SendBootByte(c);
            },
            [this, &record](int i, uint8_t c) {
                Data->setText(QString::number(c));
                if (i == 1 && c == '9') {
                    finished_ = 1;
                    inBootLoader_ = 0;
                }
                if (i == 7) {
                    Address->setText(QString::fromLatin1(record.text.mid(4, 4)));
                    repaint();
                }
            });
        const uint8_t s = BootLink.GetStatus();
        switch (s) {
        case flash::StatusNotProgrammed:
            Show("Not programmed!");
            return;
        case flash::StatusProgrammed:
            Show("Please wait a moment to restart!");
            platform::WaitMs(flash::RestartWaitMs(deviceClass));
            Show("Programmed!");
            break;
        case flash::StatusNoVfp:
            Show("No Vfp error!");
            return;
        case flash::StatusRecordAccepted:
            ProgressBar1->setValue(ProgressBar1->value() + 1);
            repaint();
            break;
        default:
            break;
        }
        if (timeOuts_ != timeOutsBefore) return;  // no answer to this record
        if (s == flash::StatusProgrammed || finished_) {
            Button1->setEnabled(false);
            Button1->setVisible(false);
            return;
        }
    }
}
