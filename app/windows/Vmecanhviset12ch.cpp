/*
 * Drives a control window that shows one module of up to twelve channels on eight panels. The
 * constructor turns the tables at the top into tool bar and menus; each call of RefreshChannel
 * then reads one channel, fills its panel and advances refreshCursor_, so a full picture takes
 * several ticks. The flag view_, effective only for device class 20, decides whether panels 4 to 7
 * stand for channels 4 to 7 or 8 to 11, and the channel and panel mapping and the refresh all
 * follow it. Most menu and tool handlers hand over to panel_, which works with the rules in kRules
 * and the checks made here.
 */
#include "windows/Vmecanhviset12ch.h"

#include "bus/CCommunication.h"
#include "bus/CInit.h"
#include "bus/Cancom.h"
#include "dialogs/Chnstatctrl.h"
#include "dialogs/Mongroup.h"
#include "dialogs/ServiceTarget.h"
#include "dialogs/Setgroup.h"
#include "dialogs/Statgroup.h"
#include "dialogs/Trpgroup.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/VclTimer.h"
#include "dialogs/Color.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>

THV835xxx* HV835xxx = nullptr;

namespace {

constexpr int kPanels = 8;
constexpr int kKillOff = 16;  // images of the kill button
constexpr int kKillOn = 19;

FrameParameters Parameters835() {
    FrameParameters p = KrlpPanelWindow::PanelParameters();
    p.channels = kPanels;
    // Both intervals are equal, so the refresh does not slow down when the window loses the focus.
    // FormActivate sets the timer again and may choose 120 ms.
    p.activeIntervalMs = 60;
    p.inactiveIntervalMs = 60;
    p.screenPair = 15;
    p.groupTitles = {QStringLiteral("Status&1 voltage error"), QStringLiteral("Status&2 current limit"),
                     QStringLiteral("Status&3 currrent trip"), QStringLiteral("Status&4 external inhibit")};
    p.currentName = QStringLiteral("Iset");
    p.currentTitle = QStringLiteral("I set");
    p.objectName = QStringLiteral("HV835xxx");
    p.colourKeys = {QStringLiteral("Vset"),  QStringLiteral("Vmeas"),  QStringLiteral("Vbound"),
                    QStringLiteral("Vnominal"), QStringLiteral("Imeas"), QStringLiteral("Itrip"),
                    QStringLiteral("Ibound"), QStringLiteral("Inominal"), QStringLiteral("Ramp"),
                    QStringLiteral("Status")};
    p.columns = {
        {VsetColumn, QStringLiteral("V set"), QStringLiteral("ChLabel1"), QStringLiteral("UnitVsetLabel1")},
        {VmeasColumn, QStringLiteral("V meas"), QStringLiteral("ChLabel2"), QStringLiteral("UnitVmeasLabel1")},
        {VboundColumn, QStringLiteral("V bound"), QStringLiteral("Label24"), QStringLiteral("UnitVboundLabel1")},
        {VnomColumn, QStringLiteral("V nominal"), QStringLiteral("ChLabel3"), QStringLiteral("UnitVnomLabel1")},
        {CurrentColumn, QStringLiteral("I set"), QStringLiteral("ChLabel4"), QStringLiteral("UnitIsetLabel1")},
        {ImeasColumn, QStringLiteral("I meas"), QStringLiteral("ChLabel5"), QStringLiteral("UnitImeasLabel1")},
        {IboundColumn, QStringLiteral("I bound"), QStringLiteral("Label25"), QStringLiteral("UnitIboundLabel1")},
        {InomColumn, QStringLiteral("I nominal"), QStringLiteral("ChLabel6"), QStringLiteral("UnitInominalLabel1")},
        {RampColumn, QStringLiteral("V ramp"), QStringLiteral("ChLabel8"), QStringLiteral("UnitRampLabel")},
        {StatusColumn, QStringLiteral("Status"), QStringLiteral("ChLabel9"), QString()},
    };
    p.regulationMarks = true;
    p.secondNominalLines = true;
    p.rampTitle = QStringLiteral("V ramp");
    p.rampUnit = QStringLiteral("% of V nominal / sec");
    p.vmaxTitle = QStringLiteral("V max");
    p.imaxTitle = QStringLiteral("I max");
    p.currentUnitDesigned = QStringLiteral("A");
    p.listFamily = QStringLiteral("KPZ");
    return p;
}

// The checks of the value menus: the set voltage without the test against the shown value but with
// the negative range of class 28, the set current below the shown value only from 0 up, both sent
// unchecked in percent mode; the bounds within the nominal range or below the shown value. Group
// status word 4 is the external-inhibit word.
const KrlpPanel::Rules kRules{
    {{{false, false, true, KrlpPanel::PercentCheck::Ignored},
      {true, true, false, KrlpPanel::PercentCheck::Ignored},
      {},
      {}}},
    {{{"Status error hardware voltage limit", "Group status error hardware voltage limit!", 0},
      {"Status error hardware current limit", "Group status error hardware current limit!", 0},
      {"Status error hardware current trip", "Group status error hardware current trip!", 0},
      {"Status error external inhibit", "Group status error hardware external inhibit!", 8, true}}},
};

// The channel menus: "&Single channel access" and the channel pop-up menu, around the bounds.
const WindowCommand<THV835xxx> kChannelHead[] = {
    {ChannelCommand, nullptr, "SelectChFM", "&Select channel (c)", nullptr, Qt::Key_C, &THV835xxx::SelectChFMClick},
    {ChannelCommand, "V1", "Vset17", "&Set voltage", "Set &voltage (v)", Qt::Key_V, &THV835xxx::Vset1Click},
    {ChannelCommand, "Setcurrent1", "Currenttrip1", "Set &current", "Set &current (i)", Qt::Key_I,
     &THV835xxx::Iset1Click},
    {ChannelCommand, "-", "-"},
};
const WindowCommand<THV835xxx> kBounds[] = {
    {ChannelCommand, "VboundsctrlV1", "VBounds1", "V bounds      (ctrl-V)", "V bounds", 0, &THV835xxx::Vbounds2Click},
    {ChannelCommand, "IboundsctrlI1", "IBounds1", "I bounds      (ctrl-I)", "I bounds", 0, &THV835xxx::Ibounds2Click},
};
const WindowCommand<THV835xxx> kChannelTail[] = {
    {ChannelCommand, "-", "-"},
    {ChannelCommand, nullptr, "StatusControl1", "Status (s) / Control", nullptr, Qt::Key_S,
     &THV835xxx::StatusControl1Click},
    {ChannelCommand, nullptr, "-"},
    {ChannelCommand, "ChannelOn1", "On1", "&On", "&On (o)", Qt::Key_O, &THV835xxx::ChannelOn1Click},
    {ChannelCommand, "ChannelOff1", "Off1", "O&ff", "O&ff (f)", Qt::Key_F, &THV835xxx::ChannelOff1Click},
    {ChannelCommand, "-", "-"},
    {ChannelCommand, "EMCYOFF1", "Emergencyoff2", "Emergenc&y set", "Emergenc&y set (y)", Qt::Key_Y,
     &THV835xxx::EMCYSetClick},
    {ChannelCommand, "Emergencyoff4", "Emergencyoff3", "E&mergency reset", "E&mergency reset (m)", Qt::Key_M,
     &THV835xxx::EMCYResetClick},
};
// The module menus: "&Module access" and the window's pop-up menu.
const WindowCommand<THV835xxx> kModule[] = {
    {ModuleCommand, "Vsetgeneral1", "VsetGeneal", "Set &voltage general", "Set &voltage general (ctrl+v)",
     CtrlKey(Qt::Key_V), &THV835xxx::VsetGenealClick},
    {ModuleCommand, "Isetgeneral1", "IsetGeneral2", "Set &current general", "Set &current general (ctrl+i)",
     CtrlKey(Qt::Key_T), &THV835xxx::IsetGeneralClick},
    {ModuleCommand, "Ramp1", "RampFM", "&Ramp", "&Ramp voltage (r)", Qt::Key_R, &THV835xxx::Ramp1Click},
    {ModuleCommand, nullptr, "Rampcurrent1", "Ramp curren&t (ctrl+r)", nullptr, CtrlKey(Qt::Key_R),
     &THV835xxx::Rampcurrent1Click},
    {ModuleCommand, "hwlimit1", "Hardwarelimits1", "&hardware limits", "&Hardware limits", 0,
     &THV835xxx::Hardwarelimits1Click},
    {ModuleCommand, nullptr, "ADC_SPS_ComGND", "ADC SPS && Digital filter", nullptr, 0,
     &THV835xxx::ADC_SPS_ComGNDClick},
    {ModuleCommand, "-", "-"},
    {ModuleCommand, nullptr, "StatusControl2", "Status / Control (ctrl+s)", nullptr, CtrlKey(Qt::Key_S),
     &THV835xxx::StatusControl2Click},
    {ModuleCommand, nullptr, "-"},
    {AllChannelsCommand, "On3", "OnFM", "On      (ctrl-o)", "On      (ctrl+o)", CtrlKey(Qt::Key_O),
     &THV835xxx::OnFMClick},
    {AllChannelsCommand, "On2", "OffFM", "Off      (ctrl-f)", "Off      (ctrl+f)", CtrlKey(Qt::Key_F),
     &THV835xxx::OffFMClick},
    {AllChannelsCommand, nullptr, "-"},
    {AllChannelsCommand, "Emergencyoff1", "EmergencyOffGen", "Emergency set      (ctrl-y)",
     "Emergency set      (ctrl+y)", CtrlKey(Qt::Key_Y), &THV835xxx::EmergencySetGenClick},
    {AllChannelsCommand, "Emergencyoffctrlm1", "Emergancyoffctrly1", "Emergency reset    (ctrl-m)",
     "Emergancy reset    (ctrl+m)", CtrlKey(Qt::Key_M), &THV835xxx::EmergencyResetGenClick},
};

}  // namespace

