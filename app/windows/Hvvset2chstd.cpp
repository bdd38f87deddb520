#include "windows/Hvvset2chstd.h"

#include "bus/ModelBinding.h"
#include "platform/VclTimer.h"

#include <QComboBox>
#include <QLabel>

THV861xxx* HV861xxx = nullptr;

THV861xxx::THV861xxx(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HV861xxx"));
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

THV861xxx::~THV861xxx() { UnregisterModelHolder(unbindId_); }
