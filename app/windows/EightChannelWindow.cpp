/*
 * Runs the control window for eight-channel high-voltage modules, one template shared by three
 * model classes. EightKind picks titles, units, buttons and limits at run time, while `if
 * constexpr` picks the registers the model class offers. BindModuleByName sets module_; from then
 * on RefreshChannel reads one channel per call and moves refreshCursor_ on. Operator input is
 * parsed, checked against the nominal values, turned into counts and written to the model. Refresh
 * and commands share the model's channel selection, so they save it and put it back. module_ can
 * become null while a dialog is open, hence the StillBound checks after input.
 */
#include "windows/EightChannelWindow.h"

#include "bus/CInit.h"
#include "bus/Cancom.h"
#include "bus/ModelBinding.h"
#include "dialogs/Color.h"
#include "dialogs/Confighvm.h"
#include "dialogs/Groupstatmask.h"
#include "dialogs/Hwcvlimit.h"
#include "dialogs/KrlpProbe.h"
#include "dialogs/Progressform.h"
#include "dialogs/Supply.h"
#include "flash/Flashkpv.h"
#include "forms/ProgramForms.h"
#include "models/CHVMod244SHP.h"
#include "models/CHVMod24SHP.h"
#include "models/CHVMod8Std.h"
#include "models/ModelEnvironment.h"
#include "platform/AccessCodes.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/VclTimer.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QTime>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

// Also the size the loops over Panels rely on; a module with fewer channels has its surplus panels
// hidden, the constant stays.
constexpr int kChannels = 8;
constexpr int kLime = 0x00FF00;  // 0x00BBGGRR as the colour settings write them
// Read as RRGGBB this value would be blue, so it has to pass through colors::ToQColor; kLime is
// the same in both orders.
constexpr int kRed = 0x0000FF;

// Compared without regard to case. The switch shows the adjustment button without an access code
// and makes a click on a group button write the word back unasked. RawValues looks at the same
// argument, so the two modes exclude each other.
bool Commissioning() { return platform::Argument(1).toLower() == QLatin1String("wuf"); }
// Measured voltage and current are then shown as the counts read from the module, without scaling
// or unit formatting.
bool RawValues() { return platform::Argument(1).toLower() == QLatin1String("pomvy"); }
const CInit& Format() { return ModuleControlWindow::Formatter(); }

// Heading and dialog text for one group status word, as GroupStatusClick hands them to
// AskGroupWord.
struct GroupText {
    const char* box;
    const char* dialog;
};
// Indexed by word number minus one, for words 1 to 3. The meaning of word 4 depends on the kind,
// so its texts are chosen in GroupStatusClick.
const GroupText kGroupTexts[3] = {
    {"Status error hardware voltage limit", "Group status error hardware voltage limit!"},
    {"Status error hardware current limit", "Group status error hardware current limit!"},
    {"Status error current trip ", "Group Status error current trip (GroupStatITrip)!"},
};

// The firmware release text as a number (0 for a text that is none).
double ReleaseNumber(const char* text) {
    bool ok = false;
    const double r = QString::fromLatin1(text).trimmed().toDouble(&ok);
    return ok ? r : 0.0;
}

}  // namespace

// Works in two stages: values shared by the kinds first, then the switch, which may replace them.
// The order matters for Hv8323, which overwrites the shared caption, unit names and current title;
// moving the shared block below the switch would undo that.
FrameParameters EightChannelParameters(EightKind kind) {
    FrameParameters p;
    p.channels = kChannels;
    p.refreshThreadOffered = kind == EightKind::Hv834;
    p.caption = QStringLiteral("CAN control of tavr Multi-Channel High Voltage modules");
    // Must agree with RefreshChannel, which writes Vnom and Inom of a panel for each kind except
    // Hv832. A kind without nominal edits that is not left out there would use null pointers.
    p.nominalEdits = kind != EightKind::Hv832;
    // The unit names stand in the order of PanelColumn: index 3 is the current item, index 5 the
    // trip column, index 8 the status.
    if (p.nominalEdits) {
        // Titles "V set" ... "Status" with a unit over each value column; the module ramp in percent.
        p.unitNames = {QStringLiteral("UnitVsetLabel"),  QStringLiteral("UnitVmeasLabel"), QStringLiteral("UnitVnomLabel"),
                       QStringLiteral("UnitIsetLabel"),  QStringLiteral("UnitImeasLabel"), QString(),
                       QStringLiteral("UnitInominalLabel"), QStringLiteral("UnitRampLabel"), QString()};
        p.rampUnit = QStringLiteral("% of Vnominal / sec");
        p.vmaxTitle = QStringLiteral("V max");
        p.imaxTitle = QStringLiteral("I max");
        p.currentTitle = QStringLiteral("I set");
    }
    switch (kind) {
    case EightKind::Hv832:
        p.activeIntervalMs = 100;
        p.screenPair = 3;
        p.groupWords = 4;
        p.groupTitles << QStringLiteral("Status&4 fast regulation error");
        p.currentName = QStringLiteral("ITrip");
        p.currentTitle = QStringLiteral("ITrip");
        p.objectName = QStringLiteral("HV832xxx");
        p.currentUnitDesigned = QStringLiteral("mA");
        // Exponent and unit belong together: 10 to the power -6 ampere is a microampere, -3 a
        // milliampere. Hv833 has the pair the other way round, designed for microamperes and
        // switching to mA at -3.
        p.currentExponentShown = -6;
        p.currentExponentUnit = QString::fromUtf8("\u00b5A");
        break;
    case EightKind::Hv833:
        p.activeIntervalMs = 120;
        p.screenPair = 5;
        // With three words BuildTools makes three group buttons, and ShowGroupStatus and
        // GroupStatusClick return at once for word 4.
        p.groupWords = 3;
        p.currentName = QStringLiteral("Iset");
        p.objectName = QStringLiteral("HV833xxx");
        p.colourKeys = {QStringLiteral("Vset"), QStringLiteral("Vmeas"),    QStringLiteral("Vnominal"),
                        QStringLiteral("Iset"), QStringLiteral("Imeas"),    QStringLiteral("Inominal"),
                        QStringLiteral("Ramp"), QStringLiteral("Status")};
        p.currentUnitDesigned = QString::fromUtf8("\u00b5A");
        p.currentExponentShown = -3;
        p.currentExponentUnit = QStringLiteral("mA");
        break;
    case EightKind::Hv834:
        p.activeIntervalMs = 120;
        p.screenPair = 14;
        p.groupWords = 4;
        p.groupTitles << QStringLiteral("Status&4 external inhibit");
        p.currentName = QStringLiteral("Iset");
        p.objectName = QStringLiteral("HV834xxx");
        p.filterUnit.clear();  // the filter register is shown as samples per second
        p.colourKeys = {QStringLiteral("Vset"), QStringLiteral("Vmeas"),    QStringLiteral("Vnominal"),
                        QStringLiteral("Iset"), QStringLiteral("Imeas"),    QStringLiteral("Inominal"),
                        QStringLiteral("Ramp"), QStringLiteral("Status")};
        p.currentUnitDesigned = QStringLiteral("mA");
        p.currentExponentShown = -6;
        p.currentExponentUnit = QString::fromUtf8("\u00b5A");
        break;
    case EightKind::Hv8323:
        p.activeIntervalMs = 100;
        p.screenPair = 4;
        p.groupWords = 4;
        p.groupTitles << QStringLiteral("Status&4 sense line error");
        p.currentName = QStringLiteral("Itrip");
        p.currentTitle = QStringLiteral("I trip");
        p.unitNames = {QStringLiteral("Label1"), QStringLiteral("Label2"), QStringLiteral("Label3"),
                       QStringLiteral("Label4"), QStringLiteral("Label5"), QString(),
                       QStringLiteral("Label6"), QStringLiteral("Label7"), QStringLiteral("Label8")};
        p.vmaxUnitName = QStringLiteral("Vmax3");
        p.imaxUnitName = QStringLiteral("Cmax3");
        p.objectName = QStringLiteral("HV832xx3");
        p.caption = QStringLiteral("CAN control of tavr Multi-Channel Multi-Voltage modules");
        p.colourKeys = {QStringLiteral("Vset"),  QStringLiteral("Vmeas"),    QStringLiteral("Vnominal"),
                        QStringLiteral("Imeas"), QStringLiteral("Itrip"),    QStringLiteral("Inominal"),
                        QStringLiteral("Status")};
        p.currentUnitDesigned = QStringLiteral("mA");
        p.fixedUnits = true;
        break;
    }
    p.inactiveIntervalMs = p.activeIntervalMs;  // deactivation leaves the timer as it is
    return p;
}

// The base constructor has already built labels and panels from the parameters when this body
// runs, so GroupLabels and Panels can be used at once. The body only gives the labels their
// kind-specific pointers, adds tools and menus, hooks up the panels and registers for the
// departure of models.
template <class Model>
EightChannelWindow<Model>::EightChannelWindow(EightKind kind, QWidget* parent)
    : ModuleControlWindow(EightChannelParameters(kind), parent), kind_(kind) {
    // These pointers are second names for labels the base made. ErrI1 is the label of word 2 in
    // general but that of word 4 in Hv834, where word 2 goes to ErrC1.
    ErrV1 = GroupLabels[0];
    ErrT1 = GroupLabels[2];
    if (Is(EightKind::Hv834)) {
        ErrC1 = GroupLabels[1];
        ErrC1->setObjectName(QStringLiteral("ErrC1"));
        ErrI1 = GroupLabels[3];
        ErrI1->setObjectName(QStringLiteral("ErrI1"));
    } else {
        ErrI1 = GroupLabels[1];
        ErrS1 = GroupLabels[3];  // none in THV833xxx
    }
    if (TripWindow()) {
        auto* box = new QWidget(this);
        auto* l = new QHBoxLayout(box);
        l->setContentsMargins(4, 0, 4, 0);
        ChannelAvLabel = new QLabel(QStringLiteral("Channels aviable"), box);
        ChannelAvLabel->setObjectName(QStringLiteral("ChannelAvLabel"));
        ChAviable = new QLabel(box);
        ChAviable->setObjectName(QStringLiteral("ChAviable"));
        ChAviableP = new QLabel(box);
        ChAviableP->setObjectName(QStringLiteral("ChAviableP"));
        l->addWidget(ChannelAvLabel);
        l->addWidget(ChAviable);
        l->addWidget(ChAviableP);
        l->addStretch();
        // Inserted one place before the end, so the item that was last in the layout stays last.
        layout_->insertWidget(layout_->count() - 1, box);
        // Shown by the refresh of THV832xx3, by the access code in THV832xxx.
        const bool shown = Is(EightKind::Hv8323);
        for (QLabel* w : {ChannelAvLabel, ChAviable, ChAviableP}) w->setVisible(shown);
    }
    BuildTools();
    BuildMenus();
    // A panel passes its own channel number, so Enter in a panel addresses that channel and not
    // the one in selected_. The menu commands work on selected_ instead.
    for (ChannelPanel* p : Panels) {
        p->onVsetEnter = [this](int ch, const QString& text) { SetVoltageFromText(text, ch); };
        p->onCurrentEnter = [this](int ch, const QString& text) { SetCurrentFromText(text, ch); };
        p->onLabelClick = [this](int ch) { ChLabelClick(ch); };
    }
    // A model that leaves the registry is let go of before it is freed.
    unbindId_ = RegisterModelHolder([this](const void* model) {
        // The callback is told of whichever model leaves; one that is not bound here is ignored.
        // Timer and thread stop before the pointer is cleared, so no refresh step starts on a
        // model about to be freed.
        if (model && model == module_) {
            TimerHVChRefresh->SetEnabled(false);
            StopRefreshThread();
            // Fetched while module_ is still set; the message after the release needs the name of
            // the module that left.
            const QString shown = ModuleControlWindow::ModuleListName();
            module_ = nullptr;
            SayModuleWentAway(shown);
        }
    });
    resize(900, 520);
}

