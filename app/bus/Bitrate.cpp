/*
 * Gives the dialog its Qt object name; the global pointer starts null.
 */
#include "bus/Bitrate.h"

TBtrForm* BtrForm = nullptr;

TBtrForm::TBtrForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("BtrForm"));
}
