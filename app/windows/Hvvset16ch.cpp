/*
 * Drives the control window of a sixteen-channel module whose voltages and currents are exchanged
 * as counts relative to the nominal values. The constructor builds the tools and menus and
 * connects the panel edits; after that each RefreshChannel call reads one channel plus the
 * module-wide values, so a full picture takes sixteen calls. Typed text takes the opposite way: it
 * is parsed, checked against the nominals, turned into a count and sent. The firmware release
 * decides which registers are used and how they are scaled. Handlers that open an input dialog
 * compare the bound model before and after it, and drop the input if it has changed.
 */
#include "windows/Hvvset16ch.h"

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
#include "models/CHVMod16Std.h"
#include "models/ModelEnvironment.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/VclTimer.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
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

THV831xxx* HV831xxx = nullptr;

namespace {

constexpr int kChannels = 16;
// The count that stands for the nominal voltage or current. One count of a 500 V module is
// therefore 0.01 V.
constexpr int kFullScale = 50000;

// The frame's defaults are the 16-channel window's.
FrameParameters Parameters16() {
    FrameParameters p;
    p.refreshThreadOffered = true;
    p.groupTitles << QStringLiteral("Status&4 fast regulation error");
    p.caption = QStringLiteral("CAN control of tavr Multi-Channel High Voltage modules");
    p.objectName = QStringLiteral("HV831xxx");
    return p;
}

bool Commissioning() { return ModuleControlWindow::CommissioningSwitch(); }
bool RawValues() { return ModuleControlWindow::RawValueSwitch(); }
const CInit& Format() { return ModuleControlWindow::Formatter(); }

// The captions of the four group status words.
struct GroupWord {
    const char* boxCaption;
    const char* dialogCaption;
};
// Indexed by group number minus one, so the entries must stay in the order 1 to 4:
// GroupStatusClick(3) takes entry 2, the current trip.
const GroupWord kGroupWords[4] = {
    {"Status error hardware voltage limit", "Group status error hardware voltage limit!"},
    {"Status error hardware current limit", "Group status error hardware current limit!"},
    {"Status error current trip ", "Group Status error current trip (GroupStatITrip)!"},
    {"Status fast regulation error", "Group status fast regulation error!"},
};

// Word 4 sits in the default branch, so a number outside 1 to 4 would also read word 4. Both
// callers check the range first.
uint16_t ReadGroupWord(CHVMod16Std& m, int n) {
    switch (n) {
    case 1: return m.ReadGroupStatus1();
    case 2: return m.ReadGroupStatus2();
    case 3: return m.ReadGroupStatus3();
    default: return m.ReadGroupStatus4();
    }
}

// Uses the same numbering as ReadGroupWord, with word 4 as the default, so the two switches have
// to be changed together.
void WriteGroupWord(CHVMod16Std& m, int n, uint16_t word) {
    switch (n) {
    case 1: m.SetGroupStatus1(word); break;
    case 2: m.SetGroupStatus2(word); break;
    case 3: m.SetGroupStatus3(word); break;
    default: m.SetGroupStatus4(word); break;
    }
}

// The commands of the menus and their hotkeys.
const WindowCommand<THV831xxx> kCommands[] = {
    {ChannelCommand, nullptr, "SelectChFM", "Select &channel", nullptr, Qt::Key_C, &THV831xxx::SelectChFMClick},
    {ChannelCommand, "V1", "V2", "Set &voltage", nullptr, Qt::Key_V, &THV831xxx::V1Click},
    {ChannelCommand, "I1", "I2", "Current &trip", nullptr, Qt::Key_T, &THV831xxx::I1Click},
    {ChannelCommand, "-", "-"},
    {ChannelCommand, "ChannelOn1", "ChannelOn2", "&On", nullptr, Qt::Key_O, &THV831xxx::ChannelOn1Click},
    {ChannelCommand, "ChannelOff1", "ChannelOff2", "O&ff", nullptr, Qt::Key_F, &THV831xxx::ChannelOff1Click},
    {ChannelCommand, "-", "-"},
    {ChannelCommand, "ChannelKilena1", "ChannelKilena2", "Kill &enable", nullptr, Qt::Key_E,
     &THV831xxx::ChannelKilEna1Click},
    {ChannelCommand, "ChannelKildis1", "ChannelKildis2", "Kill &disable", nullptr, Qt::Key_D,
     &THV831xxx::ChannelKildis1Click},
    {ChannelCommand, "-", "-"},
    {ChannelCommand, "EMCYOFF1", "EMCYOFF2", "Emergenc&y set", nullptr, Qt::Key_Y, &THV831xxx::EMCYSet1Click},
    {ChannelCommand, "E2", "E3", "E&mergency reset", nullptr, Qt::Key_M, &THV831xxx::EMCYReset1Click},
    {ChannelCommand, nullptr, "-"},
    {ChannelCommand, nullptr, "VsetandITriptozero1", "Vset and ITrip to zero", nullptr, 0,
     &THV831xxx::VsetandITriptozero1Click},
    {ModuleCommand, "Vsetgeneral1", "Vsetgeneral2", "Set &voltage general", nullptr, Qt::Key_G,
     &THV831xxx::Vsetgeneral1Click},
    {ModuleCommand, "Itripgeneral1", "Itripgeneral2", "Current &trip general", nullptr, Qt::Key_P,
     &THV831xxx::Itripgeneral1Click},
    {ModuleCommand, "Ramp1", "Ramp2", "&Ramp", nullptr, Qt::Key_R, &THV831xxx::Ramp1Click},
    {ModuleCommand, "HardwareLimits1", "HardwareLimits2", "&hardware limits", "&Hardware limits", 0,
     &THV831xxx::HardwareLimits1Click},
    {ModuleCommand, "Filter1", "Filter2", "1st &Filter notch frequency", nullptr, 0, &THV831xxx::Filter1Click},
    {ModuleCommand, "-", "-"},
    {AllChannelsCommand, "On3", "On3M", "On       (ctrl-o)", nullptr, CtrlKey(Qt::Key_O), &THV831xxx::On3Click},
    {AllChannelsCommand, "On2", "On2M", "Off       (ctrl-f)", nullptr, CtrlKey(Qt::Key_F), &THV831xxx::On2Click},
    {AllChannelsCommand, "-", "-"},
    {AllChannelsCommand, "Killenable2", "Killenable2M", "Kill enable       (ctrl-e)", nullptr, CtrlKey(Qt::Key_E),
     &THV831xxx::Killenable2Click},
    {AllChannelsCommand, "Killdisable2", "Killdisable2M", "Kill disable       (ctrl-d)", nullptr, CtrlKey(Qt::Key_D),
     &THV831xxx::Killdisable2Click},
    {AllChannelsCommand, "-", "-"},
    {AllChannelsCommand, "EmergencySet1", "EmergencySet1M", "Emergency set       (ctrl-y)", nullptr,
     CtrlKey(Qt::Key_Y), &THV831xxx::EmergencySet1Click},
    {AllChannelsCommand, "EmergencyReset1", "EmergencyReset1M", "Emergency reset    (ctrl-m)", nullptr,
     CtrlKey(Qt::Key_M), &THV831xxx::EmergencyReset1Click},
};

}  // namespace

