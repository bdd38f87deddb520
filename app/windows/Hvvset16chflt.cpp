/*
 * Runs a sixteen-panel control window on the KrlpPanelWindow frame and hands most value and group
 * commands to panel_. The tables at the top describe columns, captions and commands, and the
 * constructor turns them into tools and menus. Each RefreshChannel call then reads one channel and
 * one of four module-wide items in rotation, keeping the nominal values cached per channel between
 * reads. The command line selects a service mode that may be sent on activation, and closing the
 * window sends mode 0.
 */
#include "windows/Hvvset16chflt.h"

#include "bus/CInit.h"
#include "dialogs/Chnstatctrl.h"
#include "dialogs/Modstatctrl.h"
#include "dialogs/Mongroup.h"
#include "dialogs/ServiceTarget.h"
#include "dialogs/Setgroup.h"
#include "dialogs/Statgroup.h"
#include "dialogs/Trpgroup.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/VclTimer.h"
#include "dialogs/Color.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <thread>

THV831xxxf* HV831xxxf = nullptr;

namespace {

constexpr int kPanels = 16;
constexpr int kKillOff = 19;  // images of the kill button
constexpr int kKillOn = 20;

// The first program argument decides, in upper or lower case. FinalCalibrationSwitch looks at the
// same argument, so the two switches cannot both be on.
bool PwmCalibrationSwitch() { return platform::Argument(1).toUpper() == QLatin1String("KXR_TOLVENATRIS"); }
bool FinalCalibrationSwitch() { return platform::Argument(1).toUpper() == QLatin1String("GROSK_VENTAMILORU"); }

FrameParameters Parameters831() {
    FrameParameters p = KrlpPanelWindow::PanelParameters();
    p.channels = kPanels;
    // One timer tick serves one channel, so a round of sixteen takes at least 16 * 30 = 480 ms
    // while the window is active and 4.8 s while it is not.
    p.activeIntervalMs = 30;
    p.inactiveIntervalMs = 300;
    p.screenPair = 16;
    p.groupTitles = {
        QStringLiteral("Status&1 voltage limit"), QStringLiteral("Status&2 hardware current limit"),
        QStringLiteral("Status&3 software currrent trip"), QStringLiteral("Status&4 fast regulation error")};
    p.currentName = QStringLiteral("Itrip");
    p.currentTitle = QStringLiteral("I trip");
    p.objectName = QStringLiteral("HV831xxxf");
    // The keys stand in the same order as the columns below; keep both lists in step when a column
    // is added or moved.
    p.colourKeys = {QStringLiteral("Vset"),  QStringLiteral("Vmeas"), QStringLiteral("Vbound"),
                    QStringLiteral("Imeas"), QStringLiteral("Itrip"), QStringLiteral("Ibound"),
                    QStringLiteral("Status")};
    // Panels 1-8 in the upper row, 9-16 in the lower; each row with its own captions and units.
    p.columns = {
        {VsetColumn, QStringLiteral("V set"), QStringLiteral("ChLabel1"), QStringLiteral("UnitVsetLabel1"),
         {QStringLiteral("ChLabel6")}, {QStringLiteral("UnitVsetLabel2")}},
        {VmeasColumn, QStringLiteral("V meas"), QStringLiteral("ChLabel2"), QStringLiteral("UnitVmeasLabel1"),
         {QStringLiteral("ChLabel7")}, {QStringLiteral("UnitVmeasLabel2")}},
        {VboundColumn, QStringLiteral("V bound"), QStringLiteral("Label11"), QStringLiteral("UnitVboundLabel1"),
         {QStringLiteral("Label14")}, {QStringLiteral("UnitVboundLabel2")}},
        {ImeasColumn, QStringLiteral("I meas"), QStringLiteral("ChLabel3"), QStringLiteral("UnitImeasLabel1"),
         {QStringLiteral("ChLabel8")}, {QStringLiteral("UnitImeasLabel2")}},
        {CurrentColumn, QStringLiteral("I trip"), QStringLiteral("ChLabel4"), QStringLiteral("UnitItripLabel1"),
         {QStringLiteral("ChLabel9")}, {QStringLiteral("UnitItripLabel2")}},
        {IboundColumn, QStringLiteral("I bound"), QStringLiteral("Label12"), QStringLiteral("UnitIboundLabel1"),
         {QStringLiteral("Label15")}, {QStringLiteral("UnitIboundLabel2")}},
        {StatusColumn, QStringLiteral("Status"), QStringLiteral("ChLabel5"), QString(), {QStringLiteral("ChLabel010")}},
    };
    // Eight per row puts the sixteen panels into two rows, which is why each column above names a
    // second caption. The status column has no unit label in either row.
    p.panelsPerRow = 8;
    p.rampTitle = QStringLiteral("Ramp");
    p.rampUnit = QStringLiteral("% of Vnominal / sec");
    p.vmaxTitle = QStringLiteral("V nominal");
    p.imaxTitle = QStringLiteral("I nominal");
    p.currentUnitDesigned = QStringLiteral("mA");
    p.listFamily = QStringLiteral("KTZ");
    return p;
}

// Every value menu: within the nominal range or below what the field showed; percent mode checks
// too. Group status word 4 is the fast regulation error of the sixteen channels.
const KrlpPanel::Rules kRules{
    {},
    {{{"Status error hardware voltage limit", "Group status error hardware voltage limit!", 0},
      {"Status error hardware current limit", "Group status error hardware current limit!", 0},
      {"Status error software current trip", "Group status error software current trip!", 0},
      {"Status fast regulation error", "Group status fast regulation error!", 16}}},
};

// The channel menus: "&Single channel access" and the channel pop-up menu, around the bounds.
const WindowCommand<THV831xxxf> kChannelHead[] = {
    {ChannelCommand, nullptr, "SelectChFM", "Select &channel (c)", nullptr, Qt::Key_C, &THV831xxxf::SelectChn1Click},
    {ChannelCommand, "V1", "Vset17", "Set &voltage (v)", nullptr, Qt::Key_V, &THV831xxxf::Vset1Click},
    {ChannelCommand, "I1", "Currenttrip1", "Current &trip (t)", nullptr, Qt::Key_T, &THV831xxxf::Itrip1Click},
    {ChannelCommand, "-", "-"},
};
// The bounds entries form a table of their own because AddPanelMenus takes them separately,
// between the head and the tail of the channel menu.
const WindowCommand<THV831xxxf> kBounds[] = {
    {ChannelCommand, "Vbounds1", "Vbounds2", "V bounds ", "V bounds", 0, &THV831xxxf::Vbounds2Click},
    {ChannelCommand, "Ibounds1", "Ibounds2", "I bounds", nullptr, 0, &THV831xxxf::Ibounds2Click},
};
const WindowCommand<THV831xxxf> kChannelTail[] = {
    {ChannelCommand, "-", "-"},
    {ChannelCommand, nullptr, "Status18", "Status (s) / Control", nullptr, Qt::Key_S,
     &THV831xxxf::StatusControl2Click},
    {ChannelCommand, nullptr, "-"},
    {ChannelCommand, "ChannelOn1", "On1", "&On (o)", nullptr, Qt::Key_O, &THV831xxxf::ChnOn1Click},
    {ChannelCommand, "ChannelOff1", "Off1", "O&ff (f)", nullptr, Qt::Key_F, &THV831xxxf::ChnOff1Click},
    {ChannelCommand, "-", "-"},
    {ChannelCommand, "EMCYOFF1", "Emergencyoff2", "Emergenc&y set (y)", nullptr, Qt::Key_Y,
     &THV831xxxf::ChnEmcySet1Click},
    {ChannelCommand, "Emergencyreset1", "Emergencyoff3", "E&mergency reset (m)", nullptr, Qt::Key_M,
     &THV831xxxf::ChnEmcyReset1Click},
};
// The module menus: "&Module access" and the window's pop-up menu.
const WindowCommand<THV831xxxf> kModule[] = {
    {ModuleCommand, "Vsetgeneral1", "VsetGeneal", "Set &voltage general (ctrl+v)", nullptr,
     CtrlKey(Qt::Key_V), &THV831xxxf::VsetGeneralClick},
    {ModuleCommand, "Currenttripgeneral1", "Itripgeneral1", "Current &trip general (ctrl+t)", nullptr,
     CtrlKey(Qt::Key_T), &THV831xxxf::ItripGeneral1Click},
    {ModuleCommand, "Ramp1", "RampFM", "&Ramp (r)", nullptr, Qt::Key_R, &THV831xxxf::Ramp1Click},
    {ModuleCommand, "hwlimit1", "HardwareLimits1", "&hardware limits", "&Hardware limits", 0,
     &THV831xxxf::HardwareLimits1Click},
    {ModuleCommand, nullptr, "FilterFM", "ADC SPS && Digital filter", nullptr, 0, &THV831xxxf::FilterFMClick},
    {ModuleCommand, "-", "-"},
    {ModuleCommand, nullptr, "StatusControl2", "Status (ctrl+s)/ Control", nullptr, CtrlKey(Qt::Key_S),
     &THV831xxxf::StatusControl1Click},
    {ModuleCommand, nullptr, "-"},
    {AllChannelsCommand, "On3", "OnFM", "&On (ctrl+o)", "On      (ctrl+o)", CtrlKey(Qt::Key_O),
     &THV831xxxf::OnFMClick},
    {AllChannelsCommand, "On2", "OffFM", "O&ff (ctrl+f)", "Off      (ctrl+f)", CtrlKey(Qt::Key_F),
     &THV831xxxf::OffFMClick},
    {AllChannelsCommand, nullptr, "-"},
    {AllChannelsCommand, "Emergencyoff1", "EmergencyFM", "&Emergency set       (ctrl-y)",
     "Emergency set       (ctrl+y)", CtrlKey(Qt::Key_Y), &THV831xxxf::EmergencySetFMClick},
    {AllChannelsCommand, "Emergencyresetctrlm1", "N14", "E&mergency reset    (ctrl-m)",
     "Emergency reset    (ctrl+m)", CtrlKey(Qt::Key_M), &THV831xxxf::EmergencyResetFMClick},
    {AllChannelsCommand, nullptr, "-"},
    {AllChannelsCommand, nullptr, "Killenable2", "Kill enable"},
    {AllChannelsCommand, nullptr, "Killdisable2", "Kill disable"},
};

}  // namespace

