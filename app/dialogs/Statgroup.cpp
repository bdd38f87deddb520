/*
 * Offers the ten channel status bits as a choice and carries the chosen one into and out of the
 * item field of a group word, while GroupDialog supplies the rest of the form.
 */
#include "dialogs/Statgroup.h"

#include "dialogs/RadioGroup.h"
#include "dialogs/ServiceTarget.h"

#include <QVBoxLayout>

TStatGrp* StatGrp = nullptr;

TStatGrp::TStatGrp(QWidget* parent)
    : GroupDialog(GroupType::Status, QStringLiteral("StatGrp"), QStringLiteral("Status group"), parent) {
    RadioStatGrp = new RadioGroup(QStringLiteral("Set"),
                                  {"CheckIsOn", "CheckIsRamping", "CheckIsControlledCurrent", "CheckIsControlledVoltage",
                                   "CheckIsCurrentBounds", "CheckIsVoltageBounds", "CheckIsExternalInhibit", "CheckIsTrip",
                                   "CheckIsCurrentLimit", "CheckIsVoltageLimit"},
                                  this);
    RadioStatGrp->setObjectName(QStringLiteral("RadioStatGrp"));
    RadioStatGrp->SetItemIndex(0);
    Fields()->addWidget(RadioStatGrp);
}

// The word's item is looked up in kStatusBitItems; an item the table lacks leaves the previous
// choice standing.
void TStatGrp::ShowWord(GroupWord word) {
    if (const int i = GroupItemIndex(kStatusBitItems, word.Item()); i >= 0) RadioStatGrp->SetItemIndex(i);
}

void TStatGrp::ClearWord() { RadioStatGrp->SetItemIndex(-1); }

// With nothing chosen, as after ClearWord, the operator is told and word stays untouched.
bool TStatGrp::BuildWord(GroupWord& word) {
    const int item = RadioStatGrp->ItemIndex();
    if (item < 0) {
        service::NoSelection();
        return false;
    }
    // Bits 13 to 8 stay as the table holds them.
    word.SetMaster(0).SetType(GroupType::Status).SetItem(kStatusBitItems[item]);
    return true;
}
