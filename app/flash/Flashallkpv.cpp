/*
 * Programs one firmware file into the registered modules of the chosen row, one by one; when a
 * module does not become ready or does not erase, those after it are not tried. Button1Click stops
 * the timers and starts the worker, whose Execute calls RunFlashAll. RunSteps checks the file,
 * binds and identifies a module, then takes its boot loader through ready, erase, ready and
 * program before it sends the records character by character. The status held by link_ after an
 * answer decides the next step. WorkerEnded runs back on the GUI thread and clears running_, which
 * until then blocks closing and a second start.
 */
#include "flash/Flashallkpv.h"

#include "bus/CCommunication.h"
#include "bus/Cancom.h"
#include "flash/FlashForm.h"
#include "flash/Flashkpv.h"
#include "flash/SRecord.h"
#include "forms/ProgramForms.h"
#include "models/CHVMod16Std.h"
#include "models/CHVMod244SHP.h"
#include "models/CHVMod24SHP.h"
#include "models/CHVMod8Std.h"
#include "models/CHVModIOStd.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <cstring>

TFlashAllKPVs* FlashAllKPVs = nullptr;

namespace {

// Row of the device-class box that programs the model an entry holds; -1 for none of the five.
int RowOf(const TCANComunicator::ModList& e) {
    // RunSteps compares this number with the current index of ModType, so these tests and the
    // items added in the constructor have to change together.
    if (e.mod16Std) return 0;
    if (e.mod24SHP) return 1;
    if (e.mod8Std) return 2;
    if (e.mod244SHP) return 3;
    if (e.modIOStd) return 4;
    return -1;
}

// What the run needs of an entry's model, read on the GUI thread.
struct EntryModel {
    // Stays -1 when the entry was not bound, which makes RunSteps pass it over.
    int row = -1;
    uint16_t canId = 0;
    uint8_t deviceClass = 0;
};

// Binds the window of the entry's model and unbinds the others; returns the model's data.
EntryModel BindWindows(TCANComunicator::ModList& e) {
    EntryModel m;
    m.row = RowOf(e);
    if (m.row < 0) return m;
    // The window of the entry's family (of its classes, for the 8-channel 24-bit ones) shows it.
    forms::ModuleModel shown;
    // Same order of tests as in RowOf, so the model shown and the row come from the same pointer.
    if (e.mod16Std) shown = e.mod16Std;
    else if (e.mod24SHP) shown = e.mod24SHP;
    else if (e.mod8Std) shown = e.mod8Std;
    else if (e.mod244SHP) shown = e.mod244SHP;
    else if (e.modIOStd) shown = e.modIOStd;
    for (ProgramWindow w : {ProgramWindow::Hv16, ProgramWindow::Hv8, ProgramWindow::Hv8m, ProgramWindow::Hv8Std,
                            ProgramWindow::Hv8f, ProgramWindow::IoCard, ProgramWindow::KrlpPanel,
                            ProgramWindow::KrlpPanel16})
        forms::Forms().ShowModule(w, shown);
    // Generic because the five pointers have different types. A null pointer writes nothing, so
    // the values come from the one model the entry holds; they agree with m.row only while an
    // entry holds a single one.
    auto take = [&m](auto* model) {
        if (!model) return;
        m.canId = model->GetModuleCanId();
        m.deviceClass = model->GetDeviceClass();
    };
    take(e.mod16Std);
    take(e.mod24SHP);
    take(e.mod8Std);
    take(e.mod244SHP);
    take(e.modIOStd);
    // The owner callback of link_ asks KPVflash for the CAN id, so it has to be stored there
    // before the first boot byte goes out; otherwise the link would still use the id set earlier.
    if (KPVflash) KPVflash->SetModuleId(static_cast<int16_t>(m.canId));
    return m;
}

// Sends a request through the model, so it has to be called on the GUI thread, as RunSteps does
// through Synchronize.
float ReadRelease(TCANComunicator::ModList& e) {
    ModuleInfoRecord info;
    if (e.mod16Std) info = e.mod16Std->ReadModuleInfo();
    else if (e.mod24SHP) info = e.mod24SHP->ReadModuleInfo();
    else if (e.mod8Std) info = e.mod8Std->ReadModuleInfo();
    else if (e.mod244SHP) info = e.mod244SHP->ReadModuleInfo();
    else if (e.modIOStd) info = e.modIOStd->ReadModuleInfo();
    // Guarantees an end inside the array, because fromLatin1 reads up to the first null byte.
    info.firmware[sizeof info.firmware - 1] = '\0';
    // The text must be a number as a whole: "1.25" gives 1.25, while "1.25b" or an empty text
    // gives 0.
    return QString::fromLatin1(info.firmware).toFloat();
}

// Goes through the whole registry, not just the module programmed last. Entries without a classic
// model return false, which is ignored here.
void LogOnAgain(TCANComunicator& registry) {
    for (int i = 0; i < registry.Count(); ++i) flash::AnswerClassicLogOn(*registry.Entry(i));
}

}  // namespace

