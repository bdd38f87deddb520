#include "windows/Hvvset2chhp.h"

#include "bus/ModelBinding.h"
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
    // A model that the registry frees is let go first: the refresh stops and the binding is cleared.
    unbindId_ = RegisterModelHolder([this](const void* model) {
        if (model && module_ == model) {
            TimerHVChRefresh->SetEnabled(false);
            module_ = nullptr;
        }
    });
}

THV862xxx::~THV862xxx() { UnregisterModelHolder(unbindId_); }