// The callback captures this, so it is withdrawn first. The thread is stopped here and not left to
// the base, because its step runs RefreshChannel, which belongs to the part of the object
// destroyed first.
template <class Model>
EightChannelWindow<Model>::~EightChannelWindow() {
    UnregisterModelHolder(unbindId_);
    StopRefreshThread();
}

// Gives -1 while no module is bound, so it may be asked at any time.
template <class Model>
int EightChannelWindow<Model>::ResolutionClass() const {
    return module_ ? module_->GetDeviceClass() : -1;
}

// Looks the label up by object name, GroupTitle1 and so on. A missing or renamed label gives null
// without further notice, which is why the callers test the result.
template <class Model>
QLabel* EightChannelWindow<Model>::GroupTitle(int n) const {
    return findChild<QLabel*>(QStringLiteral("GroupTitle%1").arg(n));
}

// ----- tool bar and menus -----------------------------------------------------------------------------

template <class Model>
void EightChannelWindow<Model>::BuildTools() {
    // The button exists in each kind so that later code can use AdjustButton without a null test;
    // the kind is checked when it is clicked.
    AdjustButton = AddToolButton("ToolButton5", QStringLiteral("Adjustment"), QStyle::SP_FileDialogDetailedView, false,
                                 [this] {
                                     // The multi-voltage window has no action on its adjustment button.
                                     if (!Is(EightKind::Hv8323)) AdjustmentClick();
                                 });
    // The hint is worked out when the mouse reaches the button, because it states what the module
    // reports at that moment.
    HintOnHover(AdjustButton, [this] { AdjustmentHint(); });
    AddSuppliesTool();
    // The object name ToolButton1 means a different button depending on the kind: kill, hotkeys or
    // safety reset. Hv833 and Hv834 get their reset button further down as ToolButton4, behind the
    // group buttons, and Hv8323 gets none.
    if (Is(EightKind::Hv833) || Is(EightKind::Hv834)) {
        KillButton = AddToolButton("ToolButton1", QStringLiteral("Kill"), QStyle::SP_BrowserStop, true,
                                   [this] { KillClick(); });
        // Picture 16 stands for kill off and 19 for kill on. RefreshChannel and KillClick set the
        // same two numbers, so a change has to be made in all three places.
        KillButton->setProperty("ImageIndex", 16);
        HintOnHover(KillButton, [this] { KillHint(); });
    } else if (Is(EightKind::Hv8323)) {
        HotkeyButton = AddToolButton("ToolButton1", QStringLiteral("Hotkeys enabled!"), QStyle::SP_ComputerIcon, true,
                                     [this] { ToggleHotkeys(); });
    } else {
        ResetButton = AddToolButton("ToolButton1", QStringLiteral("Reset safety loop error"),
                                    QStyle::SP_DialogResetButton, true, [this] { SafetyResetClick(); });
    }
    static const char* const kHints[4] = {"Status1 voltage limit", "Status2 hardware current limit",
                                          "Status3 software current trip", "Status4 fast regulation error"};
    // The names are not the same across kinds: ToolButton13 is the button of word 3 in a trip
    // window but that of word 4 in Hv834. A search by object name has to take the kind into
    // account.
    const char* names[4] = {"ToolButton7", "ToolButton2", TripWindow() ? "ToolButton13" : "ToolButton3",
                            TripWindow() ? "ToolButton15" : "ToolButton13"};
    for (int n = 1; n <= params_.groupWords; ++n) {
        QString hint = QString::fromLatin1(kHints[n - 1]);
        if (n == 4 && Is(EightKind::Hv834)) hint = QStringLiteral("Status4 external inhibit");
        if (n == 4 && Is(EightKind::Hv8323)) hint = QStringLiteral("Status4 regulation error");
        // n is captured by value, so each button keeps its own word number after the loop has
        // ended; a reference would dangle.
        GroupButtons[n - 1] = AddGroupButton(names[n - 1], hint, n, [this, n] { GroupStatusClick(n); });
    }
    if (Is(EightKind::Hv833) || Is(EightKind::Hv834))
        ResetButton = AddToolButton("ToolButton4", Is(EightKind::Hv834) ? QStringLiteral("Reset safety loop error") : QString(),
                                    QStyle::SP_DialogResetButton, true, [this] { SafetyResetClick(); });
    // From here on the base adds the tools common to the windows. The hotkey name stays null for
    // Hv8323, since its hotkey button was already made above.
    AddDeviceInformationTool();
    AddListAndServiceTools(Is(EightKind::Hv8323) ? QStringLiteral("Module setup") : QStringLiteral("Modul setup"));
    const char* hotkeyName = nullptr;  // THV832xx3 has its hotkey button in front
    if (Is(EightKind::Hv833) || Is(EightKind::Hv834)) hotkeyName = "ToolButton8";
    else if (Is(EightKind::Hv832)) hotkeyName = "ToolButton3";
    AddClosingTools(hotkeyName, QStringLiteral("Hotkeys enabled!"));
}

