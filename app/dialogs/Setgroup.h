// Form TSetGrp (form object SetGrp, caption "Set group"): reads, applies and erases a set group of
// a KRLP module: the members, the item the group sets ("V set", "I set", "V Bounds", "I Bounds",
// "ON", "EMCY"), the master channel and the mode bit MOD0. Created once at program start; the KRLP
// windows bind their module with SetModule and show it modeless.
#pragma once

#include "dialogs/GroupDialog.h"

class QCheckBox;
class QLineEdit;
class RadioGroup;

class TSetGrp : public GroupDialog {
    Q_OBJECT
public:
    explicit TSetGrp(QWidget* parent = nullptr);

    RadioGroup* RadioSetGrp = nullptr;  // "Set"
    QLineEdit* MstrChn = nullptr;       // "Master channel"
    QCheckBox* CheckBoxMod = nullptr;   // "MOD0"

protected:
    void Bound() override;
    void ShowWord(GroupWord word) override;
    void ClearWord() override;
    bool BuildWord(GroupWord& word) override;
};

extern TSetGrp* SetGrp;
