/*
 * Shows and writes the action of the monitoring group that watches a channel's external inhibit.
 * SetChannel stores the channel, and FormActivate and Button1Click turn it into a group number and
 * member mask with GroupOf. The record in GroupTable is the shared state: the form is filled from
 * it, and the OK button changes it in place before sending it to the module.
 */
#include "dialogs/Externalinhibitform.h"

#include "dialogs/RadioGroup.h"
#include "models/CHVMod24f.h"
#include "models/GroupRecord.h"
#include "models/GroupWord.h"
#include "dialogs/GroupBroadcast.h"

#include <QLabel>
#include <QVBoxLayout>

TexternalInhibit* externalInhibit = nullptr;

// The position of an action text is the action number stored in the group word, so reordering the
// texts would change what the module does.
TexternalInhibit::TexternalInhibit(QWidget* parent)
    : AutomaticGroupDialog(QStringLiteral("externalInhibit"), QStringLiteral("External Inhibit Settings"),
                           &group0::MonitoringGroupOfChannel, QStringLiteral("External Inhibit Actions"),
                           {"Ignore the External Inhibit", "Ramp down this channel",
                            "Shut down this channel (without ramp)", "Shut down the whole modile (without ramp)"},
                           parent) {
    auto* notes = new QVBoxLayout(Body());
    notes->setContentsMargins(0, 0, 0, 0);
    const char* texts[] = {" the following action.", "Note: The module must be in mode Kill Disable to ignore",
                           "the incident or to ramp down the channel."};
    const char* names[] = {"Label2", "Label3", "Label4"};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(QString::fromLatin1(texts[i]), Body());
        label->setObjectName(QString::fromLatin1(names[i]));
        notes->addWidget(label);
    }
}

void TexternalInhibit::SetChannel(uint8_t channel) {
    StoreChannel(channel);
    Label1->setText(channel == kWholeModule
                        ? QStringLiteral("When an Extermal Inhibit on any channel occours, perform")
                        : QStringLiteral("When an Extermal Inhibit on channel %1 occours, perform").arg(channel));
}

void TexternalInhibit::FormActivate() {
    ActionRadioGroup->SetItemIndex(0);
    uint16_t mask = 0;
    const GroupRecord& record = GroupTable[GroupOf(ShownChannel(), &mask)];
    const GroupWord word(record.config);
    // All three tests are needed: a group with other members, another type or another watched item
    // holds an action that says nothing about this channel's external inhibit. Item 0 then stays
    // selected.
    if (record.members == mask && word.Type() == GroupType::Monitoring && word.Item() == kExternalInhibitItem)
        ActionRadioGroup->SetItemIndex(word.Action());
}

void TexternalInhibit::Button1Click() {
    CHVMod24f* m = GetModule();
    const int action = ActionRadioGroup->ItemIndex();
    // With no module or no selected action nothing is written, yet the dialog still closes.
    if (m && action >= 0) {
        for (uint8_t c : TargetChannels()) {
            uint16_t mask = 0;
            const uint8_t g = GroupOf(c, &mask);
            GroupRecord& record = GroupTable[g];
            record.members = mask;
            // The master bits and bits 11 to 9 stay as the table holds them.
            record.config = GroupWord(record.config)
                                .SetType(GroupType::Monitoring)
                                .SetMod0(true)
                                .SetAction(static_cast<uint8_t>(action))
                                .SetItem(kExternalInhibitItem)
                                .Bits();
            m->WriteGroup(record, g);
        }
    }
    accept();
}
