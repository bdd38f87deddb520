#include "windows/Hvviset8chf.h"

#include "platform/VclTimer.h"

#include <QComboBox>
#include <QLabel>

THV834xxx* HV834xxx = nullptr;

THV834xxx::THV834xxx(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HV834xxx"));
    MBox = new QComboBox(this);
    MBox->setObjectName(QStringLiteral("MBox"));
    SafetyL = new QLabel(this);
    SafetyL->setObjectName(QStringLiteral("SafetyL"));
    StatusLabel1 = new QLabel(this);
    StatusLabel1->setObjectName(QStringLiteral("StatusLabel1"));
    TimerHVChRefresh = new VclTimer(this, 100, false);
    TimerHVChRefresh->setObjectName(QStringLiteral("TimerHVChRefresh"));
}