// Builds the two popup menus and the main menu over one set of handlers, so a command acts the
// same wherever it is chosen. Object names tell the copies apart: a trailing 1 in the popups, 2 or
// M in the main menu. Only texts, names and the kill entries depend on the kind.
template <class Model>
void EightChannelWindow<Model>::BuildMenus() {
    const bool k832 = Is(EightKind::Hv832), k833 = Is(EightKind::Hv833), k834 = Is(EightKind::Hv834);
    const bool kill = TripWindow();

    QMenu* m1 = PopupMenu1;
    AddMenuItem(m1, "V1", k832 ? QStringLiteral("Set &voltage") : QStringLiteral("&Set voltage"), [this] { V1Click(); });
    AddMenuItem(m1, "I1", k832 ? QStringLiteral("Current &trip") : QStringLiteral("Set &current"), [this] { I1Click(); });
    m1->addSeparator();
    AddMenuItem(m1, "ChannelOn1", QStringLiteral("&On"), [this] { ChannelOn1Click(); });
    AddMenuItem(m1, "ChannelOff1", QStringLiteral("O&ff"), [this] { ChannelOff1Click(); });
    m1->addSeparator();
    if (kill) {
        AddMenuItem(m1, "ChannelKilena1", QStringLiteral("Kill &enable"), [this] { ChannelKilena1Click(); });
        AddMenuItem(m1, "ChannelKildis1", QStringLiteral("Kill &disable"), [this] { ChannelKildis1Click(); });
        m1->addSeparator();
    }
    AddMenuItem(m1, "EMCYSet1", k833 ? QStringLiteral("E&mergency set") : QStringLiteral("Emergenc&y set"),
                [this] { EMCYSet1Click(); });
    AddMenuItem(m1, "EMCYReset1", k833 ? QStringLiteral("Emergenc&y reset") : QStringLiteral("E&mergency reset"),
                [this] { EMCYReset1Click(); });

    // Fills the submenu for all channels and is used twice, for PopupMenu2 and for the main menu,
    // where names get an M at the end. The handlers capture only this, because they run long after
    // the local variables here are gone.
    auto allChannels = [=, this](QMenu* sub, bool mainMenu) {
        const char* suffix = mainMenu ? "M" : "";
        // Returns a temporary; the pointer taken with constData() is good until the end of the
        // AddMenuItem call it stands in, so it must not be kept in a variable.
        auto name = [suffix](const char* base) { return QByteArray(base) + suffix; };
        QString on = k834 ? QStringLiteral("On       (ctrl-o)") : QStringLiteral("On      (ctrl-o)");
        if (mainMenu && k832) on = QStringLiteral("On        (ctrl-o)");
        QString off = QStringLiteral("Off      (ctrl-f)");
        if (!mainMenu && Is(EightKind::Hv8323)) off = QStringLiteral("Off      (ctrl-m)");
        if (mainMenu && k832) off = QStringLiteral("Off       (ctrl-f)");
        AddMenuItem(sub, name(k834 ? "OnGen" : "On3").constData(), on, [this] { On3Click(); });
        AddMenuItem(sub, name(k834 ? "OffGen" : "On2").constData(), off, [this] { On2Click(); });
        sub->addSeparator();
        if (kill) {
            AddMenuItem(sub, name("Killenable2").constData(),
                        mainMenu && k832 ? QStringLiteral("Kill enable        (ctrl-e)")
                                         : QStringLiteral("Kill enable      (ctrl-e)"),
                        [this] { Killenable2Click(); });
            AddMenuItem(sub, name("Killdisable2").constData(),
                        mainMenu && k832 ? QStringLiteral("Kill disable        (ctrl-d)")
                                         : QStringLiteral("Kill disable      (ctrl-d)"),
                        [this] { Killdisable2Click(); });
            sub->addSeparator();
        }
        AddMenuItem(sub, name("EmergencySet1").constData(), QStringLiteral("Emergency set       (ctrl-y)"),
                    [this] { EmergencySet1Click(); });
        QString reset = QStringLiteral("Emergency reset    (ctrl-m)");
        if (mainMenu && k832) reset = QStringLiteral("&Emergency reset    (ctrl-m)");
        if (!mainMenu && k834) reset = QStringLiteral("E&mergency reset    (ctrl-m)");
        AddMenuItem(sub, name("EmergencyReset1").constData(), reset, [this] { EmergencyReset1Click(); });
    };
    const QString currentGeneral =
        kill ? QStringLiteral("Current &trip general") : QStringLiteral("Set &current general");
    const char* currentGeneralName = kill ? "Currenttripgeneral" : "Isetgeneral";

    QMenu* m2 = PopupMenu2;
    AddMenuItem(m2, k834 ? "VsetGeneral1" : "Vsetgeneral1", QStringLiteral("Set &voltage general"),
                [this] { Vsetgeneral1Click(); });
    // The stem gets its number here: Isetgeneral becomes Isetgeneral1 in the popup and
    // Isetgeneral2 in the main menu; a trip window has Currenttripgeneral1 and 2.
    AddMenuItem(m2, (QByteArray(currentGeneralName) + "1").constData(), currentGeneral,
                [this] { Currentgeneral1Click(); });
    AddMenuItem(m2, "Ramp1", QStringLiteral("&Ramp"), [this] { Ramp1Click(); });
    AddMenuItem(m2, "hwlimit1", QStringLiteral("&hardware limits"), [this] { Hardwarelimits1Click(); });
    // Hv834 shows its filter register as samples per second and gets no filter entry in either
    // menu.
    if (!k834)
        AddMenuItem(m2, "Filter1", QStringLiteral("1st &Filter notch frequency"), [this] { Filter1Click(); });
    m2->addSeparator();
    allChannels(m2->addMenu(QStringLiteral("Instruction for &all channels")), false);
    m2->addSeparator();
    AddFlashItem(m2, [this] { ToolButton17Click(); });
    m2->addSeparator();
    AddStatisticItem(m2, "Statistic1");

    AddFileMenu(QStringLiteral("&Files"), "exit1");

    QMenu* group = MainMenu->addMenu(QStringLiteral("&Group  instructions"));
    AddMenuItem(group, "Vsetgeneral2", QStringLiteral("Set &voltage general"), [this] { Vsetgeneral1Click(); });
    AddMenuItem(group, (QByteArray(currentGeneralName) + "2").constData(), currentGeneral,
                [this] { Currentgeneral1Click(); });
    // Kept as a member because RefreshChannel enables and shows this entry in Hv832 and Hv8323.
    RampFM = AddMenuItem(group, "RampFM", QStringLiteral("&Ramp"), [this] { Ramp1Click(); });
    AddMenuItem(group, TripWindow() ? "HardwareLimits1" : "Hardwarelimits1", QStringLiteral("&Hardware limits"),
                [this] { Hardwarelimits1Click(); });
    if (!k834)
        AddMenuItem(group, "FilterFM", QStringLiteral("1st &Filter notch frequency"), [this] { Filter1Click(); });
    group->addSeparator();
    allChannels(group->addMenu(QStringLiteral("&Instructions for all channels")), true);
    group->addSeparator();
    AddStatisticItem(group, "Statistic2");

    QMenu* single = MainMenu->addMenu(QStringLiteral("&Single Instructions"));
    AddMenuItem(single, "SelectChFM", kill ? QStringLiteral("Select &channel") : QStringLiteral("&Select channel"),
                [this] { SelectChFMClick(); });
    AddMenuItem(single, "V2", QStringLiteral("Set &voltage"), [this] { V1Click(); });
    AddMenuItem(single, "I2", kill ? QStringLiteral("Current &trip") : QStringLiteral("Set &current"),
                [this] { I1Click(); });
    single->addSeparator();
    AddMenuItem(single, "ChannelOn2", QStringLiteral("&On"), [this] { ChannelOn1Click(); });
    AddMenuItem(single, "ChannelOff2", QStringLiteral("O&ff"), [this] { ChannelOff1Click(); });
    single->addSeparator();
    if (kill) {
        AddMenuItem(single, "ChannelKilena2", QStringLiteral("Kill &enable"), [this] { ChannelKilena1Click(); });
        AddMenuItem(single, "ChannelKildis2", QStringLiteral("Kill &disable"), [this] { ChannelKildis1Click(); });
        single->addSeparator();
    }
    AddMenuItem(single, "EMCYSet2", QStringLiteral("Emergenc&y set"), [this] { EMCYSet1Click(); });
    AddMenuItem(single, "EMCYReset2", QStringLiteral("E&mergency reset"), [this] { EMCYReset1Click(); });
    if (kill) {
        single->addSeparator();
        QAction* download = AddMenuItem(single, "Downloadtobuffer1", QStringLiteral("&Download to buffer"), [] {}, false);
        download->setVisible(false);
    }

    AddTimerMenu();
    AddHelpMenu("helpfortavrHVM1", [this] { ToolButton18Click(); });
}

// ----- binding and activation ------------------------------------------------------------------------

template <class Model>
bool EightChannelWindow<Model>::BindModuleByName(const QString& name) {
    // The registry returns a variant over the model classes. get_if gives null unless it holds the
    // very class this window is built for, and then module_ keeps its old value. The pointer is
    // copied out because found points into the local variant.
    const forms::ModuleModel model = forms::Forms().RegisteredModule(name);
    Model* const* found = std::get_if<Model*>(&model);
    if (!found) return false;
    module_ = *found;
    return true;
}

// Fills in the group words right after a new module is bound, as the periodic refresh does not
// read them. Without a module ShowGroupStatus returns at once.
template <class Model>
void EightChannelWindow<Model>::AfterListKeyBind() {
    for (int n = 1; n <= params_.groupWords; ++n) ShowGroupStatus(n);
}

// Needs a bound module, as module_ is used unchecked. The number is narrowed to 8 bits, so callers
// must stay within 0 to 7.
template <class Model>
char* EightChannelWindow<Model>::ChannelNameSlot(int channel) {
    return module_->ChannelName(static_cast<uint8_t>(channel));
}

// Gives 0 without a module, unlike ResolutionClass, which gives -1.
template <class Model>
int EightChannelWindow<Model>::ModuleCanId() const {
    return module_ ? module_->GetModuleCanId() : 0;
}

// The base activation comes first, so the title and the button set here are not overwritten by it.
// Title 3 follows the kill setting, since with kill enabled word 3 reports trips and otherwise
// limits. A module with aborted communication is not queried.
template <class Model>
void EightChannelWindow<Model>::FormActivate() {
    ModuleControlWindow::FormActivate();
    // The requires test looks at the model class at compile time. For a class without
    // ReadKillEnable the block is dropped and not instantiated, which lets one template serve
    // models with different registers; the same pattern recurs throughout.
    if constexpr (requires(Model& m) { m.ReadKillEnable(); }) {
        if (module_ && module_->GetCommState() != CommAborted) {
            if (QLabel* t = GroupTitle(3))
                t->setText(module_->ReadKillEnable() ? QStringLiteral("Status&3 software current trip")
                                                     : QStringLiteral("Status&3 software current limit"));
        }
    }
    // Shown without an access code here; a later ApplyAccess with adjustment false hides the
    // button again.
    if (Commissioning() && !Is(EightKind::Hv8323)) ShowTool(AdjustButton, true);
}

// Flash and setup tools go through the base, the adjustment button is set directly. The three
// labels with the channel count hang on a code of their own, and only in Hv832; Hv8323 shows them
// from the start.
template <class Model>
void EightChannelWindow<Model>::ApplyAccess(bool flash, bool adjustment, bool setup) {
    ShowAccessTools(flash, setup);
    ShowTool(AdjustButton, adjustment);
    if (Is(EightKind::Hv832)) {
        const bool channels = platform::MatchesAccessCode(QStringLiteral("WindowChannels"), password_);
        for (QLabel* w : {ChannelAvLabel, ChAviable, ChAviableP}) w->setVisible(channels);
    }
}

// ----- the refresh -----------------------------------------------------------------------------------

template <class Model>
double EightChannelWindow<Model>::FirmwareRelease() {
    // Asks the model for its information record on each call and needs a bound module; keep the
    // result in a local variable when it is used more than once.
    return ReleaseNumber(module_->ReadModuleInfo().firmware);
}

QString EightChannelStatusText(uint16_t s, bool tripWindow, int* colour) {
    // Later rows that apply replace earlier ones.
    QString text;
    *colour = -2;
    // The colour result has three ranges: -2 for no row applied, -1 for the window's own status
    // background, and 0 or more for a fixed colour in the 0x00BBGGRR order. Example for a trip
    // window: 0x2400 gives "On, Kill enable" in lime, 0x0C00 gives "Ramp" in lime, and 0x8C01 ends
    // at "Current trip" in red.
    const bool on = s & 0x0400;
    // In a trip window a base text is set in both cases, so -2 cannot come out of this branch.
    if (tripWindow) {
        if (!on) text = (s & 0x2000) ? QStringLiteral("Off, Kill enable") : QStringLiteral("Off");
        else text = (s & 0x2000) ? QStringLiteral("On, Kill enable") : QStringLiteral("On");
        *colour = on ? kLime : -1;
    } else {
        // Here "Off" needs the whole upper byte clear. A word such as 0x2000 is neither off nor on
        // and matches no row below, so the colour stays -2 and the field is left alone.
        if ((s & 0xFF00) == 0) {
            text = QStringLiteral("Off");
            *colour = -1;
        }
        if (on) {
            text = QStringLiteral("On");
            *colour = kLime;
        }
    }
    // One status bit with its text and colour. The 0 in the ramp row is a placeholder that the
    // loop replaces according to the on bit.
    struct Row {
        uint16_t bit;
        const char* text;
        int colour;
    };
    // The order of the rows is their priority, the last match wins. A new row belongs where it
    // should rank: 0x4001 shows "Current trip" and not "Current err", because the trip row stands
    // later.
    static const Row rows[] = {{0x0800, "Ramp", 0},          {0x1000, "Emergency", -1},   {0x4000, "Current err", kRed},
                               {0x8000, "Voltage err", kRed}, {0x0001, "Current trip", kRed}, {0x0002, "Fast err", kRed},
                               {0x0080, "Sense err", kRed},   {0x0040, "don't work", kRed}};
    for (const Row& r : rows) {
        if (!(s & r.bit)) continue;
        // Bits 0x0080 and 0x0040 are evaluated for trip windows only; elsewhere they leave the
        // text found so far.
        if (!tripWindow && (r.bit == 0x0080 || r.bit == 0x0040)) continue;
        text = QString::fromLatin1(r.text);
        *colour = r.bit == 0x0800 ? (on ? kLime : -1) : r.colour;
    }
    return text;
}

