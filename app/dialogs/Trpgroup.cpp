/*
 * Converts between the timeout and action fields of the form and a timeout group word, refusing
 * input that does not fit. Activating the window also fits the step of the up-down to the class of
 * the bound module.
 */
#include "dialogs/Trpgroup.h"

#include "dialogs/EditUpDown.h"
#include "dialogs/RadioGroup.h"
#include "dialogs/ServiceTarget.h"
#include "models/CHVMod24f.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TTrpGrp* TrpGrp = nullptr;

TTrpGrp::TTrpGrp(QWidget* parent)
    : GroupDialog(GroupType::Timeout, QStringLiteral("TrpGrp"), QStringLiteral("Ttrip group"), parent) {
    RadioActGrp = MakeActionGroup(this);
    EdtTTout = new QLineEdit(QStringLiteral("0"), this);
    EdtTTout->setObjectName(QStringLiteral("EdtTTout"));
    TimeOutUpDown = new EditUpDown(EdtTTout, 0, GroupWord::kMaxTimeout, this);
    TimeOutUpDown->setObjectName(QStringLiteral("TimeOutUpDown"));
    auto* timeout = new QHBoxLayout;
    timeout->addWidget(new QLabel(QStringLiteral("Timeout time"), this));
    timeout->addWidget(EdtTTout);
    timeout->addWidget(TimeOutUpDown);
    timeout->addWidget(new QLabel(QStringLiteral("ms"), this));
    Fields()->addWidget(RadioActGrp);
    Fields()->addLayout(timeout);
}

// The base class handles the event first. The step is set on each activation, so it follows a
// module bound since the last one.
bool TTrpGrp::event(QEvent* e) {
    const bool handled = GroupDialog::event(e);
    if (e->type() == QEvent::WindowActivate) FormActivate();
    return handled;
}

// Without a module the class counts as 0, which gives the step of 8.
void TTrpGrp::FormActivate() {
    const uint8_t k = GetModule() ? GetModule()->GetDeviceClass() : 0;
    TimeOutUpDown->SetIncrement((k == 27 || k == 38 || k == 39 || k == 70) ? 1 : 8);
}

void TTrpGrp::ShowWord(GroupWord word) {
    RadioActGrp->SetItemIndex(word.Action());
    EdtTTout->setText(QString::number(word.Timeout()));
}

bool TTrpGrp::BuildWord(GroupWord& word) {
    const std::optional<int64_t> timeout = service::TypedInteger(EdtTTout->text());
    if (!timeout) return false;
    // The check precedes the narrowing to 16 bits, where 70000 would turn into 4464.
    if (*timeout < 0 || *timeout > GroupWord::kMaxTimeout) {
        service::OutOfRange(QStringLiteral("Value of Timeout time not in range (0 to %1)").arg(GroupWord::kMaxTimeout));
        return false;
    }
    const int action = RadioActGrp->ItemIndex();
    if (action < 0) {
        service::NoSelection();
        return false;
    }
    // The word is built anew, so nothing of its former content stays; it is assigned after both
    // inputs have passed.
    word = GroupWord::TimeoutGroup(static_cast<uint16_t>(*timeout), static_cast<uint8_t>(action));
    return true;
}
