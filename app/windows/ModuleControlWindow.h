// The frame of the module control windows of the multi-channel high-voltage modules: tool bar,
// module list, one ChannelPanel per channel, module values, group-status display, status line,
// the refresh that polls one channel per tick (timer, or a refresh thread that hands each step to
// the GUI thread), the RecordFile of measured values, the password box that reveals service
// functions, and the switch between hotkey mode and edit mode.
//
// A window derives from it, passes its FrameParameters, builds its tool bar and menus with the
// helpers below and implements the module-specific steps (RefreshChannel, ShowGroupStatus, the
// typed module look-up, the hotkeys). The frame never owns a model.
#pragma once

#include "bus/ModelBinding.h"
#include "models/CHVModIOStd.h"  // TNmt
#include "models/CommGuard.h"
#include "windows/ChannelPanel.h"
#include "windows/RecordFile.h"

#include <QColor>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

class QAction;
class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QThread;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class VclTimer;

// One column of the channel panels as a window lists them itself: the column, its title over the
// panels with the title's object name, and the object name of its unit label (empty: none). With
// the panels side by side the title is the row's caption left of the panels and the unit stands
// right of them; panels wrapped into further rows have further captions and units, named by
// `moreTitleNames` and `moreUnitNames` (one per further row; missing or empty: no name).
struct ColumnSpec {
    PanelColumn column;
    QString title;
    QString titleName;
    QString unitName;
    QStringList moreTitleNames = {};
    QStringList moreUnitNames = {};
};

// A caption or unit label beside a row of side-by-side panels: its text and its object name beside
// each row of panels (missing or empty: none).
struct RowLabel {
    QString text;
    QStringList names;
};

struct FrameParameters {
    int channels = 16;
    int activeIntervalMs = 60;    // refresh while the window is active
    int inactiveIntervalMs = 300; // refresh while it is not
    bool refreshThreadOffered = false;  // first command-line argument "thread"
    int screenPair = 2;           // window position pair of Scr.cfg
    int groupWords = 4;           // group status words shown (0: no group-status display)
    QStringList groupTitles = {QStringLiteral("Status&1 voltage limit"), QStringLiteral("Status&2 hardware current limit"),
                               QStringLiteral("Status&3 software currrent trip")};  // group-status titles
    QString currentName = QStringLiteral("ITrip");  // object-name stem of the current edits
    QString currentTitle = QStringLiteral("ITrip");
    QString caption;
    QString objectName;           // form object name ("HV831xxx")
    // Colours.cfg keys this window applies (the others are skipped as key/value pairs).
    QStringList colourKeys = {QStringLiteral("Vset"), QStringLiteral("Vmeas"), QStringLiteral("Imeas"),
                              QStringLiteral("Itrip"), QStringLiteral("Status")};
    // Panels with the channel nominals and ramp (Vnom, Inom, Grad), titled "V set", "V meas",
    // "V nominal", the current title, "I meas", ("I trip",) "I nominal", "Ramp", "Status"
    // (ChLabel1 to ChLabel9); without them "Vset", "Vmeas", "Imeas", the current title, "Status".
    bool nominalEdits = false;
    bool tripEdits = false;       // with nominals: a current trip beside the set current (ItripN)
    // Object names of the unit labels over the panel columns, by PanelColumn (empty: none).
    std::array<QString, kPanelColumns> unitNames = {QStringLiteral("UnitVsetLabel1"), QStringLiteral("UnitVmeasLabel1"),
                                                    QString(), QStringLiteral("UnitItripLabel1"),
                                                    QStringLiteral("UnitImeasLabel1")};
    // The module line: the unit beside the ramp (empty: the voltage per second of UnitRampLabel1,
    // else this caption in RampLabel8), the titles of the nominal values (empty: not shown) and the
    // names of their unit labels, the filter's title and unit (empty: none), the safety loop.
    QString rampUnit;
    QString vmaxTitle = QStringLiteral("Vnominal");
    QString imaxTitle = QStringLiteral("Inominal");
    QString vmaxUnitName = QStringLiteral("UnitVmax3");
    QString imaxUnitName = QStringLiteral("UnitCmax3");
    QString filterTitle = QStringLiteral("Filter");
    QString filterUnit = QStringLiteral("Hz");
    bool safetyLoop = true;
    // Current unit labels: the designed text, and the one written for the resolution class's
    // current exponent `currentExponentShown`; an exponent of 0 writes "A", any other
    // `currentUnitOtherwise` (empty: the labels keep their text).
    QString currentUnitDesigned = QString::fromUtf8("\u00b5A");
    int currentExponentShown = -3;
    QString currentExponentUnit = QStringLiteral("mA");
    QString currentUnitOtherwise;
    bool fixedUnits = false;      // unit labels keep their designed captions
    // Family prefix of the module label ("KPV 07"); empty: the series word of the device class
    // table, as the registry names the module.
    QString listFamily = QStringLiteral("KPV");
    // The channel panels side by side, each with its edits one below the other (ChannelPanel's
    // stacked form): `rowCaptions` stand left of the panels and `rowUnits` right of them, one per
    // edit; the column titles are left out. Panels with `columns` take their captions and units
    // from them. panelsPerRow: the panels wrap into rows of this many, each row with its own
    // captions and units (0: all in one row).
    bool panelsSideBySide = false;
    QStringList rowCaptions;
    QStringList rowUnits;
    int panelsPerRow = 0;
    // Object-name stems of the panels' nominal edits.
    QString vnomName = QStringLiteral("Vnom");
    QString inomName = QStringLiteral("Inom");
    bool moduleLine = true;       // the line of module values below the panels (ramp, filter, ...)
    // Without channel panels (a window that shows its channels otherwise) the frame builds no
    // column titles, panels and module line; the window fills ContentLayout in their place.
    bool channelPanels = true;
    QString toolBarName = QStringLiteral("ToolBar1");
    // Object names of the group-status titles and value labels.
    std::array<QString, 4> groupTitleNames = {QStringLiteral("GroupTitle1"), QStringLiteral("GroupTitle2"),
                                              QStringLiteral("GroupTitle3"), QStringLiteral("GroupTitle4")};
    std::array<QString, 4> groupNames = {QStringLiteral("ErrV1"), QStringLiteral("ErrI1"), QStringLiteral("ErrT1"),
                                         QStringLiteral("ErrS1")};
    // The current unit by the exponent alone: -6 "µA", -3 "mA", 0 "A"; any other exponent leaves
    // the labels as they are (the three fields above are then not used).
    bool currentUnitsByExponent = false;
    // The panels' columns in the window's own order (empty: the layouts above), the marks CV and
    // CC after the status, and a second line below the nominal values.
    std::vector<ColumnSpec> columns;
    bool regulationMarks = false;
    bool secondNominalLines = false;
    // The module line: the ramp's title, and the object-name stem of the nominal current's title
    // and value (<stem>1, <stem>2). An empty filter title leaves the filter out.
    QString rampTitle = QStringLiteral("Ramp");
    QString imaxStem = QStringLiteral("Cmax");
};

