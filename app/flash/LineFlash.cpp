/*
 * Gives the line-wise flash dialogs their common window, worker thread and module-list helpers.
 * StartRun() marks the registry busy and starts the worker; Execute() calls the derived form's
 * RunUpdate(), and the thread's finished signal leads to WorkerEnded(), which deletes the worker
 * and restores the busy flag. The worker touches widgets and registry through Post() and
 * Synchronize() only. A worker object serves a single run.
 */
#include "flash/LineFlash.h"

#include "dialogs/Canhw.h"
#include "flash/FlashForm.h"
#include "flash/Flashkpv.h"
#include "flash/SRecord.h"
#include "models/CHVMod24f.h"
#include "platform/Clock.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace flash {

// ----- worker -------------------------------------------------------------------------------------

LineFlashWorker::LineFlashWorker(LineFlashDialog* dialog) : FlashWorker(dialog), dialog_(dialog) {}

// The lambda holds its own copy of the text, so it does not depend on the caller's string. The
// other setters do the same.
void LineFlashWorker::SetMessage(const QString& text) {
    Post([d = dialog_, text] { d->Message->setText(text); });
}

void LineFlashWorker::SetMessageColor(int colorRef) {
    Post([d = dialog_, colorRef] { SetTextColor(d->Message, FromColorRef(colorRef)); });
}

void LineFlashWorker::SetAddress(const QString& text) {
    Post([d = dialog_, text] { d->Address->setText(text); });
}

void LineFlashWorker::StepProgress() {
    Post([d = dialog_] {
        QProgressBar* bar = d->ProgressBar1;
        // The limit matters when more lines are taken than the maximum counts, as in a run that
        // passes the same records twice.
        if (bar->value() < bar->maximum()) bar->setValue(bar->value() + 1);
    });
}

void LineFlashWorker::SetProgressMax(int count) {
    Post([d = dialog_, count] {
        // A QProgressBar whose minimum and maximum are both 0 shows a busy animation, so an empty
        // count becomes 1.
        d->ProgressBar1->setMaximum(count > 0 ? count : 1);
        d->ProgressBar1->setValue(0);
    });
}

void LineFlashWorker::SetModuleText(const QString& text) {
    Post([d = dialog_, text] {
        // The constructor here does not make this label, so a form without one is left alone.
        if (d->Modul) d->Modul->setText(text);
    });
}

void LineFlashWorker::HideCloseButton() {
    Post([d = dialog_] {
        d->CloseBtn->setVisible(false);
        d->CloseBtn->setEnabled(false);
    });
}

void LineFlashWorker::ShowCloseButton() {
    Post([d = dialog_] {
        d->CloseBtn->setVisible(true);
        d->CloseBtn->setEnabled(true);
        d->CloseBtn->setFocus();
    });
}

// Waits in slices so that a stop takes effect within about 100 ms; 250 ms is waited as 100, 100
// and 50. Zero or a negative time returns at once.
void LineFlashWorker::Pause(int milliseconds) {
    constexpr int Slice = 100;
    while (milliseconds > 0 && !StopRequested()) {
        const int step = std::min(milliseconds, Slice);
        platform::WaitMs(step);
        milliseconds -= step;
    }
}

// The callbacks hold this worker, so the run must not outlive it. Those not set here stay empty,
// which TransferLine() checks before each call.
LineRun LineFlashWorker::MakeLineRun() {
    LineRun run;
    run.message = [this](const QString& text) { SetMessage(text); };
    run.messageColor = [this](int colorRef) { SetMessageColor(colorRef); };
    run.address = [this](const QString& text) { SetAddress(text); };
    run.stepProgress = [this] { StepProgress(); };
    run.stopping = [this] { return StopRequested(); };
    return run;
}

// The button is brought back here and not in RunUpdate(), so every early return of a derived form
// restores it too.
void LineFlashWorker::Execute() {
    HideCloseButton();
    dialog_->RunUpdate(*this);
    ShowCloseButton();
}

// ----- dialog -------------------------------------------------------------------------------------