// A colour of -1 becomes statusColour_, the background chosen for the window; other values are
// converted from the colour settings' byte order.
template <class Model>
void EightChannelWindow<Model>::ShowStatusWord(ChannelPanel* p, uint16_t s) {
    int colour = -2;
    const QString text = EightChannelStatusText(s, TripWindow(), &colour);
    if (colour == -2) return;  // no row applies: the field keeps what it showed
    p->ShowStatus(text, colour < 0 ? statusColour_ : colors::ToQColor(colour));
}

// One step of the refresh: module-wide values plus a single channel, the one refreshCursor_ names
// (counted from 1). With eight channels and a 100 ms interval a full pass takes about 0.8 s. The
// cursor, the record line and lineFresh_ carry over from step to step.
template <class Model>
void EightChannelWindow<Model>::RefreshChannel() {
    // Leaves the cursor where it is, so the pass goes on with the same channel once communication
    // is back.
    if (!module_ || module_->GetCommState() == CommAborted) return;
    const bool k833 = Is(EightKind::Hv833), k834 = Is(EightKind::Hv834);
    // Hv833 and Hv834 take the number of channels from the module information; the other two kinds
    // go by the mask of available channels.
    const bool byIdentity = k833 || k834;
    if (byIdentity && TimerHVChRefresh->Enabled()) {
        // The next tick comes one full interval after this step began (a refresh thread's step
        // leaves the stopped timer alone).
        TimerHVChRefresh->SetEnabled(false);
        TimerHVChRefresh->SetEnabled(true);
    }
    const CInit& fmt = Format();
    const int cls = module_->GetDeviceClass();
    const double S = FullScale();

    int n = kChannels;
    // Starts with all eight bits set, so the later bit test lets each channel pass where no mask
    // is read.
    uint16_t available = 0xFF;
    if (byIdentity) {
        // The lower bound keeps the pass going when the module reports 0 channels, the upper bound
        // keeps the index inside Panels.
        n = std::clamp<int>(module_->ReadModuleInfo().channels, 1, kChannels);
    } else {
        if (Is(EightKind::Hv8323)) {
            ShowTool(GroupButtons[3], true);
            GroupButtons[3]->setToolTip(QStringLiteral("Status4 regulation error"));
            if (QLabel* t = GroupTitle(4)) t->setText(QStringLiteral("Status&4 regulation error"));
        } else {
            ShowTool(GroupButtons[3], true);
            GroupButtons[3]->setToolTip(QStringLiteral("Status4 fast regulation error"));
            if (QLabel* t = GroupTitle(4)) t->setText(QStringLiteral("Status&4 fast regulation error"));
        }
        RampFM->setEnabled(true);
        RampFM->setVisible(true);
        if constexpr (requires(Model& m) { m.ReadChannelsAvailableMask(); }) {
            // Bit i stands for channel i: a mask of 0x0F leaves panels 0 to 3 visible and hides 4
            // to 7.
            available = module_->ReadChannelsAvailableMask();
            const uint16_t number = module_->ReadChannelsAvailable();
            ChAviableP->setText(QString::number(number));
            // ChAviable keeps the last count that was not 0, while ChAviableP shows the figure
            // just read, 0 included.
            if (number != 0) ChAviable->setText(QString::number(number));
        }
        for (int i = 0; i < kChannels; ++i) Panels[static_cast<size_t>(i)]->setVisible((available >> i) & 1);
    }
    ShowClock();
    // The nominal current comes in units of 1e-9 A, so 1000000 becomes 0.001 A. vnom and inomA
    // hold the module's values at first; for kinds other than Hv832 they are replaced below by the
    // channel's own, and the scaling after that uses those.
    const NominalRecord nom = module_->ReadModuleNominal();
    double vnom = nom.voltage;
    double inomA = static_cast<double>(nom.current) * 1e-9;
    // FormatValue takes the nominal as its second argument and the value to show as its third; for
    // a nominal itself the two are the same.
    Vmax2->setText(fmt.FormatValue('V', vnom, vnom, cls));
    Cmax2->setText(fmt.FormatValue('C', inomA, inomA, cls));

    // The model reads from its selected channel, which the commands use as well. The old selection
    // is put back once the channel has been read, so a return added in between would have to
    // restore it too.
    const uint8_t savedCursor = module_->GetChannel();
    const int K = std::clamp(refreshCursor_, 1, kChannels);
    // A new pass starts a new record line, even if the previous one was not written.
    if (K == 1) lineFresh_ = true;
    module_->SelectChannel(static_cast<uint8_t>(K - 1));
    if (recordInterval_ != 0) ++tickCounter_;
    const int last = byIdentity ? n : kChannels;
    // Writes the record line when it is due, but only at the last channel of the pass, when the
    // fields of the channels before it have been collected. The line is then marked for a fresh
    // start.
    auto recordCheck = [&] {
        if (K == last && RecordDue(TimerHVChRefresh->Interval())) {
            WriteRecordLine(module_->ReadSupplies());
            lineFresh_ = true;
        }
    };

    // A nominal of 0 leaves nothing to scale by, so the channel is skipped and its fields keep
    // their text. The same goes for a channel whose bit is missing in the mask.
    if (nom.voltage != 0 && nom.current != 0 && ((available >> (K - 1)) & 1)) {
        ChannelPanel* p = Panels[static_cast<size_t>(K - 1)];
        // With the hotkeys off the operator can type into the edits, and text not yet sent must
        // survive the refresh. With the hotkeys on, the fields are overwritten in any case.
        const bool edit = !HotkeysOn();
        if (!Is(EightKind::Hv832)) {
            const NominalRecord cn = module_->ReadChannelNominal();
            vnom = cn.voltage;
            inomA = static_cast<double>(cn.current) * 1e-9;
            p->Vnom->setText(fmt.FormatValue('V', vnom, vnom, cls));
            p->Inom->setText(fmt.FormatValue('C', inomA, inomA, cls));
        }
        // A field being edited is not even read from the module, which saves the exchange.
        if (!edit || !p->Vset->isModified()) {
            // Counts are fractions of the nominal: S counts are the full nominal, so at 3000 V a
            // count of S / 2 shows as 1500 V.
            const auto c = module_->ReadVset();
            ChannelPanel::ShowValue(p->Vset, fmt.FormatValue('V', vnom, c.value * vnom / S, cls), edit);
        }
        const auto vm = module_->ReadVmeas();
        p->Vmeas->setText(RawValues() ? QString::number(vm.value) : fmt.FormatValue('V', vnom, vm.value * vnom / S, cls));
        // The line is emptied by the first channel really read and not already at K of 1, so a
        // pass whose first channels are unavailable still starts clean. The fields then follow as
        // voltage and current per channel.
        if (lineFresh_) recordLine_.clear();
        lineFresh_ = false;
        RecordField(p->Vmeas->text(), vm.time);
        // The edit called ITrip holds the current trip or the set current, depending on which
        // register the model class has. Typed text that has not been sent is respected as for the
        // voltage.
        auto showCurrentSet = [&] {
            if (edit && p->ITrip->isModified()) return;
            if constexpr (requires(Model& m) { m.ReadItrip(); }) {
                const auto t = module_->ReadItrip();
                ChannelPanel::ShowValue(p->ITrip, fmt.FormatValue('C', inomA, t.value * inomA / S, cls), edit);
            } else {
                const auto t = module_->ReadIset();
                ChannelPanel::ShowValue(p->ITrip, fmt.FormatValue('C', inomA, t.value * inomA / S, cls), edit);
            }
        };
        // Hv833 and Hv834 read this value before the measured current, the other kinds after it.
        // The record line is not affected, since only the measured values are entered there.
        if (byIdentity) showCurrentSet();
        const auto im = module_->ReadImeas();
        p->Imeas->setText(RawValues() ? QString::number(im.value)
                                      : fmt.FormatValue('C', inomA, im.value * inomA / S, cls));
        RecordField(p->Imeas->text(), im.time);
        if (!byIdentity) showCurrentSet();
        // Null in panels without nominal edits.
        if (p->Grad) {
            double ramp = 0;
            // Whether ReadVramp24 exists is settled at compile time, the kind only at run time, so
            // the test for Hv833 has to stand inside the branch.
            if constexpr (requires(Model& m) { m.ReadVramp24(); }) {
                if (k833) ramp = module_->ReadVramp();
                else ramp = module_->ReadVramp24();
            } else {
                ramp = module_->ReadVramp();
            }
            p->Grad->setText(fmt.FormatValue('V', vnom, ramp * vnom / S, cls));
        }
        ShowStatusWord(p, module_->ReadChannelStatus().value);
        if (!Is(EightKind::Hv832)) recordCheck();
    }
    // In Hv832 the check stands outside the channel block, so the line is also written when the
    // last channel itself is not available.
    if (Is(EightKind::Hv832)) recordCheck();

    // Steps from 1 to the last channel and back to 1. With n of 4 the order is 1, 2, 3, 4, 1; a
    // cursor beyond n also returns to 1.
    if (byIdentity) refreshCursor_ = K < n ? K + 1 : 1;
    else refreshCursor_ = K >= kChannels ? 1 : K + 1;
    if (byIdentity)
        for (int i = 0; i < kChannels; ++i) Panels[static_cast<size_t>(i)]->setVisible(i < n);
    module_->SelectChannel(savedCursor);

    // Without a nominal voltage the ramp field keeps its text.
    if (vnom != 0) {
        QString rampText;
        // The factors are the inverse of those in Ramp1Click and must change together with them.
        // Hv833 writes 500 counts for 1 percent, and 500 * 0.002 gives 1.000 again.
        if (k833) {
            if constexpr (requires(Model& m) { m.ReadVramp(); })
                rampText = QLocale().toString(module_->ReadVramp() * 0.002, 'f', 3);
        } else if (k834) {
            // The 24-bit ramp has 10000000 counts for the full nominal per second: 100000 counts
            // are 1.00 percent.
            if constexpr (requires(Model& m) { m.ReadVramp24(); })
                rampText = QLocale().toString(module_->ReadVramp24() * 100 * 1e-7, 'f', 2);
        } else {
            if constexpr (requires(Model& m) { m.ReadVramp24(); }) {
                // Releases above 3.1 use the 24-bit ramp, 3.1 itself and older ones the 16-bit
                // ramp with 50000 as full scale. In Hv832 with a nominal of 3000 V, 1000000 counts
                // of the first and 5000 of the second both show 300 V per second.
                const bool wide = FirmwareRelease() > 3.1;
                if (Is(EightKind::Hv8323)) {
                    const double r = wide ? module_->ReadVramp24() * 1e-7 * 100 : module_->ReadVramp() * 2e-5 * 100;
                    rampText = QLocale().toString(r, 'f', 2);
                } else {
                    const double r = wide ? module_->ReadVramp24() * vnom / 10000000.0 : module_->ReadVramp() * vnom / 50000.0;
                    rampText = fmt.FormatValue('V', vnom, r, cls);
                }
            }
        }
        // Left alone while it has the focus, so that the text is not changed under the operator's
        // hands.
        if (!Ramp->hasFocus()) Ramp->setText(rampText);
    }
    if (byIdentity) {
        // In Hv833 the register holds a divisor: 384 shows as 19200 / 384 = 50. A value of 0 is
        // skipped, which also keeps the division defined.
        const uint16_t filter = module_->ReadFilter();
        if (filter != 0) Filter->setText(QString::number(k833 ? 19200 / filter : filter));
    } else if (Is(EightKind::Hv832) && K == kChannels) {
        // Once a cycle, the register as the filter command shows and takes it (in Hz).
        if constexpr (requires(Model& m) { m.ReadFilter(); }) {
            const uint16_t filter = module_->ReadFilter();
            if (filter != 0 && !Filter->hasFocus()) Filter->setText(QString::number(filter));
        }
    }
    // Bit 0x04 reports the safety loop as closed, bit 0x40 the kill setting used for the button
    // picture below.
    const uint8_t status = module_->ReadModuleStatus();
    SafetyL->setText((status & 0x04) ? QStringLiteral("Safety loop is closed") : QStringLiteral("Safety loop is open"));
    StatusLabel3->setText(k834 ? MBox->currentText() : ModuleListName());
    // BuildTools makes this button for Hv833 and Hv834 only. Following the status bit keeps the
    // picture right when the setting was changed by something other than the button.
    if (KillButton) {
        const bool kill = module_->ReadModuleStatus() & 0x40;
        KillButton->setProperty("ImageIndex", kill ? 19 : 16);
    }
}

