// A timer with the semantics the forms were designed around: setting Enabled to true
// (again) restarts the period; changing the interval while running restarts with the
// new interval; the handler runs on the GUI thread. Tests call Fire() instead of waiting.
#pragma once

#include <QObject>
#include <QTimer>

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

private:
    void Restart();
    QTimer timer_;
    std::function<void()> handler_;
    int interval_;
    bool enabled_;
};
