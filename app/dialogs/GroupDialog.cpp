/*
 * Runs the shared frame of the group dialogs: the typed number picks a record of GroupTable, and
 * the derived dialog translates its configuration word to and from its own controls. SetModule has
 * to come first, since the read, apply and erase handlers do nothing without a module. Read
 * carries data from the module through the table to the controls, and Apply carries it back the
 * same way. The table is shared, so a change made here is also what its other users find.
 */
#include "dialogs/GroupDialog.h"

#include "dialogs/CheckList.h"
#include "dialogs/RadioGroup.h"
#include "dialogs/ServiceTarget.h"
#include "dialogs/WordCheckList.h"
#include "models/CHVMod24f.h"
#include "models/GroupRecord.h"
#include "platform/OperatorDialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

bool GroupDialogsOpen(uint8_t insertionMode) {
    if (insertionMode == 0) return true;
    platform::MessageBox(QStringLiteral("The group dialogs cannot be opened while the modules are in insertion "
                                        "mode %1. Leave the insertion mode first.")
                             .arg(insertionMode),
                         QStringLiteral("Group dialogs"));
    return false;
}

namespace {
constexpr int kMaskBits = 16;  // channels beyond bit 15 are in no member mask
}

GroupDialog::GroupDialog(GroupType type, const QString& objectName, const QString& caption, QWidget* parent)
    : QDialog(parent), type_(type) {
    setObjectName(objectName);
    setWindowTitle(caption);

    GrpNbr = new QLineEdit(QStringLiteral("0"), this);
    GrpNbr->setObjectName(QStringLiteral("GrpNbr"));
    ChnListBox = new QListWidget(this);
    ChnListBox->setObjectName(QStringLiteral("ChnListBox"));
    dialogs::SetColumns(ChnListBox, 48, 20);
    RdBtn = service::MakeButton(this, QStringLiteral("&Read"), "RdBtn", [this] { RdBtnClick(); });
    AplBtn = service::MakeButton(this, QStringLiteral("&Apply"), "AplBtn", [this] { AplBtnClick(); });
    ErsBtn = service::MakeButton(this, QStringLiteral("&Erase"), "ErsBtn", [this] { ErsBtnClick(); });
    Button2 = service::MakeButton(this, QStringLiteral("&Close"), "Button2", [this] { Button2Click(); });
    connect(GrpNbr, &QLineEdit::returnPressed, this, [this] { RdBtnClick(); });

    auto* number = new QHBoxLayout;
    number->addWidget(new QLabel(QStringLiteral("Number"), this));
    number->addWidget(GrpNbr);
    number->addStretch();
    auto* members = new QVBoxLayout;
    members->addWidget(new QLabel(QStringLiteral("Channel members"), this));
    members->addWidget(ChnListBox);
    // Left empty for the derived constructor, which runs after this one. ShowWord, ClearWord and
    // BuildWord are pure virtual here and must not be called before then.
    fields_ = new QVBoxLayout;
    auto* middle = new QHBoxLayout;
    middle->addLayout(members, 1);
    middle->addLayout(fields_);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {RdBtn, AplBtn, ErsBtn, Button2}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(number);
    layout->addLayout(middle);
    layout->addLayout(buttons);
}

// A null model gives no channels and an empty list. Bound comes last, so that a derived dialog
// already finds the new module, channel count and list.
void GroupDialog::SetModule(CHVMod24f* model) {
    module_ = model;
    channels_ = model ? model->ReadModuleInfo().channels : 0;
    QStringList items;
    for (int c = 0; c < channels_; ++c) items << QString::number(c);
    shell::FillCheckList(ChnListBox, items);
    Bound();
}

// An empty result means that the number was refused; the handlers then return before they touch
// the table or the module.
std::optional<uint8_t> GroupDialog::GroupNumber() const {
    const std::optional<int64_t> n = service::TypedInteger(GrpNbr->text());
    if (!n) return std::nullopt;
    if (*n < 0 || *n >= GroupCount) {
        service::OutOfRange(QStringLiteral("Value of Number not in range (0 to %1)").arg(GroupCount - 1));
        return std::nullopt;
    }
    return static_cast<uint8_t>(*n);
}

// Ticking channels 0 and 3 gives the mask 9. A module with more than 16 channels still lists them
// all, but the later ones add no bit.
uint16_t GroupDialog::Members() const {
    uint32_t mask = 0;
    for (int i = 0; i < channels_ && i < kMaskBits; ++i)
        if (shell::IsChecked(ChnListBox, i)) mask |= 1u << i;
    return static_cast<uint16_t>(mask);
}

void GroupDialog::ShowMembers(uint16_t mask) {
    // Goes through the whole list, so ticks left from the group shown before are cleared. The
    // index is tested before the shift, which must stay below the width of the mask.
    for (int i = 0; i < ChnListBox->count(); ++i) shell::SetChecked(ChnListBox, i, i < kMaskBits && ((mask >> i) & 1u));
}

void GroupDialog::RdBtnClick() {
    if (!module_) return;
    const std::optional<uint8_t> n = GroupNumber();
    if (!n) return;
    // The record is stored whatever its type, so a later Apply starts from the bits the module
    // reported.
    GroupTable[*n] = module_->ReadGroup(*n);
    const GroupWord word(GroupTable[*n].config);
    if (word.Type() == type_) {
        ShowMembers(GroupTable[*n].members);
        ShowWord(word);
    } else {
        // The fields of another group type lie differently in the word, so neither they nor the
        // members are shown.
        ShowMembers(0);
        ClearWord();
    }
}

void GroupDialog::AplBtnClick() {
    if (!module_) return;
    const std::optional<uint8_t> n = GroupNumber();
    if (!n) return;
    // Works on a copy: if BuildWord refuses a field, the table still holds the former record.
    GroupRecord record = GroupTable[*n];
    GroupWord word(record.config);
    if (!BuildWord(word)) return;
    record.members = Members();
    record.config = word.Bits();
    GroupTable[*n] = record;
    module_->WriteGroup(record, *n);
}

void GroupDialog::ErsBtnClick() {
    if (!module_) return;
    const std::optional<uint8_t> n = GroupNumber();
    if (!n) return;
    // Only the record is emptied. The controls keep what they show, so Apply after Erase sends
    // those members and fields again.
    GroupTable[*n].members = 0;
    GroupTable[*n].config = 0;
    module_->WriteGroup(GroupTable[*n], *n);
}

void GroupDialog::Button2Click() { close(); }

QCheckBox* MakeMod0Box(QWidget* parent) {
    auto* box = new QCheckBox(QStringLiteral("MOD0"), parent);
    box->setObjectName(QStringLiteral("CheckBoxMod"));
    return box;
}

RadioGroup* MakeActionGroup(QWidget* parent) {
    auto* group = new RadioGroup(QStringLiteral("Action"),
                                 {"None", "Ramp down of group", "Switch OFF of group without ramp",
                                  "Switch OFF of module without ramp"},
                                 parent);
    group->setObjectName(QStringLiteral("RadioActGrp"));
    // Selecting item 0 at the start gives the dialog a valid action even before the first Read.
    group->SetItemIndex(0);
    return group;
}
