#include "dialogs/Modstatctrl.h"

#include "platform/VclTimer.h"

TModStatCtrlInfo* ModStatCtrlInfo = nullptr;

TModStatCtrlInfo::TModStatCtrlInfo(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ModStatCtrlInfo"));
    MdStatTimer = new VclTimer(this, 1000, false);
    MdStatTimer->setObjectName(QStringLiteral("MdStatTimer"));
}
