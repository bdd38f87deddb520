// What the two KRLP panel windows, THV835xxx and THV831xxxf, share while they show a module: the
// window they are to the model's surroundings and the dialogs they open, the registry, percent
// mode; and the commands both offer, as functions of that state and of the module their window has
// bound. A window holds one KrlpPanel and says at its creation what differs: the checks of its
// value menus and its group status words; its check of a value for all channels is its own.
//
// Every command does nothing while no module is bound; the channel commands do nothing while no
// channel of the module is selected. A command that reads before it writes goes on only with what
// the module answered: a read comes back with what it found, and after an unanswered one nothing
// is written and the operator is told. A command that moves the model's channel cursor puts it
// back before it returns. The commands act through the window that holds them (its boxes, its
// selection, its status line); they never own the model.
#pragma once

#include "models/CHVMod24f.h"
#include "models/KrlpSurroundings.h"

#include <array>
#include <cstdint>
#include <functional>

class GroupDialog;
class KrlpPanelWindow;
class QLineEdit;
class QString;
class QToolButton;
class TCANComunicator;

class KrlpPanel {
public:
    // The value items of the channel menus.
    enum class ValueItem { Voltage, Current, VoltageBound, CurrentBound };
    // How percent mode treats the check of a value menu.
    enum class PercentCheck { Ignored, Applies };
    // The check of a value menu: a second test against the shown value S (x < S), and whether
    // that test also needs x >= 0; the negative range of class 28; percent mode.
    struct ValueRule {
        bool secondTest = true;
        bool secondTestNonNegative = false;
        bool negativeRange = false;
        PercentCheck percent = PercentCheck::Applies;
    };
    // One group status word: the captions of its question box and mask dialog, the items of the
    // dialog's check list (0: the channel count of the identity), and for word 4 whether it is the
    // external-inhibit word (else group status word 4).
    struct GroupWordSpec {
        const char* boxCaption;
        const char* dialogCaption;
        int items;
        bool inhibit = false;
    };
    // What a window's commands check differently: the value menus (by ValueItem) and group status
    // words 1 to 4.
    struct Rules {
        std::array<ValueRule, 4> values;
        std::array<GroupWordSpec, 4> groupWords;
    };
    // A value for all channels: its item, and what its check found.
    enum class GeneralItem { Voltage, Current };
    enum class Check { Passed, Refused, Unanswered };

    KrlpPanel(KrlpPanelWindow& window, ProgramWindow which, const Rules& rules);

    // ----- the shared state -----
    ProgramWindow Which() const { return which_; }
    // The registry the window hands to the firmware update and reads the insertion mode of.
    TCANComunicator* Communicator() const { return communicator_; }
    void SetCommunicator(TCANComunicator* registry) { communicator_ = registry; }
    // Final calibration: set values typed and shown in percent of the full scale.
    bool PercentMode() const { return percentMode_; }
    // The bound module's name in the registry (the module list's text when the registry has none).
    QString ModuleListName() const;

    // ----- value entry -----
    // The typed text of a panel's field (Voltage or Current), without range check; true when the
    // value went to the module.
    bool SetFromText(ValueItem item, const QString& text, int panel);
    // Enter in a ramp field: the module's voltage or current ramp, typed in percent per second.
    void RampEntered(QLineEdit* field, const QString& text, bool current);
    // The field of a panel whose text a value menu proposes (null: none).
    QLineEdit* FieldOf(ValueItem item, int panel) const;
    // Set voltage, set current (current trip) and the bounds of the selected channel.
    void ValueMenu(ValueItem item);
    // The selected channel's control word with one bit of its low byte set or cleared.
    void SwitchSelected(uint16_t bit, bool set);
    // All channels on or off, emergency of all channels set or reset (one message each; the
    // 32-bit forms for a module of more than 16 channels).
    void AllChannelsOn(bool on);
    void AllChannelsEmergency(bool set);
    // A value for all channels from the query box, checked by the window, then sent.
    void GeneralValue(GeneralItem item, const QString& offered);
    // Whether every channel of the module passes `test` with its nominal values (voltage,
    // current); Unanswered when a channel's nominal values did not come. The model's channel
    // cursor is put back.
    Check EveryChannel(const std::function<bool(double vnom, double inom)>& test);
    // A ramp speed in percent per second typed into the input box and sent when 0 <= x <= limit.
    void RampMenu(bool current, const QString& caption, const QString& prompt, const QString& offered, double limit);

    // ----- group status words -----
    // Group status word n (1 to 4) of the bound module.
    uint16_t ReadGroupWord(int n);
    // The button of word n: reset it at once (commissioning switch) or ask and write the bits
    // chosen in the group status mask dialog.
    void GroupStatusClick(int n);
    // One of the group dialogs, bound to the module and shown modeless (not in percent mode or
    // while the line is in an insertion mode).
    void OpenGroupDialog(GroupDialog* dialog);

    // ----- toggles -----
    // The kill state: the module status word's KILLena bit for the classes that report it there
    // (when `statusWordRule`), else the kill enable flag of the control word.
    bool KillOn(bool statusWordRule);
    void KillClick(QToolButton* button, int imageOff, int imageOn);
    void KillHint(QToolButton* button, int imageOff, int imageOn, bool statusWordRule);
    void AdjustmentClick();
    void AdjustmentHint(QToolButton* button);
    // Percent mode on (with the service switch, for this module's serial number) or off; the
    // button's hint follows.
    void PercentClick(QToolButton* button);
    void PercentHint(QToolButton* button) const;
    // The PWM calibration flag switched; switching it on is tried ten times.
    void PwmCalibrationClick(QToolButton* button);
    void PwmCalibrationHint(QToolButton* button);

    // ----- service dialogs -----
    void SuppliesDialog();
    void FirmwareUpdate();
    void ModuleSetup();
    void SaveAllToEeprom();
    void HardwareLimits();
    void AdcDialog();
    void ChannelStatusDialog();
    void ModuleStatusDialog(bool class60Window);
    // The channel status dialog opened on this module shows the selected channel.
    void FollowSelectionInStatusDialog();
    // "Device information" with the text of the device class between count and address.
    void DeviceInformation(const QString& label);
    void ResetModuleEvents();  // and the status line black and empty
    // The channel label of a panel renamed (with the module-setup access code); the box's prompt.
    void RenameLabel(int panel, const QString& prompt);
    // The bounds chooser for the module's device class (once it exists).
    void BoundsChooser();

    // The third command-line argument is the service switch, as typed.
    static bool ServiceSwitch();

private:
    CHVMod24f* Module() const;
    // The selected panel shows a channel of the module; otherwise the operator is told.
    bool ChannelSelected();
    bool LongMasks();
    void WriteGroupWord(int n, uint16_t word);
    uint8_t InsertionModeNow() const;

    KrlpPanelWindow& window_;
    ProgramWindow which_;
    TCANComunicator* communicator_ = nullptr;
    bool percentMode_ = false;
    Rules rules_;
};
