#include "shell/Modevntmsk.h"

TModEventMaskForm* ModEventMaskForm = nullptr;

TModEventMaskForm::TModEventMaskForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ModEventMaskForm"));
}
