#include "shell/Chnevntmsk.h"

TChnEventMaskForm* ChnEventMaskForm = nullptr;

TChnEventMaskForm::TChnEventMaskForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ChnEventMaskForm"));
}
