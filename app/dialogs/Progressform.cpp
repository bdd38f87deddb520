/*
 * Runs a progress bar on a one-second timer and closes the dialog when the bar is full. The caller
 * sets the step count before showing; showing starts the timer, and closing stops it and sends the
 * service message.
 */
#include "dialogs/Progressform.h"

#include "platform/VclTimer.h"

#include <QEvent>
#include <QProgressBar>
#include <QVBoxLayout>

TPForm* PForm = nullptr;

TPForm::TPForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PForm"));
    setWindowTitle(QString());
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ProgressBar1);
    resize(360, 60);
    ProgressT = new VclTimer(this, 1000, false);
    ProgressT->setObjectName(QStringLiteral("ProgressT"));
    ProgressT->SetOnTimer([this] { ProgressTTimer(); });
}

void TPForm::SetSteps(int16_t steps) { steps_ = steps; }

void TPForm::FormActivate() {
    ProgressBar1->setMaximum(steps_);
    // Runs on showing and again on each activation. A running timer means the count is under way,
    // so regaining the focus must not restart it.
    if (!ProgressT->Enabled()) {
        ProgressBar1->setValue(steps_ >= 1 ? 1 : steps_);
        ProgressT->SetEnabled(true);
    }
}

void TPForm::ProgressTTimer() {
    // With 3 steps the bar starts at 1, two ticks take it to 3 and the third closes the dialog.
    if (ProgressBar1->value() < steps_) {
        ProgressBar1->setValue(ProgressBar1->value() + 1);
    } else {
        ProgressT->SetEnabled(false);
        reject();  // closes: FormClose sends the leave-configuration message
    }
}

void TPForm::FormClose() {
    ProgressT->SetEnabled(false);
    // The remaining seven bytes are zero.
    const uint8_t leaveConfiguration[9] = {1, 0xC4};
    sender_.SendService(leaveConfiguration);
}

void TPForm::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TPForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

void TPForm::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}
