#include "dialogs/Groupstatmask.h"

TGroupStatusMask* GroupStatusMask = nullptr;

TGroupStatusMask::TGroupStatusMask(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("GroupStatusMask"));
}
