#include "windows/Hvvset2chhp.h"

#include "platform/VclTimer.h"

#include <QComboBox>
#include <QLabel>

THV862xxx* HV862xxx = nullptr;

THV862xxx::THV862xxx(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HV862xxx"));
    MBox = new QComboBox(this);
    MBox->setObjectName(QStringLiteral("MBox"));
    StatusLabel1 = new QLabel(this);
    StatusLabel1->setObjectName(QStringLiteral("StatusLabel1"));
    TimerHVChRefresh = new VclTimer(this, 100, false);
    TimerHVChRefresh->setObjectName(QStringLiteral("TimerHVChRefresh"));
}