// The base class has already built the panels, group labels and the ramp field, so the constructor
// only gives them further names and adds what is special here: the current ramp line, the tool
// bar, the menus and the panel callbacks. Members such as ErrV1 and RampV are second pointers to
// the base's widgets, not new ones.
THV835xxx::THV835xxx(QWidget* parent) : KrlpPanelWindow(Parameters835(), ProgramWindow::KrlpPanel, kRules, parent) {
    ErrV1 = GroupLabels[0];
    ErrC1 = GroupLabels[1];
    ErrC1->setObjectName(QStringLiteral("ErrC1"));
    ErrT1 = GroupLabels[2];
    ErrI1 = GroupLabels[3];
    ErrI1->setObjectName(QStringLiteral("ErrI1"));
    static const char* const kTitles[4] = {"ErrV", "ErrC", "ErrT", "ErrI"};
    // The group titles are found under their numbered names and renamed: GroupTitle1 becomes ErrV,
    // GroupTitle4 becomes ErrI. A later search for the numbered name finds nothing.
    for (int n = 0; n < 4; ++n)
        if (auto* t = findChild<QLabel*>(QStringLiteral("GroupTitle%1").arg(n + 1)))
            t->setObjectName(QString::fromLatin1(kTitles[n]));
    RampV = Ramp;
    RampV->setObjectName(QStringLiteral("RampV"));

    // The current ramp below the module line.
    auto* line = new QWidget(this);
    auto* l = new QHBoxLayout(line);
    l->setContentsMargins(4, 0, 4, 0);
    auto* title = new QLabel(QStringLiteral("I ramp"), line);
    title->setObjectName(QStringLiteral("Label1"));
    RampI = new QLineEdit(line);
    RampI->setObjectName(QStringLiteral("RampI"));
    RampI->setEnabled(false);
    RampI->setMaximumWidth(90);
    RampI->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* unit = new QLabel(QStringLiteral("% of I nominal / sec"), line);
    unit->setObjectName(QStringLiteral("Label2"));
    l->addWidget(title);
    l->addWidget(RampI);
    l->addWidget(unit);
    l->addStretch();
    // The new line goes directly after the widget that holds the voltage ramp, wherever that
    // stands in the layout, so both ramps stay together if lines are added above.
    layout_->insertWidget(layout_->indexOf(Ramp->parentWidget()) + 1, line);
    // The last argument marks the entry as the current ramp, as it does in RampMenu.
    connect(RampI, &QLineEdit::returnPressed, this, [this] { panel_.RampEntered(RampI, RampI->text(), true); });

    BuildTools();
    BuildMenus();
    // The callbacks receive a panel index, not a channel number; with the upper view on, panel 4
    // stands for channel 8, so handlers must convert where they need a channel.
    for (ChannelPanel* p : Panels) {
        p->onLabelClick = [this](int panel) { ChLabelClick(panel); };
        p->onEditMouseMove = [this](int panel, QLineEdit* edit, Qt::MouseButtons buttons) {
            PanelMouseMove(panel, edit, buttons);
        };
    }
    // PanelMouseMove works only in state 0, so starting with the service switch keeps the mouse
    // from switching ranges and second lines.
    displayState_ = KrlpPanel::ServiceSwitch() ? 4 : 0;
    resize(1046, 663);
}

