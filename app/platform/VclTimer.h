// A timer with the semantics the forms were designed around: setting Enabled to true
// (again) restarts the period; changing the interval while running restarts with the
// new interval; the handler runs on the GUI thread. Tests call Fire() instead of waiting.
//
// Every run of a handler is one tick of the program, numbered: CurrentTick() tells the handler
// (and whatever it calls) which tick it runs in, so that work can be done once per tick (a
// module that does not answer is tried once per tick, not once per request).
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

class VclTimer : public QObject {
    Q_OBJECT
public:
    explicit VclTimer(QObject* parent = nullptr, int intervalMs = 1000, bool enabled = false);

    void SetEnabled(bool on);
    bool Enabled() const { return enabled_; }
    void SetInterval(int ms);
    int Interval() const { return interval_; }
    void SetOnTimer(std::function<void()> handler) { handler_ = std::move(handler); }

    // Runs the handler now, as a tick would (whether or not the timer is enabled).
    void Fire();

    // Whether the form that owns the timer is shown (true for a timer without a widget owner).
    bool OwnerShown() const;

    // The number of the tick whose handler runs on the calling thread (the innermost one when a
    // handler runs an event loop); 0 outside every handler.
    static uint64_t CurrentTick();

private:
    void Run();
    void Restart();
    QTimer timer_;
    std::function<void()> handler_;
    int interval_;
    bool enabled_;
};