THV831xxx::THV831xxx(QWidget* parent) : ModelWindow(Parameters16(), parent) {
    BuildTools();
    BuildMenus();
    for (ChannelPanel* p : Panels) {
        p->onVsetEnter = [this](int ch, const QString& text) { SetVoltageFromText(text, ch); };
        p->onCurrentEnter = [this](int ch, const QString& text) {
            // SetCurrentTripFromText has no channel argument and sends to selected_. Without this
            // selection the limit would go to whichever channel was selected before.
            SelectChannel(ch);
            SetCurrentTripFromText(text);
        };
        p->onLabelClick = [this](int ch) { ChLabelClick(ch); };
    }
    resize(760, 720);
}

THV831xxx::~THV831xxx() = default;

void THV831xxx::BuildTools() {
    ToolButton5 = AddToolButton("ToolButton5", QStringLiteral("Adjustment"), QStyle::SP_FileDialogDetailedView, false,
                                [this] { ToolButton5Click(); });
    HintOnHover(ToolButton5, [this] { ToolButton5MouseMove(); });
    AddSuppliesTool();
    ToolButton7 = AddGroupButton("ToolButton7", QStringLiteral("Status1 voltage limit"), 1,
                                 [this] { GroupStatusClick(1); });
    ToolButton2 = AddGroupButton("ToolButton2", QStringLiteral("Status2 hardware current limit"), 2,
                                 [this] { GroupStatusClick(2); });
    ToolButton13 = AddGroupButton("ToolButton13", QStringLiteral("Status3 software current trip"), 3,
                                  [this] { GroupStatusClick(3); });
    ToolButton15 = AddGroupButton("ToolButton15", QStringLiteral("Status4 fast regulation error"), 4,
                                  [this] { GroupStatusClick(4); });
    ToolButton1 = AddToolButton("ToolButton1",
                                QStringLiteral("Reset safety loop error or error hardware voltage limit to low "),
                                QStyle::SP_DialogResetButton, true, [this] { ToolButton1Click(); });
    AddDeviceInformationTool();
    AddListAndServiceTools(QStringLiteral("Module setup"));
    ToolButton20 = AddToolButton("ToolButton20", QStringLiteral("Calibration PWM false"), QStyle::SP_MediaSeekForward,
                                 false, [this] { ToolButton20Click(); });
    HintOnHover(ToolButton20, [this] { ToolButton20MouseMove(); });
    AddClosingTools("ToolButton3", QStringLiteral("Hotkeys disabled"));
    // This is a second name for the frame's HotkeyButton, taken after AddClosingTools has been
    // given the object name for it.
    ToolButton3 = HotkeyButton;
}

