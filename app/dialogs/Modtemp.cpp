#include "dialogs/Modtemp.h"

TTempForm* TempForm = nullptr;

TTempForm::TTempForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TempForm"));
}