// ----- group status ------------------------------------------------------------------------------------

template <class Model>
uint16_t EightChannelWindow<Model>::ReadGroup(int n) {
    // Numbers other than 1 to 3 are treated as word 4; a model class without that register gives
    // 0. Callers limit n to params_.groupWords beforehand.
    switch (n) {
    case 1: return module_->ReadGroupStatus1();
    case 2: return module_->ReadGroupStatus2();
    case 3: return module_->ReadGroupStatus3();
    default:
        if constexpr (requires(Model& m) { m.ReadGroupStatus4(); }) return module_->ReadGroupStatus4();
        return 0;
    }
}

// Counterpart of ReadGroup with the same numbering. For a model class without word 4 the call
// writes nothing.
template <class Model>
void EightChannelWindow<Model>::WriteGroup(int n, uint16_t word) {
    switch (n) {
    case 1: module_->SetGroupStatus1(word); break;
    case 2: module_->SetGroupStatus2(word); break;
    case 3: module_->SetGroupStatus3(word); break;
    default:
        if constexpr (requires(Model& m) { m.SetGroupStatus4(uint16_t{}); }) module_->SetGroupStatus4(word);
        break;
    }
}

// Reads the word from the module and hands it to the display; a number the kind does not have is
// ignored.
template <class Model>
void EightChannelWindow<Model>::ShowGroupStatus(int n) {
    if (!module_ || n < 1 || n > params_.groupWords) return;
    ShowGroupWord(n, ReadGroup(n));
}

// Picks the texts for the word, then lets the operator choose the new one in AskGroupWord. No
// answer means nothing is written.
template <class Model>
void EightChannelWindow<Model>::GroupStatusClick(int n) {
    if (!module_ || n < 1 || n > params_.groupWords) return;
    QString box, dialog;
    if (n <= 3) {
        box = QString::fromLatin1(kGroupTexts[n - 1].box);
        dialog = QString::fromLatin1(kGroupTexts[n - 1].dialog);
    } else if (Is(EightKind::Hv834)) {
        box = QStringLiteral("Status error external inhibit");
        dialog = QStringLiteral("Group status error hardware external inhibit!");
    } else {
        box = QStringLiteral("Status fast regulation error");
        dialog = QStringLiteral("Group status fast regulation error!");
    }
    // With the commissioning switch the word is written back as read, without a question (not the
    // regulation-error word of the classes 1 to 3).
    if (Commissioning() && !(n == 4 && TripWindow())) {
        StatusLabel1->clear();
        const uint16_t word = ReadGroup(n);
        // The word read is about to be written back, so a read without an answer must end here;
        // otherwise a meaningless word would go to the module.
        if (!ReadAnswered()) return;
        WriteGroup(n, word);
        ShowGroupWord(n, word);
        return;
    }
    if (const std::optional<uint16_t> word = AskGroupWord(n, box, dialog, kChannels)) WriteGroup(n, *word);
}

// ----- value entry -----------------------------------------------------------------------------------

template <class Model>
NominalRecord EightChannelWindow<Model>::ChannelNominal(int channel) {
    // Reads another channel's nominal without disturbing the selection that the refresh and the
    // commands rely on. The channel must be within range and a module bound.
    const uint8_t saved = module_->GetChannel();
    module_->SelectChannel(static_cast<uint8_t>(channel));
    const NominalRecord r = module_->ReadChannelNominal();
    module_->SelectChannel(saved);
    return r;
}

// Tells whether the last exchange brought an answer; also false without a module. Callers ask it
// after a read and before they use the value for a write.
template <class Model>
bool EightChannelWindow<Model>::ReadAnswered() const {
    return module_ && AnsweredOrTold(module_->GetCommState());
}

// Without a channel the module's nominal is read, with one that channel's. The result is empty
// when no module is bound, no answer came, or the record lacks its valid mark, which is reported
// like an ignored request. A returned record can still hold a nominal of 0, so the callers guard
// their divisions.
template <class Model>
std::optional<NominalRecord> EightChannelWindow<Model>::AnsweredNominal(std::optional<int> channel) {
    if (!module_) return std::nullopt;
    const NominalRecord nom = channel ? ChannelNominal(*channel) : module_->ReadModuleNominal();
    if (!ReadAnswered()) return std::nullopt;
    if (nom.valid != ValidMark) {
        AnsweredOrTold(CommIgnored);
        return std::nullopt;
    }
    return nom;
}

// Counts are cast to the width of the register before sending. Without this test 65536 would turn
// into 0 in a 16-bit cell; the limits are 65535, or 16777215 for 24 bits.
template <class Model>
bool EightChannelWindow<Model>::FitsCell(int64_t count) const {
    return count >= 0 && count <= (Wide24() ? 0xFFFFFF : 0xFFFF);
}

// Turns volts into counts of the full scale. offsetFactor adds half a count, so cutting off the
// fraction rounds to the nearest: 1.6 counts become 2.1 and then 2. Up to 1 percent above the
// nominal is pulled down to it: at 1000 V, 1005 V gives the full scale, 1020 V stays above it. A
// nominal of 0 gives 0 and avoids the division.
template <class Model>
int64_t EightChannelWindow<Model>::VoltageCounts(double volts, double vnom, double offsetFactor) const {
    if (vnom == 0) return 0;
    float x = static_cast<float>(volts + vnom * offsetFactor);
    if (vnom < x && x < vnom + 0.01 * vnom) x = static_cast<float>(vnom);
    return static_cast<int64_t>(std::trunc(static_cast<double>(x) * FullScale() / vnom));
}

// Expects a count that passed FitsCell. decltype only takes the record type from ReadVset and
// reads nothing, so the cell has the width this model class needs.
template <class Model>
void EightChannelWindow<Model>::SendVoltage(int channel, int64_t count) {
    const uint8_t saved = module_->GetChannel();
    module_->SelectChannel(static_cast<uint8_t>(channel));
    decltype(module_->ReadVset()) cell;
    cell.value = static_cast<decltype(cell.value)>(count);
    module_->SetVset(cell);
    module_->SelectChannel(saved);
}

// Goes to the trip register where the model class has one, otherwise to the set current. The
// record type of ReadVset serves for both.
template <class Model>
void EightChannelWindow<Model>::SendCurrent(int channel, int64_t count) {
    const uint8_t saved = module_->GetChannel();
    module_->SelectChannel(static_cast<uint8_t>(channel));
    decltype(module_->ReadVset()) cell;
    cell.value = static_cast<decltype(cell.value)>(count);
    if constexpr (requires(Model& m) { m.SetItrip(cell); }) module_->SetItrip(cell);
    else module_->SetIset(cell);
    module_->SelectChannel(saved);
}

// Half a count of the window's scale: the typed value goes to the nearest count.
static double HalfCount(int fullScale) { return 0.5 / fullScale; }

