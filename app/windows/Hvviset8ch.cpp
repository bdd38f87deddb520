#include "windows/Hvviset8ch.h"

#include "platform/VclTimer.h"

#include <QComboBox>
#include <QLabel>

THV833xxx* HV833xxx = nullptr;

THV833xxx::THV833xxx(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HV833xxx"));
    MBox = new QComboBox(this);
    MBox->setObjectName(QStringLiteral("MBox"));
    SafetyL = new QLabel(this);
    SafetyL->setObjectName(QStringLiteral("SafetyL"));
    StatusLabel1 = new QLabel(this);
    StatusLabel1->setObjectName(QStringLiteral("StatusLabel1"));
    TimerHVChRefresh = new VclTimer(this, 100, false);
    TimerHVChRefresh->setObjectName(QStringLiteral("TimerHVChRefresh"));
}