// Where a command of a window's command table stands in the window's menus.
enum CommandPlace {
    ChannelCommand,      // the channel pop-up menu (PopupMenu1) and the single-instruction menu
    ModuleCommand,       // the window's pop-up menu (PopupMenu2) and the group-instruction menu
    AllChannelsCommand,  // the all-channel submenus of both
};

// A hotkey with the Ctrl key held.
constexpr int CtrlKey(int key) { return key | static_cast<int>(Qt::ControlModifier); }

// One command of a window as its menus and keys offer it: the object name of its item in the
// pop-up menu and in the main menu of its place (null where it is not offered there; "-" for a
// separator), its caption there (the main menu's caption null: the same), its hotkey (a Qt key,
// CtrlKey for Ctrl and a letter, 0 for none) and its handler (null: an item without action).
// A module-wide value edit of a window (ramp, filter): disabled until typing mode, right-aligned,
// its value readable while disabled.
QLineEdit* MakeModuleEdit(QWidget* parent, const char* name);

template <class Window>
struct WindowCommand {
    CommandPlace place;
    const char* popupName;
    const char* menuName;
    const char* caption = nullptr;
    const char* menuCaption = nullptr;
    int key = 0;
    void (Window::*run)() = nullptr;
};

class ModuleControlWindow : public QDialog {
    Q_OBJECT
public:
    ModuleControlWindow(const FrameParameters& parameters, QWidget* parent);
    ~ModuleControlWindow() override;

    const FrameParameters& Parameters() const { return params_; }