THV835xxx::~THV835xxx() = default;

void THV835xxx::BuildTools() {
    static const ToolNames kTools{"ToolButton1",
                                  kKillOff,
                                  {{{"ToolButton7", "Status1 voltage limit"},
                                    {"ToolButton2", "Status2 hardware current limit"},
                                    {"ToolButton3", "Status3 hardware current trip"},
                                    {"ToolButton13", "Status4 INHIBIT"}}},
                                  "ToolButton4",
                                  "Reset safety loop error"};
    // The returned group buttons keep the order of kTools, so index 0 belongs to status word 1 and
    // index 3 to status word 4.
    const Tools t = AddPanelTools(kTools, [this] { ToolButton1Click(); }, [this] { ToolButton1MouseMove(); },
                                  [this] { ToolButton4Click(); });
    ToolButton5 = t.adjust;
    ToolButton1 = t.kill;
    ToolButton7 = t.groups[0];
    ToolButton2 = t.groups[1];
    ToolButton3 = t.groups[2];
    ToolButton13 = t.groups[3];
    ToolButton4 = t.reset;
    ToolButton14 = AddPercentAndClosingTools("ToolButton14", [this] { ToolButton14Click(); },
                                             [this] { ToolButton14MouseMove(); }, "ToolButton8");
    // HotkeyButton is copied only after the call above, which receives the name for that button;
    // read earlier, the pointer could still be unset.
    ToolButton8 = HotkeyButton;
}

