// Form TexternalInhibit (form object externalInhibit, caption "External Inhibit Settings"): what a
// KRLP module does when a channel sees an external inhibit: ignore it, ramp the channel down, shut
// the channel or the whole module down. It writes the channel's monitoring group (watching the
// external-inhibit status bit), for one channel or for every channel of the module (channel 255).
#pragma once

#include "dialogs/AutomaticGroupDialog.h"

class TexternalInhibit : public AutomaticGroupDialog {
    Q_OBJECT
public:
    explicit TexternalInhibit(QWidget* parent = nullptr);

    // Stores the channel (255: the whole module) and reads its monitoring group.
    void SetChannel(uint8_t channel);

    void FormActivate() override;  // shows the action the module's group holds
    void Button1Click() override;  // "&OK": writes the group(s) and closes
};

extern TexternalInhibit* externalInhibit;
