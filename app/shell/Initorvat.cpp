#include "shell/Initorvat.h"

TPrfDlg* PrfDlg = nullptr;

TPrfDlg::TPrfDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PrfDlg"));
}