// ----- worker -------------------------------------------------------------------------------------

TAKPVPrThread::TAKPVPrThread(TFlashAllKPVs* dialog) : flash::FlashWorker(dialog), dialog_(dialog) {}

void TAKPVPrThread::Execute() {
    dialog_->Synchronize([this] {
        dialog_->CloseBtn->setVisible(false);
        dialog_->CloseBtn->setEnabled(false);
    });
    dialog_->RunFlashAll();
    dialog_->Synchronize([this] {
        dialog_->CloseBtn->setVisible(true);
        dialog_->CloseBtn->setEnabled(true);
        dialog_->CloseBtn->setFocus();
    });
}

void TAKPVPrThread::ShowModule(const QString& text) {
    // text_ also serves ShowMessage. The lambda can read the member instead of a copy because
    // Synchronize returns only after the step has run or been given up, so no later call
    // overwrites it too early.
    text_ = text;
    dialog_->Synchronize([this] { dialog_->Modul->setText(text_); });
}

void TAKPVPrThread::ShowMessage(const QString& text) {
    text_ = text;
    dialog_->Synchronize([this] { dialog_->Message->setText(text_); });
}

void TAKPVPrThread::SetMessageColor(int color) {
    color_ = color;
    dialog_->Synchronize([this] { flash::SetTextColor(dialog_->Message, flash::FromColorRef(color_)); });
}

void TAKPVPrThread::ShowAddress(const QString& text) {
    address_ = text;
    dialog_->Synchronize([this] { dialog_->Address->setText(address_); });
}

void TAKPVPrThread::SetProgressMax(int count) {
    count_ = count;
    dialog_->Synchronize([this] {
        // A range of 0 to 0 would turn the bar into a busy indicator, so a count of zero or less
        // becomes 1.
        dialog_->ProgressBar1->setMaximum(count_ > 0 ? count_ : 1);
        dialog_->ProgressBar1->setValue(0);
    });
}

void TAKPVPrThread::StepProgress() {
    dialog_->Synchronize([this] {
        QProgressBar* bar = dialog_->ProgressBar1;
        // Further steps leave a full bar at its maximum.
        if (bar->value() < bar->maximum()) bar->setValue(bar->value() + 1);
    });
}

// ----- dialog -------------------------------------------------------------------------------------

