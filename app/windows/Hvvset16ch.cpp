#include "windows/Hvvset16ch.h"

#include "platform/VclTimer.h"

#include <QComboBox>
#include <QLabel>

THV831xxx* HV831xxx = nullptr;

THV831xxx::THV831xxx(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HV831xxx"));
    MBox = new QComboBox(this);
    MBox->setObjectName(QStringLiteral("MBox"));
    StatusLabel1 = new QLabel(this);
    StatusLabel1->setObjectName(QStringLiteral("StatusLabel1"));
    TimerHVChRefresh = new VclTimer(this, 60, false);
    TimerHVChRefresh->setObjectName(QStringLiteral("TimerHVChRefresh"));
}
