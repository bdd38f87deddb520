#include "dialogs/Chnstatctrl.h"

#include "platform/VclTimer.h"

TChnStatCtrlInfo* ChnStatCtrlInfo = nullptr;

TChnStatCtrlInfo::TChnStatCtrlInfo(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ChnStatCtrlInfo"));
    ChStatTimer = new VclTimer(this, 1000, false);
    ChStatTimer->setObjectName(QStringLiteral("ChStatTimer"));
}
