#include "dialogs/Setgroup.h"

TSetGrp* SetGrp = nullptr;

TSetGrp::TSetGrp(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SetGrp"));
}
