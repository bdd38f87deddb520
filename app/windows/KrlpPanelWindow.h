// The common ground of the two KRLP panel windows, THV835xxx (eight panels) and THV831xxxf
// (sixteen panels, device class 21), on the ModuleControlWindow frame with a CHVMod24f model: the
// registry they hand to the firmware update, percent mode, typed values, the channel and module
// menus with their checks, the channel switches, the group status words and group dialogs, the
// kill, adjustment and percent toggles and the service dialogs they open; the tool bar and menus
// they build alike, and the values of a channel that the refresh shows.
//
// A window says what differs: which channel a panel shows, the checks of its value menus, its
// group status words, its kill images, the names and captions of its tools and menus, what its
// refresh shows besides the channel values and the text of its device information. Every handler does
// nothing while no module is bound; the channel commands do nothing while no channel of the
// module is selected. The window never owns its model; a handler that moves the model's channel
// cursor puts it back before it returns.
#pragma once

#include "models/CHVMod24f.h"
#include "models/KrlpSurroundings.h"
#include "windows/ModuleControlWindow.h"

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

class GroupDialog;
class QLineEdit;
class QMenu;
class QToolButton;
class TCANComunicator;

class KrlpPanelWindow : public ModelWindow<CHVMod24f> {
    Q_OBJECT
public:
    KrlpPanelWindow(const FrameParameters& parameters, ProgramWindow which, QWidget* parent);

    // ----- services -----
    // The registry the window hands to the firmware update and reads the insertion mode of.
    void SetCommunicator(TCANComunicator* registry) { communicator_ = registry; }
    TCANComunicator* GetCommunicator() const { return communicator_; }
    // Final calibration: set values typed and shown in percent of the full scale.
    bool PercentMode() const { return percentMode_ != 0; }
    ProgramWindow Which() const { return which_; }
    // A module status text in red in the status line; an empty text clears the line black.
    void ShowModuleStatus(const QString& text);
    void ShowGroupStatus(int n) override;

    // ----- value entry: the typed text of a panel's field, without range check -----
    // True when the value went to the module.
    bool SetVoltageFromText(const QString& text, int panel);
    bool SetCurrentFromText(const QString& text, int panel);

    // ----- channel menus -----
    void Vset1Click();     // set voltage of the selected channel
    void Vbounds2Click();  // voltage bound
    void Ibounds2Click();  // current bound

    // One group status word: the captions of its question box and mask dialog, the items of the
    // dialog's check list (0: the channel count of the identity), and for word 4 whether it is the
    // external-inhibit word (else group status word 4).
    struct GroupWordSpec {
        const char* boxCaption;
        const char* dialogCaption;
        int items;
        bool inhibit = false;
    };

    // The frame parameters both windows share: four group status words, the caption, the panels
    // side by side, the nominal current as "Imax", no filter, current units by exponent.
    static FrameParameters PanelParameters();

    // The channel that panel `panel` shows.
    virtual int ChannelOfPanel(int panel) const { return panel; }
    int ChannelOfSelection() const override { return ChannelOfPanel(selected_); }

protected:
    // ----- what both windows build alike -----
    // The tool bar up to the service tools: adjustment (ToolButton5), supplies, kill, the buttons
    // of group status words 1 to 4, the reset, device information, the module list and the service
    // tools. The window's own handlers serve kill and reset.
    struct ToolNames {
        const char* kill;
        int killImage;
        std::array<std::pair<const char*, const char*>, 4> groups;  // object name, hint
        const char* reset;
        const char* resetHint;
    };
    struct Tools {
        QToolButton* adjust;
        QToolButton* kill;
        std::array<QToolButton*, 4> groups;
        QToolButton* reset;
    };
    Tools AddPanelTools(const ToolNames& names, std::function<void()> killClick, std::function<void()> killHint,
                        std::function<void()> reset);
    // Behind a separator: the percent-mode button, then the closing tools with the hotkey button.
    QToolButton* AddPercentAndClosingTools(const char* percentName, std::function<void()> click,
                                           std::function<void()> hint, const char* hotkeyName);