LineFlashDialog::LineFlashDialog(QWidget* parent, const char* objectName, const QString& caption, int height)
    : QDialog(parent) {
    setObjectName(QLatin1String(objectName));
    setWindowTitle(caption);
    setFixedSize(808, height);
    lname = MakeLabel(this, "lname", QStringLiteral("flash hexfile"), 16, 12, 90);
    fname = MakeFileNameLabel(this, QString::fromLatin1(NoFileText), 110, 12, 473);
    OpenBtn = MakeOpenButton(this, 590, 8);
    status = MakeLabel(this, "status", QStringLiteral("status"), 16, 40, 90);
    Message = MakeLabel(this, "Message", QStringLiteral(" "), 110, 40, 473);
    Addr = MakeLabel(this, "Addr", QStringLiteral("address"), 16, 64, 90);
    Address = MakeLabel(this, "Address", QString(), 110, 64, 120);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(16, 90, 769, 18);
    CloseBtn = new QPushButton(QStringLiteral("&close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setGeometry(700, height - 40, 90, 28);
    connect(OpenBtn, &QToolButton::clicked, this, [this] { OpenBtnClick(); });
    connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
}

// Qt aborts the program when a running QThread is destroyed, so the worker is stopped and waited
// for first.
LineFlashDialog::~LineFlashDialog() {
    if (worker_) {
        worker_->StopAndWait();
        delete worker_;
    }
}

// The form is reset at each showing, because the dialog object is kept and shown again.
void LineFlashDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

void LineFlashDialog::done(int result) {
    // Every way of closing comes here (the close box too, through reject).
    if (Running()) {
        // A form that returns true here lets the run be stopped; one that returns false keeps the
        // dialog open.
        if (!FormCloseQuery()) return;
        if (worker_ && Running()) {  // the run may have ended while the operator was asked
            worker_->StopAndWait();  // it ends at a line boundary
            // Called directly because the queued finished signal has not been handled yet. When
            // that call arrives later, it finds no run and returns.
            WorkerEnded();
        }
    }
    FormClose();
    timers_.Release();
    QDialog::done(result);
}

void LineFlashDialog::FormActivate() {
    if (Running()) return;  // the run keeps its texts
    fname->setText(QString::fromLatin1(NoFileText));
    Message->setText(QStringLiteral(" "));
    ProgressBar1->setValue(0);
    if (!worker_) worker_ = new LineFlashWorker(this);
}

void LineFlashDialog::OpenBtnClick() { ChooseHexFile(fname, Message, OpenDialog1.filter); }

void LineFlashDialog::FormClose() {
    // A worker that was made but never started is released; a finished one is dropped.
    if (worker_ && !worker_->isRunning()) {
        worker_->wait();
        delete worker_;
        worker_ = nullptr;
    }
}

// The caller's mode is stored before the thread starts, since RunUpdate() reads it there. A press
// during a run is ignored.
void LineFlashDialog::StartRun(uint16_t mode, QThread::Priority priority) {
    if (Running()) return;
    if (worker_ && worker_->isFinished()) FormClose();
    if (!worker_) worker_ = new LineFlashWorker(this);
    worker_->mode = mode;
    timers_.Stop();
    if (registry_) {
        busyRegistry_ = registry_;
        // The old value is kept so that a registry that was busy before the run is still busy
        // after it.
        busyBefore_ = registry_->busy;
        registry_->busy = 1;
    }
    // Set before the start: WorkerEnded() does nothing without it, so a run that ends quickly
    // would not be cleaned up.
    running_ = true;
    // The signal comes from the worker's thread; the queued connection moves the handler, and with
    // it the deletion of the worker, to the dialog's thread. As the worker is deleted after its
    // run, the connection is made once per worker.
    connect(worker_, &QThread::finished, this, [this] { WorkerEnded(); }, Qt::QueuedConnection);
    worker_->start(priority);
}

void LineFlashDialog::WorkerEnded() {
    if (!Running()) return;
    if (worker_ && worker_->isFinished()) {
        // The finished signal is sent shortly before the thread has really ended, so it is joined
        // before the delete.
        worker_->wait();
        delete worker_;
        worker_ = nullptr;
    }
    // If the dialog was given another registry meanwhile, the old one is not touched, as it may no
    // longer exist.
    if (busyRegistry_ && busyRegistry_ == registry_) busyRegistry_->busy = busyBefore_;
    busyRegistry_ = nullptr;
    running_ = false;
}

// Each entry gets its own Synchronize() call, so the dialog's thread can work in between and the
// count is checked anew each time. Three entries take four calls, the last of which finds index 3
// and ends the walk. False means that a call failed; a missing registry gives true without calling
// fn.
bool LineFlashDialog::ForEachEntry(LineFlashWorker& worker, int pauseMs,
                                   const std::function<void(TCANComunicator::ModList&)>& fn) {
    for (int index = 0;; ++index) {
        bool more = false;
        if (!worker.Synchronize([&] {
                if (!registry_ || index >= registry_->Count()) return;
                more = true;
                fn(*registry_->Entry(index));
            }))
            return false;
        if (!more) return true;
        if (pauseMs > 0) platform::WaitMs(pauseMs);
    }
}

// The classic answer goes to the updated module's entry as well, but SetLogOn() leaves that module
// out. Bit 0 is ignored in the comparison, so 0x123 and 0x122 are the same module. Each entry adds
// a pause of 20 ms.
void LineFlashDialog::AnswerOtherLogOns(LineFlashWorker& worker, uint16_t updatedId, bool classic) {
    ForEachEntry(worker, 20, [updatedId, classic](TCANComunicator::ModList& e) {
        if (classic) AnswerClassicLogOn(e);
        if (e.mod24f && (e.mod24f->GetModuleCanId() & 0xFFFE) != (updatedId & 0xFFFE)) e.mod24f->SetLogOn(1);
    });
}

bool LineFlashDialog::CallModels(LineFlashWorker& worker, const std::function<void()>& fn) {
    return worker.Synchronize([this, &fn] {
        fn();
        // Stopped in the same call as fn, so the timers are off when the worker goes on, whatever
        // fn did to them.
        timers_.Stop();
    });
}

// Only the path and the messages need the dialog's thread; the file is read and checked on the
// worker. The refusal text is written for a refused file alone, and a failed Synchronize() counts
// as no file.
FileCheck LineFlashDialog::LoadFile(LineFlashWorker& worker, HexFile* file, QString* refusal) {
    QString path;
    if (!worker.Synchronize([this, &path] { path = fname->text(); })) return FileCheck::NoFile;
    QString error;
    const FileCheck check = CheckFirmwareFile(path, BootProtocol::LineWise, file, &error);
    switch (check) {
    case FileCheck::Ok:
        break;
    case FileCheck::NoFile:
        worker.Synchronize([this] { SetTextColor(fname, Qt::red); });
        break;
    case FileCheck::Refused:
        worker.Synchronize([this, &error] { ShowRefusedFile(Message, error); });
        if (refusal) *refusal = error;
        break;
    }
    return check;
}

// The fallback is set first, so a name exists even without a registry or a match: 0x1a becomes
// "module 0x01a".
QString LineFlashDialog::ModuleName(LineFlashWorker& worker, uint16_t id) {
    QString name = QStringLiteral("module 0x%1").arg(id, 3, 16, QLatin1Char('0'));
    worker.Synchronize([&] {
        if (!registry_) return;
        for (const auto& e : registry_->Entries()) {
            if (e->mod24f && (e->mod24f->GetModuleCanId() & 0xFFFE) == (id & 0xFFFE)) {
                name = e->name;
                return;
            }
        }
    });
    return name;
}

// The box is opened inside Synchronize(), so the worker does not end its run before that call has
// returned.
void LineFlashDialog::ShowFailure(LineFlashWorker& worker, const QString& text, const QString& details) {
    worker.Synchronize([&] {
        SetTextColor(Message, Qt::red);
        Message->setText(text);
        platform::MessageBox(details, QStringLiteral("Firmware update failed"));
    });
}

// 0x99 has no text of its own and gives "refused with status 0x99". A status outside the refusals,
// such as 0 or the 0x85 of the line before, means that this line got no verdict.
QString LineFlashDialog::LineFailureReason(uint16_t lastStatus) {
    if (KpzRefused(lastStatus)) {
        const QString text = KpzStatusText(lastStatus);
        return text.isEmpty() ? QStringLiteral("refused with status 0x%1").arg(lastStatus, 2, 16, QLatin1Char('0'))
                              : QStringLiteral("refused: %1").arg(text);
    }
    return QStringLiteral("no answer (Time Out)");
}

// Without the hardware dialog the answer is false, and AwaitEcho() then does not yield after each
// poll.
bool LineFlashDialog::SysTecHardware() { return CAN_HW_Dialog && CAN_HW_Dialog->HardwareType() > 4; }

}  // namespace flash
