// The frame of the two line-wise update dialogs (TKPZFlash, TFlashAllKPZs): their common controls,
// the worker that runs one update, and what a run does with the registry.
//
// The dialog holds a worker from its activation (created suspended); a run button starts it and the
// worker frees itself when the run ends. The worker talks to the driver itself; every change of a
// control, every registry walk and every model request is handed to the GUI thread. For the run the
// program's timers stay stopped and the registry is marked busy; both come back when the dialog
// closes (and never while a run is in progress).
#pragma once

#include "bus/Cancom.h"
#include "flash/FlashForm.h"
#include "flash/FlashWorker.h"
#include "flash/Flashkpv.h"
#include "flash/KpzBootLink.h"
#include "platform/OperatorDialogs.h"

#include <QDialog>

#include <atomic>
#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace flash {

class LineFlashDialog;

// The worker of one run (TKPZFlash::TAKPZPrThread, TFlashAllKPZs::TAKPZPrThread).
class LineFlashWorker : public FlashWorker {
public:
    explicit LineFlashWorker(LineFlashDialog* dialog);

    // 3 flash, 4 compare, 5 flash and compare.
    uint16_t mode = 3;

    // Each hands its change to the GUI thread.
    void SetMessage(const QString& text);
    void SetMessageColor(int colorRef);  // 0 black, 255 red
    void SetAddress(const QString& text);
    void StepProgress();
    void SetProgressMax(int count);
    void SetModuleText(const QString& text);  // the Modul label, where the dialog has one
    void HideCloseButton();
    void ShowCloseButton();
    // A pause of the run that ends early when the worker is told to stop.
    void Pause(int milliseconds);
    // The callbacks of the line transfer, showing through this worker.
    LineRun MakeLineRun();

protected:
    void Execute() override;

private:
    LineFlashDialog* dialog_;
};

class LineFlashDialog : public QDialog {
    Q_OBJECT
public:
    // The registry used to find the module's device class and to answer the other modules' log-ons
    // (not owned; may be null); no bus traffic.
    void SetCommunicator(TCANComunicator* registry) { registry_ = registry; }
    TCANComunicator* GetCommunicator() const { return registry_; }

    bool Running() const { return running_.load(); }
    LineFlashWorker* Worker() const { return worker_; }

    // Handlers.
    void OpenBtnClick();
    virtual void CloseBtnClick() { reject(); }
    void FormClose();

    // The file dialog; openers may put entries in front of its filter.
    platform::FileRequest OpenDialog1{false, QString(), QString(), QLatin1String(HexFileFilter), QString(), true};

    QToolButton* OpenBtn = nullptr;
    QLabel* lname = nullptr;
    QLabel* fname = nullptr;
    QLabel* status = nullptr;
    QLabel* Message = nullptr;
    QLabel* Addr = nullptr;
    QLabel* Address = nullptr;
    QLabel* Modul = nullptr;  // only the update of all modules has it
    QPushButton* CloseBtn = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

    void done(int result) override;

protected:
    LineFlashDialog(QWidget* parent, const char* objectName, const QString& caption, int height);
    ~LineFlashDialog() override;

    // The common part of the activation: texts, progress bar, a suspended worker.
    virtual void FormActivate();
    // Whether the dialog may close now (a run in progress decides).
    virtual bool FormCloseQuery() = 0;
    // The run; called on the worker.
    virtual void RunUpdate(LineFlashWorker& worker) = 0;
    // Starts the held worker (or a new one) in a mode; a press during a run changes nothing.
    void StartRun(uint16_t mode, QThread::Priority priority);

    // For runs (worker thread): each registry entry in list order, handed to the GUI thread one at a
    // time, with a pause after each. False when the worker was told to stop.
    bool ForEachEntry(LineFlashWorker& worker, int pauseMs, const std::function<void(TCANComunicator::ModList&)>& fn);
    // The log-on answer to every KRLP model but the one being updated, 20 ms after each entry; with
    // classic set also to the classic models.
    void AnswerOtherLogOns(LineFlashWorker& worker, uint16_t updatedId, bool classic);
    // Runs fn on the GUI thread, then stops again every timer that a model's error question started.
    bool CallModels(LineFlashWorker& worker, const std::function<void()>& fn);
    // The chosen file, checked in full. NoFile: fname turns red; Refused: the reason is shown (and
    // given in *refusal when asked for).
    FileCheck LoadFile(LineFlashWorker& worker, HexFile* file, QString* refusal = nullptr);
    // The list name of the registry entry whose KRLP model has the identifier word, else the word
    // itself ("module 0x228").
    QString ModuleName(LineFlashWorker& worker, uint16_t id);
    // A failed run: the text in red in the Message label and the details in a box (GUI thread).
    void ShowFailure(LineFlashWorker& worker, const QString& text, const QString& details);
    // Why a line failed, from the last status read: the module's error text, or no answer.
    static QString LineFailureReason(uint16_t lastStatus);
    // Whether the CAN hardware is "SYS TEC USB CAN" (the echo polls then yield).
    static bool SysTecHardware();

    void showEvent(QShowEvent* event) override;

    TCANComunicator* registry_ = nullptr;

private:
    friend class LineFlashWorker;
    void WorkerEnded();

    ModuleTimerHold timers_;
    LineFlashWorker* worker_ = nullptr;
    std::atomic<bool> running_{false};
    TCANComunicator* busyRegistry_ = nullptr;  // marked busy by the run
    uint8_t busyBefore_ = 0;
};

}  // namespace flash
