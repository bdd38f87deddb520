// What the firmware-update dialogs with a worker thread share.
//
// FlashWorker: the worker of one run. It talks to the driver itself and hands everything else to
// the GUI thread: what the dialog shows without waiting (Post), and, waiting for it (Synchronize),
// what it reads of the dialog, the registry's map, the windows' module pointers and every model
// request, whose communication-error question belongs to the GUI thread. A worker can be told
// to stop; from then on it hands nothing more to the GUI thread and ends at the next point its run
// checks. While it runs, a program exit (an Abort of that question) stops it and waits for it
// before the program ends, so no thread is left talking to a released bus.
//
// ModuleTimerHold: keeps every timer of the program's forms stopped for a run (log-on, status and
// refresh timers, the modeless dialogs' polling timers), so that nothing but the run talks to the
// modules; the crate keep-alive goes on.
#pragma once

#include <QPointer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class VclTimer;

namespace flash {

class ModuleTimerHold {
public:
    ModuleTimerHold() = default;
    ~ModuleTimerHold() { Release(); }
    ModuleTimerHold(const ModuleTimerHold&) = delete;
    ModuleTimerHold& operator=(const ModuleTimerHold&) = delete;

    // Stops every running timer of the program's forms and keeps it (GUI thread). Called again, it
    // stops what was started meanwhile (a model's error question restarts the timers it stopped).
    void Stop();
    // Starts the kept timers again.
    void Release();
    bool Holding() const { return !stopped_.empty(); }

private:
    std::vector<QPointer<VclTimer>> stopped_;
};

class FlashWorker : public QThread {
    Q_OBJECT
public:
    // gui: the dialog whose thread is the GUI thread; the handed-over steps run in its context.
    explicit FlashWorker(QObject* gui);
    ~FlashWorker() override;

    // Runs fn on the GUI thread and waits for it (directly when called there). False without
    // running it once the worker was told to stop.
    bool Synchronize(const std::function<void()>& fn);
    // Hands fn to the GUI thread without waiting (what the dialog shows); in order with the other
    // steps. Dropped once the worker was told to stop.
    void Post(std::function<void()> fn);

    void RequestStop();
    bool StopRequested() const { return stop_.load(); }
    // GUI thread: tells the worker to stop and waits for its end.
    void StopAndWait();

protected:
    void run() final;
    // The run.
    virtual void Execute() = 0;

private:
    struct Call;

    QPointer<QObject> gui_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::shared_ptr<Call> pending_;  // the step the worker waits for
};

}  // namespace flash
