/*
 * Turns a press of one of two buttons into at most one call of a stored callback. The device class
 * and both callbacks must be set before the form is shown, since they stay in force until
 * replaced. Both clicks go through Choose, which checks the class with HasBounds, closes the form
 * and only then makes the call.
 */
#include "windows/Bounds.h"

#include <QKeyEvent>
#include <QPushButton>

#include <algorithm>
#include <initializer_list>

TBoundForm* BoundForm = nullptr;

TBoundForm::TBoundForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("BoundForm"));
    setWindowTitle(QStringLiteral("Bounds for voltage or curent"));
    setFixedSize(251, 81);
    move(672, 205);
    Button2 = new QPushButton(QStringLiteral("&V bounds"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(24, 16, 75, 25);
    Button1 = new QPushButton(QStringLiteral("&I bounds"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(144, 16, 75, 25);
    setTabOrder(Button1, Button2);
    // Push buttons in a dialog are auto-default unless told otherwise; with this off, Enter does
    // not pick a bound by accident.
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TBoundForm::SetBoundDialogs(std::function<void()> voltage, std::function<void()> current) {
    voltage_ = std::move(voltage);
    current_ = std::move(current);
}

bool TBoundForm::HasBounds(uint8_t c) {
    static const std::initializer_list<int> kClasses = {20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 31, 32, 35, 36,
                                                        37, 38, 39, 40, 41, 42, 50, 60, 61, 70};
    return std::find(kClasses.begin(), kClasses.end(), c) != kClasses.end();
}

// Works on a copy of the callback, so the opened dialog may call SetBoundDialogs without
// destroying the function that is running. For a class outside the list, say 29, the copy is empty
// and the button merely closes the form.
void TBoundForm::Choose(const std::function<void()>& dialog) {
    // The chooser is gone before the bound dialog asks.
    std::function<void()> open = HasBounds(deviceClass_) ? dialog : nullptr;
    reject();
    if (open) open();
}

void TBoundForm::Button2Click() { Choose(voltage_); }
void TBoundForm::Button1Click() { Choose(current_); }

void TBoundForm::keyPressEvent(QKeyEvent* event) {
    // The chooser has no cancel button: Esc does not close it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