// Enter in a voltage edit: parse, convert from the shown unit to volts, fetch the nominal, check,
// send. With an exponent of 3 a typed 1.5 means 1500 V. A refused text is reported and nothing is
// written.
template <class Model>
void EightChannelWindow<Model>::SetVoltageFromText(const QString& text, int channel) {
    if (!module_ || channel < 0 || channel >= kChannels) return;
    double t = 0;
    if (!ParseNumber(text, &t)) {
        RejectInput(text);
        return;
    }
    const double volts = t * std::pow(10.0, Format().GetVoltageExponent(module_->GetDeviceClass()));
    // Hv832 works with one nominal voltage for the module, the other kinds with that of the
    // channel. The refresh scales by the same choice, so a sent value is shown as it was typed.
    const std::optional<NominalRecord> nom = AnsweredNominal(Is(EightKind::Hv832) ? std::nullopt : std::optional(channel));
    if (!nom) return;
    const double vnom = nom->voltage;
    const int64_t count = VoltageCounts(volts, vnom, HalfCount(FullScale()));
    // The sign has to be tested on the typed number. A value of -0.2 counts becomes 0.3 with the
    // half count added and is cut to 0, which FitsCell would accept.
    if (t < 0 || volts > vnom || !FitsCell(count)) {
        RejectInput(text);
        return;
    }
    SendVoltage(channel, count);
}

// Same path as for the voltage, but a trip window measures against the module's nominal current,
// Hv8323 included, although it takes the voltage per channel.
template <class Model>
void EightChannelWindow<Model>::SetCurrentFromText(const QString& text, int channel) {
    if (!module_ || channel < 0 || channel >= kChannels) return;
    double t = 0;
    if (!ParseNumber(text, &t)) {
        RejectInput(text);
        return;
    }
    const double amps = t * std::pow(10.0, Format().GetCurrentExponent(module_->GetDeviceClass()));
    const std::optional<NominalRecord> nom = AnsweredNominal(TripWindow() ? std::nullopt : std::optional(channel));
    if (!nom) return;
    const double inom = static_cast<double>(nom->current) * 1e-9;
    if (t < 0 || amps > inom) {
        RejectInput(text);
        return;
    }
    // Adding 0.5 rounds to the nearest count. Since amps is at most inom, the result does not
    // exceed the full scale; with a nominal of 0 only an entry of 0 gets this far.
    const int64_t count = inom > 0 ? static_cast<int64_t>(amps * FullScale() / inom + 0.5) : 0;
    SendCurrent(channel, count);
}

// Asks for the voltage of the selected channel. The nominal is fetched before the dialog opens, so
// a silent module is reported before the operator types. The channel is held in ch, so the value
// goes to the one named in the question.
template <class Model>
void EightChannelWindow<Model>::V1Click() {
    if (!module_) return;
    const int ch = selected_;
    const std::optional<NominalRecord> answered = AnsweredNominal(Is(EightKind::Hv832) ? std::nullopt : std::optional(ch));
    if (!answered) return;
    const NominalRecord nom = *answered;
    const QString offered = Panels[static_cast<size_t>(ch)]->Vset->text();
    // Events are handled while the dialog is open, and the holder callback may clear module_
    // meanwhile. The remembered pointer lets StillBound tell whether the same model is still
    // there.
    Model* const model = module_;
    const QString typed = platform::InputBox(QStringLiteral("Input a set voltage"),
                                             QStringLiteral("for channel ") + QString::number(ch), offered);
    if (!this->StillBound(model)) return;
    double t = 0;
    if (!ParseNumber(typed, &t) || t < 0) {
        RejectInput(typed);
        return;
    }
    const double volts = t * std::pow(10.0, Format().GetVoltageExponent(module_->GetDeviceClass()));
    const double vnom = nom.voltage;
    bool accepted = volts <= vnom;
    if (!accepted && !Is(EightKind::Hv834)) {
        // Above the nominal: still taken when lower than the value the edit showed.
        double shown = 0;
        // Both numbers are in the shown unit. Example with a nominal of 3000 V and 3050 in the
        // edit: 3020 is taken, 3060 refused. VoltageCounts then brings 3020 down to 3000, as it
        // lies within 1 percent.
        accepted = ParseNumber(offered, &shown) && t < shown;
    }
    const int64_t count = VoltageCounts(volts, vnom, HalfCount(FullScale()));
    if (!accepted || !FitsCell(count)) {
        RejectInput(typed);
        return;
    }
    SendVoltage(ch, count);
}

// Asks for the trip or set current of the selected channel. A trip window offers the text of the
// edit and checks against the module's nominal; the other windows read the set current afresh and
// check against the channel's nominal.
template <class Model>
void EightChannelWindow<Model>::I1Click() {
    if (!module_) return;
    const int ch = selected_;
    const int cls = module_->GetDeviceClass();
    NominalRecord nom;
    QString offered;
    if (TripWindow()) {
        const std::optional<NominalRecord> answered = AnsweredNominal(std::nullopt);
        if (!answered) return;
        nom = *answered;
        offered = Panels[static_cast<size_t>(ch)]->ITrip->text();
    } else {
        const std::optional<NominalRecord> answered = AnsweredNominal(ch);
        if (!answered) return;
        nom = *answered;
        if constexpr (requires(Model& m) { m.ReadIset(); }) {
            // The selection is changed only for this one read and is restored before the dialog
            // opens, as a refresh may run while it is open.
            const uint8_t saved = module_->GetChannel();
            module_->SelectChannel(static_cast<uint8_t>(ch));
            const double inomA = static_cast<double>(nom.current) * 1e-9;
            offered = Format().FormatValue('C', inomA, module_->ReadIset().value * inomA / FullScale(), cls);
            module_->SelectChannel(saved);
        }
    }
    Model* const model = module_;
    const QString typed = platform::InputBox(
        TripWindow() ? QStringLiteral("Input a threshold for software current trip ") : QStringLiteral("Input a set current"),
        QStringLiteral("for channel ") + QString::number(ch), offered);
    if (!this->StillBound(model)) return;
    // Outside trip windows a blank answer counts as no change and ends without a refusal.
    if (!TripWindow() && typed.trimmed().isEmpty()) return;
    double t = 0;
    if (!ParseNumber(typed, &t)) {
        RejectInput(typed);
        return;
    }
    const double exponent = Format().GetCurrentExponent(cls);
    const double amps = t * std::pow(10.0, exponent);
    const double inom = static_cast<double>(nom.current) * 1e-9;
    // Tolerance in the shown unit, so that a typed nominal is not refused over a rounding error.
    // With a nominal of 1 mA and an exponent of -3 the limit is 1.00005, in Hv832 1.000005; Hv8323
    // has none.
    const double margin = Is(EightKind::Hv832) ? 0.000005 : Is(EightKind::Hv8323) ? 0.0 : 0.00005;
    if (t < 0 || t > inom / std::pow(10.0, exponent) + margin) {
        RejectInput(typed);
        return;
    }
    // The small addition makes up for products that land just below a whole number; apart from
    // that the fraction is cut. 10.7 counts become 10 here, while SetCurrentFromText would send
    // 11. Because of the margin the count can slightly pass the full scale, so it is checked
    // again.
    const int64_t count = inom > 0 ? static_cast<int64_t>(amps * FullScale() / inom + 0.00005) : 0;
    if (!FitsCell(count)) {
        RejectInput(typed);
        return;
    }
    SendCurrent(ch, count);
}

// ----- switching -------------------------------------------------------------------------------------

template <class Model>
void EightChannelWindow<Model>::WriteMask(int which, uint16_t mask) {
    // The first argument picks the mask: 0 channel on, 2 emergency, anything else kill enable,
    // which does nothing for a model class without that register. The whole mask is replaced.
    if (!module_) return;
    if (which == 0) module_->SetChannelOnMask(mask);
    else if (which == 2) module_->SetEmergencyMask(mask);
    else if constexpr (requires(Model& m) { m.SetKillEnableMask(uint16_t{}); }) module_->SetKillEnableMask(mask);
}

// Switches one bit of the selected channel by reading the mask, changing it and writing it back.
// Setting channel 3 turns 0x21 into 0x29, clearing it turns 0x29 into 0x21; the other channels
// keep their state.
template <class Model>
void EightChannelWindow<Model>::ChangeMaskBit(int which, bool set) {
    if (!module_) return;
    const uint8_t saved = module_->GetChannel();
    module_->SelectChannel(static_cast<uint8_t>(selected_));
    const uint16_t bit = static_cast<uint16_t>(1u << module_->GetChannel());
    uint16_t mask = 0;
    if (which == 0) mask = module_->ReadChannelOnMask();
    else if (which == 2) mask = module_->ReadEmergencyMask();
    else if constexpr (requires(Model& m) { m.ReadKillEnableMask(); }) mask = module_->ReadKillEnableMask();
    else {
        // This way out skips the end of the method, so the selection is restored here as well.
        module_->SelectChannel(saved);
        return;
    }
    // Without an answer the mask read is worthless, and writing it would switch other channels
    // too.
    if (ReadAnswered()) WriteMask(which, set ? static_cast<uint16_t>(mask | bit) : static_cast<uint16_t>(mask & ~bit));
    // Tested again, as the holder callback may have cleared module_ in the meantime.
    if (module_) module_->SelectChannel(saved);
}

// The single-channel commands differ only in the mask number (0 on, 1 kill enable, 2 emergency)
// and in setting or clearing the bit. They act on selected_, and the menus and hotkeys share them.
template <class Model>
void EightChannelWindow<Model>::ChannelOn1Click() { ChangeMaskBit(0, true); }
template <class Model>
void EightChannelWindow<Model>::ChannelOff1Click() { ChangeMaskBit(0, false); }
template <class Model>
void EightChannelWindow<Model>::ChannelKilena1Click() { if (TripWindow()) ChangeMaskBit(1, true); }
template <class Model>
void EightChannelWindow<Model>::ChannelKildis1Click() { if (TripWindow()) ChangeMaskBit(1, false); }
template <class Model>
void EightChannelWindow<Model>::EMCYSet1Click() { ChangeMaskBit(2, true); }
template <class Model>
void EightChannelWindow<Model>::EMCYReset1Click() { ChangeMaskBit(2, false); }
// The commands for all channels replace the mask outright and so need no read before. 0xFFFF sets
// all 16 bits, also those above the eight channels.
template <class Model>
void EightChannelWindow<Model>::On3Click() { WriteMask(0, 0xFFFF); }
// Despite its name this switches all channels off; On3Click is its counterpart.
template <class Model>
void EightChannelWindow<Model>::On2Click() { WriteMask(0, 0x0000); }
template <class Model>
void EightChannelWindow<Model>::Killenable2Click() { if (TripWindow()) WriteMask(1, 0xFFFF); }
template <class Model>
void EightChannelWindow<Model>::Killdisable2Click() { if (TripWindow()) WriteMask(1, 0x0000); }
template <class Model>
void EightChannelWindow<Model>::EmergencySet1Click() { WriteMask(2, 0xFFFF); }
template <class Model>
void EightChannelWindow<Model>::EmergencyReset1Click() { WriteMask(2, 0x0000); }

