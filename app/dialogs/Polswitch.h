// Form TExgPolSwitch (form object ExgPolSwitch, caption "Electronical polarity switch"): changes
// the output polarity of one output of an I/O card. Before the polarity bit is flipped the output
// is discharged to 100 V or less by lowering its set voltage (the falling voltage is shown in the
// window's measured-voltage edit); afterwards the previous set voltage and ramp are sent again.
//
// The I/O card window calls SetChannel with its selected output, then Execute with its model and
// the output panel's measured-voltage edit. Created once at program start.
#pragma once

#include <QDialog>

#include <cstdint>

class CHVModIOStd;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class VclTimer;

class TExgPolSwitch : public QDialog {
    Q_OBJECT
public:
    explicit TExgPolSwitch(QWidget* parent = nullptr);
    ~TExgPolSwitch() override;

    // Output (0-based, as the window counts it); outputs 0 to 7 have a polarity bit.
    void SetChannel(uint8_t channel) { channel_ = channel; }
    uint8_t GetChannel() const { return channel_; }
    // Stores the model and the measured-voltage edit (neither owned) and shows the dialog
    // modally; returns when the operator closes it. A card that logs on again meanwhile is followed
    // to its new model; one that went away leaves the dialog without a model.
    int Execute(CHVModIOStd* module, QLineEdit* measuredVoltage);
    CHVModIOStd* GetModule() const { return module_; }

    // ----- handlers -----
    void FormActivate();   // enables Timer1, progress bar to 0
    void Timer1Timer();    // shows the channel and its polarity
    void PositiveClick();  // "&Positive"
    void NegativeClick();  // "&Negative"

    QLabel* ChnLbl = nullptr;
    QLabel* PolLbl = nullptr;
    QPushButton* PositiveButton = nullptr;
    QPushButton* NegativeButton = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    VclTimer* Timer1 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void SwitchPolarity(bool positive);

    uint8_t channel_ = 0;
    CHVModIOStd* module_ = nullptr;
    int followId_ = 0;
    QLineEdit* measuredEdit_ = nullptr;
};

extern TExgPolSwitch* ExgPolSwitch;