void THV831xxx::BuildMenus() {
    AddFileMenu(QStringLiteral("&File"), "Exit1");
    QMenu* group = MainMenu->addMenu(QStringLiteral("&Group  instructions"));
    QMenu* single = MainMenu->addMenu(QStringLiteral("&Single Instructions"));
    // One table feeds both menus. Each AddCommands call picks the entries of one group from
    // kCommands, so a new command needs one table line and no change here.
    AddCommands(kCommands, ChannelCommand, PopupMenu1, single);
    AddCommands(kCommands, ModuleCommand, PopupMenu2, group);
    AddCommands(kCommands, AllChannelsCommand, PopupMenu2->addMenu(QStringLiteral("Instruction for &all channels")),
                group->addMenu(QStringLiteral("&Instructions for all channels")));
    PopupMenu2->addSeparator();
    AddFlashItem(PopupMenu2, [this] { ToolButton17Click(); });
    PopupMenu2->addSeparator();
    AddStatisticItem(PopupMenu2, "Statistic1");
    group->addSeparator();
    AddStatisticItem(group, "Statistic2");
    AddTimerMenu();
    AddHelpMenu("Hevoran1", [this] { ToolButton18Click(); });
}

// ----- binding and activation ------------------------------------------------------------------------

void THV831xxx::AfterListKeyBind() {
    // RefreshChannel does not touch the group status words, so they are fetched here.
    // ShowGroupStatus leaves out those the firmware release does not offer.
    for (int n = 1; n <= 4; ++n) ShowGroupStatus(n);
}

void THV831xxx::FormActivate() {
    ModuleControlWindow::FormActivate();
    // The raw value switch has two effects: it shows the PWM calibration tool here, and it makes
    // RefreshChannel print measured counts instead of converted values.
    if (RawValues()) {
        ShowTool(ToolButton20, true);
        ToolButton20->setToolTip(QStringLiteral("Calibration PWM false"));
    }
    if (Commissioning()) ShowTool(ToolButton5, true);
}

// The setup right is stored as well as applied, because ChLabelClick asks for it later, when the
// user clicks a channel name.
void THV831xxx::ApplyAccess(bool flash, bool adjustment, bool setup) {
    ShowAccessTools(flash, setup);
    ShowTool(ToolButton5, adjustment);
    setupAccess_ = setup;
}

// ----- the refresh -----------------------------------------------------------------------------------

double THV831xxx::Release() {
    const ModuleInfoRecord info = module_->ReadModuleInfo();
    bool ok = false;
    const double r = QString::fromLatin1(info.firmware).toDouble(&ok);
    // Firmware text that is not a plain number counts as release 0: "3.05" gives 3.05, but "3.05a"
    // gives 0. The module is then treated like the oldest ones, without a nominal record and
    // without a current trip.
    return ok ? r : 0.0;
}

THV831xxx::Nominals THV831xxx::ReadNominals() {
    Nominals n;
    n.release = Release();
    // Below release 2 the record is not read and the defaults of Nominals stay in force, 500 V and
    // 2500 nA. The current is kept in nanoamperes, so users of inom must scale it by 1e-9 to get
    // amperes.
    if (n.release >= 2) {
        const NominalRecord rec = module_->ReadModuleNominal();
        n.vnom = rec.voltage;
        n.inom = rec.current;
    }
    return n;
}

std::optional<THV831xxx::Nominals> THV831xxx::AnsweredNominals() {
    const Nominals n = ReadNominals();
    // From release 2 on the values are converted with the module's nominal record: a record the
    // module did not answer converts nothing.
    if (n.release >= 2 && !Answered(module_->GetModuleNominal())) return std::nullopt;
    // Below release 2 there is no record to wait for, so the defaults are returned as a usable
    // result.
    return n;
}