// ----- module-wide set values and ramp ------------------------------------------------------------------

template <class Model>
bool EightChannelWindow<Model>::AskModuleValue(const QString& caption, const QString& offered, double* value,
                                               QString* typedText) {
    // Asks for one number for the whole module and returns true only when the same model is still
    // bound, the query was confirmed and the text is a number. Range checks are left to the
    // caller, because the limits depend on the quantity.
    QString typed = offered;
    Model* const model = module_;
    const bool confirmed = platform::InputQuery(
        platform::InputRequest{caption, QStringLiteral("of module ") + AddressText(), offered, false}, &typed);
    if (!this->StillBound(model)) return false;
    if (!confirmed) {
        RejectInput(offered);  // a cancelled query is refused with the offered text
        return false;
    }
    // Handed out before parsing, so the caller can quote the typed text when it refuses the value
    // for its range.
    if (typedText) *typedText = typed;
    if (!ParseNumber(typed, value)) {
        RejectInput(typed);
        return false;
    }
    return true;
}

// One voltage for all channels, with the text of channel 0 as the offer. Hv8323 takes the nominal
// of the selected channel for the conversion and the limit, the other kinds that of the module.
template <class Model>
void EightChannelWindow<Model>::Vsetgeneral1Click() {
    if (!module_) return;
    const std::optional<NominalRecord> answered =
        AnsweredNominal(Is(EightKind::Hv8323) ? std::optional(selected_) : std::nullopt);
    if (!answered) return;
    const NominalRecord nom = *answered;
    double t = 0;
    QString typed;
    if (!AskModuleValue(TripWindow() ? QStringLiteral("Input the set voltage for all channels ")
                                     : QStringLiteral("Input the setvoltage for all channels "),
                        Panels[0]->Vset->text(), &t, &typed))
        return;
    const double volts = t * std::pow(10.0, Format().GetVoltageExponent(module_->GetDeviceClass()));
    const double vnom = nom.voltage;
    const int64_t count = VoltageCounts(volts, vnom, HalfCount(FullScale()));
    if (t < 0 || volts > vnom || !FitsCell(count)) {
        RejectInput(typed);  // outside 0 to the nominal: refused, nothing sent
        return;
    }
    // The cast takes its type from the value field of ReadVset, so it follows the register width
    // of the model class; FitsCell has already excluded values that would be cut.
    module_->SetVsetGeneral(static_cast<decltype(module_->ReadVset().value)>(count));
}

// One trip or set current for all channels, measured against the module's nominal in each kind.
// Margin and rounding are those of I1Click, so the same entry gives the same count when the
// nominals are equal.
template <class Model>
void EightChannelWindow<Model>::Currentgeneral1Click() {
    if (!module_) return;
    const std::optional<NominalRecord> answered = AnsweredNominal(std::nullopt);
    if (!answered) return;
    const NominalRecord nom = *answered;
    double t = 0;
    QString typed;
    if (!AskModuleValue(TripWindow() ? QStringLiteral("Input a threshold of software current trip")
                                     : QStringLiteral("Input the set current for all channels "),
                        Panels[0]->ITrip->text(), &t, &typed))
        return;
    const double exponent = Format().GetCurrentExponent(module_->GetDeviceClass());
    const double inom = static_cast<double>(nom.current) * 1e-9;
    const double margin = Is(EightKind::Hv832) ? 0.000005 : Is(EightKind::Hv8323) ? 0.0 : 0.00005;
    if (t < 0 || t > inom / std::pow(10.0, exponent) + margin) {
        RejectInput(typed);
        return;
    }
    const int64_t count = inom > 0 ? static_cast<int64_t>(t * std::pow(10.0, exponent) * FullScale() / inom + 0.00005) : 0;
    if (!FitsCell(count)) {
        RejectInput(typed);
        return;
    }
    // Goes to the general trip where the model class has one, as a 32-bit value, otherwise to the
    // general set current in the width of its cell.
    if constexpr (requires(Model& m) { m.SetItripGeneral(uint32_t{}); }) module_->SetItripGeneral(static_cast<uint32_t>(count));
    else module_->SetIsetGeneral(static_cast<decltype(module_->ReadVset().value)>(count));
}

// The unit of the entry depends on the model and the kind: percent of the nominal per second,
// except in Hv832, which takes a voltage per second. Each branch has its own range and count
// scale, matching the way RefreshChannel shows the ramp.
template <class Model>
void EightChannelWindow<Model>::Ramp1Click() {
    if (!module_) return;
    const bool k834 = Is(EightKind::Hv834);
    // Read before the dialog and only for Hv833, whose refusal text is computed from it.
    const NominalRecord nom = Is(EightKind::Hv833) ? module_->ReadModuleNominal() : NominalRecord{};
    Model* const model = module_;
    const QString typed = platform::InputBox(
        k834 ? QStringLiteral("Input the ramp speed in % of Vnominal") : QStringLiteral("Input the ramp speed "),
        QStringLiteral("of module ") + AddressText(), Ramp->text());
    if (!this->StillBound(model)) return;
    double t = 0;
    if (!ParseNumber(typed, &t)) {
        RejectInput(typed);
        return;
    }
    auto refuseWith = [](double shown) { RejectInput(QString::number(shown, 'g', 15)); };
    if constexpr (std::is_same_v<Model, CHVMod8Std>) {
        const double vnom = nom.voltage;
        // The lower limit lies a little below 0.008, so that a typed 0.008 passes in spite of
        // rounding.
        if (t < 0.0079999 || t > 10) {
            refuseWith(t * vnom * 2e-5 + 0.05);
            return;
        }
        // 1 percent is 500 counts. The addition amounts to a quarter of a count and catches values
        // just below a whole number: 1 gives 500.25 and is cut to 500. The upper limit of 10 gives
        // 5000, well within 16 bits.
        const float x = static_cast<float>(t + 0.0005);
        module_->SetVramp(static_cast<uint16_t>(static_cast<int64_t>(static_cast<double>(x) * 500) & 0xFFFF));
    } else if constexpr (std::is_same_v<Model, CHVMod244SHP>) {
        if (t < 0.03999 || t > 10) {
            RejectInput(typed);
            return;
        }
        // 1 percent gives 100000 counts, so the permitted range runs from about 4000 to 1000000.
        module_->SetVramp24(static_cast<uint32_t>(std::trunc(t * 10000000 * 0.01)));
    } else {
        const bool wide = FirmwareRelease() > 3.1;
        if (Is(EightKind::Hv8323)) {
            if (t < 0.03999 || t > 10) {
                RejectInput(typed);
                return;
            }
            // The same percentage in two scales: 2 percent is 200000 counts in the 24-bit register
            // and 1000 in the 16-bit one.
            if (wide) module_->SetVramp24(static_cast<uint32_t>(std::trunc(t * 100000)));
            else module_->SetVramp(static_cast<uint16_t>(std::trunc(t * 500)));
            return;
        }
        const std::optional<NominalRecord> nom832 = AnsweredNominal(std::nullopt);
        if (!nom832) return;
        const double vnom = nom832->voltage;
        const float volts = static_cast<float>(t * std::pow(10.0, Format().GetVoltageExponent(module_->GetDeviceClass())));
        if (wide) {
            // Volts per second as a fraction of the nominal, with a tenth of a count added against
            // rounding errors. At 3000 V an entry of 300 V per second gives 1000000, one of 1.2
            // gives 4000; these are the ends of the range, 10 and 0.04 percent. A nominal of 0
            // falls back to the lowest count instead of dividing.
            const int64_t raw = vnom != 0 ? static_cast<int64_t>(std::trunc((10000000 / vnom) * (volts + vnom * 1e-8))) : 4000;
            if (raw < 4000 || raw > 1000001) {
                refuseWith(static_cast<double>(raw) * vnom * 1e-7 + 0.00001);
                return;
            }
            module_->SetVramp24(static_cast<uint32_t>(raw));
        } else {
            // The range is checked on the whole count, before it is narrowed to the 16-bit word.
            const int64_t raw = vnom != 0 ? static_cast<int64_t>(std::trunc((50000 / vnom) * (volts + vnom * 1e-5))) : 20;
            if (raw < 20 || raw > 5000) {
                refuseWith(static_cast<double>(raw) * vnom * 2e-5 + 0.00001);
                return;
            }
            // Full scale is 50000 here and half a count is added: at 3000 V, 300 V per second
            // gives 5000.5 and is cut to 5000, while 1.2 gives 20.
            module_->SetVramp(static_cast<uint16_t>(raw));
        }
    }
}

// ----- tool bar and service entries --------------------------------------------------------------------

template <class Model>
void EightChannelWindow<Model>::AdjustmentClick() {
    // Toggles by reading the state and writing the opposite. An unanswered read says nothing about
    // the state, so nothing is written then.
    if (!module_) return;
    const bool set = module_->ReadAdjustment();
    if (ReadAnswered()) module_->SetAdjustment(set ? 0 : 1);
}

// Asks the module each time the mouse comes over the button. Hv8323 is left out because its button
// has no action.
template <class Model>
void EightChannelWindow<Model>::AdjustmentHint() {
    if (!module_ || Is(EightKind::Hv8323)) return;
    const bool on = module_->ReadAdjustment();
    if (Is(EightKind::Hv833))
        AdjustButton->setToolTip(on ? QStringLiteral("Adjustment is true") : QStringLiteral("Adjustment is false"));
    else AdjustButton->setToolTip(on ? QStringLiteral("Averrage is true") : QStringLiteral("Averrage is false"));
}

// Toggles the kill setting. Picture and title change at once; the refresh later renews only the
// picture, so title 3 has to be set here and in FormActivate.
template <class Model>
void EightChannelWindow<Model>::KillClick() {
    if constexpr (requires(Model& m) { m.ReadKillEnable(); }) {
        if (!module_) return;
        QLabel* title = GroupTitle(3);
        const bool set = module_->ReadKillEnable();
        if (!ReadAnswered()) return;
        if (set) {
            module_->SetKillEnable(0);
            KillButton->setProperty("ImageIndex", 16);
            if (title) title->setText(QStringLiteral("Status&3 software current limit"));
        } else {
            module_->SetKillEnable(1);
            KillButton->setProperty("ImageIndex", 19);
            if (title) title->setText(QStringLiteral("Status&3 software current trip"));
        }
    }
}