// The rules table is a constant with static storage, so it outlives the window that is built with
// it.
THV831xxxf::THV831xxxf(QWidget* parent) : KrlpPanelWindow(Parameters831(), ProgramWindow::KrlpPanel16, kRules, parent) {
    BuildTools();
    BuildMenus();
    for (ChannelPanel* p : Panels) p->onLabelClick = [this](int panel) { ChLabelClick(panel); };
    resize(1072, 764);
}

THV831xxxf::~THV831xxxf() = default;

void THV831xxxf::BuildTools() {
    static const ToolNames kTools{"ToolButton4",
                                  kKillOff,
                                  {{{"ToolButton7", "Status1 voltage limit"},
                                    {"ToolButton2", "Status2 hardware current limit"},
                                    {"ToolButton13", "Status3 software current trip"},
                                    {"ToolButton15", "Status4 fast regulation error"}}},
                                  "ToolButton1",
                                  "Reset safety loop error or error hardware voltage limit to low "};
    const Tools t = AddPanelTools(kTools, [this] { ToolButton4Click(); }, [this] { ToolButton4MouseMove(); },
                                  [this] { ToolButton1Click(); });
    ToolButton5 = t.adjust;
    ToolButton4 = t.kill;
    // The groups come back in the order of kTools, index 0 being status 1. The numbers in the
    // member names do not follow that order, so go by the index.
    ToolButton7 = t.groups[0];
    ToolButton2 = t.groups[1];
    ToolButton13 = t.groups[2];
    ToolButton15 = t.groups[3];
    ToolButton1 = t.reset;
    ToolButton20 = AddToolButton("ToolButton20", QStringLiteral("Calibration PWM false"), QStyle::SP_MediaSeekForward,
                                 false, [this] { ToolButton20Click(); });
    HintOnHover(ToolButton20, [this] { ToolButton20MouseMove(); });
    ToolButton8 = AddPercentAndClosingTools("ToolButton8", [this] { ToolButton8Click(); },
                                            [this] { ToolButton8MouseMove(); }, "ToolButton3");
    ToolButton3 = HotkeyButton;
}

