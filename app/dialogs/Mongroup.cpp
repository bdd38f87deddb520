#include "dialogs/Mongroup.h"

TMonGrp* MonGrp = nullptr;

TMonGrp::TMonGrp(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MonGrp"));
}
