/*
 * Switches the polarity of one output under operator control. While the dialog is visible, a
 * one-second timer reads the polarity mask and shows the state of the output. A click on either
 * button runs the same sequence: point the module's cursor at the output, save set voltage and
 * ramp, discharge if needed, write the new mask, then put back voltage, ramp and cursor. The model
 * pointer is shared by timer, buttons and a follower callback that replaces or clears it when the
 * registry changes.
 */
#include "dialogs/Polswitch.h"

#include "bus/ModelBinding.h"
#include "models/CHVModIOStd.h"
#include "models/CommGuard.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"
#include "platform/VclTimer.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

TExgPolSwitch* ExgPolSwitch = nullptr;

namespace {

constexpr int kPolarityOutputs = 8;   // outputs with a bit in the 8-bit polarity mask
constexpr double kNoDischargeVolts = 50.0;  // above this the output is discharged first
constexpr double kSafeVolts = 100.0;        // the polarity is switched at or below this
constexpr int kMaxPollCount = 200;          // the poll counter may reach 201: at most 201 polls
constexpr uint16_t kDischargeRamp = 10;     // raw ramp: 0.02 % of the nominal voltage per second

void Error(const QString& text) {
    platform::MessageBox(platform::MessageRequest{text, QStringLiteral("Error"), platform::Buttons::Ok,
                                                  platform::Icon::Error, platform::Answer::Ok});
}

}  // namespace

TExgPolSwitch::TExgPolSwitch(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ExgPolSwitch"));
    setWindowTitle(QStringLiteral("Electronical polarity switch"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    Timer1 = new VclTimer(this, 1000, false);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->SetOnTimer([this] { Timer1Timer(); });

    ChnLbl = new QLabel(QStringLiteral("-"), this);
    ChnLbl->setObjectName(QStringLiteral("ChnLbl"));
    PolLbl = new QLabel(QStringLiteral("-"), this);
    PolLbl->setObjectName(QStringLiteral("PolLbl"));
    PositiveButton = new QPushButton(QStringLiteral("&Positive"), this);
    NegativeButton = new QPushButton(QStringLiteral("&Negative"), this);
    // Without this, Enter could press a button and start a switch-over by accident.
    for (QPushButton* b : {PositiveButton, NegativeButton}) b->setAutoDefault(false);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 150);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    connect(PositiveButton, &QPushButton::clicked, this, [this] { PositiveClick(); });
    connect(NegativeButton, &QPushButton::clicked, this, [this] { NegativeClick(); });

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Channel"), this), 0, 0);
    layout->addWidget(ChnLbl, 0, 1);
    layout->addWidget(PolLbl, 0, 2);
    layout->addWidget(PositiveButton, 1, 0, 1, 2);
    layout->addWidget(NegativeButton, 1, 2);
    layout->addWidget(ProgressBar1, 2, 0, 1, 3);
    resize(210, 98);
    // Only a change of the model shown here matters, so other models and a null old model are
    // ignored. With a null new model the timer stops and both buttons do nothing, because
    // SwitchPolarity returns at once.
    followId_ = RegisterModelFollower([this](const void* oldModel, const void* newModel) {
        if (!oldModel || oldModel != module_) return;
        module_ = static_cast<CHVModIOStd*>(const_cast<void*>(newModel));
        if (module_) return;
        Timer1->SetEnabled(false);
        PolLbl->setText(QStringLiteral("module went away"));
    });
}

// The callback captures this, so it must be unregistered before the dialog is gone.
TExgPolSwitch::~TExgPolSwitch() { UnregisterModelHolder(followId_); }

int TExgPolSwitch::Execute(CHVModIOStd* module, QLineEdit* measuredVoltage) {
    module_ = module;
    measuredEdit_ = measuredVoltage;
    return platform::RunModal(this);
}

void TExgPolSwitch::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormActivate();
}

// Stops the polling, so a hidden dialog causes no bus reads.
void TExgPolSwitch::hideEvent(QHideEvent* e) {
    Timer1->SetEnabled(false);
    QDialog::hideEvent(e);
}

void TExgPolSwitch::FormActivate() {
    Timer1->SetEnabled(true);
    ProgressBar1->setValue(0);
}

void TExgPolSwitch::Timer1Timer() {
    if (BusRequestsHeld()) return;  // "Communication error!" is being asked
    ChnLbl->setText(QString::number(channel_));
    if (!module_) return;
    const uint8_t mask = module_->ReadPolarityMask();
    // The range test comes first, so the shift stays inside the mask. With mask 0x05 and channel
    // 2, 0x05 >> 2 is 1, so the output is positive; channel 1 gives 2, whose lowest bit is 0, so
    // negative.
    const bool positive = channel_ < kPolarityOutputs && (mask >> channel_) & 1u;
    PolLbl->setText(positive ? QStringLiteral("positive") : QStringLiteral("negative"));
}

void TExgPolSwitch::PositiveClick() { SwitchPolarity(true); }
void TExgPolSwitch::NegativeClick() { SwitchPolarity(false); }