    // The menus: the file menu (without the EEPROM save), "&Single channel access" and the channel
    // pop-up menu with a bounds submenu each, "&Module access" and the window's pop-up menu with
    // their all-channel submenus, then the flash item between separators. Returns "&Module access".
    struct MenuNames {
        const char* fileTitle;
        const char* exitName;
        const char* single;
        const char* popupBoundsTitle;
        const char* popupBounds;
        const char* singleBounds;  // "&Bounds (b)"
        const char* module;
    };
    template <class Window, size_t H, size_t B, size_t T, size_t M>
    QMenu* AddPanelMenus(const MenuNames& names, const WindowCommand<Window> (&head)[H],
                         const WindowCommand<Window> (&bounds)[B], const WindowCommand<Window> (&tail)[T],
                         const WindowCommand<Window> (&module)[M]) {
        AddFileMenu(QString::fromLatin1(names.fileTitle), names.exitName);
        HideEepromSave();
        QMenu* single = AddNamedMenu(nullptr, QStringLiteral("&Single channel access"), names.single);
        AddCommands(head, ChannelCommand, PopupMenu1, single);
        AddCommands(bounds, ChannelCommand,
                    AddNamedMenu(PopupMenu1, QString::fromLatin1(names.popupBoundsTitle), names.popupBounds),
                    AddNamedMenu(single, QStringLiteral("&Bounds (b)"), names.singleBounds));
        AddCommands(tail, ChannelCommand, PopupMenu1, single);
        QMenu* menu = AddNamedMenu(nullptr, QStringLiteral("&Module access"), names.module);
        AddCommands(module, ModuleCommand, PopupMenu2, menu);
        AddCommands(module, AllChannelsCommand,
                    AddNamedMenu(PopupMenu2, QStringLiteral("Instruction for &all channels"), "I2"),
                    AddNamedMenu(menu, QStringLiteral("&Instructions for all channels"), "Instructionsforallchannels1"));
        AddFlashBetweenSeparators();
        return menu;
    }
    // "&Group access" with the set, status, monitoring and trip group items (object name, handler),
    // "&Timer", and "&Help" with its help item captioned `helpCaption`.
    using GroupItem = std::pair<const char*, std::function<void()>>;
    void AddGroupTimerAndHelpMenus(const char* groupsName, const std::array<GroupItem, 4>& items,
                                   const QString& helpCaption);
    // A submenu of `parent` (null: the main menu) with its object name.
    QMenu* AddNamedMenu(QMenu* parent, const QString& title, const char* name);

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
    virtual ValueRule RuleOf(ValueItem item) const = 0;
    // The field of a panel whose text a value menu proposes (null: none).
    QLineEdit* FieldOf(ValueItem item, int panel) const;
    // Set voltage, set current (current trip) and the bounds of the selected channel.
    void ValueMenu(ValueItem item);

    // "Select channel": the typed number selects the panel that shows it (leading digits; no
    // digits: 0); a channel the module lacks brings the warning and the selection stays.
    void SelectChannelMenu();
    // The selected channel's control word with one bit of its low byte set or cleared.
    void SwitchSelected(uint16_t bit, bool set);
    // All channels on or off, emergency of all channels set or reset (one message each; the
    // 32-bit forms for a module of more than 16 channels).
    bool LongMasks();
    void AllChannelsOn(bool on);
    void AllChannelsEmergency(bool set);

    // A value for all channels from the query box, checked as the window says, then sent.
    enum class GeneralItem { Voltage, Current };
    void GeneralValue(GeneralItem item, const QString& offered);
    // Whether x passes the window's check of a value for all channels (may read the module).
    virtual bool GeneralCheck(GeneralItem item, double x) = 0;
    // Every channel of the module passes `test` with its nominal values (voltage, current); the
    // model's channel cursor is put back.
    bool EveryChannel(const std::function<bool(double vnom, double inom)>& test);
    // Set by EveryChannel and GeneralCheck when a nominal value they read went unanswered.
    bool limitUnanswered_ = false;
    // A ramp speed in percent per second typed into the input box and sent when 0 <= x <= limit.
    void RampMenu(bool current, const QString& caption, const QString& prompt, const QString& offered, double limit);

    // One of the group dialogs, bound to the module and shown modeless (not in percent mode or
    // while the line is in an insertion mode).
    void OpenGroupDialog(GroupDialog* dialog);

    // ----- group status words -----
    virtual const GroupWordSpec& GroupWordOf(int n) const = 0;
    // Group status word n (1 to 4) of the bound module read, or written (a set bit resets it).
    uint16_t ReadGroupWord(int n);
    void WriteGroupWord(int n, uint16_t word);
    // The button of word n: reset it at once (commissioning switch) or ask and write the bits
    // chosen in the group status mask dialog.
    void GroupStatusClick(int n);

