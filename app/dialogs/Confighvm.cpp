#include "dialogs/Confighvm.h"

#include "platform/VclTimer.h"

TConfig* Config = nullptr;

TConfig::TConfig(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Config"));
    Timer1 = new VclTimer(this, 1000, false);
    Timer1->setObjectName(QStringLiteral("Timer1"));
}