    // ----- services -----
    // Makes n the selected channel (a channel outside the window's range is ignored) and paints
    // the labels: the selected one black, all others gray.
    void SelectChannel(int n);
    int SelectedChannel() const { return selected_; }
    void SetRecordInterval(int32_t ms) { recordInterval_ = ms; }
    int32_t GetRecordInterval() const { return recordInterval_; }
    bool HotkeysOn() const { return hotkeys_ != 0; }
    bool Recording() const { return recording_ != 0; }
    uint32_t TickCounter() const { return tickCounter_; }
    int RefreshCursor() const { return refreshCursor_; }
    void SetRefreshCursor(int cursor) { refreshCursor_ = cursor; }
    const QString& PasswordText() const { return password_; }
    QColor StatusColour() const { return statusColour_; }
    RecordFile& Record() { return record_; }
    bool RefreshThreadRunning() const { return refreshThread_ != nullptr; }

    // Group-status display: caption "0x" and four lower-case hexadecimal digits; hint of the 16
    // binary digits in four groups, each preceded by a blank.
    static QString GroupCaption(uint16_t word);
    static QString GroupHint(uint16_t word);
    void ShowGroupWord(int n, uint16_t word);  // n = 1 .. groupWords

    // The module this window showed logged on again and the window let go of its old model: the
    // window takes the model of the module's new entry (list name `name`) when it is of this
    // window's family, keeps the channel names it showed and refreshes as it did (timer, thread);
    // otherwise its status line says that the module went away.
    void FollowModule(const QString& name, bool timer, bool thread);
    // The bound module was released: the status line says in red that it went away (`shown`: its
    // list name; empty: the module list's text).
    void SayModuleWentAway(const QString& shown);
    // The bound module does not answer (the status line says so in red), or answers again (a
    // status line that said so says that it answers again).
    void SayModuleAnswers(bool answers);

    // One refresh step of the module's channel under the refresh cursor.
    virtual void RefreshChannel() = 0;
    // Reads group status word n of the bound module and shows it.
    virtual void ShowGroupStatus(int n) = 0;
    virtual bool HasModule() const = 0;
    // The bound model as an opaque pointer (null while none is bound): a box compares it before and
    // after, since a restarted module logs on again with a new model the window follows.
    virtual const void* BoundModel() const = 0;
    // The module address (bits 3 to 8 of the identifier).
    int ModuleAddress() const { return (ModuleCanId() >> 3) & 0x3F; }

    // ----- handlers -----
    void FormCreate();
    virtual void FormActivate();
    virtual void FormDeactivate();
    virtual void FormClose();
    // Nothing goes to the bus while the operator is asked about a communication error.
    void TimerHVChRefreshTimer() {
        if (!BusRequestsHeld()) RefreshChannel();
    }
    // Hotkey mode and edit mode: the value edits (EnableValueEdits) and the module list.
    void ToggleHotkeys();
    void ToolButton3Click() { ToggleHotkeys(); }
    void ToolButton10Click();  // password
    virtual void ToolButton16Click();  // choose the record file
    // Opens the record file for appending; a file that cannot be opened is reported and the window
    // is left without one (nothing is recorded).
    bool OpenRecordFile(const QString& file);
    void ToolButton6Click();   // exit (hides the window)
    // The tool buttons and menu items every window has.
    virtual void ToolButton9Click() = 0;   // supplies
    virtual void ToolButton12Click() = 0;  // device information
    virtual void ToolButton17Click() = 0;  // firmware update
    virtual void ToolButton18Click();      // help: the program's help file
    virtual void ToolButton19Click() = 0;  // module setup
    virtual void SaveAllClick() = 0;       // all set values to the EEPROM
    virtual void Devicemanual1Click() = 0;
    virtual void Statistic1Click();
    void LooptimeL1Click();
    void MBoxChange();
    void MBoxKeyDown(int key);
    void MBoxCloseUp();