    // ----- toggles -----
    // The kill state: the module status word's KILLena bit for the classes that report it there
    // (when `statusWordRule`), else the kill enable flag of the control word.
    bool KillOn(bool statusWordRule);
    void KillClick(QToolButton* button, int imageOff, int imageOn);
    void KillHint(QToolButton* button, int imageOff, int imageOn, bool statusWordRule);
    void AdjustmentClick();
    void AdjustmentHint(QToolButton* button);
    // Percent mode on (with the service switch, for this module's serial number) or off.
    void PercentClick();
    void PercentHint(QToolButton* button);
    // The PWM calibration flag switched; switching it on is tried ten times.
    void PwmCalibrationClick(QToolButton* button);
    void PwmCalibrationHint(QToolButton* button);
    // A tool button's image (an index of the designed image list).
    static void SetToolImage(QToolButton* button, int image);

    // ----- service dialogs and doors -----
    void ToolButton9Click() override;   // supplies
    void ToolButton17Click() override;  // firmware update
    void ToolButton19Click() override;  // module setup
    void SaveAllClick() override;
    void HardwareLimits();
    void AdcDialog();
    void ChannelStatusDialog();
    void ModuleStatusDialog(bool class60Window);
    // "Device information" with the text of the device class between count and address.
    void DeviceInformation(const QString& label);
    void ResetModuleEvents();  // and the status line black and empty
    // The channel label of a panel renamed (with the module-setup access code); the box's prompt.
    void RenameLabel(int panel, const QString& prompt);
    // The bounds chooser for the module's device class (once it exists).
    void BoundsChooser();

    // ----- the refresh -----
    // Value texts: formatted by the resolution class, or a percent text (value / counts).
    QString VoltageText(double volts, double vnom) const;
    QString CurrentText(double amperes, double inom) const;
    static QString PercentText(double value, double counts);
    // Shows a set value unless the operator is typing into the field (edit mode).
    void ShowTyped(QLineEdit* edit, const QString& text);
    bool Typing(const QLineEdit* edit) const;
    // The panels from `first` on hidden and disabled.
    void HidePanelsFrom(int first);
    void ShowPanel(int panel);
    // The safety loop from the module status word.
    void ShowSafetyLoop();
    // One channel's values in the refresh, with the model on the channel: set and measured voltage
    // (the record line starts at channel 0), the voltage bound, set and measured current, the
    // temperature record at the module's last channel, the current bound. Set values and bounds
    // are left while the operator types; `boundReadWhileTyping` still asks for the voltage bound
    // then. In percent mode set currents are shown in percent of the set counts, or of the display
    // counts with `currentInDisplayCounts`.
    struct ValueRefresh {
        bool boundReadWhileTyping;
        bool currentInDisplayCounts;
    };
    void RefreshValues(ChannelPanel* p, CHVMod24f* m, int panel, int channel, int count, double vnom, double inom,
                       const ValueRefresh& rule);
    // The measured current of a panel (its record field too).
    virtual void ShowMeasuredCurrent(ChannelPanel* p, CHVMod24f* m, int panel, int channel, double inom);
    // The channel status dialog opened on this window's module shows the selected channel.
    void FollowSelectionInStatusDialog();
    // The refresh goes on where it was when the window becomes active again.
    void FormActivate() override;
    // Edit mode unlocks the ramp field too.
    void EnableValueEdits(bool enabled) override;
    // Enter in the ramp field sends the typed ramp.
    virtual void RampEntered(QLineEdit* field, const QString& text);

    // The selected panel shows a channel of the module; otherwise the operator is told.
    bool ChannelSelected();
    // The number the box's answer reads as; a text that is no number gives the conversion error.
    static bool TypedNumber(const QString& text, double* value);
    // The box of a refused value for all channels (no beep).
    static void RefuseValue(const QString& text);
    static bool ServiceSwitch();
    uint8_t InsertionModeNow() const;

    QString ModuleListName() const override;
    void ApplyAccess(bool flash, bool adjustment, bool setup) override;

private:
    void HideEepromSave();
    void AddFlashBetweenSeparators();

protected:
    ProgramWindow which_;
    TCANComunicator* communicator_ = nullptr;
    uint8_t percentMode_ = 0;
    QToolButton* AdjustButton = nullptr;   // ToolButton5
    QToolButton* PercentButton = nullptr;  // ToolButton14 / ToolButton8
};
