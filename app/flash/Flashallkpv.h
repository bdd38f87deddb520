// Form TFlashAllKPVs (form object FlashAllKPVs): created once at program start, shown and hidden until exit.
//
// "Program flash of all selected types of KPV modules": the operator picks one row of device
// classes and one S-record file; a worker thread (TAKPVPrThread) then programs every registered
// module of that row, one after the other in registry order, over the byte-wise boot-loader link.
// The worker talks to the driver itself; everything that touches a widget, a window's module
// pointer, the registry's map or a model request (which may ask the operator) runs on the GUI
// thread through Synchronize while the worker waits. Every timer of the program's forms stays
// stopped for the run. The dialog refuses to close during a run.
#pragma once

#include "flash/BootLink.h"
#include "flash/FlashWorker.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class TCANComunicator;
class TFlashAllKPVs;

// The worker of one run: created suspended when the dialog is activated, started by Button1,
// freed when the run ends.
class TAKPVPrThread : public flash::FlashWorker {
    Q_OBJECT
public:
    explicit TAKPVPrThread(TFlashAllKPVs* dialog);

    void Execute() override;
    // Each stores its argument, then makes the change on the GUI thread and waits for it.
    void ShowModule(const QString& text);
    void ShowMessage(const QString& text);
    void SetMessageColor(int color);
    void ShowAddress(const QString& text);
    void SetProgressMax(int count);
    void StepProgress();

private:
    TFlashAllKPVs* dialog_;
    QString text_;
    QString address_;
    int color_ = 0;
    int count_ = 0;
};

class TFlashAllKPVs : public QDialog {
    Q_OBJECT
public:
    explicit TFlashAllKPVs(QWidget* parent = nullptr);
    ~TFlashAllKPVs() override;

    // The registry whose module list the run walks (not owned); no bus traffic.
    void SetCommunicator(TCANComunicator* registry) { registry_ = registry; }
    TCANComunicator* GetCommunicator() const { return registry_; }

    // Handlers.
    void FormCreate();
    void FormActivate();
    void OpenBtnClick();
    void Button1Click();
    void CloseBtnClick();
    void FormClose();

    // The run; called only by the worker.
    void RunFlashAll();
    // Runs fn on the GUI thread and waits for it (directly when called there). False without
    // running it when the worker was told to stop.
    bool Synchronize(const std::function<void()>& fn);
    // True from Button1 until the worker has ended.
    bool Running() const { return running_.load(); }
    TAKPVPrThread* Worker() const { return worker_; }

    QLabel* DevClass = nullptr;
    QComboBox* ModType = nullptr;
    QLabel* lname = nullptr;
    QLabel* fname = nullptr;
    QToolButton* OpenBtn = nullptr;
    QPushButton* Button1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* status = nullptr;
    QLabel* Message = nullptr;
    QLabel* Addr = nullptr;
    QLabel* Address = nullptr;
    QLabel* Modul = nullptr;
    QLabel* leng = nullptr;
    QLabel* Length = nullptr;
    QLabel* Data = nullptr;
    QPushButton* CloseBtn = nullptr;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class TAKPVPrThread;
    void RunSteps(TAKPVPrThread& worker);
    bool ReadyLoop(TAKPVPrThread& worker, int tries, int pauseMs, const char* first, const char* later,
                   bool acceptNoVfp);
    void ShowRepainted(TAKPVPrThread& worker, const char* text);
    void WorkerEnded();

    TCANComunicator* registry_ = nullptr;
    flash::ModuleTimerHold timers_;  // the program's timers, stopped for the run
    uint8_t finished_ = 0;
    CBootLink link_;
    TAKPVPrThread* worker_ = nullptr;
    std::atomic<bool> running_{false};
    std::atomic<int> timeOuts_{0};
};

extern TFlashAllKPVs* FlashAllKPVs;
