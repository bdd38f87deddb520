/*
 * Holds the global PForm pointer, null until assigned, and names the dialog.
 */
#include "shell/Progressform.h"

TPForm* PForm = nullptr;

TPForm::TPForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PForm"));
}