TFlashAllKPVs::TFlashAllKPVs(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FlashAllKPVs"));
    setWindowTitle(QStringLiteral("Program flash of all selected types of KPV modules"));
    setFixedSize(813, 209);
    using flash::MakeLabel;
    DevClass = MakeLabel(this, "DevClass", QStringLiteral("Device class:"), 16, 12, 90);
    ModType = new QComboBox(this);
    ModType->setObjectName(QStringLiteral("ModType"));
    ModType->setGeometry(110, 8, 340, 24);
    // The blank last item has index 5, which RowOf never returns: a run with it checks the file,
    // then passes over each entry without programming.
    ModType->addItems({QStringLiteral("KPV73 / device class 0          / sn. 831xxx"),
                       QStringLiteral("KPV75 / device class 1, 2, 3  / sn. 832xxx"),
                       QStringLiteral("KPV79 / device class 6          / sn. 833xxx"),
                       QStringLiteral("KPV79 / device class 7          / sn. 834xxx"),
                       QStringLiteral("FJU       /device class 4, 5, 8   / sn. 815xxx"), QString()});
    lname = MakeLabel(this, "lname", QStringLiteral("flash hexfile"), 16, 44, 90);
    fname = flash::MakeFileNameLabel(this, QString::fromLatin1(flash::NoFileText), 110, 44, 473);
    OpenBtn = flash::MakeOpenButton(this, 590, 40);
    status = MakeLabel(this, "status", QStringLiteral("status"), 16, 72, 90);
    Message = MakeLabel(this, "Message", QStringLiteral(" "), 110, 72, 473);
    Addr = MakeLabel(this, "Addr", QStringLiteral("address"), 16, 96, 90);
    Address = MakeLabel(this, "Address", QString(), 110, 96, 80);
    Modul = MakeLabel(this, "Modul", QString(), 200, 96, 200);
    leng = MakeLabel(this, "leng", QStringLiteral("length"), 420, 96, 50);
    Length = MakeLabel(this, "Length", QString(), 470, 96, 50);
    Data = MakeLabel(this, "Data", QString(), 530, 96, 50);
    for (QLabel* hidden : {leng, Length, Data}) hidden->setVisible(false);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(16, 124, 769, 18);
    Button1 = new QPushButton(QStringLiteral("&flash programming"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(16, 164, 160, 28);
    CloseBtn = new QPushButton(QStringLiteral("&close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setGeometry(700, 164, 90, 28);
    connect(OpenBtn, &QToolButton::clicked, this, [this] { OpenBtnClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
    // The second callback may come from the worker or, during ReadDeviceIdent, from the GUI
    // thread; Synchronize serves both. It counts the time-outs so that RunSteps can compare the
    // count before and after a record.
    link_.SetOwner(CBootLink::Owner{
        [] { return KPVflash ? static_cast<uint16_t>(KPVflash->GetModuleId()) : uint16_t(0); },
        [this](const char* text) {
            ++timeOuts_;
            const QString t = QString::fromLatin1(text);
            Synchronize([this, t] {
                Message->setText(t);
                repaint();
            });
        }});
    // Comes last because it selects a row of ModType, which has to be filled by then.
    FormCreate();
}

TFlashAllKPVs::~TFlashAllKPVs() {
    if (worker_) {
        // A QThread must not be destroyed while it runs, and the worker uses this dialog's
        // widgets. The stop also frees a worker that waits in Synchronize for this very thread; a
        // plain wait would lock both up.
        worker_->StopAndWait();
        delete worker_;
    }
}

void TFlashAllKPVs::FormCreate() {
    worker_ = nullptr;
    ModType->setCurrentIndex(0);
}

bool TFlashAllKPVs::Synchronize(const std::function<void()>& fn) {
    // The calling thread decides, not worker_: on the GUI thread the cast gives null and fn runs
    // directly.
    if (auto* worker = qobject_cast<flash::FlashWorker*>(QThread::currentThread())) return worker->Synchronize(fn);
    fn();
    return true;
}

// Each show resets the texts, so a file has to be chosen again.
void TFlashAllKPVs::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

// The window frame's close button arrives here, while Escape and CloseBtn go through reject to
// done; that is why both functions test Running.
void TFlashAllKPVs::closeEvent(QCloseEvent* event) {
    if (Running()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TFlashAllKPVs::done(int result) {
    if (Running()) return;  // the run ends by itself
    FormClose();
    // The timers stopped by Button1Click start again here, not in WorkerEnded: they stay stopped
    // after a run until the dialog closes.
    timers_.Release();
    QDialog::done(result);
}

void TFlashAllKPVs::FormActivate() {
    if (Running()) return;  // the run keeps its texts
    fname->setText(QString::fromLatin1(flash::NoFileText));
    Message->setText(QStringLiteral(" "));
    ProgressBar1->setVisible(true);
    ProgressBar1->setValue(0);
    Button1->setEnabled(true);
    Button1->setVisible(true);
    finished_ = 0;
    if (!worker_) worker_ = new TAKPVPrThread(this);
}

void TFlashAllKPVs::OpenBtnClick() { flash::ChooseHexFile(fname, Message); }

void TFlashAllKPVs::Button1Click() {
    if (Running()) return;
    // WorkerEnded frees the worker, so a second press while the dialog stays open finds none.
    if (!worker_) worker_ = new TAKPVPrThread(this);
    timers_.Stop();
    // Set before the start, so that a close or another press is refused from the first moment of
    // the run.
    running_ = true;
    // The signal is emitted in the worker thread; the queued connection brings WorkerEnded to the
    // GUI thread, where the worker can be deleted.
    connect(worker_, &QThread::finished, this, [this] { WorkerEnded(); }, Qt::QueuedConnection);
    worker_->start();
}

void TFlashAllKPVs::WorkerEnded() {
    // The finished signal comes while the thread is still winding up, so wait() makes sure it has
    // ended before the object is deleted.
    if (worker_ && worker_->isFinished()) {
        worker_->wait();
        delete worker_;
        worker_ = nullptr;
    }
    running_ = false;
}

void TFlashAllKPVs::CloseBtnClick() { reject(); }

void TFlashAllKPVs::FormClose() {
    // A worker that was made but never started is released; a finished one is dropped.
    if (worker_ && !worker_->isRunning()) {
        delete worker_;
        worker_ = nullptr;
    }
}

// Repaints at once, so that the text is seen even if the worker goes straight on to a step that
// takes long.
void TFlashAllKPVs::ShowRepainted(TAKPVPrThread& worker, const char* text) {
    worker.ShowMessage(QString::fromLatin1(text));
    Synchronize([this] { repaint(); });
}

bool TFlashAllKPVs::ReadyLoop(TAKPVPrThread& worker, int tries, int pauseMs, const char* first, const char* later,
                              bool acceptNoVfp) {
    // Pauses before each question, the first included. A stop ends the loop with false, the same
    // result as a module that never became ready. On true, link_ still holds the status that ended
    // the loop.
    for (int i = 0; i < tries && !worker.StopRequested(); ++i) {
        ShowRepainted(worker, i == 0 ? first : later);
        platform::WaitMs(pauseMs);
        link_.SetWaitForAnswer(1);
        link_.SendBootByte(flash::BootCommandReady);
        const uint8_t s = link_.GetStatus();
        if (s == flash::StatusReady || (acceptNoVfp && s == flash::StatusNoVfp)) return true;
    }
    return false;
}

void TFlashAllKPVs::RunFlashAll() {
    TAKPVPrThread* worker = qobject_cast<TAKPVPrThread*>(QThread::currentThread());
    if (!worker) worker = worker_;
    if (worker) RunSteps(*worker);
    if (!Synchronize([this] { repaint(); })) return;  // told to stop: no pause
    // Unless the worker was stopped, each way out of RunSteps passes here, so the last message
    // stands for two seconds before Execute brings CloseBtn back.
    platform::WaitMs(2000);
}

void TFlashAllKPVs::RunSteps(TAKPVPrThread& worker) {
    if (!registry_ || registry_->Count() == 0 || !CanDriver) return;
    QString path;
    int row = 0;
    // Path and row are copied once, so later changes in the dialog do not affect this run.
    // Capturing locals by reference works because the worker waits here until the step is over.
    if (!Synchronize([&] {
            path = fname->text();
            row = ModType->currentIndex();
        }))
        return;
    // The whole file is checked before any module is touched.
    flash::HexFile hex;
    QString error;
    switch (flash::CheckFirmwareFile(path, flash::BootProtocol::ByteWise, &hex, &error)) {
    case flash::FileCheck::NoFile:
        Synchronize([this] { flash::SetTextColor(fname, Qt::red); });
        return;
    case flash::FileCheck::Refused:
        Synchronize([this, &error] { flash::ShowRefusedFile(Message, error); });
        return;
    case flash::FileCheck::Ok:
        break;
    }
    const int lineCount = hex.lineCount;

    for (int index = 0;; ++index) {
        TCANComunicator::ModList* entry = nullptr;
        EntryModel model;
        // A value left from the module before would end this one after its first record.
        finished_ = 0;
        Synchronize([&] {
            if (index >= registry_->Count()) return;
            // The pointer is used until the module's last record, so the entry has to stay in the
            // registry for the run.
            entry = registry_->Entry(index);
            entry->cursor = 1;
            registry_->RepaintModuleMap();
            if (!entry->mod24f) model = BindWindows(*entry);
        });
        if (!entry) return;  // after the last entry, or told to stop
        // The test for a negative row keeps a box without a selection, whose index is -1, from
        // matching an entry that was not bound.
        if (entry->mod24f || model.row < 0 || model.row != row) continue;

        worker.ShowModule(entry->name);
        worker.ShowMessage(QStringLiteral(" "));
        worker.SetProgressMax(lineCount);

        float release = 0;
        if (!Synchronize([&] {
                release = ReadRelease(*entry);
                timers_.Stop();  // an error question restarts the timers it stopped
            }))
            return;
        // Class 3 skips the check without NeedsIdentityCheck being asked; for other classes the
        // firmware release counts too.
        if (model.deviceClass != 3 && flash::NeedsIdentityCheck(model.deviceClass, release)) {
            const std::vector<QByteArray> texts = flash::IdentityTexts(hex);
            // A file without identity texts fails the check.
            bool good = !texts.empty();
            for (const QByteArray& text : texts) {
                // The module is asked anew for each text, and one mismatch is enough. The
                // comparison stops at the first null byte, so ident has room for seven characters
                // and its end; if a stop skips the read, it is compared as an empty text.
                char ident[8] = {};
                Synchronize([&] {
                    link_.ReadDeviceIdent(ident);
                    timers_.Stop();
                });
                if (text != QByteArray(ident)) {
                    good = false;
                    break;
                }
            }
            // Ends the whole run, but before an erase command has gone to this module.
            if (!good) {
                worker.ShowMessage(QStringLiteral("Wrong hex file for selected device!"));
                return;
            }
        }

        platform::WaitMs(1000);
        link_.EnterBootLoader();
        platform::WaitMs(100);

        // 1000 tries with 10 ms pauses give the module at least 10 seconds, plus the time the
        // answers take. StatusNoVfp is accepted here so that it can be reported below instead of
        // being polled as not ready.
        if (!ReadyLoop(worker, 1000, 10, "Ready?         ", "Not ready!     ", true)) return;
        worker.SetMessageColor(255);
        if (link_.GetStatus() == flash::StatusNoVfp) {
            worker.ShowMessage(QStringLiteral("No Vfp error!"));
            platform::WaitMs(2000);
            return;
        }

        ShowRepainted(worker, "erased?       ");
        // Both settings have to be in place before the command goes out, because SendBootByte
        // itself waits for the answer.
        link_.SetLongDelay(1);
        link_.SetWaitForAnswer(1);
        link_.SendBootByte(flash::BootCommandErase);
        link_.SetLongDelay(0);  // whatever the answer: the link serves the next run too
        const uint8_t erased = link_.GetStatus();
        worker.SetMessageColor(255);
        if (erased == flash::StatusNotErased) ShowRepainted(worker, "Not erased!   ");
        if (erased == flash::StatusErased) ShowRepainted(worker, "Erased!       ");
        if (erased == flash::StatusNoVfp) ShowRepainted(worker, "No Vfp error! ");
        platform::WaitMs(2000);
        // Only StatusErased leads on to programming; an answer that none of the three tests knows
        // leaves the earlier text standing and ends the run too.
        if (erased != flash::StatusErased) return;

        // Ten tries a second apart. StatusNoVfp is not accepted this time and counts as not ready.
        if (!ReadyLoop(worker, 10, 1000, "Ready?        ", "Not ready!    ", false)) return;

        worker.SetProgressMax(lineCount);
        // The command is sent without waiting; the next answer awaited is the one to the first
        // record.
        link_.SetWaitForAnswer(0);
        link_.SendBootByte(flash::BootCommandProgram);

        bool next = false;
        for (const flash::HexRecord& record : hex.records) {
            if (worker.StopRequested()) return;
            // Only this character waits for an answer, so a record is answered as a whole.
            // Anything the text holds after it is still sent, without waiting.
            const int last = flash::LastCharacterIndex(record.text);
            const int timeOutsBefore = timeOuts_.load();
            for (int i = 0; i < record.text.size(); ++i) {
                const uint8_t c = static_cast<uint8_t>(record.text.at(i));
                // The digit after the S is the record type: "S1131A40..." leaves finished_ at 0,
                // "S9030000FC" sets it. The rest of the record is still sent.
                if (i == 1 && c == '9') finished_ = 1;
                link_.SetWaitForAnswer(i == last ? 1 : 0);
                link_.SendBootByte(c);
                // Characters 4 to 7 have now gone out, the four address digits: "S1131A40..."
                // shows 1A40.
                if (i == 7) {
                    worker.ShowAddress(QString::fromLatin1(record.text.mid(4, 4)));
                    Synchronize([this] { repaint(); });
                }
            }
            const uint8_t s = link_.GetStatus();
            if (s != flash::StatusRecordAccepted) worker.SetMessageColor(255);
            switch (s) {
            case flash::StatusNotProgrammed:
                ShowRepainted(worker, "Not programmed!");
                return;
            case flash::StatusProgrammed: {
                worker.ShowMessage(QStringLiteral("Programmed!"));
                const uint8_t c = model.deviceClass;
                // These classes wait 4000 + 5000 ms, nine seconds in all, before the log-on; the
                // others wait five.
                if (c == 1 || c == 2 || c == 3 || c == 7) {
                    platform::WaitMs(4000);
                    platform::YieldSlice();
                }
                platform::WaitMs(5000);
                Synchronize([this] { LogOnAgain(*registry_); });
                break;
            }
            case flash::StatusNoVfp:
                ShowRepainted(worker, "No Vfp error!");
                return;
            case flash::StatusRecordAccepted:
                platform::YieldSlice();
                worker.StepProgress();
                Synchronize([this] { repaint(); });
                break;
            // Another status decides nothing by itself: the tests below end the run on a time-out
            // or the module on its last record, and otherwise the next record follows.
            default:
                break;
            }
            // Comes before the success test, so that an S9 record without an answer ends the run
            // instead of counting as done.
            if (timeOuts_.load() != timeOutsBefore) return;  // no answer to this record
            // Either sign completes the module: the boot loader's own report or an answered S9
            // record. Button1 is hidden from the first completed module on and returns with
            // FormActivate, when the dialog is shown again.
            if (s == flash::StatusProgrammed || finished_) {
                Synchronize([&] {
                    Button1->setEnabled(false);
                    Button1->setVisible(false);
                    entry->cursor = 0;
                });
                next = true;
                break;
            }
        }
        if (!next) return;  // the file ended without its last record
    }
}
