/*
 * Provides the controls and shared steps of a firmware update whose order a derived class sets in
 * Run. Button1Click brackets the run with the running_ flag, which blocks a second start and every
 * way of closing. LoadFile prepares the progress bar and hides the close button, which
 * Button1Click brings back at the end. Stream notes the final record in finished_, and Completed
 * combines that mark with the module's status to tell whether the run is over.
 */
#include "flash/ByteFlash.h"

#include "flash/BootLink.h"
#include "flash/FlashForm.h"
#include "flash/Flashkpv.h"
#include "flash/SRecord.h"
#include "platform/Clock.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

namespace flash {

ByteFlashDialog::ByteFlashDialog(QWidget* parent, const char* objectName, const QString& caption, const QSize& size,
                                 int top, int progressWidth)
    : QDialog(parent) {
    setObjectName(QLatin1String(objectName));
    setWindowTitle(caption);
    setFixedSize(size);
    lname = MakeLabel(this, "lname", QStringLiteral("flash hexfile"), 16, top, 90);
    fname = MakeFileNameLabel(this, QString::fromLatin1(NoFileText), 110, top, 473);
    OpenBtn = MakeOpenButton(this, 590, top - 4);
    status = MakeLabel(this, "status", QStringLiteral("status"), 16, top + 28, 90);
    Message = MakeLabel(this, "Message", QStringLiteral(" "), 110, top + 28, 473);
    Addr = MakeLabel(this, "Addr", QStringLiteral("address"), 16, top + 52, 90);
    Address = MakeLabel(this, "Address", QString(), 110, top + 52, 80);
    leng = MakeLabel(this, "leng", QStringLiteral("length"), 200, top + 52, 50);
    Length = MakeLabel(this, "Length", QString(), 250, top + 52, 50);
    data_ = MakeLabel(this, "data_", QStringLiteral("data"), 310, top + 52, 40);
    Data = MakeLabel(this, "Data", QString(), 350, top + 52, 50);
    // These four stay hidden, yet Stream keeps writing to Length and Data.
    for (QLabel* hidden : {leng, Length, data_, Data}) hidden->setVisible(false);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setGeometry(16, top + 78, progressWidth, 18);
    Button1 = new QPushButton(QStringLiteral("&flash programming"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(16, top + 106, 160, 28);
    CloseBtn = new QPushButton(QStringLiteral("&close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setGeometry(size.width() - 108, top + 106, 90, 28);
    connect(OpenBtn, &QToolButton::clicked, this, [this] { OpenBtnClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
}

// Each show event resets the dialog through the virtual FormActivate, so a derived class can add
// its own preparation.
void ByteFlashDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

void ByteFlashDialog::closeEvent(QCloseEvent* event) {
    if (running_) {
        event->ignore();
        return;
    }
    // The base handler rejects a visible dialog, which leads to done and so to FormClose.
    QDialog::closeEvent(event);
}

// Accept, reject and the Escape key all end here, so this one test keeps them from closing the
// dialog during a run. FormClose is called while the dialog is still visible.
void ByteFlashDialog::done(int result) {
    if (running_) return;  // a run ends only by itself
    FormClose();
    QDialog::done(result);
}

// Brings back Button1, which Completed removes, and clears the finished mark for a new showing.
void ByteFlashDialog::FormActivate() {
    fname->setText(QString::fromLatin1(NoFileText));
    Message->setText(QStringLiteral(" "));
    ProgressBar1->setValue(0);
    Button1->setEnabled(true);
    Button1->setVisible(true);
    finished_ = 0;
}

void ByteFlashDialog::OpenBtnClick() { ChooseHexFile(fname, Message); }

void ByteFlashDialog::Button1Click() {
    if (running_) return;
    running_ = true;
    Message->setText(QStringLiteral(" "));
    Run();
    // End of every run.
    RunEnded();
    repaint();
    // The final message stays readable for two seconds, also after a refused file. running_ is
    // still set meanwhile, so the dialog can neither close nor start again until the wait is over.
    platform::WaitMs(2000);
    CloseBtn->setVisible(true);
    CloseBtn->setEnabled(true);
    running_ = false;
}

// The immediate repaint is needed because the run occupies the GUI thread and a normal update
// would wait for the event loop.
void ByteFlashDialog::Show(const char* text) {
    Message->setText(QString::fromLatin1(text));
    repaint();
}

void ByteFlashDialog::ShowRed(const char* text) {
    SetTextColor(Message, Qt::red);
    Show(text);
}

bool ByteFlashDialog::LoadFile(HexFile* hex) {
    QString error;
    switch (CheckFirmwareFile(fname->text(), BootProtocol::ByteWise, hex, &error)) {
    case FileCheck::NoFile:
        SetTextColor(fname, Qt::red);
        return false;
    case FileCheck::Refused:
        ShowRefusedFile(Message, error);
        return false;
    case FileCheck::Ok:
        break;
    }
    // The maximum is the line count, as RecordStatus adds one step per accepted record. It is kept
    // at 1 or more because a range of 0 to 0 turns a QProgressBar into a busy indicator.
    ProgressBar1->setMaximum(hex->lineCount > 0 ? hex->lineCount : 1);
    CloseBtn->setVisible(false);
    CloseBtn->setEnabled(false);
    return true;
}

// The pause comes before each request, the first included: 5 tries of 200 ms spend up to 1000 ms
// in pauses. With tries at 0 nothing is sent and the result is false.
bool ByteFlashDialog::ReadyLoop(int tries, int pauseMs, const char* first, const char* later,
                                const std::function<uint8_t()>& ask, bool acceptNoVfp) {
    for (int i = 0; i < tries; ++i) {
        Show(i == 0 ? first : later);
        platform::WaitMs(pauseMs);
        const uint8_t s = ask();
        if (s == StatusReady || (acceptNoVfp && s == StatusNoVfp)) return true;
    }
    return false;
}

// A status other than the three tested leaves the question text standing and counts as failure.
// The two seconds pass in every case, before the caller can send anything further.
bool ByteFlashDialog::Erase(const std::function<uint8_t()>& erase) {
    ShowRed("erased?       ");
    const uint8_t erased = erase();
    if (erased == StatusNotErased) Show("Not erased!   ");
    if (erased == StatusErased) Show("Erased!       ");
    if (erased == StatusNoVfp) Show("No Vfp error! ");
    platform::WaitMs(2000);
    return erased == StatusErased;
}

void ByteFlashDialog::Stream(const HexRecord& record, const std::function<void(uint8_t c, bool wait)>& send,
                             const std::function<void()>& lastRecord) {
    // For a record starting "S113" the length byte is 0x13, or 19, so the last index shown is 2 x
    // 19 + 3 = 41.
    Length->setText(QString::number(LastCharacterIndex(record.text)));
    StreamRecord(record, send, [&](int i, uint8_t c) {
        Data->setText(QString::number(c));
        // The type digit is at index 1, so the mark is set and lastRecord runs while the rest of
        // that record is still to be sent.
        if (i == 1 && c == '9') {
            finished_ = 1;
            lastRecord();
        }
        // Characters 4 to 7 are the address digits, after the type and the length: "S1130100"
        // shows "0100". Painting once per record here avoids a repaint for each character.
        if (i == 7) {
            Address->setText(QString::fromLatin1(record.text.mid(4, 4)));
            repaint();
        }
    });
}

// A status not listed changes nothing on the dialog and lets the run go on.
bool ByteFlashDialog::RecordStatus(uint8_t status, const std::function<void()>& programmed) {
    switch (status) {
    case StatusNotProgrammed:
        ShowRed("Not programmed!");
        return false;
    case StatusProgrammed:
        programmed();
        return true;
    case StatusNoVfp:
        ShowRed("No Vfp error!");
        return false;
    case StatusRecordAccepted:
        ProgressBar1->setValue(ProgressBar1->value() + 1);
        repaint();
        return true;
    default:
        return true;
    }
}

// The finished mark ends the run whatever the status is, so RecordStatus has to judge a failure
// before this is asked.
bool ByteFlashDialog::Completed(uint8_t status) {
    if (status != StatusProgrammed && !finished_) return false;
    Button1->setEnabled(false);
    Button1->setVisible(false);
    return true;
}

}  // namespace flash
