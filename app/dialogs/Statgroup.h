// Form TStatGrp (form object StatGrp, caption "Status group"): reads, applies and erases a status
// group of a KRLP module: the members and the channel status bit the group checks. Created once
// at program start; the KRLP windows bind their module with SetModule and show it modeless.
#pragma once

#include "dialogs/GroupDialog.h"

class RadioGroup;

class TStatGrp : public GroupDialog {
    Q_OBJECT
public:
    explicit TStatGrp(QWidget* parent = nullptr);

    RadioGroup* RadioStatGrp = nullptr;  // "Set": the status bit checked

protected:
    void ShowWord(GroupWord word) override;
    void ClearWord() override;
    bool BuildWord(GroupWord& word) override;
};

extern TStatGrp* StatGrp;
