// Form TTrpGrp (form object TrpGrp, caption "Ttrip group"): reads, applies and erases a timeout
// (trip) group of a KRLP module: the members, the timeout in milliseconds (0 to 4095) and what the
// module does when it runs out ("Action"). Created once at program start; the KRLP windows bind
// their module with SetModule and show it modeless.
#pragma once

#include "dialogs/GroupDialog.h"

class EditUpDown;
class QLineEdit;
class RadioGroup;

class TTrpGrp : public GroupDialog {
    Q_OBJECT
public:
    explicit TTrpGrp(QWidget* parent = nullptr);

    // The up-down moves the timeout in steps of 1 ms for the device classes 27, 38, 39 and 70,
    // in steps of 8 ms for the others (a typed timeout is sent as typed).
    void FormActivate();

    RadioGroup* RadioActGrp = nullptr;       // "Action"
    QLineEdit* EdtTTout = nullptr;           // "Timeout time" (ms)
    EditUpDown* TimeOutUpDown = nullptr;     // 0 to 4095

protected:
    bool event(QEvent* e) override;
    void ShowWord(GroupWord word) override;
    void ClearWord() override {}  // the action and the timeout stay as they are
    bool BuildWord(GroupWord& word) override;
};

extern TTrpGrp* TrpGrp;