// Later tests overwrite earlier ones, so their order is the priority: fast error first, then
// current trip, voltage error, current error, emergency, ramp and finally on or off. For 0x4C00
// the text goes from On to Ramp to Current err and the colour ends red, while the on result still
// reports true.
QString THV831xxx::StatusText(uint16_t s, double release, bool* on, int* colour) {
    QString text;
    const bool channelOn = s & 0x0400;
    *colour = -1;  // -1: the status colour
    if (!channelOn) text = (s & 0x2000) ? QStringLiteral("Off, Kill enable") : QStringLiteral("Off");
    else {
        text = (s & 0x2000) ? QStringLiteral("On, Kill enable") : QStringLiteral("On");
        *colour = kLime;
    }
    // A ramp with the on bit set, 0x0C00, stays lime; with the bit clear, 0x0800, it gets the
    // status colour.
    if (s & 0x0800) {
        text = QStringLiteral("Ramp");
        *colour = channelOn ? kLime : -1;
    }
    // The colour is set back here because the on bit may have made it lime already: 0x1400 must
    // not show an emergency in the colour of a working channel.
    if (s & 0x1000) {
        text = QStringLiteral("Emergency");
        *colour = -1;
    }
    if (s & 0x4000) {
        text = QStringLiteral("Current err");
        *colour = kRed;
    }
    if (s & 0x8000) {
        text = QStringLiteral("Voltage err");
        *colour = kRed;
    }
    // The trip bit is evaluated from release 2 on only; for older firmware bit 0 changes neither
    // the text nor the colour.
    if (release >= 2 && (s & 0x0001)) {
        text = QStringLiteral("Current trip");
        *colour = kRed;
    }
    if (s & 0x0002) {
        text = QStringLiteral("Fast err");
        *colour = kRed;
    }
    *on = channelOn;
    return text;
}

// Handles one channel per call, then the module-wide ramp, filter and safety loop. The order
// matters: the channel reads lie between selecting the channel and restoring the earlier one, and
// the record line is written after the last channel has added its fields.
void THV831xxx::RefreshChannel() {
    if (!module_ || module_->GetCommState() == CommAborted) return;
    const CInit& fmt = Format();
    const Nominals nom = ReadNominals();
    ShowClock();
    const int cls = module_->GetDeviceClass();
    // The refresh borrows the model's channel cursor. It is saved here and restored after the
    // channel reads, so that the refresh does not shift the channel other code has selected.
    const uint8_t savedCursor = module_->GetChannel();
    // refreshCursor_ counts from 1 to 16 while the model and Panels count from 0 to 15. The clamp
    // also turns a cursor of 0 into channel 0 instead of index -1.
    const int channel = std::clamp(refreshCursor_, 1, kChannels) - 1;
    module_->SelectChannel(static_cast<uint8_t>(channel));

    const double vnom = nom.vnom;
    const double inomA = static_cast<double>(nom.inom) * 1e-9;
    Vmax2->setText(fmt.FormatValue('V', vnom, vnom, cls));
    Cmax2->setText(fmt.FormatValue('C', inomA, inomA, cls));
    if (recordInterval_ != 0) ++tickCounter_;

    // With a nominal of 0 the conversion would turn its counts into 0, so the panel keeps what it
    // shows. The cursor still moves on below.
    if (nom.vnom != 0 && nom.inom != 0) {
        ChannelPanel* p = Panels[static_cast<size_t>(channel)];
        const bool edit = !HotkeysOn();
        // In edit mode, that is with the hotkeys off, a field the user has typed into is neither
        // read nor overwritten; otherwise the next visit would wipe out half-entered text.
        if (!edit || !p->Vset->isModified()) {
            const ValueCell16 c = module_->ReadVset();
            // The count is scaled to volts: 10000 counts of a 3000 V module give 10000 * 3000 /
            // 50000 = 600 V.
            ChannelPanel::ShowValue(p->Vset, fmt.FormatValue('V', vnom, c.value * vnom / kFullScale, cls), edit);
        }
        const ValueCell16 vm = module_->ReadVmeas();
        p->Vmeas->setText(RawValues() ? QString::number(vm.value)
                                      : fmt.FormatValue('V', vnom, vm.value * vnom / kFullScale, cls));
        // A record line grows over sixteen calls: channel 0 starts it afresh and each channel
        // appends its voltage and current with their times.
        if (channel == 0) recordLine_.clear();
        RecordField(p->Vmeas->text(), vm.time);

        const ValueCell16 im = module_->ReadImeas();
        if (RawValues()) p->Imeas->setText(QString::number(im.value));
        else {
            // Before release 3 the measured current is doubled. With a nominal of 2500 nA, 10000
            // counts mean 1 microampere there, but 0.5 microampere from release 3 on.
            const double factor = nom.release >= 3 ? 1.0 : 2.0;
            p->Imeas->setText(fmt.FormatValue('C', inomA, factor * im.value * inomA / kFullScale, cls));
        }
        RecordField(p->Imeas->text(), im.time);

        if (nom.release >= 2 && (!edit || !p->ITrip->isModified())) {
            const ValueCell16 t = module_->ReadItrip();
            ChannelPanel::ShowValue(p->ITrip, fmt.FormatValue('C', inomA, t.value * inomA / kFullScale, cls), edit);
        }
        const ValueCell16 st = module_->ReadChannelStatus();
        bool on = false;
        int colour = -1;
        const QString text = StatusText(st.value, nom.release, &on, &colour);
        // A negative colour from StatusText means the window's own status colour, so it must be
        // caught before the conversion to a QColor.
        p->ShowStatus(text, colour < 0 ? statusColour_ : colors::ToQColor(colour));
    }

    // The line is complete only after the sixteenth channel, so this is the one point at which it
    // may be written. The short-circuit also means that RecordDue is asked once per round, not
    // once per channel.
    if (refreshCursor_ >= kChannels && RecordDue(TimerHVChRefresh->Interval()))
        WriteRecordLine(module_->ReadSupplies());
    refreshCursor_ = refreshCursor_ >= kChannels ? 1 : refreshCursor_ + 1;
    module_->SelectChannel(savedCursor);

    if (nom.vnom != 0) {
        const uint16_t ramp = module_->ReadVramp();
        // While the field has the focus its text is left alone, so a speed being typed there is
        // not replaced.
        if (!Ramp->hasFocus()) Ramp->setText(fmt.FormatValue('V', vnom, ramp * vnom / kFullScale, cls));
    }
    const uint16_t filter = module_->ReadFilter();
    // From release 4 on the register is shown as read. Before that it holds a divisor of 19200, so
    // 384 appears as 50, and 0 is skipped because it cannot divide.
    if (std::floor(nom.release) >= 4) Filter->setText(QString::number(filter));
    else if (filter != 0) Filter->setText(QString::number(19200 / filter));
    const uint8_t status = module_->ReadModuleStatus();
    SafetyL->setText((status & 0x04) ? QStringLiteral("Safety loop is closed") : QStringLiteral("Safety loop is open"));
    StatusLabel3->setText(ModuleListName());
}

