#include "dialogs/Chnstatctrl.h"

TChnStatCtrlInfo* ChnStatCtrlInfo = nullptr;

TChnStatCtrlInfo::TChnStatCtrlInfo(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ChnStatCtrlInfo"));
}
