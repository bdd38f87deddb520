/*
 * Builds the shared controls of the group dialogs and translates the stored channel into the
 * channels and group numbers a derived dialog works with. The group rule is a function handed over
 * at construction and fed with the device class and channel count of the module. SetModule
 * therefore has to come before StoreChannel, which reads the group straight away.
 */
#include "dialogs/AutomaticGroupDialog.h"

#include "dialogs/RadioGroup.h"
#include "dialogs/ServiceTarget.h"
#include "models/CHVMod24f.h"
#include "models/GroupRecord.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AutomaticGroupDialog::AutomaticGroupDialog(const QString& objectName, const QString& caption, GroupOfChannel groupOf,
                                           const QString& actionCaption, const QStringList& actions, QWidget* parent)
    : QDialog(parent), groupOf_(groupOf) {
    setObjectName(objectName);
    setWindowTitle(caption);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    body_ = new QWidget(this);
    ActionRadioGroup = new RadioGroup(actionCaption, actions, this);
    ActionRadioGroup->setObjectName(QStringLiteral("ActionRadioGroup"));
    ActionRadioGroup->SetItemIndex(0);
    Button1 = service::MakeButton(this, QStringLiteral("&OK"), "Button1", [this] { Button1Click(); }, true);
    Button2 = service::MakeButton(this, QStringLiteral("&Cancel"), "Button2", [this] { Button2Click(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(body_);
    layout->addWidget(ActionRadioGroup);
    layout->addLayout(buttons);
}

void AutomaticGroupDialog::SetModule(CHVMod24f* model) {
    module_ = model;
    // Without a model the count is 0, so TargetChannels returns an empty list for the whole
    // module.
    channels_ = model ? model->ReadModuleInfo().channels : 0;
}

std::vector<uint8_t> AutomaticGroupDialog::TargetChannels() const {
    // With 8 channels, a stored 3 gives {3} and a stored 255 gives 0 to 7.
    if (channel_ != kWholeModule) return {channel_};
    std::vector<uint8_t> all;
    for (uint8_t c = 0; c < channels_; ++c) all.push_back(c);
    return all;
}

uint8_t AutomaticGroupDialog::GroupOf(uint8_t channel, uint16_t* mask) const {
    return groupOf_(channel, module_ ? module_->GetDeviceClass() : 0, channels_, mask);
}

void AutomaticGroupDialog::StoreChannel(uint8_t channel) {
    channel_ = channel;
    if (!module_) return;
    // For the whole module this is the group of channel 0, standing for all of them. Only the
    // number is needed, hence no mask.
    const uint8_t g = GroupOf(ShownChannel(), nullptr);
    GroupTable[g] = module_->ReadGroup(g);
}

void AutomaticGroupDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The derived class fills its controls here, because its override cannot be reached from the
    // base constructor.
    FormActivate();
}
