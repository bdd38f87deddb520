#include "windows/Hvvset8chm.h"

#include "platform/VclTimer.h"

#include <QComboBox>
#include <QLabel>

THV832xx3* HV832xx3 = nullptr;

THV832xx3::THV832xx3(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HV832xx3"));
    MBox = new QComboBox(this);
    MBox->setObjectName(QStringLiteral("MBox"));
    SafetyL = new QLabel(this);
    SafetyL->setObjectName(QStringLiteral("SafetyL"));
    StatusLabel1 = new QLabel(this);
    StatusLabel1->setObjectName(QStringLiteral("StatusLabel1"));
    TimerHVChRefresh = new VclTimer(this, 100, false);
    TimerHVChRefresh->setObjectName(QStringLiteral("TimerHVChRefresh"));
}
