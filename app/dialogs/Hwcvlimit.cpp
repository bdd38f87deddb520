#include "dialogs/Hwcvlimit.h"

#include "platform/VclTimer.h"

THWLim* HWLim = nullptr;

THWLim::THWLim(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HWLim"));
    Timer1 = new VclTimer(this, 1000, false);
    Timer1->setObjectName(QStringLiteral("Timer1"));
}