void THV831xxxf::BuildMenus() {
    QMenu* module = AddPanelMenus({"&File", "Exit1", "SingleInstr1", "&Bounds (b)", "Bounds1", "Bounds2", "GroupInstr1"},
                                  kChannelHead, kBounds, kChannelTail, kModule);
    AddStatisticItem(PopupMenu2, "Statistic1");
    // The separator and the ADC entry start hidden and are shown together by FormActivate under
    // the commissioning switch, so the menu does not end in a stray line. The member N19 is kept
    // for that purpose.
    N19 = PopupMenu2->addSeparator();
    N19->setObjectName(QStringLiteral("N19"));
    N19->setVisible(false);
    ReInitADC = AddMenuItem(PopupMenu2, "ReInitADC", QStringLiteral("Re-&initialize ADC"), [this] { ReInitADCClick(); },
                            false);
    ReInitADC->setVisible(false);
    module->addSeparator();
    AddStatisticItem(module, "Statistic2");
    AddGroupTimerAndHelpMenus("GroupAccess1",
                              {{{"SetGroup1", [this] { SetGroup1Click(); }},
                                {"StatusGroup1", [this] { StatusGroup1Click(); }},
                                {"Monitoringgroup1", [this] { Monitoringgroup1Click(); }},
                                {"T1", [this] { T1Click(); }}}},
                              QStringLiteral("&Hevoran"));
}