    // ----- controls -----
    QMenuBar* MainMenu = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QComboBox* MBox = nullptr;
    std::vector<ChannelPanel*> Panels;
    QLineEdit* Ramp = nullptr;
    QLineEdit* Filter = nullptr;
    QLabel* Vmax2 = nullptr;
    QLabel* Cmax2 = nullptr;
    QLabel* SafetyL = nullptr;
    QLabel* GroupLabels[4] = {};  // ErrV1, ErrI1, ErrT1, ErrS1
    QFrame* Panel17 = nullptr;
    QLabel* StatusLabel1 = nullptr;  // status line: module events in red
    QLabel* StatusLabel3 = nullptr;  // module label
    QLabel* LTime = nullptr;
    QLabel* ColumnUnits[kPanelColumns] = {};  // unit labels over the panel columns
    QLabel* RampUnit = nullptr;   // beside the module's ramp
    QLabel* UnitVmax3 = nullptr;  // beside the nominal voltage
    QLabel* UnitCmax3 = nullptr;  // beside the nominal current
    QToolButton* ToolButton9 = nullptr;   // supplies
    QToolButton* ToolButton12 = nullptr;  // device information
    QToolButton* ToolButton16 = nullptr;  // save measurement
    QToolButton* ToolButton17 = nullptr;  // firmware update
    QToolButton* ToolButton19 = nullptr;  // module setup
    QToolButton* ToolButton10 = nullptr;  // password
    QToolButton* HotkeyButton = nullptr;  // hotkey mode and edit mode
    QToolButton* ToolButton18 = nullptr;  // help
    QToolButton* ToolButton6 = nullptr;   // exit
    QAction* SaveAll = nullptr;           // "&Save all set values to EEPROM"
    QAction* Flash1 = nullptr;            // "Flash" of pop-up menu 2
    QMenu* PopupMenu1 = nullptr;          // on every channel panel
    QMenu* PopupMenu2 = nullptr;          // on the window
    VclTimer* TimerHVChRefresh = nullptr;

    // Modal dialogs opened by the windows run through this seam (tests replace it; the default
    // runs the dialog's own modal loop). Returns the dialog's result.
    static std::function<int(QDialog*)>& ModalRunner();
    static int RunModal(QDialog* dialog);
    // Documents (help, device manuals) are opened through this seam after the file was found:
    // the default hands the checked local file to the desktop (no shell, no command line).
    static std::function<bool(const QString& path)>& DocumentOpener();
    // Opens a local document when it exists; otherwise tells the operator. True when handed over.
    static bool OpenLocalDocument(const QString& path, const QString& what);

    // The resolution classes: the program's CInit, or the built-in defaults before it exists.
    static const class CInit& Formatter();

    // The help file and a device manual of the installation folder's "Manuals" folder.
    static void OpenHelpFile();
    static void OpenDeviceManual(const QString& file = QStringLiteral("kpv_multi_channel_can.pdf"));

    // The first command-line argument's switches (compared in lower case): "wuf" (commissioning)
    // and "pomvy" (raw values shown).
    static bool CommissioningSwitch();
    static bool RawValueSwitch();
    // Backgrounds of the status fields (0x00BBGGRR, as the colour settings write them).
    static constexpr int kWhite = 0xFFFFFF;
    static constexpr int kLime = 0x00FF00;
    static constexpr int kRed = 0x0000FF;