void THV831xxx::ShowGroupStatus(int n) {
    if (!module_ || n < 1 || n > 4) return;
    const double r = Release();
    // Word 3 needs release 2 and word 4 needs release 3. On older firmware the call ends here,
    // before the register is read.
    if ((n == 3 && r < 2) || (n == 4 && r < 3)) return;
    ShowGroupWord(n, ReadGroupWord(*module_, n));
}

// ----- value entry -----------------------------------------------------------------------------------

uint16_t THV831xxx::VoltsToCounts(double volts, int vnom, double upperBound) {
    // One count is vnom / 50000, so vnom * 0.00001 is half a count. For 500 V that is 0.005 V
    // against a step of 0.01 V.
    return static_cast<uint16_t>(VoltageCounts(volts, vnom, vnom * 0.00001, upperBound, kFullScale));
}

void THV831xxx::SendVset(int channel, uint16_t count) {
    OnChannel(channel, [&] { module_->SetVset(CellOf<ValueCell16>(count)); });
}

void THV831xxx::SendItrip(int channel, uint16_t count) {
    OnChannel(channel, [&] { module_->SetItrip(CellOf<ValueCell16>(count)); });
}

bool THV831xxx::VoltsTyped(const QString& text, int vnom, double* volts) {
    double typed = 0;
    // ParseNumber comes first, so typed is compared only when it holds a number. Both ends are
    // allowed: with a 500 V nominal, 0 V and 500 V pass and 500.1 V is refused. The result is
    // written only on success.
    if (!ParseNumber(text, &typed) || typed < 0 || typed * VoltageUnit() > vnom) {
        RejectInput(text);
        return false;
    }
    *volts = typed * VoltageUnit();
    return true;
}

void THV831xxx::SetVoltageFromText(const QString& text, int channel) {
    if (!module_ || channel < 0 || channel >= kChannels) return;
    // The edit takes the value in the unit it shows (the module's resolution class).
    const std::optional<Nominals> nom = AnsweredNominals();
    if (!nom) return;
    double volts = 0;
    // The upper bound lies 1 % above the nominal, 505 V for a 500 V module. VoltsTyped has already
    // refused more than 500 V, so the margin matters only for rounding.
    if (VoltsTyped(text, nom->vnom, &volts)) SendVset(channel, VoltsToCounts(volts, nom->vnom, 1.01 * nom->vnom));
}