// ----- activation ----------------------------------------------------------------------------------------

uint8_t THV831xxxf::ServiceModeOfSwitches() {
    // Gives 1 for PWM calibration, 3 for final calibration and 0 without either.
    // SendActivationMode puts the result into the third message byte.
    if (PwmCalibrationSwitch()) return 1;
    if (FinalCalibrationSwitch()) return 3;
    return 0;
}

void THV831xxxf::SendActivationMode() {
    // Started without arguments, or with the service switch as typed: the line keeps its mode.
    if (platform::ArgumentCount() < 1 || platform::Argument(3) == QLatin1String("qax")) return;
    // The array has nine elements and three initialisers, so the other six bytes are zero.
    const uint8_t message[9] = {2, 0xE0, ServiceModeOfSwitches()};
    nmt_.SendService(message);
    // The wait follows the message, so activation does not return until 100 ms after it was sent.
    platform::WaitMs(100);
}

void THV831xxxf::FormActivate() {
    KrlpPanelWindow::FormActivate();
    const bool commissioning = CommissioningSwitch();
    if (commissioning) {
        ShowTool(ToolButton5, true);
        N19->setVisible(true);
        ReInitADC->setVisible(true);
        ReInitADC->setEnabled(true);
    }
    if (PwmCalibrationSwitch()) {
        ShowTool(ToolButton20, true);
        ToolButton20MouseMove();
    }
    // Letter case is ignored here but not in SendActivationMode. Typed as "qax" the switch shows
    // the tool and suppresses the mode message; typed as "QAX" it shows the tool and the message
    // still goes out.
    if (platform::Argument(3).toLower() == QLatin1String("qax")) ShowTool(ToolButton8, true);
    SendActivationMode();
}

void THV831xxxf::FormDeactivate() {
    KrlpPanelWindow::FormDeactivate();  // the refresh slows down
    panel_.FollowSelectionInStatusDialog();
}

void THV831xxxf::FormClose() {
    KrlpPanelWindow::FormClose();
    // The third byte is 0, the mode ServiceModeOfSwitches gives without a switch. It is sent on
    // each close, even when activation sent nothing.
    const uint8_t normal[9] = {2, 0xE0, 0x00};
    nmt_.SendService(normal);
}

void THV831xxxf::AfterListKeyBind() {
    for (int n = 1; n <= 3; ++n) ShowGroupStatus(n);
    // With the PWM calibration switch the fourth group word is not fetched on binding; the first
    // three are fetched either way.
    if (!PwmCalibrationSwitch()) ShowGroupStatus(4);
}

// ----- the refresh ---------------------------------------------------------------------------------------

QString THV831xxxf::StatusText(uint16_t s, uint16_t control, int* colour) {
    QString text;
    *colour = -2;
    // The control word says what was ordered and the status word what is reached. If on is ordered
    // but status bit 0x0008 is still clear, the colour stays -2, which tells RefreshChannel to
    // keep the present background.
    if (control & 0x0008) {
        text = QStringLiteral("On");
        if (s & 0x0008) *colour = kLime;
    } else {
        text = QStringLiteral("Off");
        *colour = -1;
    }
    if (s & 0x0040) text = QStringLiteral("Current ctrl");
    if (s & 0x0080) text = QStringLiteral("Voltage ctrl");
    const std::pair<uint16_t, const char*> errors[] = {{0x0400, "CBound error"},
                                                       {0x0800, "VBound error"},
                                                       {0x4000, "CLimit error"},
                                                       {0x8000, "VLimit error"},
                                                       {0x2000, "Trip"}};
    // The loop does not stop at the first hit, so the last matching entry wins and the order of
    // the table is the priority: 0xC000 shows VLimit error, and with 0x2000 added it shows Trip.
    for (const auto& [bit, error] : errors)
        if (s & bit) {
            text = QString::fromLatin1(error);
            *colour = kRed;
        }
    // The ramp replaces the text but not the colour, so 0x2010 reads Ramp on a red background.
    if (s & 0x0010) text = QStringLiteral("Ramp");
    return text;
}

