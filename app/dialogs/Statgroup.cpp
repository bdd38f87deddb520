#include "dialogs/Statgroup.h"

TStatGrp* StatGrp = nullptr;

TStatGrp::TStatGrp(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("StatGrp"));
}