void THV835xxx::BuildMenus() {
    // AddPanelMenus returns the module menu, and the items appended to it below therefore follow
    // the entries of kModule.
    QMenu* module = AddPanelMenus({"&Files", "exit1", "SingleInstructions1", "&Bounds", "Bounds2", "Bounds1", "GroupCom"},
                                  kChannelHead, kBounds, kChannelTail, kModule);
    AddMenuItem(PopupMenu2, "Statistic1", QStringLiteral("&Statistic"), [] {});
    module->addSeparator();
    AddStatisticItem(module, "Statistic2");
    SRC = AddMenuItem(module, "SRC", QStringLiteral("Switch current range"), [this] { SRCClick(); }, false);
    SRC->setVisible(false);
    module->addSeparator();
    N15 = AddMenuItem(
        module, "N15", QStringLiteral("&Display channel 0 to 3 and 8 to 11"), [this] { N15Click(); }, false);
    // Stays hidden until FormActivate finds a module of class 20, the only class for which ViewOn
    // can be true.
    N15->setVisible(false);
    AddGroupTimerAndHelpMenus("G1",
                              {{{"Setgroup1", [this] { Setgroup1Click(); }},
                                {"Statusgroup1", [this] { Statusgroup1Click(); }},
                                {"Monitoringgroup1", [this] { Monitoringgroup1Click(); }},
                                {"N13", [this] { N13Click(); }}}},
                              QStringLiteral("&Help for Hevoran"));
    if (QAction* manual = MenuItem("Devicemanual1")) manual->setObjectName(QStringLiteral("Devicemaual1"));
}

// ----- activation --------------------------------------------------------------------------------------

void THV835xxx::FormActivate() {
    // A window opened anew (its refresh stopped) starts with channel 0 selected.
    if (!TimerHVChRefresh->Enabled()) SelectChannel(0);
    KrlpPanelWindow::FormActivate();
    const char* version = CanDriver && CanDriver->GetDLLVer ? CanDriver->GetDLLVer() : nullptr;
    // A driver version text containing the letter "s" gets the slower 120 ms pace. Without a
    // driver, without the version function or with a null text the window runs at 60 ms. The
    // choice is made again at each activation.
    TimerHVChRefresh->SetInterval(version && std::strchr(version, 's') ? 120 : 60);
    if (module_) {
        // Class 20 has the maximum labels hidden, which matches RefreshChannel: it does not fill
        // the maxima for that class. In exchange the view switch appears. Without a module all of
        // these keep their previous visibility.
        const bool class20 = module_->GetDeviceClass() == 20;
        for (const char* name : {"Vmax1", "Vmax2", "UnitVmax3", "Imax1", "Imax2", "UnitImax3"})
            if (auto* w = findChild<QLabel*>(QString::fromLatin1(name))) w->setVisible(!class20);
        N15->setVisible(class20);
        N15->setEnabled(class20);
    }
    if (CommissioningSwitch()) ShowTool(ToolButton5, true);
    // The third program argument is compared in lower case, so its spelling in capitals also
    // brings up the percent button. The button is only ever shown here, not hidden again when the
    // argument is absent.
    if (platform::Argument(3).toLower() == QLatin1String("qax")) ShowTool(ToolButton14, true);
}

void THV835xxx::FormDeactivate() {
    // The refresh keeps its pace; the channel status dialog follows the selection.
    panel_.FollowSelectionInStatusDialog();
}

void THV835xxx::AfterListKeyBind() {
    // The group status words are numbered from 1, unlike the GroupLabels array, which starts at 0.
    for (int n = 1; n <= 4; ++n) ShowGroupStatus(n);
}

void THV835xxx::EnableValueEdits(bool enabled) {
    KrlpPanelWindow::EnableValueEdits(enabled);
    // RampI was created by this window, so the base call does not reach it and it has to be
    // switched along with the other edits.
    RampI->setEnabled(enabled);
}

// ----- the view switch and the channels of the panels ------------------------------------------------

bool THV835xxx::ViewOn() const { return view_ && module_ && module_->GetDeviceClass() == 20; }

// With the upper view on, panel 5 gives channel 9; otherwise it gives channel 5. Panels 0 to 3
// keep their number in both views. The index is not range-checked.
int THV835xxx::ChannelOfPanel(int panel) const { return panel >= 4 && ViewOn() ? panel + 4 : panel; }

// The inverse of ChannelOfPanel, with -1 for a channel that no panel shows at present. Channel 9
// gives panel 5 with the upper view on and -1 with it off; channel 5 gives -1 and 5. Callers must
// test for -1 before using the result as an index.
int THV835xxx::PanelOfChannel(int channel) const {
    if (channel < 0 || channel > 11) return -1;
    if (channel < 4) return channel;
    if (channel < 8) return ViewOn() ? -1 : channel;
    return ViewOn() ? channel - 4 : -1;
}

void THV835xxx::N15Click() {
    // Only the flag changes here. The lower panels keep the values of the former channels until
    // the refresh reaches them one by one, and RefreshChannel rewrites their labels on the same
    // occasion.
    view_ = !view_;
    // The text names the view that the next click brings, not the one now shown.
    N15->setText(view_ ? QStringLiteral("Display channel 0 to 7")
                       : QStringLiteral("Display channel 0 to 3 and 8 to 11"));
}