// Reads the setting afresh for the hint, so the text follows the module and not the button
// picture.
template <class Model>
void EightChannelWindow<Model>::KillHint() {
    if constexpr (requires(Model& m) { m.ReadKillEnable(); }) {
        if (module_) KillButton->setToolTip(module_->ReadKillEnable() ? QStringLiteral("Kill enable!") : QStringLiteral("Kill disable!"));
    }
}

// Besides sending the reset this clears the status line and sets its colour back to black, so an
// earlier coloured message does not linger.
template <class Model>
void EightChannelWindow<Model>::SafetyResetClick() {
    if (!module_) return;
    module_->SetSafetyLoopReset(1);
    SetLabelColour(StatusLabel1, Qt::black);
    StatusLabel1->clear();
}

// The model and its nominal voltage are handed over before show(), so the window opens with the
// right module. It is not modal; the control window stays usable beside it.
template <class Model>
void EightChannelWindow<Model>::ToolButton9Click() {
    if (!module_ || !Supplies) return;
    const NominalRecord nom = module_->ReadModuleNominal();
    Supplies->SetModule(module_);
    Supplies->SetModuleInfo(nom.voltage, module_->GetDeviceClass());
    Supplies->show();
}

// The family name is KPV unless a probe says otherwise. Outside trip windows a separate record
// addressed by the CAN identifier is read, and a valid answer makes it KPZ. The module information
// is fetched before the probe.
template <class Model>
void EightChannelWindow<Model>::ToolButton12Click() {
    if (!module_) return;
    const ModuleInfoRecord info = module_->ReadModuleInfo();
    QString family = QStringLiteral("KPV");
    if (!TripWindow()) {
        KrlpProbeRecord probe;
        InitKrlpProbe(probe, module_->GetModuleCanId());
        if (ReadKrlpProbe(probe).cell.valid == ValidMark) family = QStringLiteral("KPZ");
    }
    ShowDeviceInformation(info, family);
}

// The refresh timer rests while the flash dialog runs, so its queries do not mix with the
// transfer. It is started again afterwards in any case; if the module has gone, RefreshChannel
// returns at its first test.
template <class Model>
void EightChannelWindow<Model>::ToolButton17Click() {
    if (!module_ || !KPVflash) return;
    TimerHVChRefresh->SetEnabled(false);
    KPVflash->SetModuleId(static_cast<int16_t>(module_->GetModuleCanId()));
    RunModal(KPVflash);
    TimerHVChRefresh->SetEnabled(true);
}

// The setup dialog also receives the refresh timer. It is modal in trip windows and stays open
// beside the window in the others.
template <class Model>
void EightChannelWindow<Model>::ToolButton19Click() {
    if (!module_ || !Config) return;
    Config->SetModule(module_, TimerHVChRefresh);
    Config->SetDeviceClass(module_->GetDeviceClass());
    if (TripWindow()) RunModal(Config);
    else Config->show();
}

// Model and device class are handed over before the dialog runs. Hv832 passes no channel; the
// other kinds name the selected one.
template <class Model>
void EightChannelWindow<Model>::Hardwarelimits1Click() {
    if (!module_ || !HWLim) return;
    HWLim->SetModule(module_);
    HWLim->SetDeviceClass(module_->GetDeviceClass());
    // The dialog takes the channel where it offers per-channel limits.
    auto setChannel = [](auto* dialog, uint8_t channel) {
        // The test sits in a generic lambda because the dialog's type must depend on a template
        // parameter: only then does a missing SetChannel drop the call instead of failing to
        // compile.
        if constexpr (requires { dialog->SetChannel(channel); }) dialog->SetChannel(channel);
    };
    if (!Is(EightKind::Hv832)) setChannel(HWLim, static_cast<uint8_t>(selected_));
    RunModal(HWLim);
}

// Takes a whole number of hertz. In trip windows the field is read afresh first, since the refresh
// renews it only once a pass in Hv832 and not at all in Hv8323.
template <class Model>
void EightChannelWindow<Model>::Filter1Click() {
    if constexpr (requires(Model& m) { m.SetFilter(uint16_t{}); }) {
        if (!module_) return;
        if (TripWindow()) Filter->setText(QString::number(module_->ReadFilter()));
        QString typed;
        Model* const model = module_;
        // Asks again as long as the answer holds a comma or a point. StillBound is checked in each
        // round, because the module can leave during any of the questions.
        do {
            typed = platform::InputBox(QStringLiteral("Input the first filter notch frequency "),
                                       QStringLiteral("of module ") + AddressText(), Filter->text());
            if (!this->StillBound(model)) return;
        } while (typed.contains(QLatin1Char(',')) || typed.contains(QLatin1Char('.')));
        bool ok = false;
        const int f = typed.trimmed().toInt(&ok, 10);
        if (!ok) {
            RejectInput(typed);
            return;
        }
        // The lower limit also rules out a division by zero below.
        const int low = Is(EightKind::Hv833) ? 30 : 5;
        if (f < low || f > 100) {
            RejectInput(typed);
            return;
        }
        // Hv833 stores a divisor: 50 becomes 384, and the permitted 30 to 100 becomes 640 to 192.
        // The whole-number division matches the one in RefreshChannel. The other kinds store the
        // number as typed.
        module_->SetFilter(static_cast<uint16_t>(Is(EightKind::Hv833) ? 19200 / f : f));
    }
}

// A store flag that is still set is cleared by the click and nothing else happens; otherwise the
// save is run, with the lambda as the step that sets the flag. Without an answer neither is done.
template <class Model>
void EightChannelWindow<Model>::SaveAllClick() {
    if (!module_) return;
    const bool storing = module_->ReadStoreToEeprom();
    if (!ReadAnswered()) return;
    if (storing) {
        module_->SetStoreToEeprom(0);
        return;
    }
    RunEepromSave([this] { module_->SetStoreToEeprom(1); });
}

template <class Model>
void EightChannelWindow<Model>::Devicemanual1Click() { OpenDeviceManual(); }

// ----- channel selection and names -------------------------------------------------------------------

template <class Model>
void EightChannelWindow<Model>::SelectChFMClick() {
    // Brings a selection outside the eight channels back to 0, so the value kept for a refused
    // entry is a usable one.
    if (selected_ > kChannels - 1) selected_ = 0;
    const int previous = selected_;
    // A text without digits selects channel 0; a number outside 0 to 7 keeps the selection.
    TakeTypedChannel(AskChannelNumber(true), kChannels, previous);
}

// Renaming requires the setup access code; without it the click does nothing. Hv834 offers the
// plain channel number for editing, the other kinds the present label text.
template <class Model>
void EightChannelWindow<Model>::ChLabelClick(int channel) {
    if (channel < 0 || channel >= kChannels) return;
    if (!platform::MatchesAccessCode(QStringLiteral("WindowSetup"), password_)) return;
    RenameChannel(channel, Is(EightKind::Hv834) ? QString::number(channel)
                                                : Panels[static_cast<size_t>(channel)]->ChLabel->text());
}

// ----- hotkeys ---------------------------------------------------------------------------------------

template <class Model>
bool EightChannelWindow<Model>::HandleHotkey(int key, bool control) {
    // Returns true when the key was used up. The kill keys return kill, so in windows without kill
    // functions they count as not handled.
    const bool kill = TripWindow();
    // Control combinations have a table of their own and act on all channels. An unknown one ends
    // here and does not fall through to the plain keys, so Ctrl+V does not open the voltage
    // dialog.
    if (control) {
        switch (key) {
        case Qt::Key_D: if (kill) Killdisable2Click(); return kill;
        case Qt::Key_E: if (kill) Killenable2Click(); return kill;
        case Qt::Key_F: On2Click(); return true;
        case Qt::Key_M: EmergencyReset1Click(); return true;
        case Qt::Key_O: On3Click(); return true;
        case Qt::Key_Y: EmergencySet1Click(); return true;
        default: return false;
        }
    }
    switch (key) {
    // Enter resets the emergency state of all channels, as Ctrl+M does; plain M resets only the
    // selected one.
    case Qt::Key_Return: EmergencyReset1Click(); return true;
    case Qt::Key_1: GroupStatusClick(1); return true;
    case Qt::Key_2: GroupStatusClick(2); return true;
    case Qt::Key_3: GroupStatusClick(3); return true;
    case Qt::Key_4:
        // Key 4 depends on the kind: not used in Hv833, which has three group words, the kill
        // switch in Hv834, and word 4 in the others.
        if (Is(EightKind::Hv833)) return false;
        if (Is(EightKind::Hv834)) KillClick();
        else GroupStatusClick(4);
        return true;
    case Qt::Key_5:
        // Limited to two kinds: Hv834 has a reset button but no key for it.
        if (Is(EightKind::Hv833) || Is(EightKind::Hv832)) {
            SafetyResetClick();
            return true;
        }
        return false;
    case Qt::Key_C: SelectChFMClick(); return true;
    case Qt::Key_D: if (kill) ChannelKildis1Click(); return kill;
    case Qt::Key_E: if (kill) ChannelKilena1Click(); return kill;
    case Qt::Key_F: ChannelOff1Click(); return true;
    case Qt::Key_G: Vsetgeneral1Click(); return true;
    case Qt::Key_I: if (!kill) I1Click(); return !kill;
    case Qt::Key_M: EMCYReset1Click(); return true;
    case Qt::Key_O: ChannelOn1Click(); return true;
    case Qt::Key_P: Currentgeneral1Click(); return true;
    case Qt::Key_R: Ramp1Click(); return true;
    case Qt::Key_T: if (kill) I1Click(); return kill;
    case Qt::Key_V: V1Click(); return true;
    case Qt::Key_Y: EMCYSet1Click(); return true;
    default: return false;
    }
}

// The member definitions stand in this source file, so the classes other code may link against are
// generated here. A further model class needs its own line, otherwise the linker misses its
// members.
template class EightChannelWindow<CHVMod24SHP>;
template class EightChannelWindow<CHVMod8Std>;
template class EightChannelWindow<CHVMod244SHP>;
