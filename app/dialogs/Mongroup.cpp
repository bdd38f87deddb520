/*
 * Translates between the controls of the monitoring group window and a group word. ShowWord and
 * BuildWord are the two directions, and both go through kStatusBitItems to turn a radio position
 * into the item stored in the word. Binding and clearing only set the controls.
 */
#include "dialogs/Mongroup.h"

#include "dialogs/RadioGroup.h"
#include "dialogs/ServiceTarget.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

TMonGrp* MonGrp = nullptr;

TMonGrp::TMonGrp(QWidget* parent)
    : GroupDialog(GroupType::Monitoring, QStringLiteral("MonGrp"), QStringLiteral("Monitoring group"), parent) {
    // The order must match kStatusBitItems, since the radio index is used directly as the index
    // into that table.
    RadioMonGrp = new RadioGroup(QStringLiteral("Monitor"),
                                 {"MonitorIsOn", "MonitorIsRamping", "MonitorIsControlledCurrent",
                                  "MonitorIsControlledVoltage", "MonitorIsCurrentBounds", "MonitorIsVoltageBounds",
                                  "MonitorIsExternalInhibit", "MonitorIsTrip", "MonitorIsCurrentLimit",
                                  "MonitorIsVoltageLimit"},
                                 this);
    RadioMonGrp->setObjectName(QStringLiteral("RadioMonGrp"));
    RadioMonGrp->SetItemIndex(0);
    RadioActGrp = MakeActionGroup(this);
    auto* mode = new QGroupBox(QStringLiteral("Mode"), this);
    CheckBoxMod = MakeMod0Box(mode);
    (new QVBoxLayout(mode))->addWidget(CheckBoxMod);
    Fields()->addWidget(RadioMonGrp);
    Fields()->addWidget(RadioActGrp);
    Fields()->addWidget(mode);
}

void TMonGrp::Bound() { CheckBoxMod->setChecked(true); }

void TMonGrp::ShowWord(GroupWord word) {
    CheckBoxMod->setChecked(word.Mod0());
    RadioActGrp->SetItemIndex(word.Action());
    // An item that is not in the table leaves the radio selection as it was.
    if (const int i = GroupItemIndex(kStatusBitItems, word.Item()); i >= 0) RadioMonGrp->SetItemIndex(i);
}

// With no selection left, BuildWord refuses until both groups are chosen again. MOD0 keeps its
// state.
void TMonGrp::ClearWord() {
    RadioMonGrp->SetItemIndex(-1);
    RadioActGrp->SetItemIndex(-1);
}

bool TMonGrp::BuildWord(GroupWord& word) {
    const int action = RadioActGrp->ItemIndex();
    const int item = RadioMonGrp->ItemIndex();
    // Checked before the word is touched, as -1 would index outside the table; on false the
    // caller's word is unchanged.
    if (action < 0 || item < 0) {
        service::NoSelection();
        return false;
    }
    word.SetMaster(0)
        .SetType(GroupType::Monitoring)
        .SetMod0(CheckBoxMod->isChecked())
        .SetAction(static_cast<uint8_t>(action))
        .SetItem(kStatusBitItems[item]);
    return true;
}