// ----- the refresh -------------------------------------------------------------------------------------

bool THV835xxx::CurrentRampShown(int deviceClass, double release) {
    // The answer depends on class and firmware release together. For class 20, release 1.5 gives
    // true, 2.02 gives false and 2.1 gives true again; a class that is not listed gives false, and
    // the refresh then does not read the current ramp.
    switch (deviceClass) {
    case 20: return release > 2.04 || (release >= 1.29 && release < 2.0);
    case 22: case 23: case 27: case 40: case 41: case 42: case 60: return true;
    case 24: return release > 2.13;
    case 25: return release > 2.22;
    case 26: return release > 4.01;
    default: return false;
    }
}

// Builds one text from the status word s and the control word by letting later tests overwrite
// earlier ones: on or off, then regulation, then errors, then ramp, and emergency last. A colour
// of -1 tells the caller to use its default status colour.
QString THV835xxx::StatusText(uint16_t s, uint16_t control, int* colour) {
    QString text;
    // On and off come from what was commanded. The lime colour also needs bit 0x0008 in the status
    // word, so a channel that is switched on but does not report it yet shows "On" in the default
    // colour.
    if (control & 0x0008) {
        text = QStringLiteral("On");
        *colour = (s & 0x0008) ? kLime : -1;
    } else {
        text = QStringLiteral("Off");
        *colour = -1;
    }
    // Exactly one of the two regulation bits must be set; with both or neither the text stays on
    // or off.
    if ((s & 0x0040) && !(s & 0x0080)) text = QStringLiteral("Current ctrl");
    if ((s & 0x0080) && !(s & 0x0040)) text = QStringLiteral("Voltage ctrl");
    const std::pair<uint16_t, const char*> errors[] = {
        {0x4000, "CLimit error"}, {0x8000, "VLimit error"}, {0x2000, "Trip"}, {0x1000, "INHIBIT"}};
    // The loop does not stop at the first hit, so the last matching entry wins: a status of 0xC000
    // shows "VLimit error", and 0x1000 beats all the others. The order of the table is therefore
    // the order of rising priority.
    for (const auto& [bit, error] : errors)
        if (s & bit) {
            text = QString::fromLatin1(error);
            *colour = kRed;
        }
    // Ramp and emergency replace the text but leave the colour alone: 0x2010 shows "Ramp" in red
    // because the trip bit has already set it.
    if (s & 0x0010) text = QStringLiteral("Ramp");
    if (s & 0x0020) text = QStringLiteral("EMCY");
    return text;
}

void THV835xxx::ShowNominals(ChannelPanel* p, const NominalPairCell& nominal, double vnom, double inom) {
    QString v, i, v2, i2;
    // Without a valid answer the texts stay empty and are still passed on below, so the fields do
    // not keep the nominal values of an earlier reading.
    if (nominal.valid == ValidMark) {
        v = VoltageText(nominal.first, vnom);
        i = CurrentText(nominal.second, inom);
    }
    // Class 28 has a second, negative range. The voltage is read first and its result dropped,
    // because the cell returned by the current read carries both values.
    if (module_->GetDeviceClass() == 28) {
        module_->ReadVnominalNeg();
        const NominalPairCell negative = module_->ReadInominalNeg();
        if (negative.valid == ValidMark) {
            // The value keeps its sign, while the reference passed beside it is the magnitude.
            v2 = VoltageText(negative.first, std::fabs(negative.first));
            i2 = CurrentText(negative.second, negative.second);
        }
    }
    ChannelPanel::ShowValue(p->Vnom, v, false);
    ChannelPanel::ShowValue(p->Inom, i, false);
    ChannelPanel::ShowValue(p->VnomLine2, v2, false);
    ChannelPanel::ShowValue(p->InomLine2, i2, false);
}

void THV835xxx::ShowMeasuredCurrent(ChannelPanel* p, CHVMod24f* m, int panel, int channel, double inom) {
    const ValueCellF imeas = m->ReadImeas();
    if (imeas.valid == ValidMark) {
        // Percent mode is tested first and so takes precedence over the fine range. If the read
        // gave no valid value, the field keeps its old text.
        if (PercentMode()) {
            ChannelPanel::ShowValue(p->Imeas, PercentText(imeas.value, CHVMod24f::GetDisplayCountsPerPercent()), false);
        } else if (p->Imeas->toolTip() == QString::fromUtf8("\u00b5A") && channel == panel) {
            // The fine range: microamperes with five decimals, until the module leaves that range.
            ChannelPanel::ShowValue(
                p->Imeas, service::PatternText(imeas.value * 1e6, 1, 5) + QString::fromUtf8(" \u00b5A"),
                false);
            // Preset to 1 so that only a valid answer reporting 0 ends the fine display. The tool
            // tip is the only record of that display state: PanelMouseMove sets it and this method
            // reads it.
            uint8_t fine = 1;
            const ValueCellF check = m->ReadImeasFine(static_cast<uint8_t>(channel), &fine);
            if (check.valid == ValidMark && fine == 0) p->Imeas->setToolTip(QStringLiteral("A"));
        } else {
            ChannelPanel::ShowValue(p->Imeas, CurrentText(imeas.value, inom), false);
        }
    }
    // Recorded as displayed, in percent, fine or normal form. After an invalid read this is the
    // text still standing in the field.
    RecordField(p->Imeas->text(), imeas.time);
}

