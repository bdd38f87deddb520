// Form TMonGrp (form object MonGrp, caption "Monitoring group"): reads, applies and erases a
// monitoring group of a KRLP module: the members, the channel status bit the group watches, what
// the module does when it sees it ("Action") and the mode bit MOD0. Created once at program start;
// the KRLP windows bind their module with SetModule and show it modeless.
#pragma once

#include "dialogs/GroupDialog.h"

class QCheckBox;
class RadioGroup;

class TMonGrp : public GroupDialog {
    Q_OBJECT
public:
    explicit TMonGrp(QWidget* parent = nullptr);

    RadioGroup* RadioMonGrp = nullptr;  // "Monitor"
    RadioGroup* RadioActGrp = nullptr;  // "Action"
    QCheckBox* CheckBoxMod = nullptr;   // "MOD0" in "Mode"

protected:
    void Bound() override;
    void ShowWord(GroupWord word) override;
    void ClearWord() override;
    bool BuildWord(GroupWord& word) override;
};

extern TMonGrp* MonGrp;
