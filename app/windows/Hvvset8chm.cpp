#include "windows/Hvvset8chm.h"

#include "models/CHVMod24SHP.h"
#include "bus/ModelBinding.h"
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
    ErrV1 = new QLabel(this);
    ErrV1->setObjectName(QStringLiteral("ErrV1"));
    ErrI1 = new QLabel(this);
    ErrI1->setObjectName(QStringLiteral("ErrI1"));
    ErrT1 = new QLabel(this);
    ErrT1->setObjectName(QStringLiteral("ErrT1"));
    ErrS1 = new QLabel(this);
    ErrS1->setObjectName(QStringLiteral("ErrS1"));
    // A model that the registry frees is let go first: the refresh stops and the binding is cleared.
    unbindId_ = RegisterModelHolder([this](const void* model) {
        if (model && module_ == model) {
            TimerHVChRefresh->SetEnabled(false);
            module_ = nullptr;
        }
    });
}

THV832xx3::~THV832xx3() { UnregisterModelHolder(unbindId_); }

void THV832xx3::ShowGroupStatus(int n) {
    if (!module_ || n < 1 || n > 4) return;
    uint16_t word = 0;
    QLabel* label = nullptr;
    switch (n) {
    case 1: word = module_->ReadGroupStatus1(); label = ErrV1; break;
    case 2: word = module_->ReadGroupStatus2(); label = ErrI1; break;
    case 3: word = module_->ReadGroupStatus3(); label = ErrT1; break;
    default: word = module_->ReadGroupStatus4(); label = ErrS1; break;
    }
    label->setText(QStringLiteral("0x") + QStringLiteral("%1").arg(word, 4, 16, QLatin1Char('0')));
    label->setToolTip(QStringLiteral("%1").arg(word, 16, 2, QLatin1Char('0')));
}