// Handles one tick: chooses the channel, selects it in the model, reads and shows its values,
// advances the cursor and then updates the module-wide fields. It leaves early without a module or
// after aborted communication, but recording ticks are counted even then.
void THV835xxx::RefreshChannel() {
    if (recordInterval_ != 0) ++tickCounter_;
    // On a module with only eight channels the jump to 8 is caught by the count test below, which
    // restarts at channel 0.
    if (ViewOn() && refreshCursor_ == 4) refreshCursor_ = 8;  // channels 4 to 7 are not in view
    if (!module_ || module_->GetCommState() == CommAborted) return;
    CHVMod24f* m = module_;
    const int cls = m->GetDeviceClass();
    const int count = std::min<int>(m->ReadModuleInfo().channels, KrlpMaxChannels);
    // The module may have been exchanged during the read. Stopping here keeps values of the former
    // module out of the panels.
    if (module_ != m) return;
    // A channel the module lacks (a module with fewer channels than the view reaches) is not asked for.
    if (refreshCursor_ >= count || refreshCursor_ > 11) refreshCursor_ = 0;
    const int n = refreshCursor_;
    const int panel = RefreshPanel(n);
    ChannelPanel* p = Panels[static_cast<size_t>(panel)];
    // Only labels whose channel can change with the view are rewritten; panels of other classes
    // keep the text they have.
    if ((ViewOn() && n >= 8) || (cls == 20 && !ViewOn() && n >= 4))
        p->ChLabel->setText(QStringLiteral("Channel ") + QString::number(n));
    // The reads below take no channel argument and work on the model's selected channel, so this
    // must come before them.
    m->SelectChannel(static_cast<uint8_t>(n));  // stays on the channel after the tick
    ShowPanel(panel);

    // The voltage has to be read before the current, since the pair used from here on is the one
    // returned by the second read.
    m->ReadVnominal();
    const NominalPairCell nominal = m->ReadInominal();
    // The nominal voltage can be negative; its magnitude serves as the reference for formatting
    // and for the ramp.
    const double vnom = std::fabs(nominal.first);
    const double inom = nominal.second;
    ShowNominals(p, nominal, vnom, inom);
    RefreshValues(p, m, panel, n, count, vnom, inom, {false, false});
    // The module's ramp in volts per second; what the model holds, answered or not.
    ChannelPanel::ShowValue(p->Grad, VoltageText(vnom * m->ReadVramp().value * 0.01, vnom), false);

    // Both words are read, but only the status has to be valid. The control value is used as the
    // model holds it.
    const ValueCell16 status = m->ReadChannelStatus();
    const ValueCell16 control = m->ReadChannelControl();
    if (status.valid == ValidMark) {
        int colour = -1;
        const QString text = StatusText(status.value, control.value, &colour);
        p->ShowStatus(text, colour < 0 ? statusColour_ : colors::ToQColor(colour));
        // These marks follow their bits independently, so both can be lit together, although
        // StatusText then names neither regulation.
        ChannelPanel::SetMark(p->CC, status.value & 0x0040);
        ChannelPanel::SetMark(p->CV, status.value & 0x0080);
    }

    // With twelve channels the normal view runs 0 to 7 and starts again, while the upper view runs
    // 0 to 3 and then 8 to 11. A four-channel module restarts after channel 3, and at that point
    // the panels from 4 on are hidden.
    ++refreshCursor_;
    if (refreshCursor_ >= count) {
        HidePanelsFrom(count);
        refreshCursor_ = 0;
    } else if (refreshCursor_ == 8 && !ViewOn()) {
        refreshCursor_ = 0;
    }

    // A field in which the user is typing is left alone; otherwise each tick would overwrite the
    // unfinished entry.
    if (!Typing(RampV)) ShowTyped(RampV, Formatter().FormatValue('R', 100.0, m->ReadVramp().value, cls));
    if (CurrentRampShown(cls, m->GetFirmwareRelease()) && !KrlpPanel::ServiceSwitch() && !Typing(RampI))
        ShowTyped(RampI, Formatter().FormatValue('R', 100.0, m->ReadIramp().value, cls));
    StatusLabel3->setText(MBox->currentText());
    if (cls != 20) {
        const NominalRecord nom = m->ReadModuleNominal();
        const double v = std::abs(nom.voltage);
        // The factor turns the stored current into amperes: 1000000 becomes 0.001 A.
        const double i = static_cast<double>(nom.current) * 1e-9;
        Vmax2->setText(VoltageText(v, v));
        Cmax2->setText(CurrentText(i, i));
    }
    ShowSafetyLoop();
    SetToolImage(ToolButton1, panel_.KillOn(true) ? kKillOn : kKillOff);
    ShowClock();
}

