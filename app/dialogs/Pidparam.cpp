#include "dialogs/Pidparam.h"

TPidParamForm* PidParamForm = nullptr;

TPidParamForm::TPidParamForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PidParamForm"));
}