void THV831xxx::SetCurrentTripFromText(const QString& text) {
    if (!module_) return;
    const std::optional<Nominals> nom = AnsweredNominals();
    if (!nom) return;
    // Without release 2 there is no trip value to set, so the text is dropped without a message.
    if (nom->release < 2) return;
    // The edit takes the value in the unit it shows; the count is computed in microamperes.
    double typed = 0;
    const bool number = ParseNumber(text, &typed);
    const double i = typed * CurrentUnit() * 1e6;
    // The nominal is in nanoamperes and i in microamperes, hence the division by 1000. A typed
    // 1.25 microamperes passes against 2500 nA, and NearestCount then gets 1250 against 2500, both
    // in nanoamperes. A nominal of 0 is refused because it gives no scale.
    if (!number || typed < 0 || i > nom->inom / 1000.0 || nom->inom == 0) {
        RejectInput(text);
        return;
    }
    SendItrip(selected_, static_cast<uint16_t>(NearestCount(1000.0 * i, static_cast<double>(nom->inom), kFullScale)));
}

void THV831xxx::V1Click() {
    if (!module_) return;
    // The binding may change while the dialog is open. The pointer taken beforehand lets
    // StillBound detect that, so a value typed for one module is not sent to another.
    CHVMod16Std* const model = module_;
    const QString typed = AskForChannel(QStringLiteral("Input a set voltage"), Panels[static_cast<size_t>(selected_)]->Vset->text());
    if (!StillBound(model)) return;
    // The nominals are fetched after the dialog, so the check uses the values valid when the
    // voltage is sent.
    const std::optional<Nominals> nom = AnsweredNominals();
    if (!nom) return;
    double volts = 0;
    if (VoltsTyped(typed, nom->vnom, &volts)) SendVset(selected_, VoltsToCounts(volts, nom->vnom, 1.01 * nom->vnom));
}

void THV831xxx::Vsetgeneral1Click() {
    if (!module_) return;
    CHVMod16Std* const model = module_;
    QString typed;
    if (!QueryForModule(QStringLiteral("Input the set voltage for all channels "), Panels[0]->Vset->text(), &typed) ||
        !StillBound(model))
        return;
    const std::optional<Nominals> nom = AnsweredNominals();
    if (!nom) return;
    double volts = 0;
    // The bound is computed with whole numbers here: a 550 V module gets 550 + 5 = 555 V, where
    // the single-channel path gets 555.5 V.
    if (VoltsTyped(typed, nom->vnom, &volts))
        module_->SetVsetGeneral(VoltsToCounts(volts, nom->vnom, nom->vnom + nom->vnom / 100));
}

bool THV831xxx::TripTyped(const QString& text, const Nominals& nom, uint16_t* count) {
    // In the unit the window shows, up to the nominal current.
    const double limit = static_cast<double>(nom.inom) * 1e-9 / CurrentUnit();
    double i = 0;
    if (!ParseNumber(text, &i) || i < 0 || i > limit) {
        RejectInput(text);
        return false;
    }
    *count = static_cast<uint16_t>(NearestCount(i, limit, kFullScale));
    return true;
}

void THV831xxx::I1Click() {
    if (!module_) return;
    // The nominals come before the dialog here because the release decides whether the question is
    // asked at all.
    const std::optional<Nominals> nom = AnsweredNominals();
    if (!nom) return;
    if (!(nom->release > 2)) return;
    CHVMod16Std* const model = module_;
    const QString typed = AskForChannel(QStringLiteral("Input a threshold for software current trip "),
                                        Panels[static_cast<size_t>(selected_)]->ITrip->text());
    if (!StillBound(model)) return;
    uint16_t count = 0;
    // TripTyped scales by the nominal current, so a nominal of 0 or less has to be refused before
    // it is called.
    if (nom->inom <= 0) RejectInput(typed);
    else if (TripTyped(typed, *nom, &count)) SendItrip(selected_, count);
}

void THV831xxx::Itripgeneral1Click() {
    if (!module_) return;
    const std::optional<Nominals> nom = AnsweredNominals();
    if (!nom) return;
    if (nom->release < 2) return;
    CHVMod16Std* const model = module_;
    QString typed;
    if (!QueryForModule(QStringLiteral("Input a threshold of software current trip"), Panels[0]->ITrip->text(), &typed) ||
        !StillBound(model))
        return;
    uint16_t count = 0;
    if (TripTyped(typed, *nom, &count)) module_->SetItripGeneral(count);
}

