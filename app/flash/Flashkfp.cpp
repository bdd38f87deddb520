#include "flash/Flashkfp.h"

#include "bus/CCommunication.h"
#include "flash/BootLink.h"
#include "flash/FlashForm.h"
#include "flash/Flashkpv.h"
#include "flash/SRecord.h"
#include "platform/Clock.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <cstring>

TKFPflash* KFPflash = nullptr;

namespace {

constexpr char SendNow[] = "00:00:00.000";
// Frames read while one answer is awaited; a flooded line does not hold the dialog forever.
constexpr int StrayLimit = 4096;
constexpr int AnswerPolls = 1000;

void Send(uint16_t id, std::initializer_list<uint8_t> data) {
    if (!CanDriver || !CanDriver->Write2Can) return;
    uint8_t buffer[9] = {static_cast<uint8_t>(data.size())};
    std::copy(data.begin(), data.end(), buffer + 1);
    char time[20];
    std::strcpy(time, SendNow);
    CanDriver->Write2Can(id, buffer, time);
}

}  // namespace

TKFPflash::TKFPflash(QWidget* parent) : QDialog(parent) {
    using flash::MakeLabel;
    setObjectName(QStringLiteral("KFPflash"));
    setWindowTitle(QStringLiteral("program KFP flash"));
    setFixedSize(882, 204);
    FlashFailed = new QCheckBox(QStringLiteral("last flash programming was failed"), this);
    FlashFailed->setObjectName(QStringLiteral("FlashFailed"));
    FlashFailed->setGeometry(16, 8, 300, 20);
    lname = MakeLabel(this, "lname", QStringLiteral("flash hexfile"), 16, 40, 90);
    fname = MakeLabel(this, "fname", QString::fromLatin1(flash::NoFileText), 110, 40, 473);
    OpenBtn = flash::MakeOpenButton(this, 590, 36);
    status = MakeLabel(this, "status", QStringLiteral("status"), 16, 68, 90);
    Message = MakeLabel(this, "Message", QStringLiteral(" "), 110, 68, 473);
    Addr = MakeLabel(this, "Addr", QStringLiteral("address"), 16, 92, 90);
    Address = MakeLabel(this, "Address", QString(), 110, 92, 80);
    leng = MakeLabel(this, "leng", QStringLiteral("length"), 200, 92, 50);
    Length = MakeLabel(this, "Length", QString(), 250, 92, 50);
    data_ = MakeLabel(this, "data_", QStringLiteral("data"), 310, 92, 40);
    Data = MakeLabel(this, "Data", QString(), 350, 92, 50);
    for (QLabel* hidden : {leng, Length, data_, Data}) hidden->setVisible(false);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(16, 120, 796, 18);
    Button1 = new QPushButton(QStringLiteral("&flash programming"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(16, 160, 160, 28);
    CloseBtn = new QPushButton(QStringLiteral("&close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setGeometry(770, 160, 90, 28);
    connect(OpenBtn, &QToolButton::clicked, this, [this] { OpenBtnClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
}

void TKFPflash::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

void TKFPflash::closeEvent(QCloseEvent* event) {
    if (running_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TKFPflash::done(int result) {
    if (running_) return;  // a run ends only by itself
    FormClose();
    QDialog::done(result);
}

void TKFPflash::FormActivate() {
    fname->setText(QString::fromLatin1(flash::NoFileText));
    Message->setText(QStringLiteral(" "));
    ProgressBar1->setValue(0);
    Button1->setEnabled(true);
    Button1->setVisible(true);
    finished_ = 0;
}

void TKFPflash::OpenBtnClick() { flash::ChooseHexFile(fname, Message); }

void TKFPflash::CloseBtnClick() { reject(); }

void TKFPflash::FormClose() { entered_ = 0; }

void TKFPflash::SendLineCommand(uint8_t value) {
    Send(static_cast<uint16_t>(crateId_ & 0xF000), {value});
    platform::WaitMs(200);
}

void TKFPflash::EnterBootLoader(uint16_t id) { Send(id, {0xFC, 0xAA, 0x55}); }

bool TKFPflash::CrateAnswer(uint8_t* status) {
    if (!CanDriver) return false;
    for (int n = 0; n < StrayLimit; ++n) {
        uint8_t buffer[9] = {};
        char time[20];
        std::strcpy(time, SendNow);
        const uint16_t line = static_cast<uint16_t>((crateId_ + 1) & 0xF000);
        uint16_t id = line;
        bool got = CanDriver->ReadfBuff && CanDriver->ReadfBuff(&id, buffer, time);
        if (!got) {
            id = line;
            got = CanDriver->ReadfCan && CanDriver->ReadfCan(&id, buffer, time);
        }
        if (!got) return false;
        // Only the controller's own [FC s] answers; a module's log-on or event on the line is none.
        if (buffer[0] == 2 && buffer[1] == 0xFC && (id & 0xFFFE) == (crateId_ & 0xFFFE)) {
            *status = buffer[2];
            return true;
        }
    }
    return false;
}

uint8_t TKFPflash::SendBootByte(uint16_t crateId, uint8_t c, uint8_t wait) {
    Send(static_cast<uint16_t>(crateId + 1), {0xFC, c});
    if (CanDriver && CanDriver->CanDelay) CanDriver->CanDelay(2);
    if (!wait) return 0;
    for (int polls = 0;;) {
        uint8_t answer = 0;
        if (CrateAnswer(&answer)) return answer;
        platform::YieldSlice();
        ++polls;
        if (CanDriver && CanDriver->CanDelay) CanDriver->CanDelay(1);
        if (polls > AnswerPolls) {
            Message->setText(QStringLiteral("CAN time out!"));
            repaint();
            return c;
        }
    }
}

void TKFPflash::Show(const char* text, bool red) {
    if (red) flash::SetTextColor(Message, Qt::red);
    Message->setText(QString::fromLatin1(text));
    repaint();
}

void TKFPflash::Button1Click() {
    if (running_) return;
    running_ = true;
    Message->setText(QStringLiteral(" "));
    Run();
    // End of every run: a controller that entered its boot loader and was not programmed stays in it.
    if (!entered_) {
        SendLineCommand(0x10);
        platform::WaitMs(10);
    }
    entered_ = 0;
    repaint();
    platform::WaitMs(2000);
    CloseBtn->setVisible(true);
    CloseBtn->setEnabled(true);
    running_ = false;
}

bool TKFPflash::ReadyLoop(int tries, int pauseMs, const char* first, const char* later) {
    for (int i = 0; i < tries; ++i) {
        Show(i == 0 ? first : later, false);
        platform::WaitMs(pauseMs);
        const uint8_t s = SendBootByte(crateId_, flash::BootCommandReady, 1);
        if (s == flash::StatusReady) return true;
        if (s == flash::StatusNoVfp) {
            Show("No Vfp error!");
            platform::WaitMs(2000);
            return false;
        }
    }
    return false;
}

void TKFPflash::Run() {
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

    SendLineCommand(0x02);
    if (!FlashFailed->isChecked()) {
        for (const QByteArray& text : flash::IdentityTexts(hex)) {
            if (text != "kfp-unit") {
                Show("Wrong hex file for io-unit!", false);
                return;
            }
        }
    }
    platform::WaitMs(1000);
    SendLineCommand(0x10);
    if (CanDriver && CanDriver->CanDelay) CanDriver->CanDelay(2);
    EnterBootLoader(crateId_);
    platform::WaitMs(100);
    entered_ = 1;
    uint8_t pending = 0;
    if (CrateAnswer(&pending) && pending == flash::StatusNoVfp) {
        Show("No Vfp error!");
        platform::WaitMs(2000);
        return;
    }
    if (!ReadyLoop(1000, 10, "Ready?         ", "Not ready!     ")) return;

    Show("erased?       ");
    const uint8_t erased = SendBootByte(crateId_, flash::BootCommandErase, 1);
    if (erased == flash::StatusNotErased) Show("Not erased!   ");
    if (erased == flash::StatusErased) Show("Erased!       ");
    if (erased == flash::StatusNoVfp) Show("No Vfp error! ");
    platform::WaitMs(2000);
    if (erased != flash::StatusErased) return;
    if (!ReadyLoop(10, 1000, "Ready?        ", "Not ready!    ")) return;

    ProgressBar1->setValue(0);
    ProgressBar1->setVisible(true);
    SendBootByte(crateId_, flash::BootCommandProgram, 0);
    Program(hex);
}

bool TKFPflash::Program(const flash::HexFile& hex) {
    for (const flash::HexRecord& record : hex.records) {
        uint8_t s = 0;
        Length->setText(QString::number(flash::LastCharacterIndex(record.text)));
        flash::StreamRecord(
            record, [this, &s](uint8_t c, bool wait) { s = SendBootByte(crateId_, c, wait ? 1 : 0); },
            [this, &record](int i, uint8_t c) {
                Data->setText(QString::number(c));
                if (i == 1 && c == '9') {
                    finished_ = 1;
                    entered_ = 0;
                }
                if (i == 7) {
                    Address->setText(QString::fromLatin1(record.text.mid(4, 4)));
                    repaint();
                }
            });
        switch (s) {
        case flash::StatusNotProgrammed:
            Show("Not programmed!");
            return false;
        case flash::StatusProgrammed:
            Show("Programmed!");
            break;
        case flash::StatusNoVfp:
            Show("No Vfp error!");
            return false;
        case flash::StatusRecordAccepted:
            ProgressBar1->setValue(ProgressBar1->value() + 1);
            repaint();
            break;
        default:
            break;
        }
        if (Message->text() == QLatin1String("CAN time out!")) return false;
        if (s == flash::StatusProgrammed || finished_) {
            Button1->setEnabled(false);
            Button1->setVisible(false);
            return true;
        }
    }
    return false;
}
