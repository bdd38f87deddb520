#include "shell/Modcontrol.h"

TModCtrlForm* ModCtrlForm = nullptr;

TModCtrlForm::TModCtrlForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ModCtrlForm"));
}