void THV831xxx::Ramp1Click() {
    if (!module_) return;
    CHVMod16Std* const model = module_;
    QString typed;
    if (!QueryForModule(QStringLiteral("Input the ramp speed "), Ramp->text(), &typed) || !StillBound(model)) return;
    const std::optional<Nominals> nom = AnsweredNominals();
    if (!nom) return;
    double x = 0;
    // The nominal voltage divides the full scale below, so 0 must be turned away here.
    if (!ParseNumber(typed, &x) || nom->vnom == 0) {
        RejectInput(typed);
        return;
    }
    // Adding half a count before the truncation rounds to the nearest count. For 500 V and a typed
    // 5 V per second this gives 100 * 5.005 = 500.5, cut to 500.
    const double raw = (static_cast<double>(kFullScale) / nom->vnom) * (x * VoltageUnit() + nom->vnom * 0.00001);
    const int64_t count = static_cast<int64_t>(std::trunc(raw));
    // The check is made on the 64-bit count, before the narrowing: 70000 is refused here, whereas
    // as a 16-bit value it would have become 4464. For a 500 V module the range is 0.04 V to 400 V
    // per second.
    if (count < 4 || count > 40000) {
        RejectInput(QString::number(static_cast<double>(count) * nom->vnom / kFullScale + 0.05, 'g', 15));
        return;
    }
    module_->SetVramp(static_cast<uint16_t>(count));
}

void THV831xxx::Filter1Click() {
    if (!module_) return;
    const uint16_t reg = module_->ReadFilter();
    // A register value of 0 cannot divide 19200, so the field then keeps its text, which also
    // serves as the dialog's default.
    if (reg != 0) Filter->setText(QString::number(19200 / reg));
    CHVMod16Std* const model = module_;
    const QString typed = platform::InputBox(QStringLiteral("Input the first filter notch frequency "),
                                             QStringLiteral("of module ") + AddressText(), Filter->text());
    if (!StillBound(model)) return;
    bool ok = false;
    const int f = typed.trimmed().toInt(&ok, 10);
    if (!ok || f < 30 || f > 100) return;  // ignored without a message
    // The register takes a divisor, not the frequency: 50 becomes 384. The limits of 30 and 100
    // keep it between 640 and 192 and rule out a division by zero.
    module_->SetFilter(static_cast<uint16_t>(19200 / f));
}

// ----- channel and all-channel commands --------------------------------------------------------------

void THV831xxx::ChannelKilEna1Click() { SwitchChannel(KillMask, true); }
void THV831xxx::ChannelKildis1Click() { SwitchChannel(KillMask, false); }
void THV831xxx::EMCYSet1Click() { SwitchChannel(EmergencyMask, true); }
void THV831xxx::EMCYReset1Click() { SwitchChannel(EmergencyMask, false); }
void THV831xxx::Killenable2Click() { SwitchAll(KillMask, true); }
void THV831xxx::Killdisable2Click() { SwitchAll(KillMask, false); }
void THV831xxx::EmergencySet1Click() { SwitchAll(EmergencyMask, true); }
void THV831xxx::EmergencyReset1Click() { SwitchAll(EmergencyMask, false); }

void THV831xxx::VsetandITriptozero1Click() {
    if (!module_) return;
    for (int ch = 0; ch < kChannels; ++ch) {
        // SetVset and SetItrip carry no channel number and act on the selected channel, so the
        // selection has to come first in each pass.
        module_->SelectChannel(static_cast<uint8_t>(ch));
        module_->SetVset(CellOf<ValueCell16>(0));
        module_->SetItrip(CellOf<ValueCell16>(0));
    }
}

// ----- group status, EEPROM, errors ------------------------------------------------------------------

void THV831xxx::GroupStatusClick(int n) {
    if (!module_ || n < 1 || n > 4) return;
    const GroupWord& g = kGroupWords[n - 1];
    // In commissioning mode the word is read and written back unchanged, with no question asked.
    if (Commissioning()) {
        StatusLabel1->clear();
        const uint16_t word = ReadGroupWord(*module_, n);
        // An unanswered read must stop here, or a word the module never sent would be written to
        // it.
        if (!ReadAnswered()) return;
        WriteGroupWord(*module_, n, word);
        ShowGroupWord(n, word);
        return;
    }
    if (const std::optional<uint16_t> word =
            AskGroupWord(n, QString::fromLatin1(g.boxCaption), QString::fromLatin1(g.dialogCaption), kChannels))
        WriteGroupWord(*module_, n, *word);
}

void THV831xxx::SaveAllClick() { SaveToEeprom(); }

void THV831xxx::ToolButton1Click() {
    if (!module_) return;
    // All three resets are sent whichever error is present. The status line is cleared right
    // afterwards, without reading the module again.
    module_->SetSafetyLoopReset(1);
    module_->SetHwVoltageLimitReset(1);
    module_->SetSupplyErrorReset(1);
    SetLabelColour(StatusLabel1, Qt::black);
    StatusLabel1->clear();
}

