// The frame of the external-inhibit and delayed-trip dialogs: they configure the automatic group
// of one channel of a KRLP module (its monitoring or its timeout group), or of every channel when
// the channel is 255. The channel grid window binds the module with SetModule, sets the channel
// with SetChannel and shows the dialog modal; OK writes, Cancel closes.
#pragma once

#include "dialogs/BoundModel.h"
#include <QDialog>
#include <QStringList>

#include <cstdint>
#include <vector>

class CHVMod24f;
class QLabel;
class QPushButton;
class RadioGroup;

class AutomaticGroupDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr uint8_t kWholeModule = 255;

    // Stores the model (not owned) and reads its channel count.
    void SetModule(CHVMod24f* model);
    CHVMod24f* GetModule() const { return module_; }
    uint8_t GetChannel() const { return channel_; }
    uint8_t ChannelCount() const { return channels_; }

    virtual void FormActivate() = 0;
    virtual void Button1Click() = 0;  // "&OK"
    void Button2Click() { reject(); }  // "&Cancel"

    QLabel* Label1 = nullptr;
    RadioGroup* ActionRadioGroup = nullptr;  // item i is action i of the group
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

protected:
    // (channel, device class, channel count, out member mask) -> group number
    using GroupOfChannel = uint8_t (*)(uint8_t, uint8_t, uint8_t, uint16_t*);
    AutomaticGroupDialog(const QString& objectName, const QString& caption, GroupOfChannel groupOf,
                         const QString& actionCaption, const QStringList& actions, QWidget* parent);

    // The channel the dialog shows: the stored one, channel 0 for the whole module.
    uint8_t ShownChannel() const { return channel_ == kWholeModule ? 0 : channel_; }
    // The channels OK writes, in ascending order.
    std::vector<uint8_t> TargetChannels() const;
    uint8_t GroupOf(uint8_t channel, uint16_t* mask) const;
    // Stores the channel and reads its automatic group into the table.
    void StoreChannel(uint8_t channel);
    // Where a dialog puts its own controls, between Label1 and the actions.
    QWidget* Body() const { return body_; }

    void showEvent(QShowEvent* e) override;

private:
    GroupOfChannel groupOf_;
    BoundModel module_;
    uint8_t channel_ = 0;
    uint8_t channels_ = 0;
    QWidget* body_ = nullptr;
};
