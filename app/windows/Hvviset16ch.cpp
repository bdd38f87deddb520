#include "windows/Hvviset16ch.h"

#include "bus/ModelBinding.h"
#include "platform/VclTimer.h"

#include <QComboBox>
#include <QLabel>

THV815xxx* HV815xxx = nullptr;

THV815xxx::THV815xxx(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HV815xxx"));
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

THV815xxx::~THV815xxx() { UnregisterModelHolder(unbindId_); }

int THV815xxx::GetSequenceGroup() const {
    if (selectedOutput_ == 0 || selectedOutput_ == 1) return 0;
    if (selectedOutput_ == 2 || selectedOutput_ == 3) return 2;
    if (selectedOutput_ == 4 || selectedOutput_ == 5) return 4;
    return 6;
}