// ----- value menus -------------------------------------------------------------------------------------

void THV835xxx::Iset1Click() { panel_.ValueMenu(KrlpPanel::ValueItem::Current); }
// These four handlers differ only in bit and direction. 0x0008 is the bit StatusText reads from
// the control word as on or off, and 0x0020 is the bit it shows as "EMCY" when the status word
// carries it.
void THV835xxx::ChannelOn1Click() { panel_.SwitchSelected(0x0008, true); }
void THV835xxx::ChannelOff1Click() { panel_.SwitchSelected(0x0008, false); }
void THV835xxx::EMCYSetClick() { panel_.SwitchSelected(0x0020, true); }
void THV835xxx::EMCYResetClick() { panel_.SwitchSelected(0x0020, false); }

KrlpPanel::Check THV835xxx::GeneralCheck(KrlpPanel::GeneralItem item, double x) {
    using Check = KrlpPanel::Check;
    if (item == KrlpPanel::GeneralItem::Voltage) {
        const NominalRecord nominal = module_->ReadModuleNominal();
        if (PercentMode()) return Check::Passed;
        // An unanswered nominal is reported separately from a refused value, because the typed
        // number could not be judged at all.
        if (nominal.valid != ValidMark) return Check::Unanswered;
        // The typed number is in the displayed unit and is converted first: with a unit of 1000,
        // 2.5 becomes 2500 V and passes for a nominal voltage of 3000 V.
        return x * VoltageUnit() <= std::abs(nominal.voltage) ? Check::Passed : Check::Refused;
    }
    if (PercentMode()) return Check::Passed;
    const double unit = CurrentUnit();
    // The typed current is tested against the nominal current of each channel that EveryChannel
    // supplies. The small addition lets a value equal to the nominal pass the strict comparison:
    // with a unit of 0.001, 10 becomes 0.01 A and is below 0.01 A plus 0.000001 A.
    return panel_.EveryChannel([&](double, double inom) { return 0 <= x && x * unit < inom + 1e-9 / unit; });
}

void THV835xxx::VsetGenealClick() { panel_.GeneralValue(KrlpPanel::GeneralItem::Voltage, QString()); }

void THV835xxx::IsetGeneralClick() {
    // The lookup can yield null, so the pointer is tested before its text is offered.
    const QLineEdit* field = panel_.FieldOf(KrlpPanel::ValueItem::Current, selected_);
    panel_.GeneralValue(KrlpPanel::GeneralItem::Current, field ? field->text() : QString());
}

void THV835xxx::Ramp1Click() {
    if (!module_) return;
    // Class 60 accepts ramps up to 10000 percent per second, the other classes up to 100.
    const double limit = module_->GetDeviceClass() == 60 ? 10000 : 100;
    panel_.RampMenu(false, QStringLiteral("Input a ramp speed in % "),
                    QStringLiteral("of V nominal per second for channel ") + QString::number(ChannelOfSelection()),
                    RampV->text(), limit);
}

void THV835xxx::Rampcurrent1Click() {
    if (!module_ || KrlpPanel::ServiceSwitch()) return;
    // The offered value is read from the module and not taken from RampI, because the refresh
    // fills that field only for the classes and releases CurrentRampShown accepts.
    const QString offered = service::GeneralText(module_->ReadIramp().value);
    panel_.RampMenu(true, QStringLiteral("Input a ramp speed in %"),
                    QStringLiteral("of I nominal per second for channel ") + QString::number(ChannelOfSelection()),
                    offered, 200);
}

void THV835xxx::OnFMClick() { panel_.AllChannelsOn(true); }
void THV835xxx::OffFMClick() { panel_.AllChannelsOn(false); }
void THV835xxx::EmergencySetGenClick() { panel_.AllChannelsEmergency(true); }
void THV835xxx::EmergencyResetGenClick() { panel_.AllChannelsEmergency(false); }

void THV835xxx::SRCClick() {
    if (module_) module_->SetCurrentRange(0);
}

void THV835xxx::Setgroup1Click() { panel_.OpenGroupDialog(SetGrp); }
void THV835xxx::Statusgroup1Click() { panel_.OpenGroupDialog(StatGrp); }
void THV835xxx::Monitoringgroup1Click() { panel_.OpenGroupDialog(MonGrp); }
void THV835xxx::N13Click() { panel_.OpenGroupDialog(TrpGrp); }

void THV835xxx::StatusControl2Click() {
    if (module_) panel_.ModuleStatusDialog(module_->GetDeviceClass() == 60);
}

// ----- tool bar ----------------------------------------------------------------------------------------

void THV835xxx::ToolButton1Click() { panel_.KillClick(ToolButton1, kKillOff, kKillOn); }
void THV835xxx::ToolButton1MouseMove() { panel_.KillHint(ToolButton1, kKillOff, kKillOn, true); }

