// Form TdelayedTrip (form object delayedTrip, caption "Delayed Trip Settings"): what a KRLP module
// does a given time after a channel has reached a set current: nothing, turn the channel off with
// or without ramp, or turn the whole module off. It writes the channel's timeout group and the
// channel's set current, for one channel or for every channel of the module (channel 255).
#pragma once

#include "dialogs/AutomaticGroupDialog.h"

class EditUpDown;
class QCheckBox;
class QLineEdit;

class TdelayedTrip : public AutomaticGroupDialog {
    Q_OBJECT
public:
    explicit TdelayedTrip(QWidget* parent = nullptr);

    // Stores the channel (255: the whole module), reads its nominal current (the largest set
    // current the dialog takes) and its timeout group.
    void SetChannel(uint8_t channel);

    void FormActivate() override;  // shows the timeout, current and action the module holds
    void Button1Click() override;  // "&OK": writes the group(s) and the set current(s), closes

    QLineEdit* IsetEdit = nullptr;     // set current, uA
    EditUpDown* UpDownIset = nullptr;  // 0 to the nominal current (0 when it is not known)
    QCheckBox* CheckBox1 = nullptr;    // "Turn the channel off when reaching this current."
    QLineEdit* TimeEdit = nullptr;     // ms
    EditUpDown* UpDownTime = nullptr;  // 0 to 4000

private:
    bool nominalKnown_ = false;  // the nominal current read by SetChannel was a number
};

extern TdelayedTrip* delayedTrip;