    // The rejection of a typed value: beep and the box "Input value doesn't match!".
    static void RejectInput(const QString& text);
    // A typed number: the first ',' or '.' exchanged for the system's decimal separator, then
    // converted (the system's form, else the C form). False for a text that is no finite number.
    static QString NormalizeDecimal(const QString& text);
    static bool ParseNumber(const QString& text, double* value);
    // A channel name slot of the models: at most 11 characters and a terminating zero.
    static void StoreChannelName(char* slot, const QString& text);
    // The warning after a channel number the module does not have was typed.
    static void WarnWrongChannel();
    // "Select channel": the box asks for a channel number (prompt: the selected channel's label,
    // default: its number) and reads the answer, a text that is no number as 0 (leadingDigits:
    // the number its leading digits spell).
    qlonglong AskChannelNumber(bool leadingDigits = false) const;
    // A typed channel below `count` that a panel shows selects that panel; any other brings the
    // warning, and `previous` stays selected.
    void TakeTypedChannel(qlonglong channel, int count, int previous);
    // The channel the selected panel shows (the channel the channel commands address), and the
    // panel that shows a channel (-1: none). Panel n shows channel n unless a window says otherwise.
    virtual int ChannelOfSelection() const { return selected_; }
    virtual int PanelOfChannel(int channel) const { return channel; }
    static void SetLabelColour(QLabel* label, const QColor& colour);

protected:
    // ----- for the windows -----
    // Adds a tool button; a hidden one is kept invisible and disabled until ShowTool.
    QToolButton* AddToolButton(const char* name, const QString& hint, int standardIcon, bool shown,
                               std::function<void()> handler);
    void AddModuleList();  // the module list at its place in the tool bar
    void ShowTool(QToolButton* button, bool shownAndEnabled);
    bool ToolShown(QToolButton* button) const;
    QAction* AddMenuItem(QMenu* menu, const char* name, const QString& caption, std::function<void()> handler,
                         bool enabled = true);
    // A shown group-status button that carries the word's digit as its text.
    QToolButton* AddGroupButton(const char* name, const QString& hint, int n, std::function<void()> handler);
    // The tool buttons every window has, each at its place in the window's tool bar:
    // "Show voltage supplies and modul temperature" (ToolButton9), "Device information"
    // (ToolButton12); the module list followed by "Save mesurement" (ToolButton16), "Flash
    // programming" (ToolButton17) and the module setup (ToolButton19), these three hidden until
    // recording or an access code shows them; "Enter a password" (ToolButton10), the hotkey
    // button (when named), "Help" (ToolButton18) and "Exit" (ToolButton6).
    void AddSuppliesTool();
    void AddDeviceInformationTool();
    void AddListAndServiceTools(const QString& setupHint);
    // The password button runs `password` when the window has a password box of its own, else
    // ToolButton10Click.
    void AddClosingTools(const char* hotkeyName, const QString& hotkeyHint, std::function<void()> password = {});
    // What the flash and setup access codes show: "Flash" and ToolButton17; ToolButton19 and
    // "&Save all set values to EEPROM".
    void ShowAccessTools(bool flash, bool setup);
    // Sets a button's hint from the module each time the mouse enters it.
    void HintOnHover(QToolButton* button, std::function<void()> hint);
    // Menu items every window has: "&Statistic" (recording on and off), "Flash" (disabled until
    // the flash code), the main menu's "&File(s)" menu ("&Save all set values to EEPROM",
    // disabled until the setup code, and "&Exit"), "&Timer" ("&Record time") and "&Help" (the
    // help item `helpName` and "&Device manual"). An empty object name leaves the menu unnamed.
    QAction* AddStatisticItem(QMenu* menu, const char* name);
    QAction* AddFlashItem(QMenu* menu, std::function<void()> handler);
    QMenu* AddFileMenu(const QString& title, const char* exitName, const QString& objectName = QString());
    QMenu* AddTimerMenu(const QString& objectName = QString());
    QMenu* AddHelpMenu(const char* helpName, std::function<void()> help, const QString& objectName = QString());
    // The value edits a window unlocks in edit mode (default: Vset and the current edit of every
    // panel).
    virtual void EnableValueEdits(bool enabled);
    // Adds the commands of one place of a window's command table to the two menus, in table order,
    // and takes their hotkeys.
    template <class Window, size_t N>
    void AddCommands(const WindowCommand<Window> (&commands)[N], CommandPlace place, QMenu* popup, QMenu* menu) {
        for (const WindowCommand<Window>& c : commands) {
            if (c.place != place) continue;
            std::function<void()> run;
            if (c.run) run = [window = static_cast<Window*>(this), f = c.run] { (window->*f)(); };
            AddCommand(popup, menu, c, std::move(run));
        }
    }
    // The item of a menu with this object name (null when there is none).
    QAction* MenuItem(const char* name) const;

    // ----- value entry -----
    // The input box of a channel command: the caption, the prompt "for channel " and the selected
    // channel, the offered text (Cancel returns it).
    QString AskForChannel(const QString& caption, const QString& offered) const;
    // The input box and the query box of a module command: the prompt "of module " and the module
    // address. Cancel in the query box refuses the offered text (false).
    QString AskForModule(const QString& caption, const QString& offered) const;
    bool QueryForModule(const QString& caption, const QString& offered, QString* typed) const;
    // The units values are shown and typed in: 10 to the voltage and the current exponent of the
    // bound module's resolution class, in volts and amperes.
    double VoltageUnit() const;
    double CurrentUnit() const;
    // Volts to counts of a full scale: the offset added in single precision, a sum above the nominal
    // and below `clampBelow` taken as the nominal, truncated toward zero; 0 for a nominal of 0.
    static int64_t VoltageCounts(double volts, double vnom, double offset, double clampBelow, double fullScale);
    // A value to the nearest count of a full scale that stands for `limit` (halves up); 0 for a
    // limit of 0.
    static int64_t NearestCount(double value, double limit, double fullScale);