// ----- channel selection and names -------------------------------------------------------------------

void THV831xxx::SelectChFMClick() {
    // Brings selected_ back into 0 to 15 before it is passed on as the previous channel.
    if (selected_ > 15) selected_ = 0;
    const int previous = selected_;
    TakeTypedChannel(AskChannelNumber(), kChannels, previous);
}

void THV831xxx::ChLabelClick(int channel) {
    if (!setupAccess_ || channel < 0 || channel >= kChannels) return;
    RenameChannel(channel, Panels[static_cast<size_t>(channel)]->ChLabel->text());
}

// ----- service doors ---------------------------------------------------------------------------------

void THV831xxx::ToolButton5Click() { ToggleFlag(&CHVMod16Std::ReadAdjustment, &CHVMod16Std::SetAdjustment); }

void THV831xxx::ToolButton5MouseMove() {
    HintFromFlag(ToolButton5, &CHVMod16Std::ReadAdjustment, "Adjustment is true", "Adjustment is false");
}

void THV831xxx::ToolButton20Click() {
    if (!module_ || module_->GetDeviceClass() != 0) return;
    const bool calibrating = module_->ReadPwmCalibration();
    // A read without an answer says nothing about the present state, so toggling on it could
    // switch calibration the wrong way.
    if (!ReadAnswered()) return;
    if (calibrating) {
        module_->SetPwmCalibration(0);
        ToolButton20->setToolTip(QStringLiteral("Clibration PWM false"));
    } else {
        module_->SetPwmCalibration(1);
        ToolButton20->setToolTip(QStringLiteral("Clibration PWM true"));
    }
}

void THV831xxx::ToolButton20MouseMove() {
    if (!module_ || module_->GetDeviceClass() != 0) return;
    ToolButton20->setToolTip(module_->ReadPwmCalibration() ? QStringLiteral("Clibration PWM true")
                                                           : QStringLiteral("Clibration PWM false"));
}

void THV831xxx::ToolButton12Click() {
    if (!module_) return;
    const ModuleInfoRecord info = module_->ReadModuleInfo();
    KrlpProbeRecord probe;
    InitKrlpProbe(probe, module_->GetModuleCanId());
    // The answer to the probe decides the type shown: a valid cell means KPZ, and anything else,
    // including no answer, means KPV.
    const KrlpProbeRecord answer = ReadKrlpProbe(probe);
    ShowDeviceInformation(info, answer.cell.valid == ValidMark ? QStringLiteral("KPZ") : QStringLiteral("KPV"));
}

void THV831xxx::ToolButton9Click() {
    if (!module_) return;
    const Nominals nom = ReadNominals();
    if (nom.release < 2 || !Supplies) return;
    Supplies->SetModule(module_);
    // The voltage is narrowed to 16 bits, so nominals up to 32767 V arrive unchanged.
    Supplies->SetModuleInfo(static_cast<int16_t>(nom.vnom), module_->GetDeviceClass());
    Supplies->show();
}

void THV831xxx::ToolButton19Click() {
    if (!module_ || !Config) return;
    Config->SetModule(module_, TimerHVChRefresh);
    Config->SetDeviceClass(module_->GetDeviceClass());
    Config->show();
}

void THV831xxx::HardwareLimits1Click() {
    if (!module_ || !HWLim) return;
    HWLim->SetModule(module_);
    HWLim->SetDeviceClass(module_->GetDeviceClass());
    RunModal(HWLim);
}

void THV831xxx::ToolButton17Click() {
    if (!module_ || !KPVflash) return;
    // Stops the channel refresh first; otherwise its timer would keep reading the module while the
    // flash dialog is open.
    TimerHVChRefresh->SetEnabled(false);
    {
        // The pause object lives as long as this block. It is destroyed after the modal dialog has
        // closed and before the refresh timer is switched on again.
        const models::MainTimersPause pause(models::LogOnAndStatus);
        KPVflash->SetModuleId(static_cast<int16_t>(module_->GetModuleCanId()));
        RunModal(KPVflash);
    }
    TimerHVChRefresh->SetEnabled(true);
}

void THV831xxx::Devicemanual1Click() { OpenDeviceManual(); }

// ----- hotkeys ---------------------------------------------------------------------------------------

bool THV831xxx::HandleHotkey(int key, bool control) {
    if (control) return false;
    // The Qt digit keys have consecutive codes, so subtracting Key_0 gives the group number: Key_3
    // yields 3.
    if (key >= Qt::Key_1 && key <= Qt::Key_4) GroupStatusClick(key - Qt::Key_0);
    else if (key == Qt::Key_5) ToolButton1Click();
    else return false;
    return true;
}
