/*
 * Edits the word of a set group: which item is set, the master channel and the Mod0 flag. ShowWord
 * fills the controls from a word and BuildWord turns them back into one, both going through the
 * table kSetGroupItems.
 */
#include "dialogs/Setgroup.h"

#include "dialogs/RadioGroup.h"
#include "dialogs/ServiceTarget.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TSetGrp* SetGrp = nullptr;

TSetGrp::TSetGrp(QWidget* parent)
    : GroupDialog(GroupType::Set, QStringLiteral("SetGrp"), QStringLiteral("Set group"), parent) {
    // The order must match kSetGroupItems, since the chosen position is used as index into that
    // table.
    RadioSetGrp = new RadioGroup(QStringLiteral("Set"),
                                 {"V set", "I set", "V Bounds", "I Bounds", "ON", "EMCY"}, this);
    RadioSetGrp->setObjectName(QStringLiteral("RadioSetGrp"));
    RadioSetGrp->SetItemIndex(0);
    MstrChn = new QLineEdit(QStringLiteral("0"), this);
    MstrChn->setObjectName(QStringLiteral("MstrChn"));
    CheckBoxMod = MakeMod0Box(this);
    auto* master = new QHBoxLayout;
    master->addWidget(new QLabel(QStringLiteral("Master channel"), this));
    master->addWidget(MstrChn);
    Fields()->addWidget(RadioSetGrp);
    Fields()->addLayout(master);
    Fields()->addWidget(CheckBoxMod);
}

void TSetGrp::Bound() { CheckBoxMod->setChecked(true); }

void TSetGrp::ShowWord(GroupWord word) {
    MstrChn->setText(QString::number(word.Master()));
    CheckBoxMod->setChecked(word.Mod0());
    // An item not found in the table leaves the present choice as it is.
    if (const int i = GroupItemIndex(kSetGroupItems, word.Item()); i >= 0) RadioSetGrp->SetItemIndex(i);
}

void TSetGrp::ClearWord() { RadioSetGrp->SetItemIndex(-1); }

// On false a box has been shown and the word is unchanged, as both checks come before the first
// setter.
bool TSetGrp::BuildWord(GroupWord& word) {
    const std::optional<int64_t> master = service::TypedInteger(MstrChn->text());
    if (!master) return false;
    const int item = RadioSetGrp->ItemIndex();
    if (item < 0) {
        service::NoSelection();
        return false;
    }
    // Only the low four bits are kept: 15 stays 15, while 17 is stored as 1.
    word.SetMaster(static_cast<uint8_t>(*master & 0x0F))
        .SetType(GroupType::Set)
        .SetMod0(CheckBoxMod->isChecked())
        .SetItem(kSetGroupItems[item]);
    return true;
}
