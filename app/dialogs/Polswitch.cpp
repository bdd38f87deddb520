#include "dialogs/Polswitch.h"

TExgPolSwitch* ExgPolSwitch = nullptr;

TExgPolSwitch::TExgPolSwitch(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ExgPolSwitch"));
}
