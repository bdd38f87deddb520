// The timed progress dialog TPForm (form object PForm): shown while the modules are busy with a
// long operation that gives no answer (saving all set values to EEPROM, loading a profile). It
// advances one step per second for the number of steps its caller set, closes itself after the
// last step and, on every close, tells all modules of the line to leave the configuration mode
// ([C4] on identifier 4).
#pragma once

#include "models/CHVModIOStd.h"

#include <QDialog>

#include <cstdint>

class QProgressBar;
class VclTimer;

class TPForm : public QDialog {
    Q_OBJECT
public:
    explicit TPForm(QWidget* parent = nullptr);

    // Number of one-second steps (the progress bar's maximum) for the next showing.
    void SetSteps(int16_t steps);
    int16_t GetSteps() const { return steps_; }

    // Handlers.
    void FormActivate();
    void ProgressTTimer();
    void FormClose();

    QProgressBar* ProgressBar1 = nullptr;
    VclTimer* ProgressT = nullptr;  // 1000 ms, disabled at creation

    // Every way of closing (last tick, system button, Escape) ends here.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    TNmt sender_;  // sends the leave-configuration message on close
    int16_t steps_ = 0;
};

extern TPForm* PForm;
