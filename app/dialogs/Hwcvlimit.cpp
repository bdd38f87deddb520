#include "dialogs/Hwcvlimit.h"

THWLim* HWLim = nullptr;

THWLim::THWLim(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HWLim"));
}