    // The model's own look-up by list name: binds the model when the name belongs to an entry of
    // the window's own family and returns true; any other name is refused (false, nothing bound).
    virtual bool BindModuleByName(const QString& name) = 0;
    // Step 4 of the activation: channel names between model and labels. A model name that starts
    // with a blank takes the label's text; any other is shown on the label.
    void ChannelNamesStep();
    // The model's name slot of a channel (called only while a module is bound).
    virtual char* ChannelNameSlot(int channel) = 0;
    // The resolution class of the bound module (its device class), -1 without a module.
    virtual int ResolutionClass() const = 0;
    // The CAN identifier of the bound module, 0 without a module.
    virtual int ModuleCanId() const = 0;
    // The decimal text of the module address.
    QString AddressText() const { return QString::number(ModuleAddress()); }
    // The list name of the bound module as the module label shows it: the family and the
    // address of at least two digits; empty without a module.
    virtual QString ModuleListName() const;
    // Asks for a new name of a channel (prompt: the box's second line), shows it on the channel's
    // label and writes it to the model's name slot when a module is bound.
    void RenameChannel(int channel, const QString& prompt);
    // The box of the device information: serial, firmware release, channel count and the
    // family with the module address.
    void ShowDeviceInformation(const ModuleInfoRecord& info, const QString& family) const;
    // The same with the text between the channel count and the address given whole ("    KPZ: ").
    void ShowDeviceInformationLabelled(const ModuleInfoRecord& info, const QString& label) const;
    // A hotkey in hotkey mode that the command table does not name: true when handled.
    virtual bool HandleHotkey(int, bool) { return false; }
    // The access codes were evaluated again (flash, adjustment, setup).
    virtual void ApplyAccess(bool flash, bool adjustment, bool setup) = 0;
    // Hook after the module list bound a model by the keyboard (group status words).
    virtual void AfterListKeyBind() {}

    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // ----- the record line of a refresh cycle -----
    // Adds a shown value and the time of its reply to the line ("text;time;").
    void RecordField(const QString& text, const char* time);
    // Whether the line is due at the end of this cycle: recording on, a file open and the ticks
    // counted reaching the record interval / the timer interval.
    bool RecordDue(int timerIntervalMs) const;
    // Writes the line, the module temperature in °C (from 0.1 °C; four significant digits, two
    // decimals) with the time of its reply, and a line end; the tick count starts again.
    void WriteRecordLine(const SuppliesRecord& supplies);
    // The same with a temperature in °C and the time of its reply; the decimal sign is a point.
    void WriteRecordLine(double celsius, const char* time);
    // The clock of the status bar.
    void ShowClock();

    // Writes the unit labels from the resolution class (step 5 of the activation).
    void UnitLabelsStep();
    // The colours of Colors.cfg (step 4 of the creation).
    void ReadColours();
    void ApplyRowColour(const QString& key, const QColor& colour);
    // The question of a group status button without the commissioning switch: "Make a write
    // access?" (caption `boxCaption`). Yes runs the group status mask dialog (caption
    // `dialogCaption`, `items` items) and, on OK, clears the status line and gives the word of the
    // ticked items (bit items - 1 - j from item j), which the window writes; No shows word n;
    // Cancel, and Cancel in the dialog, give nothing, as does a module that went away or logged on
    // again while either was open.
    std::optional<uint16_t> AskGroupWord(int n, const QString& boxCaption, const QString& dialogCaption, int items);
    // The bounds chooser (key B of the KRLP windows) for a device class, its buttons opening this
    // window's bound dialogs, shown modally.
    static void RunBoundsChooser(uint8_t deviceClass, std::function<void()> voltage, std::function<void()> current);
    // After a read of a word that a command writes back changed: true when the module answered
    // (communication state ok). Otherwise the operator is told that nothing was written, and the
    // command must not write the model's cached word back.
    bool AnsweredOrTold(int32_t commStateAfterRead) const;
    // Storing all set values in the module's EEPROM once its store flag has been found clear:
    // enter configuration (service message), `setStore` writes the flag, then the timed progress
    // dialog runs with the refresh and the main window's status timer stopped.
    void RunEepromSave(const std::function<void()>& setStore);
    void StartRefreshThread();
    void StopRefreshThread();
    // Stops the refresh timer and the refresh thread (the window keeps its state).
    void StopRefreshing();

