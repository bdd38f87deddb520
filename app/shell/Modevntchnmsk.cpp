#include "shell/Modevntchnmsk.h"

TModEventChnMaskForm* ModEventChnMaskForm = nullptr;

TModEventChnMaskForm::TModEventChnMaskForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ModEventChnMaskForm"));
}