void TExgPolSwitch::SwitchPolarity(bool positive) {
    if (!module_) return;
    // Outputs without a polarity bit: the cursor values 8 and above address the set currents of
    // the outputs, so lowering and restoring "the set voltage" there would change another output.
    if (channel_ >= kPolarityOutputs) {
        Error(QStringLiteral("Channel %1 has no polarity switch!").arg(channel_));
        return;
    }
    CHVModIOStd* m = module_;
    // The reads and writes below work on the selected output, so each exit from here on selects
    // the saved cursor again.
    const uint8_t savedCursor = m->GetChannel();
    m->SelectChannel(channel_);
    const auto answered = [m] { return m->GetCommState() == CommOk; };
    const int vnominal = m->ReadChannelNominal().voltage;
    // Without a nominal voltage every reading converts to 0 V and no discharge would be waited for.
    if (!answered() || vnominal <= 0) {
        Error(QStringLiteral("The nominal voltage of the channel could not been evaluated!"));
        m->SelectChannel(savedCursor);
        return;
    }
    // Raw 50000 stands for the full nominal voltage: at 3000 V nominal, raw 25000 gives 25000 *
    // 3000 * 0.00002 = 1500 V.
    const auto volts = [vnominal](const ValueCell16& cell) { return cell.value * double(vnominal) * 0.00002; };

    ValueCell16 measured = m->ReadVmeas();
    if (measured.valid != ValidMark) {
        Error(QStringLiteral("The measured voltage of the channel could not been evaluated!"));
        m->SelectChannel(savedCursor);
        return;
    }
    ValueCell16 savedVset = m->ReadVset();
    CopyTimeText(savedVset.time, NoDelayTimeText);
    // Kept before the ramp is read, since that read may replace the communication state and hide a
    // failed one.
    const bool vsetAnswered = answered();
    const uint16_t savedRamp = m->ReadVramp();
    if (!vsetAnswered || !answered()) {
        // What is restored afterwards must be what the module had.
        Error(QStringLiteral("The set voltage and ramp of the channel could not been evaluated!"));
        m->SelectChannel(savedCursor);
        return;
    }
    // Also runs when no discharge was needed; it then sends the module the values it already had.
    const auto restore = [&] {
        m->SetVset(savedVset);
        m->SetVramp(savedRamp);
    };

    double v = volts(measured);
    // The two limits differ on purpose: an output at 80 V gets the low set voltage too, but the
    // loop ends after its first poll because 80 V is already below 100 V.
    if (v > kNoDischargeVolts) {
        // The ramp is sent before the lower set voltage, so that it is in place when the voltage
        // starts to fall.
        m->SetVramp(kDischargeRamp);
        // A discharge needs a nominal voltage above 38 V, so the count stays within 16 bits.
        ValueCell16 low;
        // 2250000 / nominal is the raw count for about 45 V, well below the 100 V limit. At 3000 V
        // nominal it is 750, and 750 * 3000 * 0.00002 = 45 V.
        low.value = static_cast<uint16_t>(std::min<long>(2250000L / std::max(vnominal, 1), 0xFFFF));
        CopyTimeText(low.time, NoDelayTimeText);
        m->SetVset(low);
        ProgressBar1->setValue(0);
        ProgressBar1->show();
        // Becomes null if the edit is destroyed during the waits, so the loop then skips the
        // display.
        QPointer<QLineEdit> edit(measuredEdit_);
        int polls = 0;
        do {
            repaint();
            // Each poll waits 100 ms in both directions: before the reading for positive, after it
            // for negative. The full 201 polls therefore take at least 20 seconds.
            if (positive) platform::WaitMs(100);
            ++polls;
            platform::YieldSlice();
            measured = m->ReadVmeas();
            v = volts(measured);
            if (edit) {
                edit->setText(QString::number(v));
                edit->repaint();
            }
            if (!positive) platform::WaitMs(100);
            // The bar ends at 150 while the polls may go on to 201, so it can stand full before
            // the loop gives up.
            ProgressBar1->setValue(std::min(ProgressBar1->value() + 1, ProgressBar1->maximum()));
            update();
        } while (v > kSafeVolts && polls <= kMaxPollCount);
        ProgressBar1->hide();
        // The loop ends on success or on the poll limit; only the last voltage tells which. On
        // failure the polarity stays untouched.
        if (v > kSafeVolts) {
            Error(QStringLiteral("The measured voltage of the channel could not reduced to a voltage of low than 100V!"));
            restore();
            m->SelectChannel(savedCursor);
            return;
        }
    }
    // Read just before the write, so that the other seven outputs keep their current bits.
    const uint8_t mask = m->ReadPolarityMask();
    if (!answered()) {
        Error(QStringLiteral("The polarity of the channels could not been evaluated!"));
        restore();
        m->SelectChannel(savedCursor);
        return;
    }
    const uint8_t bit = static_cast<uint8_t>(1u << channel_);
    // For channel 2 the bit is 0x04: mask 0x81 becomes 0x85 for positive, and 0x85 becomes 0x81
    // again for negative.
    m->SetPolarityMask(positive ? static_cast<uint8_t>(mask | bit) : static_cast<uint8_t>(mask & ~bit));
    // Leaves the module a second after the polarity write before the old set voltage is sent.
    platform::WaitMs(1000);
    // Must come before the cursor is put back, or the saved voltage and ramp would go to another
    // output.
    restore();
    m->SelectChannel(savedCursor);
}