    QVBoxLayout* layout_ = nullptr;
    QVBoxLayout* ContentLayout = nullptr;  // in place of the channel panels (channelPanels off)
    FrameParameters params_;
    QString password_;
    QString recordLine_;
    uint8_t recording_ = 0;
    int selected_ = 0;
    int32_t recordInterval_ = 1000;
    uint32_t tickCounter_ = 0;
    int refreshCursor_ = 1;
    QColor statusColour_ = Qt::white;
    uint8_t hotkeys_ = 1;  // hotkey mode
    uint8_t listTyping_ = 0;
    RecordFile record_;
    QThread* refreshThread_ = nullptr;
    TNmt nmt_;  // service messages

private:
    void BuildFrame();
    // The panels side by side, `panelsPerRow` to a row (0: all in one), `captions` left of every row
    // of panels and `units` right of it, each level with its edit; returns the unit labels by row
    // of panels and edit row.
    std::vector<std::vector<QLabel*>> BuildSideBySidePanels(const std::vector<RowLabel>& captions,
                                                            const std::vector<RowLabel>& units, int panelsPerRow);
    void BuildColumnTitles();
    void BuildChannelArea();
    std::vector<std::pair<QToolButton*, QAction*>> tools_;
    std::vector<QLabel*> voltageUnits_, currentUnits_;  // what the unit step writes
    template <class Window>
    void AddCommand(QMenu* popup, QMenu* menu, const WindowCommand<Window>& c, std::function<void()> run) {
        AddCommandItems(popup, menu, c.popupName, c.menuName, c.caption, c.menuCaption, c.key, std::move(run));
    }
    void AddCommandItems(QMenu* popup, QMenu* menu, const char* popupName, const char* menuName, const char* caption,
                         const char* menuCaption, int key, std::function<void()> run);
    std::vector<std::pair<QToolButton*, std::function<void()>>> hoverHints_;
    std::vector<std::pair<int, std::function<void()>>> commandKeys_;
};

// The refresh thread of a window: hands one refresh step after the other to the GUI thread and
// waits for each; ends when asked to.
class THVRefrThread;

// The model of the registry entry with this list name when the entry holds one of the model
// class, else null. Defined with the frame for each model class a window binds.
template <class Model>
Model* FindRegisteredModel(const QString& listName);

// The frame with its bound model of one model class: binding (SetModule, GetModule, the module
// list's look-up by list name), the release of a model that leaves the registry, and what the
// frame asks of a model (channel names, resolution class, identifier). The window never owns
// the model.
template <class Model>
class ModelWindow : public ModuleControlWindow {
public:
    ModelWindow(const FrameParameters& parameters, QWidget* parent) : ModuleControlWindow(parameters, parent) {
        // A model that leaves the registry is let go of before it is freed.
        unbindId_ = RegisterModelHolder([this](const void* model) {
            if (!model || model != module_) return;
            StopRefreshing();
            const QString shown = ModuleControlWindow::ModuleListName();
            module_ = nullptr;
            SayModuleWentAway(shown);
        });
    }
    ~ModelWindow() override {
        UnregisterModelHolder(unbindId_);
        StopRefreshThread();
    }

    // The model the window drives (null while none is bound); no bus traffic.
    Model* GetModule() const { return module_; }
    void SetModule(Model* model) { module_ = model; }
    bool HasModule() const override { return module_ != nullptr; }
    const void* BoundModel() const override { return module_; }

protected:
    // A box or modal dialog runs the event loop, and the module may be released or replaced
    // meanwhile: true when `model` (bound before the box) is still the bound model. Otherwise
    // nothing may be sent; the status line already says that the module went away.
    bool StillBound(const Model* model) const { return model && module_ == model; }
    bool BindModuleByName(const QString& name) override {
        Model* found = FindRegisteredModel<Model>(name);
        if (!found) return false;
        module_ = found;
        return true;
    }
    char* ChannelNameSlot(int channel) override {
        if constexpr (requires(Model& m) { m.ChannelName(uint8_t{0}); })
            return module_->ChannelName(static_cast<uint8_t>(channel));
        else
            return module_->ChannelName[channel];
    }
    int ResolutionClass() const override { return module_ ? module_->GetDeviceClass() : -1; }
    int ModuleCanId() const override { return module_ ? module_->GetModuleCanId() : 0; }

