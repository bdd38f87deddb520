#include "windows/Hvvset8ch.h"

#include "bus/ModelBinding.h"
#include "platform/VclTimer.h"

#include <QComboBox>
#include <QLabel>

THV832xxx* HV832xxx = nullptr;

THV832xxx::THV832xxx(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HV832xxx"));
    MBox = new QComboBox(this);
    MBox->setObjectName(QStringLiteral("MBox"));
    SafetyL = new QLabel(this);
    SafetyL->setObjectName(QStringLiteral("SafetyL"));
    StatusLabel1 = new QLabel(this);
    StatusLabel1->setObjectName(QStringLiteral("StatusLabel1"));
    TimerHVChRefresh = new VclTimer(this, 100, false);
    TimerHVChRefresh->setObjectName(QStringLiteral("TimerHVChRefresh"));
    // A model that the registry frees is let go first: the refresh stops and the binding is cleared.
    unbindId_ = RegisterModelHolder([this](const void* model) {
        if (model && module_ == model) {
            TimerHVChRefresh->SetEnabled(false);
            module_ = nullptr;
        }
    });
}

THV832xxx::~THV832xxx() { UnregisterModelHolder(unbindId_); }
