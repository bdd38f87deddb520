/*
 * Gives the dialog its object name; the global pointer starts null.
 */
#include "bus/Resetcan.h"

TResetDlg* ResetDlg = nullptr;

TResetDlg::TResetDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ResetDlg"));
}
