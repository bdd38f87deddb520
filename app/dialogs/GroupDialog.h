// The frame of the four group dialogs (set, status, monitoring and timeout group): the group
// number, the channel members, and Read, Apply, Erase and Close on the shared GroupTable record of
// that number. Each dialog adds the controls of its group type and says how they show and build
// the configuration word (models/GroupWord.h).
//
// The KRLP windows bind their module with SetModule and show the dialog modeless. Read copies the
// module's group into the table record; Apply changes the fields the dialog owns in that record,
// keeps every other bit (also those another module reported for the same number) and sends the
// record; Erase sends an empty group. A number outside 0 to 63 or a timeout outside 0 to 4095 is
// refused with a message and nothing is sent.
#pragma once

#include "dialogs/BoundModel.h"
#include "models/GroupWord.h"

#include <QDialog>

#include <cstdint>
#include <optional>

class CHVMod24f;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QVBoxLayout;
class RadioGroup;

// Whether a group dialog may be opened while the line is in the given insertion mode (only in
// normal operation, 0); otherwise the operator is told why the dialog does not open.
bool GroupDialogsOpen(uint8_t insertionMode);

class GroupDialog : public QDialog {
    Q_OBJECT
public:
    // Stores the model (not owned), reads its channel count and lists its channels.
    void SetModule(CHVMod24f* model);
    CHVMod24f* GetModule() const { return module_; }
    uint8_t ChannelCount() const { return channels_; }

    // ----- handlers -----
    void RdBtnClick();      // "&Read", also Enter in "Number"
    void AplBtnClick();     // "&Apply"
    void ErsBtnClick();     // "&Erase"
    void Button2Click();    // "&Close"

    QLineEdit* GrpNbr = nullptr;         // "Number"
    QListWidget* ChnListBox = nullptr;   // "Channel members"
    QPushButton* RdBtn = nullptr;
    QPushButton* AplBtn = nullptr;
    QPushButton* ErsBtn = nullptr;
    QPushButton* Button2 = nullptr;

protected:
    GroupDialog(GroupType type, const QString& objectName, const QString& caption, QWidget* parent);

    // Where a dialog puts the controls of its group type.
    QVBoxLayout* Fields() const { return fields_; }
    // After SetModule.
    virtual void Bound() {}
    // Shows the fields of a group of the dialog's type.
    virtual void ShowWord(GroupWord word) = 0;
    // A group of another type was read.
    virtual void ClearWord() = 0;
    // Puts the dialog's fields into the word taken from the table record; false (after the
    // operator was told) when a field cannot be taken, and then nothing is sent.
    virtual bool BuildWord(GroupWord& word) = 0;

private:
    std::optional<uint8_t> GroupNumber() const;
    uint16_t Members() const;
    void ShowMembers(uint16_t mask);

    GroupType type_;
    BoundModel module_;
    uint8_t channels_ = 0;
    QVBoxLayout* fields_ = nullptr;
};

// The MOD0 check box of the set and monitoring group dialogs.
QCheckBox* MakeMod0Box(QWidget* parent);
// The "Action" radio group of the monitoring and timeout group dialogs (item i is action i).
RadioGroup* MakeActionGroup(QWidget* parent);