void THV831xxxf::RefreshChannel() {
    // Counting comes before the checks, so the record interval keeps running while no module is
    // bound or communication is aborted.
    if (recordInterval_ != 0) ++tickCounter_;
    if (!module_ || module_->GetCommState() == CommAborted) return;
    CHVMod24f* m = module_;
    // The channel count and the nominals belong to one module. When another is bound the ages go
    // back to 0, which forces a new read; otherwise its values would be scaled with the former
    // module's nominals.
    if (cachedFor_ != m) {
        cachedFor_ = m;
        channelCount_ = 0;
        nominalAge_.fill(0);
    }
    // The count is read at the start of each round, and again on the next tick as long as it is 0.
    // It is capped at the number of panels, so a module reporting 24 channels is treated as having
    // 16.
    if (refreshCursor_ == 0 || channelCount_ == 0)
        channelCount_ = std::min<int>(m->ReadModuleInfo().channels, kPanels);
    const int count = channelCount_;
    // The count came from m, so the tick is dropped if the window was bound to another module
    // during that read.
    if (module_ != m) return;
    // The count may have shrunk since the last tick, so the cursor is brought back into range
    // before it is used as an index.
    if (refreshCursor_ >= count || refreshCursor_ >= kPanels) refreshCursor_ = 0;
    const int n = refreshCursor_;
    ChannelPanel* p = Panels[static_cast<size_t>(n)];
    m->SelectChannel(static_cast<uint8_t>(n));  // stays on the channel after the tick
    ShowPanel(n);

    uint8_t& age = nominalAge_[static_cast<size_t>(n)];
    if (age == 0) {
        // The pair returned by the second read is used for both values, voltage first and current
        // second, so the voltage is requested before it.
        m->ReadVnominal();
        nominals_[static_cast<size_t>(n)] = m->ReadInominal();
    }
    const NominalPairCell nominal = nominals_[static_cast<size_t>(n)];
    // The age runs from 1 to 15 and back to 0, so one valid read serves its own visit and the next
    // fifteen visits to that channel.
    age = nominal.valid == ValidMark ? static_cast<uint8_t>((age + 1) % 16) : 0;  // unanswered: asked again
    // The nominal voltage may carry a sign; the conversions work with its magnitude.
    const double vnom = std::fabs(nominal.first);
    const double inom = nominal.second;

    RefreshValues(p, m, n, n, count, vnom, inom, {true, true});

    const ValueCell16 status = m->ReadChannelStatus();
    const ValueCell16 control = m->ReadChannelControl();
    if (!PwmCalibrationSwitch() && !FinalCalibrationSwitch() && !KrlpPanel::ServiceSwitch())
        m->ReadChannelEventStatus();
    // Without a valid status the panel keeps its last text and colour instead of showing a made-up
    // state.
    if (status.valid == ValidMark) {
        int colour = -2;
        const QString text = StatusText(status.value, control.value, &colour);
        p->ShowStatus(text, colour == -1   ? statusColour_
                            : colour == -2 ? p->StatusBackground()
                                           : colors::ToQColor(colour));
    }

    ++refreshCursor_;
    // At the end of a round the panels without a channel are hidden: with 12 channels, those from
    // index 12 on. The cursor returns to 0, which makes the next tick read the channel count
    // again.
    if (refreshCursor_ >= count) {
        HidePanelsFrom(count);
        refreshCursor_ = 0;
    }

    RefreshModuleItem(m);
    StatusLabel3->setText(MBox->currentText());
    ShowClock();
    std::this_thread::yield();
}

