// The common ground of the two KRLP panel windows, THV835xxx (eight panels) and THV831xxxf
// (sixteen panels, device class 21), on the ModuleControlWindow frame with a CHVMod24f model: the
// tool bar and menus they build alike, and the values of a channel that the refresh shows. What
// they share while they show a module, and the commands both offer, is their KrlpPanel.
//
// A window says what differs: which channel a panel shows, the checks of its value menus, its
// group status words and its check of a value for all channels (given to its KrlpPanel), its kill
// images, the names and captions of its tools and menus, what its refresh shows besides the
// channel values and the text of its device information. The window never owns its model.
#pragma once

#include "models/CHVMod24f.h"
#include "models/KrlpSurroundings.h"
#include "windows/KrlpPanel.h"
#include "windows/ModuleControlWindow.h"

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

class QLineEdit;
class QMenu;
class QToolButton;
class TCANComunicator;

class KrlpPanelWindow : public ModelWindow<CHVMod24f> {
    Q_OBJECT
public:
    KrlpPanelWindow(const FrameParameters& parameters, ProgramWindow which, const KrlpPanel::Rules& rules,
                    QWidget* parent);

    // ----- services -----
    // The registry the window hands to the firmware update and reads the insertion mode of.
    void SetCommunicator(TCANComunicator* registry) { panel_.SetCommunicator(registry); }
    TCANComunicator* GetCommunicator() const { return panel_.Communicator(); }
    // Final calibration: set values typed and shown in percent of the full scale.
    bool PercentMode() const { return panel_.PercentMode(); }
    ProgramWindow Which() const { return panel_.Which(); }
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

    // ----- service dialogs and doors -----
    void ToolButton9Click() override;   // supplies
    void ToolButton17Click() override;  // firmware update
    void ToolButton19Click() override;  // module setup
    void SaveAllClick() override;
    // The refresh goes on where it was when the window becomes active again.
    void FormActivate() override;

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

    // "Select channel": the typed number selects the panel that shows it (leading digits; no
    // digits: 0); a channel the module lacks brings the warning and the selection stays.
    void SelectChannelMenu();
    // A tool button's image (an index of the designed image list).
    static void SetToolImage(QToolButton* button, int image);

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
    // Edit mode unlocks the ramp field too.
    void EnableValueEdits(bool enabled) override;

    // The state both windows share and the commands they offer.
    KrlpPanel panel_;

private:
    friend class KrlpPanel;  // its commands act through this window: boxes, selection, status line

    // Whether x passes the window's check of a value for all channels (may read the module).
    virtual KrlpPanel::Check GeneralCheck(KrlpPanel::GeneralItem item, double x) = 0;
    // The measured current of a panel (its record field too).
    virtual void ShowMeasuredCurrent(ChannelPanel* p, CHVMod24f* m, int panel, int channel, double inom);

    QString ModuleListName() const override;
    void ApplyAccess(bool flash, bool adjustment, bool setup) override;
    // A submenu of `parent` (null: the main menu) with its object name.
    QMenu* AddNamedMenu(QMenu* parent, const QString& title, const char* name);
    void HideEepromSave();
    void AddFlashBetweenSeparators();

    QToolButton* adjustButton_ = nullptr;  // ToolButton5
};
