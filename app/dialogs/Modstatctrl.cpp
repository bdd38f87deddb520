#include "dialogs/Modstatctrl.h"

TModStatCtrlInfo* ModStatCtrlInfo = nullptr;

TModStatCtrlInfo::TModStatCtrlInfo(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ModStatCtrlInfo"));
}