    // Runs `step` with the model's channel cursor on `channel` and puts the cursor back.
    template <class Step>
    auto OnChannel(int channel, Step&& step) {
        Model* model = module_;
        const uint8_t saved = model->GetChannel();
        model->SelectChannel(static_cast<uint8_t>(channel));
        if constexpr (std::is_void_v<decltype(step())>) {
            step();
            if (module_ == model) model->SelectChannel(saved);
        } else {
            auto result = step();
            if (module_ == model) model->SelectChannel(saved);
            return result;
        }
    }
    // The nominal values of one channel.
    NominalRecord ChannelNominal(int channel) {
        return OnChannel(channel, [this] { return module_->ReadChannelNominal(); });
    }
    // The nominal values of a channel as the module answered them just now; nothing (and the
    // operator told) without an answer: the model's record may still hold another channel's.
    std::optional<NominalRecord> AnsweredNominal(int channel) {
        if (!module_) return std::nullopt;
        return Answered(ChannelNominal(channel));
    }
    // The module's nominal values as answered just now; nothing (and the operator told) otherwise.
    std::optional<NominalRecord> AnsweredModuleNominal() {
        if (!module_) return std::nullopt;
        return Answered(module_->ReadModuleNominal());
    }
    // A value cell that carries a count to a Set operation (sent at once).
    template <class Cell>
    static Cell CellOf(int64_t count) {
        Cell cell;
        cell.value = static_cast<decltype(cell.value)>(count);
        return cell;
    }
    // The masks of the switching commands.
    enum SwitchMask { OnMask, KillMask, EmergencyMask };
    // The selected channel's bit of a mask read from the module, set or cleared and written back.
    // The cursor stays on the channel for the emergency mask and goes to channel 0 otherwise.
    void SwitchChannel(SwitchMask which, bool set) {
        if (!module_) return;
        const int channel = std::clamp(selected_, 0, 15);
        module_->SelectChannel(static_cast<uint8_t>(channel));
        const uint16_t bit = static_cast<uint16_t>(1u << channel);
        const uint16_t mask = ReadMask(which);
        if (!ReadAnswered()) return;
        WriteMask(which, static_cast<uint16_t>(set ? mask | bit : mask & ~bit));
        if (which != EmergencyMask) module_->SelectChannel(0);
    }
    // The mask of all channels written without reading first: all bits set or all clear.
    void SwitchAll(SwitchMask which, bool set) {
        if (module_) WriteMask(which, set ? 0xFFFF : 0x0000);
    }
    // A flag of the module's control byte read and written inverted.
    template <class Read, class Write>
    void ToggleFlag(Read read, Write write) {
        if (!module_) return;
        const bool set = (module_->*read)();
        if (ReadAnswered()) (module_->*write)(set ? 0 : 1);
    }
    // Whether the read just made was answered (see AnsweredOrTold).
    bool ReadAnswered() const { return module_ && AnsweredOrTold(module_->GetCommState()); }
    // A nominal record just read, when the module answered it with a valid record.
    std::optional<NominalRecord> Answered(const NominalRecord& nom) const {
        if (!ReadAnswered()) return std::nullopt;
        if (nom.valid != ValidMark) {
            AnsweredOrTold(CommIgnored);
            return std::nullopt;
        }
        return nom;
    }
    // "&Save all set values to EEPROM": a store flag found set is cleared; otherwise the set values
    // are stored with the timed progress dialog.
    void SaveToEeprom() {
        if (!module_) return;
        const bool storing = module_->ReadStoreToEeprom();
        if (!ReadAnswered()) return;
        if (storing) module_->SetStoreToEeprom(0);
        else RunEepromSave([this] { module_->SetStoreToEeprom(1); });
    }
    // A button's hint from a flag of the module, read anew.
    template <class Read>
    void HintFromFlag(QWidget* button, Read read, const char* set, const char* clear) {
        if (module_) button->setToolTip(QString::fromLatin1((module_->*read)() ? set : clear));
    }

public:
    // The switching commands every window offers: the selected channel on and off, all channels
    // on and off.
    void ChannelOn1Click() { SwitchChannel(OnMask, true); }
    void ChannelOff1Click() { SwitchChannel(OnMask, false); }
    void On3Click() { SwitchAll(OnMask, true); }
    void On2Click() { SwitchAll(OnMask, false); }

protected:

    Model* module_ = nullptr;

private:
    uint16_t ReadMask(SwitchMask which) {
        if (which == OnMask) return module_->ReadChannelOnMask();
        if (which == EmergencyMask) return module_->ReadEmergencyMask();
        if constexpr (requires(Model& m) { m.ReadKillEnableMask(); }) return module_->ReadKillEnableMask();
        return 0;
    }
    void WriteMask(SwitchMask which, uint16_t mask) {
        if (which == OnMask) module_->SetChannelOnMask(mask);
        else if (which == EmergencyMask) module_->SetEmergencyMask(mask);
        else if constexpr (requires(Model& m) { m.SetKillEnableMask(mask); }) module_->SetKillEnableMask(mask);
    }

    ModelHolderId unbindId_ = 0;
};