void THV835xxx::ToolButton4Click() {
    if (!module_) return;
    if (GetCommunicator() && GetCommunicator()->insertionModeCopy != 0) {
        // In an insertion mode the module takes the one-byte status commands.
        module_->ReadModuleControl();
        module_->ReadModuleStatusByte();
        // Control and status are fetched before the resets are sent; if the module did not answer,
        // nothing is sent and the display stays as it is.
        if (!ReadAnswered()) return;
        module_->SetSafetyLoopReset(1);
        module_->SetSupplyErrorReset(1);
        ShowModuleStatus(QString());
        return;
    }
    panel_.ResetModuleEvents();
}

void THV835xxx::ToolButton12Click() {
    if (!module_) return;
    const int cls = module_->GetDeviceClass();
    // A class outside the ranges below, such as 29 or 33, keeps the empty label.
    QString label;
    if (cls == 20) label = QStringLiteral("    YFR ");
    else if ((cls >= 22 && cls <= 28) || (cls >= 30 && cls <= 32) || (cls >= 35 && cls <= 37) || cls == 60)
        label = QStringLiteral("    KPZ: ");
    else if (cls == 40) label = QStringLiteral("    DORN: ");
    else if (cls == 41) label = QStringLiteral("    DORP: ");
    else if (cls == 42) label = QStringLiteral("    PXU: ");
    else if (cls == 43) label = QStringLiteral("    RUV: ");
    else if (cls == 53) label = QStringLiteral("    GANTHIER: ");
    panel_.DeviceInformation(label);
}

void THV835xxx::ToolButton14Click() {
    if (!module_) return;
    // The click must be handled first, because the state is then derived from the resulting mode:
    // 3 in percent mode, 4 otherwise. Neither is 0, so PanelMouseMove does nothing while one of
    // them holds.
    panel_.PercentClick(ToolButton14);
    displayState_ = PercentMode() ? 3 : 4;
}

void THV835xxx::Devicemanual1Click() {
    if (!module_) return;
    const int cls = module_->GetDeviceClass();
    OpenDeviceManual(cls == 28   ? QStringLiteral("kgz_multi_channel_can.pdf")
                     : cls == 20 ? QStringLiteral("yfr_multi_channel_can.pdf")
                                 : QStringLiteral("kpz_ktz_multi_channel_can.pdf"));
}

// The middle button turns a special display on and the left button turns it off: the fine range of
// the measured current for classes 26 and 27, the negative nominal line for class 28.
void THV835xxx::PanelMouseMove(int panel, QLineEdit* edit, Qt::MouseButtons buttons) {
    if (!module_ || displayState_ != 0 || panel < 0 || panel >= kPanels) return;
    ChannelPanel* p = Panels[static_cast<size_t>(panel)];
    const int cls = module_->GetDeviceClass();
    const QString micro = QString::fromUtf8("\u00b5A");
    if (edit == p->Imeas && (cls == 26 || cls == 27)) {
        if (buttons & Qt::MiddleButton) {
            // Preset to 0 so that an unanswered read does not switch the display. The panel index
            // can serve as the channel because the view switch has no effect for these two
            // classes.
            uint8_t fine = 0;
            module_->ReadImeasFine(static_cast<uint8_t>(panel), &fine);
            if (fine == 1 && !p->Imeas->toolTip().contains(micro)) p->Imeas->setToolTip(micro);
        }
        if ((buttons & Qt::LeftButton) && p->Imeas->toolTip() == micro) p->Imeas->setToolTip(QStringLiteral("A"));
    }
    // Either line of a nominal field may be under the mouse; the second line is mapped to the
    // first, which identifies the pair in the calls below.
    QLineEdit* nominal = edit == p->VnomLine2 ? p->Vnom : edit == p->InomLine2 ? p->Inom : edit;
    if ((nominal == p->Vnom || nominal == p->Inom) && cls == 28) {
        // Testing whether the line is already shown keeps further mouse moves from repeating the
        // one-second wait.
        if ((buttons & Qt::MiddleButton) && !p->SecondLineShown(nominal)) {
            p->ShowSecondLine(nominal, true);
            platform::WaitMs(1000);
        }
        if ((buttons & Qt::LeftButton) && p->SecondLineShown(nominal)) p->ShowSecondLine(nominal, false);
    }
}

// ----- hotkeys -----------------------------------------------------------------------------------------

bool THV835xxx::HandleHotkey(int key, bool control) {
    // Combinations with Ctrl are reported as not handled, so the plain letters below cannot
    // swallow the Ctrl shortcuts of the menus.
    if (control) return false;
    // The key codes of the digits are consecutive, so key 3 minus key 0 gives status word 3.
    if (key >= Qt::Key_1 && key <= Qt::Key_4) panel_.GroupStatusClick(key - Qt::Key_0);
    else if (key == Qt::Key_B) panel_.BoundsChooser();
    else if (key == Qt::Key_P) IsetGeneralClick();
    else if (key == Qt::Key_G) VsetGenealClick();
    else return false;
    // True tells the caller that the key has been used; a key without an entry above has already
    // returned false.
    return true;
}
