#include "windows/Cfgjpv.h"

TCfgNIM* CfgNIM = nullptr;

TCfgNIM::TCfgNIM(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CfgNIM"));
}
