#include "windows/Bounds.h"

TBoundForm* BoundForm = nullptr;

TBoundForm::TBoundForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("BoundForm"));
}