void THV831xxxf::RefreshModuleItem(CHVMod24f* m) {
    // One item is read per tick: ramp, nominal values, safety loop or kill state. Each comes round
    // every fourth tick, about every 120 ms while the window is active.
    switch (moduleItem_) {
    case 0:
        // While the user is typing a ramp speed the register is not even read, and the turn passes
        // to the next item.
        if (!Typing(Ramp)) {
            const ValueCellF ramp = m->ReadVramp();
            if (ramp.valid == ValidMark)
                ShowTyped(Ramp, Formatter().FormatValue('R', 100.0, ramp.value, m->GetDeviceClass()));
        }
        break;
    case 1: {
        const NominalRecord nom = m->ReadModuleNominal();
        const double v = std::abs(nom.voltage);
        Vmax2->setText(VoltageText(v, v));
        const double ce = Formatter().GetCurrentExponent(m->GetDeviceClass());
        // Nanoamperes become amperes and are then divided by the power of ten of the display unit:
        // with an exponent of -3, a nominal of 1000000 nA is shown as 1.
        Cmax2->setText(service::GeneralText(static_cast<double>(nom.current) * 1e-9 / std::pow(10.0, ce)));
        break;
    }
    case 2: ShowSafetyLoop(); break;
    default: SetToolImage(ToolButton4, m->ReadKillEnable() ? kKillOn : kKillOff); break;
    }
    moduleItem_ = (moduleItem_ + 1) % 4;
}

// ----- value menus ---------------------------------------------------------------------------------------

KrlpPanel::Check THV831xxxf::GeneralCheck(KrlpPanel::GeneralItem item, double x) {
    // A general value goes to the whole module, so it has to fit each channel: with nominals of
    // 500 V and 1000 V, 600 V fails.
    if (item == KrlpPanel::GeneralItem::Voltage) {
        const double volts = x * VoltageUnit();
        return panel_.EveryChannel([&](double vnom, double) { return volts <= vnom; });
    }
    const double amperes = x * CurrentUnit();
    // The margin of half a nanoampere keeps a value typed equal to the nominal from failing
    // through floating-point rounding.
    return panel_.EveryChannel([&](double, double inom) { return amperes <= inom + 5e-10; });
}

void THV831xxxf::VsetGeneralClick() { panel_.GeneralValue(KrlpPanel::GeneralItem::Voltage, QString()); }
void THV831xxxf::ItripGeneral1Click() { panel_.GeneralValue(KrlpPanel::GeneralItem::Current, QString()); }

void THV831xxxf::Ramp1Click() {
    panel_.RampMenu(false, QStringLiteral("Input a ramp speed in % "), QStringLiteral("of V nominal per second"),
                    Ramp->text(), 100);
}

void THV831xxxf::SetGroup1Click() { panel_.OpenGroupDialog(SetGrp); }
void THV831xxxf::StatusGroup1Click() { panel_.OpenGroupDialog(StatGrp); }
void THV831xxxf::Monitoringgroup1Click() { panel_.OpenGroupDialog(MonGrp); }
void THV831xxxf::T1Click() { panel_.OpenGroupDialog(TrpGrp); }

void THV831xxxf::StatusControl1Click() {
    if (!PercentMode()) panel_.ModuleStatusDialog(false);
}

void THV831xxxf::ReInitADCClick() {
    if (!module_) return;
    const uint16_t count = module_->ReadAdcReinitCount();
    // The 16-bit count is widened to int before 1 is added, so 65535 is shown as 65536 and does
    // not wrap to 0.
    platform::MessageBox(QString::number(count + 1), QStringLiteral("Number of re-inititialization ADC"),
                         platform::Buttons::Ok);
}

// ----- tool bar ------------------------------------------------------------------------------------------

void THV831xxxf::ToolButton4Click() { panel_.KillClick(ToolButton4, kKillOff, kKillOn); }
void THV831xxxf::ToolButton4MouseMove() { panel_.KillHint(ToolButton4, kKillOff, kKillOn, false); }

void THV831xxxf::Devicemanual1Click() {
    if (module_) OpenDeviceManual(QStringLiteral("kpz_ktz_multi_channel_can.pdf"));
}

void THV831xxxf::ChLabelClick(int panel) {
    // The number is used as an index into Panels, so it is checked before the label text is
    // fetched.
    if (panel < 0 || panel >= kPanels) return;
    panel_.RenameLabel(panel, Panels[static_cast<size_t>(panel)]->ChLabel->text());
}

// ----- hotkeys -------------------------------------------------------------------------------------------

bool THV831xxxf::HandleHotkey(int key, bool control) {
    // Combinations with ctrl are declined here; commands such as ctrl+v have their key in the
    // kModule table.
    if (control) return false;
    if (key >= Qt::Key_1 && key <= Qt::Key_3) panel_.GroupStatusClick(key - Qt::Key_0);
    else if (key == Qt::Key_5) ToolButton1Click();
    else if (key == Qt::Key_B) panel_.BoundsChooser();
    else if (key == Qt::Key_P) ItripGeneral1Click();
    else if (key == Qt::Key_G) VsetGeneralClick();
    else return false;
    return true;
}
