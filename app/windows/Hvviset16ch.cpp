/*
 * Runs the control window of a card whose set and measured values are 16-bit counts, 50000 of them
 * standing for the channel's nominal value. RefreshChannel polls one channel per call and writes
 * the panel fields, while the click handlers and panel edits go the other way: typed text is
 * parsed, checked against a nominal the card has just answered, turned into a count and sent. Both
 * directions share the model's channel cursor, so code that moves it has to put it back. Handlers
 * that open a box keep the model pointer from before it and stop if another model, or none, is
 * bound afterwards. The constructor builds panels, tools and menus in that order, and FormActivate
 * later fits them to the bound card's class and number of outputs.
 */
#include "windows/Hvviset16ch.h"

#include "bus/CInit.h"
#include "bus/Cancom.h"
#include "bus/ModelBinding.h"
#include "dialogs/Color.h"
#include "dialogs/Confighvm.h"
#include "dialogs/Polswitch.h"
#include "dialogs/Progressform.h"
#include "dialogs/Supply.h"
#include "flash/Flashkpv.h"
#include "platform/AccessCodes.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/TextFile.h"
#include "platform/VclTimer.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QTime>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

THV815xxx* HV815xxx = nullptr;

namespace {

// A count of 50000 is the full nominal value, so the factor 0.00002 used in the refresh is its
// reciprocal and the two must change together. Count 25000 on a 3000 V output is 25000 * 3000 *
// 0.00002 = 1500 V.
constexpr int kFullScale = 50000;
// Used both as the refresh interval and as the tick length given to RecordDue, so the recording
// interval stays true only while both take it from here.
constexpr int kTickMs = 125;

// Describes this window to the common frame. Titles that are cleared belong to fields the window
// does not label, such as group word 2, which BuildPanels hides.
FrameParameters ParametersIO() {
    FrameParameters p;
    p.channels = THV815xxx::kPanels;
    p.activeIntervalMs = kTickMs;
    p.inactiveIntervalMs = kTickMs;
    p.screenPair = 6;
    p.groupWords = 3;  // words 1 and 3 are shown, word 2 is kept hidden
    p.groupTitles[1].clear();
    p.currentName = QStringLiteral("Iset");
    p.currentTitle = QStringLiteral("I set");
    p.nominalEdits = true;
    p.tripEdits = true;
    p.unitNames = {QStringLiteral("UnitVsetLabel1"), QStringLiteral("UnitVmeasLabel1"), QStringLiteral("UnitVnomLabel1"),
                   QStringLiteral("UnitIsetLabel1"), QStringLiteral("UnitImeasLabel1"), QStringLiteral("UnitItripLabel1"),
                   QStringLiteral("UnitInomLabel1"), QStringLiteral("UnitRampLabel1"), QString()};
    p.rampUnit = QStringLiteral("% of Vnominal / sec");
    p.vmaxTitle.clear();
    p.imaxTitle.clear();
    p.filterTitle = QStringLiteral("1st Filter notch frequency");
    p.safetyLoop = false;
    p.currentUnitOtherwise = QString::fromUtf8("\u00b5A");
    p.caption = QStringLiteral("CAN Control of tavr Multi-Channel I/O cards");
    p.objectName = QStringLiteral("HV815xxx");
    p.listFamily = QStringLiteral("FJU");
    return p;
}

bool RawValues() { return ModuleControlWindow::RawValueSwitch(); }
const CInit& Format() { return ModuleControlWindow::Formatter(); }

// The decimal separator of the typed text follows the reference text's against the system's.
QString WithSeparator(const QString& typed, const QString& reference) {
    // Only the first separator is exchanged, and only when the reference text uses the one the
    // system does not. With a system point and the reference "12,5", a typed "3,7" becomes "3.7";
    // a reference without a separator leaves the text as typed.
    QString t = typed.trimmed();
    const QChar sep = QLocale().decimalPoint().at(0);
    if (reference.contains(QLatin1Char(',')) && sep == QLatin1Char('.')) {
        const int at = static_cast<int>(t.indexOf(QLatin1Char(',')));
        if (at >= 0) t[at] = QLatin1Char('.');
    }
    if (reference.contains(QLatin1Char('.')) && sep == QLatin1Char(',')) {
        const int at = static_cast<int>(t.indexOf(QLatin1Char('.')));
        if (at >= 0) t[at] = QLatin1Char(',');
    }
    return t;
}

// The box of a rejected value that shows a number of its own.
void RejectWithNumber(const QString& text) { ModuleControlWindow::RejectInput(text); }

// The commands of the menus and their hotkeys.
const WindowCommand<THV815xxx> kCommands[] = {
    {ChannelCommand, nullptr, "SelectChFM", "&Select channel", nullptr, Qt::Key_C, &THV815xxx::SelectChFMClick},
    {ChannelCommand, "Edit1", "Vset17", "Set &voltage     V set", nullptr, Qt::Key_V, &THV815xxx::V1Click},
    {ChannelCommand, "I1", "Currenttrip1", "Set &current      I set", nullptr, Qt::Key_I, &THV815xxx::Iset10Click},
    {ChannelCommand, "Iset12", "Iset11", "Current &trip     I trip", nullptr, Qt::Key_T, &THV815xxx::I1Click},
    {ChannelCommand, "-", "-"},
    {ChannelCommand, "Vnominal1", "Vnom11", "Vnominal", nullptr, 0, &THV815xxx::Vnominal1Click},
    {ChannelCommand, "Inominal1", "Inom11", "Inominal", nullptr, 0, &THV815xxx::Inominal1Click},
    {ChannelCommand, "-", "-"},
    {ChannelCommand, "ChannelOn1", "On1", "&On", nullptr, Qt::Key_O, &THV815xxx::ChannelOn1Click},
    {ChannelCommand, "ChannelOff1", "Off1", "O&ff", nullptr, Qt::Key_F, &THV815xxx::ChannelOff1Click},
    {ChannelCommand, "-", "-"},
    {ChannelCommand, "Emergencyon2", "Emergencyon1", "Emergenc&y set", nullptr, Qt::Key_Y, &THV815xxx::EmcySet1Click},
    {ChannelCommand, "EMCYOFF1", "Emergencyoff2", "E&mergency reset", nullptr, Qt::Key_M,
     &THV815xxx::EmcyReset1Click},
    {ChannelCommand, "-", "-"},
    {ChannelCommand, "P1", nullptr, "Polarity", nullptr, 0, &THV815xxx::P1Click},
    {ChannelCommand, "-", nullptr},
    {ChannelCommand, "Downloadtobuffer2", "Downloadtobuffer1", "Download &sequence", nullptr, 0,
     &THV815xxx::Downloadtobuffer2Click},
    {ModuleCommand, "Vsetgeneral1", "VsetGeneal", "Set &voltage general", "Set voltage &general", Qt::Key_G,
     &THV815xxx::Vsetgeneral1Click},
    {ModuleCommand, nullptr, "Setcurrenttripgeneral1", "Set current &trip general", nullptr, Qt::Key_P,
     &THV815xxx::Setcurrenttripgeneral1Click},
    {ModuleCommand, "Ramp1", "RampFM", "&Ramp", nullptr, Qt::Key_R, &THV815xxx::Ramp1Click},
    {ModuleCommand, "Filter1", nullptr, "1st &Filter notch frequency", nullptr, 0, &THV815xxx::Filter1Click},
    {ModuleCommand, nullptr, "FilterFM", "1st &Filter notch frequency"},  // no action of its own
    {ModuleCommand, "-", "-"},
    {AllChannelsCommand, "On3", "OnFM", "&On", "On      (ctrl-o)", CtrlKey(Qt::Key_O), &THV815xxx::On3Click},
    {AllChannelsCommand, "On2", "OffFM", "O&ff", "Off      (ctrl-f)", CtrlKey(Qt::Key_F), &THV815xxx::On2Click},
    {AllChannelsCommand, "-", "-"},
    {AllChannelsCommand, "Emergancyoffctrly1", "Emergencyonctrly1", "Emergency set       (ctrl-y)", nullptr,
     CtrlKey(Qt::Key_Y), &THV815xxx::EmergencySetClick},
    {AllChannelsCommand, "Emergencyoff1", "EmergencyFM", "Emergency reset    (ctrl-m)", nullptr, CtrlKey(Qt::Key_M),
     &THV815xxx::EmergencyResetClick},
};

}  // namespace

// The panel callbacks are set after the building steps and capture this window. Voltage entries
// pass their channel straight on, while current entries have to go through the selection.
THV815xxx::THV815xxx(QWidget* parent) : ModelWindow(ParametersIO(), parent) {
    BuildPanels();
    BuildTools();
    BuildMenus();
    for (ChannelPanel* p : Panels) {
        p->onVsetEnter = [this](int ch, const QString& text) { SetVoltageFromText(text, ch); };
        p->onCurrentEnter = [this](int ch, const QString& text) {
            if (ch >= 8) return;  // the set current is typed for the first eight outputs only
            // SetCurrentFromText takes no channel and writes to the selected one, so the selection
            // must move first. It stays on this channel afterwards.
            SelectChannel(ch);
            SetCurrentFromText(text);
        };
        p->onLabelClick = [this](int ch) { ChLabelClick(ch); };
    }
    // Until a card is known, the window is sized for eight outputs: 1024 - (7.7 - 8) * 100 gives a
    // width of 1054.
    resize(LayoutFor(8).formWidth, 640);
}

THV815xxx::~THV815xxx() = default;

// Returns the first channel of the selected pair: 3 gives 2 and 5 gives 4. Whatever is not 0 to 5
// falls into the last group, so 7 gives 6 and so does 9.
int THV815xxx::GetSequenceGroup() const {
    if (selected_ == 0 || selected_ == 1) return 0;
    if (selected_ == 2 || selected_ == 3) return 2;
    if (selected_ == 4 || selected_ == 5) return 4;
    return 6;
}

// ----- building -----------------------------------------------------------------------------------

void THV815xxx::BuildPanels() {
    // The names cross over here: the window's Iset row is the panel's ITrip edit, and its Itrip
    // row is the panel's Trip edit. Code that reaches the edits through Panels instead of these
    // rows has to keep that in mind. The rows are in panel order, so the channel number is the
    // index.
    for (ChannelPanel* p : Panels) {
        Vnom.push_back(p->Vnom);
        Iset.push_back(p->ITrip);
        Itrip.push_back(p->Trip);
        Inom.push_back(p->Inom);
        Grad.push_back(p->Grad);
    }
    // Second names for the frame's own unit labels; a text set through either name appears in the
    // same label.
    UnitVsetLabel1 = ColumnUnits[VsetColumn];
    UnitVmeasLabel1 = ColumnUnits[VmeasColumn];
    UnitVnomLabel1 = ColumnUnits[VnomColumn];
    UnitIsetLabel1 = ColumnUnits[CurrentColumn];
    UnitImeasLabel1 = ColumnUnits[ImeasColumn];
    UnitItripLabel1 = ColumnUnits[TripColumn];
    UnitInomLabel1 = ColumnUnits[InomColumn];
    UnitRampLabel1 = ColumnUnits[RampColumn];

    // Group status words 1 and 3 in red; word 2 is not offered by the cards.
    if (GroupLabels[1]) GroupLabels[1]->hide();
    // The title has no member of its own and is found by object name. It has to go together with
    // its value label, or a heading without a value would remain.
    if (QLabel* t = findChild<QLabel*>(QStringLiteral("GroupTitle2"))) t->hide();
    for (int n : {0, 2})
        if (GroupLabels[n]) SetLabelColour(GroupLabels[n], Qt::red);
}

void THV815xxx::BuildTools() {
    // The buttons appear on the tool bar in the order of these calls, so moving a call moves its
    // button.
    ToolButton3 = AddToolButton("ToolButton3", QStringLiteral("Ramp"), QStyle::SP_MediaSeekForward, false,
                                [this] { ToolButton3Click(); });
    HintOnHover(ToolButton3, [this] { ToolButton3MouseMove(); });
    AddSuppliesTool();
    ToolButton1 = AddToolButton("ToolButton1", QStringLiteral("Kill"), QStyle::SP_MediaStop, true,
                                [this] { ToolButton1Click(); });
    HintOnHover(ToolButton1, [this] { ToolButton1MouseMove(); });
    // The object name and the handler's name do not match: ToolButton2 shows group status word 1
    // through ToolButton7Click. The number passed before the handler is the word's number.
    ToolButton2 = AddGroupButton("ToolButton2", QStringLiteral("Status1 voltage limit"), 1,
                                 [this] { ToolButton7Click(); });
    ToolButton13 = AddGroupButton("ToolButton13", QStringLiteral("Status3 software current trip"), 3,
                                  [this] { ToolButton13Click(); });
    ToolButton4 = AddToolButton("ToolButton4", QStringLiteral("General EMCY off"), QStyle::SP_BrowserStop, true,
                                [this] { ToolButton4Click(); });
    HintOnHover(ToolButton4, [this] { ToolButton4MouseMove(); });
    AddDeviceInformationTool();
    AddListAndServiceTools(QStringLiteral("Modul setup"));
    // An empty widget that only takes up room on the tool bar. ApplyLayout changes its width with
    // the number of outputs, so the tools added after it move along.
    ToolButton11 = new QWidget(ToolBar1);
    ToolButton11->setObjectName(QStringLiteral("ToolButton11"));
    ToolButton11->setToolTip(QStringLiteral("Hotkeys disabled"));
    ToolButton11->setFixedWidth(LayoutFor(8).separatorWidth);
    ToolBar1->addWidget(ToolButton11);
    // The card's password box also knows the code of the nominal entries.
    AddClosingTools("ToolButton5", QStringLiteral("Hotkeys enabled!"), [this] { ToolButton10Click(); });
    ToolButton5 = HotkeyButton;
}

void THV815xxx::BuildMenus() {
    AddFileMenu(QStringLiteral("&Files"), "exit1", QStringLiteral("File1"));
    QMenu* group = MainMenu->addMenu(QStringLiteral("&Group  instructions"));
    group->setObjectName(QStringLiteral("GroupCom"));
    QMenu* single = MainMenu->addMenu(QStringLiteral("&Single Instructions"));
    single->setObjectName(QStringLiteral("SingleInstructions1"));
    // Each call walks the one command table and fills a popup menu and its menu-bar counterpart
    // together, so a new command is added to the table and not here.
    AddCommands(kCommands, ChannelCommand, PopupMenu1, single);
    AddCommands(kCommands, ModuleCommand, PopupMenu2, group);
    QMenu* all = PopupMenu2->addMenu(QStringLiteral("Instruction for &all channels"));
    all->setObjectName(QStringLiteral("I2"));
    QMenu* allM = group->addMenu(QStringLiteral("&Instructions for all channels"));
    allM->setObjectName(QStringLiteral("Instructionsforallchannels1"));
    AddCommands(kCommands, AllChannelsCommand, all, allM);
    PopupMenu2->addSeparator();
    AddFlashItem(PopupMenu2, [] {});  // no action of its own
    PopupMenu2->addSeparator();
    AddStatisticItem(PopupMenu2, "Statistic1");
    PopupMenu2->addSeparator();
    Settriggertime1 = AddMenuItem(PopupMenu2, "Settriggertime1", QStringLiteral("Set trigger time"),
                                  [this] { Settriggertime2Click(); });
    group->addSeparator();
    AddStatisticItem(group, "Statistic2");
    group->addSeparator();
    Settriggertime2 = AddMenuItem(group, "Settriggertime2", QStringLiteral("Set trigger ti&me"),
                                  [this] { Settriggertime2Click(); });
    // The items the access codes and the card's class switch later.
    using Item = std::pair<QAction**, const char*>;
    // Pairs each member pointer with the object name under which AddCommands made the action. The
    // lookup therefore has to follow the AddCommands calls, and a name changed in the table must
    // be changed here too.
    for (const auto& [item, name] : {Item{&Vnominal1, "Vnominal1"}, Item{&Inominal1, "Inominal1"}, Item{&Vnom11, "Vnom11"},
                                     Item{&Inom11, "Inom11"}, Item{&Downloadtobuffer1, "Downloadtobuffer1"},
                                     Item{&Downloadtobuffer2, "Downloadtobuffer2"}})
        *item = MenuItem(name);
    // The nominal values wait for their access code, the sequence items for a card of class 4.
    for (QAction* a : {Vnominal1, Inominal1, Vnom11, Inom11}) a->setEnabled(false);
    // Hidden as well as disabled, since no card is known yet. FormActivate sets both states again
    // from the class of the bound card.
    for (QAction* a : {Downloadtobuffer1, Downloadtobuffer2, Settriggertime1, Settriggertime2}) {
        a->setEnabled(false);
        a->setVisible(false);
    }
    AddTimerMenu(QStringLiteral("Time1"));
    AddHelpMenu("helpfortavrHVM1", [this] { helpfortavrHVM1Click(); }, QStringLiteral("Help1"));
}

// ----- binding, activation, layout ------------------------------------------------------------------

THV815xxx::Layout THV815xxx::LayoutFor(int n) {
    // Every measure is linear in the number of outputs. One output gives a form 354 wide and a
    // separator of 90 - 150 = -60, which ApplyLayout has to cut off; eight outputs give 1054 and
    // 570.
    Layout l;
    l.formWidth = static_cast<int>(std::trunc(1024.0 - (7.7 - n) * 100.0));
    l.separatorWidth = 90 * n - 150;
    l.statusBarWidth = 110 * n + 136;
    l.timeLeft = 110 * n + 20;
    l.moduleLabelLeft = 60 * n + 104;
    l.unitLeft = 110 * n + 98;
    l.rampUnitLeft = 110 * n + 94;
    return l;
}

// Called on activation and again on each refresh, so the tool bar and status bar follow the card
// if its reported number of outputs changes.
void THV815xxx::ApplyLayout(int n) {
    const Layout l = LayoutFor(n);
    // A card of one output leaves no room for the separator: it shrinks to nothing.
    ToolButton11->setFixedWidth(std::max(0, l.separatorWidth));
    // Capped by the form width, so that the status panel cannot force the window wider than the
    // layout wants it.
    Panel17->setMinimumWidth(std::min(l.statusBarWidth, l.formWidth));
}

// Asks the card each time and needs a bound module, which the callers check first. The result lies
// between 1 and kPanels, so it can bound a panel index and the refresh cursor without a further
// test.
int THV815xxx::OutputCount() {
    const ModuleInfoRecord info = module_->ReadModuleInfo();
    // The panels show at most ten outputs; a card that reports none is handled as one output.
    return std::clamp<int>(info.channels, 1, kPanels);
}

void THV815xxx::FormActivate() {
    if (module_ && module_->GetCommState() != CommAborted) {
        const int n = OutputCount();
        // Starting again at the first output also starts a new record line, because the refresh
        // clears the line only there.
        refreshCursor_ = 1;
        const Layout l = LayoutFor(n);
        // The layout's width is only a wish: the contents may need more, and then the minimum size
        // hint wins.
        resize(std::max(l.formWidth, minimumSizeHint().width()), height());
        ApplyLayout(n);
    }
    // Stands outside the test above, so the frame's own activation also runs with no module bound
    // or with communication aborted.
    ModuleControlWindow::FormActivate();  // refresh timer, channel names, units, module list
    const bool sequences = module_ && module_->GetDeviceClass() == 4;
    for (QAction* a : {Downloadtobuffer1, Downloadtobuffer2, Settriggertime1, Settriggertime2}) {
        a->setEnabled(sequences);
        a->setVisible(sequences);
    }
    // Cards of class 4 get the sequence entries in place of the kill and general EMCY buttons.
    ToolButton1->setEnabled(!sequences);
    ToolButton4->setEnabled(!sequences);
    if (sequences)
        for (QLineEdit* e : Iset) e->setText(QStringLiteral("no"));
    listTyping_ = 0;
}

// ----- the refresh --------------------------------------------------------------------------------

bool THV815xxx::StatusText(uint16_t s, QString* text, int* colour) {
    // The rules run from the weakest to the strongest and each one that applies overwrites the one
    // before, so their order is the priority. 0x0C00 passes "On" and ends as "Ramp" in lime,
    // 0x0800 alone is "Ramp" in white, and 0x8401 ends as "Current trip". A word such as 0x0200
    // meets no rule: the result is false, and text and colour are left untouched.
    bool any = false;
    auto rule = [&](bool applies, int c, const char* t) {
        if (!applies) return;
        *text = QString::fromLatin1(t);
        *colour = c;
        any = true;
    };
    rule((s >> 8) == 0, kWhite, "Off");
    rule(s & 0x0400, kLime, "On");
    rule(s & 0x0800, (s & 0x0400) ? kLime : kWhite, "Ramp");
    rule(s & 0x1000, kWhite, "Emergency");
    rule(s & 0x8000, kRed, "Voltage err");
    rule(s & 0x0001, kRed, "Current trip");
    return any;
}

// Handles one output per call and then moves refreshCursor_ on, so a full pass over n outputs
// takes n calls. The module-wide fields at the end are renewed on each call. Nothing is requested
// once communication has been aborted.
void THV815xxx::RefreshChannel() {
    if (!module_ || module_->GetCommState() == CommAborted) return;
    const CInit& fmt = Format();
    const int cls = module_->GetDeviceClass();
    const int n = OutputCount();
    ApplyLayout(n);
    ShowClock();

    // The cursor belongs to the model and is shared with the other handlers. It is kept here and
    // put back once the channel's reads are done.
    const uint8_t savedCursor = module_->GetChannel();
    // refreshCursor_ counts from 1 and ch from 0. The clamp keeps the panel index valid whatever
    // value the cursor was left with.
    const int r = std::clamp(refreshCursor_, 1, kPanels);
    const int ch = r - 1;
    module_->SelectChannel(static_cast<uint8_t>(ch));
    const NominalRecord nom = module_->ReadChannelNominal();
    const double vnom = nom.voltage;
    // The card gives the nominal current in nanoamperes; the formatter is given amperes.
    const double inomA = static_cast<double>(nom.current) * 1e-9;
    // Counted outside the test below, so the recording time goes on even while an output reports
    // no nominal values.
    if (recordInterval_ != 0) ++tickCounter_;

    // Without both nominal values there is no scale to turn counts into volts and amperes. Such an
    // output is passed over with its fields unchanged, and the cursor still moves on.
    if (nom.voltage != 0 && nom.current != 0) {
        ChannelPanel* p = Panels[static_cast<size_t>(ch)];
        const bool edit = !HotkeysOn();
        Vnom[ch]->setText(fmt.FormatValue('V', vnom, vnom, cls));
        Inom[ch]->setText(fmt.FormatValue('C', inomA, inomA, cls));
        // The edits take typing while the hotkeys are off. A field the operator has begun to
        // change is not overwritten then, or the half-typed value would vanish on the next poll.
        if (!edit || !p->Vset->isModified()) {
            const ValueCell16 v = module_->ReadVset();
            ChannelPanel::ShowValue(p->Vset, fmt.FormatValue('V', vnom, v.value * vnom * 0.00002, cls), edit);
        }
        const ValueCell16 vm = module_->ReadVmeas();
        // With the raw-value switch on, the count itself is shown, without unit or scaling. The
        // record takes its text from this field, so it holds whatever is displayed.
        p->Vmeas->setText(RawValues() ? QString::number(vm.value)
                                      : fmt.FormatValue('V', vnom, vm.value * vnom * 0.00002, cls));
        // The line is gathered across the whole pass: cleared at output 1, extended by voltage and
        // current of each output, and written at output n.
        if (r == 1) recordLine_.clear();
        RecordField(p->Vmeas->text(), vm.time);
        const ValueCell16 im = module_->ReadImeas();
        p->Imeas->setText(RawValues() ? QString::number(im.value)
                                      : fmt.FormatValue('C', inomA, im.value * inomA * 0.00002, cls));
        RecordField(p->Imeas->text(), im.time);
        const ValueCell16 t = module_->ReadItrip();
        Itrip[ch]->setText(fmt.FormatValue('C', inomA, t.value * inomA * 0.00002, cls));
        const ValueCell16 st = module_->ReadChannelStatus();
        QString text;
        int colour = 0;
        // When no rule matches the word, the panel keeps the status it already shows.
        if (StatusText(st.value, &text, &colour)) p->ShowStatus(text, colors::ToQColor(colour));
        // On a card of up to eight outputs the set current is read as a set voltage with the
        // cursor eight places higher: output 3 has its set current under cursor 11.
        if (n <= 8 && cls != 4 && (!edit || !Iset[ch]->isModified())) {
            module_->SelectChannel(static_cast<uint8_t>(ch + 8));
            const ValueCell16 i = module_->ReadVset();
            // The cursor has to return to the output at once, as the ramp read below is meant for
            // this output and not for its current register.
            module_->SelectChannel(static_cast<uint8_t>(ch));
            ChannelPanel::ShowValue(Iset[ch], fmt.FormatValue('C', inomA, i.value * inomA * 0.00002, cls), edit);
        }
        const uint16_t g = module_->ReadVramp();
        Grad[ch]->setText(fmt.FormatValue('V', vnom, g * vnom * 0.00002, cls));
        // Due only at the last output, when the line holds the fields of the complete pass; the
        // supplies are read just for that line.
        if (r == n && RecordDue(kTickMs)) WriteRecordLine(module_->ReadSupplies());
    }
    module_->SelectChannel(savedCursor);
    // Wraps to the first output after the last, and also when the card now reports fewer outputs
    // than the cursor had already reached.
    refreshCursor_ = r < n ? r + 1 : 1;

    if (nom.voltage != 0) {
        const uint16_t g = module_->ReadVramp();
        // One percent of the nominal voltage per second is 500 counts, so a count of 500 shows as
        // 1.00. Ramp1Click uses the same factor in the other direction.
        Ramp->setText(QString::number(g * 0.002, 'f', 2));
    }
    // The top bit is not part of the divisor and is masked off. A remaining zero is skipped, since
    // it would divide by zero below; 384 shows as 19200 / 384 = 50.
    const uint16_t f = static_cast<uint16_t>(module_->ReadFilter() & 0x7FFF);
    if (f != 0) Filter->setText(QString::number(19200 / f));
    StatusLabel3->setText(ModuleListName());
    // Panels beyond the card's outputs are hidden, not destroyed, so they can come back when a
    // larger card is bound.
    for (int i = 0; i < kPanels; ++i) Panels[static_cast<size_t>(i)]->setVisible(i < n);
    const uint8_t status = module_->ReadModuleStatus();
    // The icon follows bit 0x40 as the card reports it, which also corrects the button if the
    // state was changed elsewhere.
    killImage_ = (status & 0x40) ? 20 : 16;
    ToolButton1->setIcon(style()->standardIcon(killImage_ == 20 ? QStyle::SP_MediaPlay : QStyle::SP_MediaStop));
}

void THV815xxx::ShowGroupStatus(int n) {
    // The word is read afresh from the card at each call. Numbers other than 1 and 3 do nothing,
    // as this window shows no further words.
    if (!module_) return;
    if (n == 1) ShowGroupWord(1, module_->ReadGroupStatus1());
    if (n == 3) ShowGroupWord(3, module_->ReadGroupStatus3());
}

// ----- value entry --------------------------------------------------------------------------------

bool THV815xxx::ParseNumber(const QString& typed, const QString& reference, double* value) {
    // The system's notation is tried first and the plain point notation second, so "1.5" is
    // understood under either. Infinity and not-a-number are refused here, because range checks
    // with < and > would let a not-a-number through. On failure the target keeps its value.
    const QString t = WithSeparator(typed, reference);
    bool ok = false;
    double v = QLocale().toDouble(t, &ok);
    if (!ok) v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

bool THV815xxx::ParseWhole(const QString& typed, const QString& reference, qlonglong* value) {
    // Only decimal digits with an optional sign pass: "12.5" is refused, not cut to 12. The target
    // is written on success only.
    bool ok = false;
    const qlonglong v = WithSeparator(typed, reference).toLongLong(&ok, 10);
    if (!ok) return false;
    *value = v;
    return true;
}

uint16_t THV815xxx::VoltsToCounts(double volts, int vnom) {
    // One count is vnom / 50000, so vnom * 0.00001 is half a count in volts. Even 1.01 times the
    // nominal voltage is 50500 counts, which still fits into 16 bits.
    return static_cast<uint16_t>(VoltageCounts(volts, vnom, vnom * 0.00001, 1.01 * vnom, kFullScale) & 0xFFFF);
}

// Gives null for a channel that has no panel. The callers then offer an empty text instead of
// reading past the row.
QLineEdit* THV815xxx::PanelEdit(const std::vector<QLineEdit*>& row, int channel) const {
    return channel >= 0 && channel < kPanels ? row[static_cast<size_t>(channel)] : nullptr;
}

// The cursor is a set-value register and not necessarily an output: Iset10Click passes output + 8
// to reach a set current.
void THV815xxx::SendVset(int cursor, uint16_t count) {
    OnChannel(cursor, [&] { module_->SetVset(CellOf<ValueCell16>(count)); });
}

// Reports a refusal itself, so callers simply stop on false, and count is written only on success.
// A nominal current of 0 gives a limit of 0 and is refused before it can serve as a scale. With
// 1000000 nA and a window in microamperes the limit is 1000, and a typed 250 becomes 250 / 1000 *
// 50000 = 12500.
bool THV815xxx::CurrentTyped(const QString& typed, const QString& reference, int64_t nanoamperes, uint16_t* count) {
    // In the unit the window shows, from 0 up to the output's nominal current.
    const double limit = static_cast<double>(nanoamperes) * 1e-9 / CurrentUnit();
    double x = 0;
    if (!ParseNumber(typed, reference, &x) || x < 0 || x > limit || limit <= 0) {
        RejectInput(typed);
        return false;
    }
    *count = static_cast<uint16_t>(NearestCount(x, limit, kFullScale));
    return true;
}

void THV815xxx::V1Click() {
    if (!module_) return;
    const int ch = selected_;
    QLineEdit* edit = ch <= 9 ? Panels[static_cast<size_t>(std::max(ch, 0))]->Vset : Panels[0]->Vset;
    const QString offered = edit->text();
    // The box runs the event loop, in which the module can be unbound or exchanged. Comparing with
    // this pointer afterwards keeps a value typed for one card from reaching another.
    CHVModIOStd* const model = module_;
    const QString typed = AskForChannel(QStringLiteral("Input a set voltage"), offered);
    if (!StillBound(model)) return;
    // Asked after the box, so the limit and the scale are those the card answers now. Without an
    // answer nothing is sent.
    const std::optional<NominalRecord> answered = AnsweredNominal(ch);
    if (!answered) return;
    const NominalRecord nom = *answered;
    double x = 0;
    // Only values from 0 up to the output's nominal voltage are sent.
    if (!ParseNumber(typed, offered, &x) || x < 0 || x * VoltageUnit() > nom.voltage || nom.voltage <= 0) {
        RejectInput(typed);
        return;
    }
    // The typed number becomes volts before it is scaled: in a window showing kilovolts, 1.5 is
    // 1500 V, which on a 3000 V output is count 25000.
    SendVset(ch, VoltsToCounts(x * VoltageUnit(), nom.voltage));
}

void THV815xxx::Iset10Click() {
    if (!module_) return;
    const int ch = selected_;
    // Read before the box and used again after it, where it decides which register takes the
    // current.
    const int outputs = OutputCount();
    if (ch < 0 || ch >= outputs) {
        WarnWrongChannel();
        return;
    }
    // Only the first eight outputs have a set-current field to offer; for the others the box
    // starts empty.
    const QString offered = ch < 8 ? Iset[static_cast<size_t>(ch)]->text() : QString();
    CHVModIOStd* const model = module_;
    const QString typed = AskForChannel(QStringLiteral("Input a set current"), offered);
    if (!StillBound(model)) return;
    // An empty answer ends the command without the refusal box.
    if (typed.isEmpty()) return;
    const std::optional<NominalRecord> nom = AnsweredNominal(ch);
    uint16_t count = 0;
    if (!nom || !CurrentTyped(typed, offered, nom->current, &count)) return;
    // A card of up to eight outputs holds the set current of output k in set-value register k + 8;
    // on a larger card those registers are the voltages of outputs 8 and 9, and the set current
    // goes to bank B of the output itself.
    if (outputs <= 8) SendVset(ch + 8, count);
    else OnChannel(ch, [&] { module_->SetIset(CellOf<ValueCell16>(count)); });
}

// Sets the software trip threshold, not the set current, which is the work of Iset10Click.
void THV815xxx::I1Click() {
    if (!module_) return;
    const int ch = selected_;
    QLineEdit* e = PanelEdit(Itrip, ch);
    const QString offered = e ? e->text() : QString();
    CHVModIOStd* const model = module_;
    const QString typed = AskForChannel(QStringLiteral("Input a threshold for software current trip "), offered);
    if (!StillBound(model)) return;
    const std::optional<NominalRecord> nom = AnsweredNominal(ch);
    uint16_t count = 0;
    if (nom && CurrentTyped(typed, offered, nom->current, &count))
        OnChannel(ch, [&] { module_->SetItrip(CellOf<ValueCell16>(count)); });
}

// Serves a voltage typed into a panel's own edit. Unlike V1Click it checks and scales against the
// module's nominal voltage, and it leaves the selection as it is.
void THV815xxx::SetVoltageFromText(const QString& text, int channel) {
    if (!module_ || channel < 0 || channel >= kPanels) return;
    const std::optional<NominalRecord> answered = AnsweredModuleNominal();
    if (!answered) return;
    const NominalRecord nom = *answered;
    // The edit takes the value in the unit it shows.
    double x = 0;
    // The text is its own reference here, so a comma or a point is turned into whichever separator
    // the system uses.
    const bool number = ParseNumber(text, text, &x);
    const double volts = x * VoltageUnit();
    if (!number || x < 0 || volts > nom.voltage || nom.voltage <= 0) {
        RejectInput(text);
        return;
    }
    SendVset(channel, VoltsToCounts(volts, nom.voltage));
}

// Writes to the selected channel, so a caller that means another one has to select it first.
void THV815xxx::SetCurrentFromText(const QString& text) {
    if (!module_) return;
    const std::optional<NominalRecord> answered = AnsweredModuleNominal();
    if (!answered) return;
    const NominalRecord nom = *answered;
    // The edit takes the value in the unit it shows; the count is computed in microamperes.
    double x = 0;
    const bool number = ParseNumber(text, text, &x);
    const double microamperes = x * CurrentUnit() * 1e6;
    if (!number || x < 0 || nom.current <= 0 || microamperes > static_cast<double>(nom.current) * 0.001) {
        RejectInput(text);
        return;
    }
    // Back in nanoamperes to match the nominal value. A typed 0.5 in milliamperes is 500
    // microamperes or 500000 nA; with a nominal current of 1000000 nA the count is 25000.
    const int64_t count = NearestCount(microamperes * 1000, static_cast<double>(nom.current), kFullScale);
    OnChannel(selected_, [&] { module_->SetIset(CellOf<ValueCell16>(count)); });
}

// ----- switching ----------------------------------------------------------------------------------

void THV815xxx::EmcySet1Click() { SwitchChannel(EmergencyMask, true); }
void THV815xxx::EmcyReset1Click() { SwitchChannel(EmergencyMask, false); }
// Same mask as the two handlers above, applied to all channels at once instead of the selected
// one.
void THV815xxx::EmergencySetClick() { SwitchAll(EmergencyMask, true); }
void THV815xxx::EmergencyResetClick() { SwitchAll(EmergencyMask, false); }

// ----- module-wide values -------------------------------------------------------------------------

void THV815xxx::Vsetgeneral1Click() {
    if (!module_) return;
    const int ch = selected_;
    // The nominal voltage of the selected channel sets the scale of the one count sent to the
    // whole module. It is asked before the box, so a card that does not answer ends the command
    // before anything is typed.
    const std::optional<NominalRecord> answered = AnsweredNominal(ch);
    if (!answered) return;
    const NominalRecord nom = *answered;
    QLineEdit* e = ch >= 0 && ch <= 9 ? Panels[static_cast<size_t>(ch)]->Vset : nullptr;
    CHVModIOStd* const model = module_;
    QString typed;
    if (!QueryForModule(QStringLiteral("Input the set voltage in % for all channels "), e ? e->text() : QString(),
                        &typed) ||
        !StillBound(model))
        return;
    double x = 0;
    // Without a nominal voltage there is no scale to send the value in.
    if (!ParseNumber(typed, Panels[0]->Vset->text(), &x) || nom.voltage <= 0) {
        RejectInput(typed);
        return;
    }
    // A negative entry is taken as 0 and one above the nominal voltage is lowered to it; neither
    // is refused.
    float v = x < 0 ? 0.0f : static_cast<float>(x * VoltageUnit());
    // Makes up for the truncation below. At 1000 V nominal, 0.7 V should be 35 counts, but as a
    // float it is slightly less and would be cut to 34; 0.701 gives 35.05 and so 35.
    v = v + 0.001f;
    // The cap has to follow the small addition, otherwise the nominal voltage itself would end
    // slightly above full scale.
    if (v > nom.voltage) v = static_cast<float>(nom.voltage);
    module_->SetVsetGeneral(static_cast<uint16_t>(static_cast<int64_t>(std::trunc(double(v) * kFullScale / nom.voltage))));
}

void THV815xxx::Setcurrenttripgeneral1Click() {
    if (!module_) return;
    const int ch = selected_;
    const std::optional<NominalRecord> answered = AnsweredNominal(ch);
    if (!answered) return;
    const NominalRecord nom = *answered;
    QLineEdit* e = PanelEdit(Itrip, ch);
    CHVModIOStd* const model = module_;
    QString typed;
    if (!QueryForModule(QStringLiteral("Input a threshold of software current trip in %"), e ? e->text() : QString(),
                        &typed) ||
        !StillBound(model))
        return;
    // The limit is the selected channel's nominal current in the window's unit: 2000000 nA is 2 in
    // milliamperes, and a typed 1 is then half of full scale, about count 25000.
    const double limit = static_cast<double>(nom.current) * 1e-9 / CurrentUnit();
    double x = 0;
    // Without a nominal current there is no scale to send the value in.
    if (!ParseNumber(typed, Itrip[0]->text(), &x) || x < 0 || x > limit || limit <= 0) {
        RejectInput(typed);
        return;
    }
    const float xs = static_cast<float>(x + 0.001 * CurrentUnit());
    module_->SetItripGeneral(static_cast<uint16_t>(std::min<int64_t>(NearestCount(xs, limit, kFullScale), 0xFFFF)));
}

void THV815xxx::Ramp1Click() {
    if (!module_) return;
    const NominalRecord nom = module_->ReadModuleNominal();
    const QString offered = Ramp->text();
    CHVModIOStd* const model = module_;
    const QString typed = AskForModule(QStringLiteral("Input the ramp speed "), offered);
    if (!StillBound(model)) return;
    if (typed.isEmpty()) return;
    double x = 0;
    if (!ParseNumber(typed, offered, &x)) {
        RejectInput(typed);
        return;
    }
    // The speed is a percentage of the nominal voltage per second, from 0.04 to 10. The lower
    // bound is set slightly below 0.04 so that a typed 0.04 is not lost to binary rounding.
    if (x < 0.03999 || x > 10) {
        // Out of range: a whole number is answered with the speed it would mean in volts per second.
        qlonglong whole = 0;
        if (!ParseWhole(typed, offered, &whole)) {
            RejectInput(typed);
            return;
        }
        RejectWithNumber(QString::number(
            static_cast<long long>(std::trunc(static_cast<double>(whole) * nom.voltage * 0.00002 + 0.05))));
        return;
    }
    const float speed = static_cast<float>(x + 0.005);
    // 500 counts are one percent per second. A typed 1 becomes 1.005 * 500, cut to 502, which the
    // refresh shows as 1.00 again.
    module_->SetVramp(static_cast<uint16_t>(static_cast<int64_t>(std::trunc(double(speed) * 500))));
}

void THV815xxx::Filter1Click() {
    if (!module_) return;
    CHVModIOStd* const model = module_;
    QString typed;
    // Asked again until the answer holds no decimal separator; Cancel ends the command.
    for (;;) {
        // Each round starts again from the value on display, so a rejected text is not offered a
        // second time.
        typed = Filter->text();
        if (!platform::InputQuery(platform::InputRequest{QStringLiteral("Input the first filter notch frequency "),
                                                         QStringLiteral("of module ") + AddressText(), Filter->text(),
                                                         false},
                                  &typed) ||
            !StillBound(model))
            return;
        if (!typed.contains(QLatin1Char(',')) && !typed.contains(QLatin1Char('.'))) break;
    }
    bool ok = false;
    const int f = typed.trimmed().toInt(&ok, 10);
    if (!ok || f < 30 || f > 100) return;  // ignored without a message
    // The card takes a divisor, not the frequency: 50 is sent as 384 and 60 as 320. The range
    // check above keeps the divisor between 192 and 640, so it is never zero.
    module_->SetFilter(static_cast<uint16_t>(19200 / f));
}

// The record is written between the two service messages, with a pause after each step before the
// next one follows. It holds voltage and current together, so both must be valid, and the checks
// belong before the call: once the first message is out, nothing here can refuse.
void THV815xxx::WriteChannelNominal(int channel, int16_t volts, int64_t nanoamperes) {
    const uint8_t enter[9] = {1, 0xC8};
    const uint8_t leave[9] = {1, 0xC4};
    nmt_.SendService(enter);
    platform::WaitMs(20);
    NominalRecord record;
    record.voltage = volts;
    record.current = nanoamperes;
    OnChannel(channel, [&] {
        module_->SetChannelNominal(record);
        platform::WaitMs(20);
    });
    nmt_.SendService(leave);
    platform::WaitMs(20);
}

// Shared by the two nominal commands: voltage chooses the caption's value, its parser and the
// field that is replaced. Does nothing without the access right for nominal values.
void THV815xxx::EditChannelNominal(const QString& caption, bool voltage) {
    if (!module_ || !nominalsAccess_) return;
    // The refresh waits while the operator types and the card is in configuration.
    const bool timerWas = TimerHVChRefresh->Enabled();
    TimerHVChRefresh->SetEnabled(false);
    const int ch = selected_;
    // The record is written back with one value changed: the other must be this channel's.
    const std::optional<NominalRecord> answered = AnsweredNominal(ch);
    if (!answered) {
        // The timer runs again if it ran before, or if the window is on screen by now.
        TimerHVChRefresh->SetEnabled(timerWas || isVisible());
        return;
    }
    const NominalRecord nom = *answered;
    const double inomA = static_cast<double>(nom.current) * 1e-9;
    CHVModIOStd* const model = module_;
    const QString typed = AskForChannel(
        caption, voltage ? QString::number(static_cast<long long>(std::trunc(nom.voltage / VoltageUnit())))
                         : Formatter().FormatValue('C', inomA, inomA, module_->GetDeviceClass()));
    if (!StillBound(model)) return;
    if (!typed.isEmpty()) {
        // Starts as a copy of what the card answered, so the value that was not edited is written
        // back unchanged.
        NominalRecord record = nom;
        if (voltage ? NominalVoltageTyped(typed, &record) : NominalCurrentTyped(typed, &record))
            WriteChannelNominal(ch, record.voltage, record.current);
        else RejectInput(typed);
    }
    TimerHVChRefresh->SetEnabled(timerWas || isVisible());
}

bool THV815xxx::NominalVoltageTyped(const QString& typed, NominalRecord* record) const {
    // From 100 V to 30000 V, as a whole number in the window's unit.
    const double unit = VoltageUnit();
    qlonglong b = 0;
    // Both limits are compared in volts. In a window showing kilovolts, 3 is accepted as 3000 V
    // and 31 is refused; "1.5" is refused too, as it is not a whole number.
    if (!ParseWhole(typed, typed, &b) || b < 100 / unit || b * unit > 30000) return false;
    // The upper limit of 30000 keeps the value within a signed 16-bit number, which ends at 32767.
    record->voltage = static_cast<int16_t>(std::trunc(unit * static_cast<double>(b)));
    return true;
}

bool THV815xxx::NominalCurrentTyped(const QString& typed, NominalRecord* record) const {
    double x = 0;
    if (!ParseNumber(typed, typed, &x)) return false;
    // The card holds a nominal current of at most 32 bits of nanoamperes; anything else is refused
    // before the modules are put into configuration.
    const double nanoamperes = std::round(x * 1e9 * CurrentUnit());
    if (x < 0.0000001 || nanoamperes < 1 || nanoamperes > static_cast<double>(std::numeric_limits<uint32_t>::max()))
        return false;
    // Converted only after the range check, as a double outside the integer's range has no defined
    // result. The largest value accepted is 4294967295 nA, about 4.29 A.
    record->current = static_cast<int64_t>(nanoamperes);
    return true;
}

void THV815xxx::Vnominal1Click() { EditChannelNominal(QStringLiteral("Input a new Vnominal"), true); }

void THV815xxx::Inominal1Click() { EditChannelNominal(QStringLiteral("Input a set Inominal"), false); }

// ----- switches -----------------------------------------------------------------------------------

void THV815xxx::ToolButton1Click() {
    if (!module_) return;
    const uint8_t s = module_->ReadModuleStatus();
    // The new control byte is built from the status just read. Without an answer the other bits
    // would be unknown and might be overwritten, so nothing is sent.
    if (!ReadAnswered()) return;
    if (s & 0x40) {
        // Clears bit 0x40 and keeps the others: 0x61 becomes 0x21. The other branch sets the same
        // bit in the same way.
        module_->SetModuleControl(static_cast<uint8_t>(s & 0xBF));
        killImage_ = 16;
    } else {
        module_->SetModuleControl(static_cast<uint8_t>(s | 0x40));
        killImage_ = 20;
    }
    ToolButton1->setIcon(style()->standardIcon(killImage_ == 20 ? QStyle::SP_MediaPlay : QStyle::SP_MediaStop));
}

void THV815xxx::ToolButton1MouseMove() {
    if (!module_) return;
    // The hint asks the card at the moment the mouse is over the button and does not rely on the
    // remembered image.
    ToolButton1->setToolTip((module_->ReadModuleStatus() & 0x40) ? QStringLiteral("Kill enable!")
                                                                 : QStringLiteral("Kill disable!"));
}

void THV815xxx::ToolButton3Click() { ToggleFlag(&CHVModIOStd::ReadRampBypass, &CHVModIOStd::SetRampBypass); }

void THV815xxx::ToolButton3MouseMove() {
    HintFromFlag(ToolButton3, &CHVModIOStd::ReadRampBypass, "Change of Vset without ramp!", "Change of Vset with ramp!");
}

void THV815xxx::ToolButton4Click() {
    if (!module_) return;
    // Only the answer 1 counts as set. The state is read again before each switch, so the click
    // reverses what the card holds and not what the hint last said.
    const bool set = module_->ReadGeneralEmcyOff() == 1;
    if (!ReadAnswered()) return;
    if (set) {
        module_->SetGeneralEmcyOff(0);
        ToolButton4->setToolTip(QStringLiteral("General EMCY off is not set!"));
        emcyOffImage_ = 17;
    } else {
        module_->SetGeneralEmcyOff(1);
        ToolButton4->setToolTip(QStringLiteral("General EMCY off is set!"));
        emcyOffImage_ = 18;
    }
}

void THV815xxx::ToolButton4MouseMove() {
    if (!module_) return;
    const bool set = module_->ReadGeneralEmcyOff() == 1;
    ToolButton4->setToolTip(set ? QStringLiteral("General EMCY off is set!")
                                : QStringLiteral("General EMCY off is not set!"));
    emcyOffImage_ = set ? 18 : 17;
}

void THV815xxx::ToolButton7Click() { GroupStatusClick(1); }

void THV815xxx::ToolButton13Click() { GroupStatusClick(3); }

void THV815xxx::GroupStatusClick(int n) {
    if (!module_) return;
    StatusLabel1->clear();
    ShowGroupStatus(n);
    SetLabelColour(StatusLabel1, Qt::black);
    StatusLabel1->clear();
}

void THV815xxx::SaveAllClick() {
    // Without the setup right the command does nothing and shows no message.
    if (setupAccess_) SaveToEeprom();
}

// ----- channel selection, names, access codes -------------------------------------------------------

void THV815xxx::SelectChFMClick() {
    if (selected_ > 15) selected_ = 0;
    const int previous = selected_;
    // Kept in the wide type until it is checked: cut down to a byte, a typed 256 would pass as
    // channel 0.
    const qlonglong typed = AskChannelNumber();
    // Checked as typed (no wrap-around) against the outputs the card has.
    TakeTypedChannel(typed, module_ ? OutputCount() : kPanels, previous);
}

void THV815xxx::ChLabelClick(int channel) {
    // Names can be changed only after the setup code has been entered; until then a click on the
    // label is ignored.
    if (!setupAccess_ || channel < 0 || channel >= kPanels) return;
    RenameChannel(channel, QString::number(selected_));
}

void THV815xxx::ToolButton10Click() {
    // The box masks what is typed; the entry is compared and then forgotten.
    const QString entry =
        platform::InputBox(platform::InputRequest{QStringLiteral("Please enter password:"), QString(), QString(), true});
    // One entry is compared with all three codes and all three rights are set from the result. An
    // entry that matches none therefore also withdraws rights granted earlier.
    ApplyAccessCodes(platform::MatchesAccessCode(QStringLiteral("WindowFlash"), entry),
                     platform::MatchesAccessCode(QStringLiteral("WindowSetup"), entry),
                     platform::MatchesAccessCode(QStringLiteral("WindowNominals"), entry));
}

// The frame's way of granting access knows no right for the nominal values, so it switches that
// right off. The adjustment flag has no use in this window.
void THV815xxx::ApplyAccess(bool flash, bool, bool setup) { ApplyAccessCodes(flash, setup, false); }

// The rights are stored as well as shown, because the handlers for flash, setup, saving, renaming
// and nominal values test the stored flags themselves and do not rely on a hidden or disabled
// control.
void THV815xxx::ApplyAccessCodes(bool flash, bool setup, bool nominals) {
    flashAccess_ = flash;
    setupAccess_ = setup;
    nominalsAccess_ = nominals;
    ShowAccessTools(flash, setup);
    ShowTool(ToolButton3, setup);
    for (QAction* a : {Vnom11, Inom11, Vnominal1, Inominal1}) a->setEnabled(nominals);
}

// The bound of eight has to match the one in the constructor's onCurrentEnter, which ignores
// entries from later channels.
void THV815xxx::EnableValueEdits(bool enabled) {
    // The set current is typed for the first eight outputs only.
    for (int i = 0; i < kPanels; ++i) {
        Panels[static_cast<size_t>(i)]->Vset->setEnabled(enabled);
        Iset[static_cast<size_t>(i)]->setEnabled(enabled && i < 8);
    }
}

// ----- information, help, dialogs -------------------------------------------------------------------

void THV815xxx::ToolButton12Click() {
    if (!module_) return;
    ShowDeviceInformation(module_->ReadModuleInfo(), QStringLiteral("KPV"));
}

void THV815xxx::ToolButton9Click() {
    if (!module_ || !Supplies) return;
    const NominalRecord nom = module_->ReadModuleNominal();
    // The dialog gets its module and scale before it is shown. It is not modal, so it stays open
    // and keeps the module after this handler has returned.
    Supplies->SetModule(module_);
    Supplies->SetModuleInfo(nom.voltage, module_->GetDeviceClass());
    Supplies->show();
}

void THV815xxx::ToolButton17Click() {
    if (!module_ || !KPVflash || !flashAccess_) return;
    // The refresh must not put its own requests on the bus while the flash dialog is at work. The
    // timer starts again once the modal dialog has closed.
    TimerHVChRefresh->SetEnabled(false);
    KPVflash->SetModuleId(static_cast<int16_t>(module_->GetModuleCanId()));
    RunModal(KPVflash);
    TimerHVChRefresh->SetEnabled(true);
}

void THV815xxx::ToolButton19Click() {
    if (!module_ || !Config || !setupAccess_) return;
    // The dialog is also handed the refresh timer, as it stays open beside this window and the
    // handler does not wait for it.
    Config->SetModule(module_, TimerHVChRefresh);
    Config->SetDeviceClass(module_->GetDeviceClass());
    Config->show();
}

void THV815xxx::P1Click() {
    // The selection is not bound to the panels, so it is limited to 0 to 9 before it serves as an
    // index below.
    if (!module_ || !ExgPolSwitch || selected_ < 0 || selected_ > 9) return;
    ExgPolSwitch->SetChannel(static_cast<uint8_t>(selected_));
    ExgPolSwitch->Execute(module_, Panels[static_cast<size_t>(selected_)]->Vmeas);
}

void THV815xxx::ToolButton18Click() {
    OpenLocalDocument(Format().ReadInstallPath(QStringLiteral("\\Hlp\\Handling.hlp"), QStringLiteral("Path")),
                      QStringLiteral("Help file"));
}

void THV815xxx::helpfortavrHVM1Click() { OpenHelpFile(); }

void THV815xxx::Devicemanual1Click() { OpenDeviceManual(QStringLiteral("fju_multi_channel_can.pdf")); }

// ----- hotkeys ------------------------------------------------------------------------------------

bool THV815xxx::HandleHotkey(int key, bool control) {
    // Only the plain keys 1 and 3 are taken, for the two group words on display. False tells the
    // caller that the key was not used.
    if (control || (key != Qt::Key_1 && key != Qt::Key_3)) return false;
    if (key == Qt::Key_1) ToolButton7Click();
    else ToolButton13Click();
    return true;
}

// ----- sequences and trigger time ---------------------------------------------------------------------

bool THV815xxx::ParseSequence(const QByteArray& text, std::vector<SequenceStep>* steps, int* line, QString* reason) {
    // Each number must fit what the card takes: a byte, a signed 16-bit word, a byte.
    struct Range {
        int64_t low, high;
        const char* what;
    };
    static const Range kRanges[3] = {{0, 255, "the first number of a step (0 to 255)"},
                                     {-32768, 32767, "the second number of a step (-32768 to 32767)"},
                                     {0, 255, "the third number of a step (0 to 255)"}};
    // The text is a plain run of numbers separated by white space, three to a step; line breaks
    // matter only for the line named in a refusal. "1 500 10 2 -300 5" gives two steps on one line
    // or on six. A text without any number is accepted and gives no steps.
    steps->clear();
    std::vector<int64_t> numbers;
    int at = 1;
    int lastLine = 1;
    qsizetype i = 0;
    const qsizetype size = text.size();
    // Empties the list on every refusal, so a caller never receives the steps read before the
    // error. It reports the line held in at, which the last check sets back on purpose.
    auto refuse = [&](const QString& why) {
        *line = at;
        *reason = why;
        steps->clear();
        return false;
    };
    while (i < size) {
        const char c = text.at(i);
        // Lines are counted at the line feed alone. The carriage return counts as ordinary white
        // space below, so a line ending of both characters is one line.
        if (c == '\n') {
            ++at;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < size && !QByteArray(" \t\r\n\f\v").contains(text.at(i))) ++i;
        const QByteArray token = text.mid(start, i - start);
        if (token.size() > 99) return refuse(QStringLiteral("a number longer than 99 characters"));
        qsizetype d = 0;
        bool negative = false;
        if (token.at(0) == '+' || token.at(0) == '-') {
            negative = token.at(0) == '-';
            d = 1;
        }
        const QString notWhole =
            QStringLiteral("\"%1\" is not a whole number").arg(QString::fromLatin1(token.left(40)));
        // A sign with no digits after it ends here.
        if (d >= token.size()) return refuse(notWhole);
        int64_t value = 0;  // held at a bound far outside every range
        for (; d < token.size(); ++d) {
            const char digit = token.at(d);
            if (digit < '0' || digit > '9') return refuse(notWhole);
            // The bound keeps a long run of digits from overflowing: 2^40 times ten still fits
            // easily into 64 bits. A value held there is far outside the ranges and is refused
            // below.
            value = std::min<int64_t>(value * 10 + (digit - '0'), int64_t{1} << 40);
        }
        if (negative) value = -value;
        // The count of numbers already taken tells the place within the step: with three stored,
        // the next is again a first number and must fit a byte.
        const Range& range = kRanges[numbers.size() % 3];
        if (value < range.low || value > range.high)
            return refuse(QStringLiteral("%1 does not fit %2")
                              .arg(QString::fromLatin1(token.left(40)), QLatin1String(range.what)));
        numbers.push_back(value);
        lastLine = at;
    }
    if (numbers.size() % 3 != 0) {
        // Blank lines at the end may have moved the counter on, so the message names the line of
        // the last number. Seven numbers are reported as 1 of 3.
        at = lastLine;
        return refuse(QStringLiteral("the last step has %1 of its 3 numbers").arg(numbers.size() % 3));
    }
    // The ranges were checked number by number, so these narrowing casts lose nothing.
    for (size_t k = 0; k + 2 < numbers.size(); k += 3)
        steps->push_back(SequenceStep{static_cast<uint8_t>(numbers[k]), static_cast<int16_t>(numbers[k + 1]),
                                      static_cast<uint8_t>(numbers[k + 2])});
    return true;
}

void THV815xxx::Downloadtobuffer2Click() {
    if (!module_ || module_->GetDeviceClass() != 4) return;
    CHVModIOStd* const model = module_;
    const QString file = platform::FileDialog(platform::FileRequest{
        false, QString(), QString(), QStringLiteral("text|*.txt|all|*.*"), QStringLiteral(".\\Data"), false});
    if (!StillBound(model)) return;
    if (!file.isEmpty()) {
        QFile f(file);
        std::vector<SequenceStep> steps;
        int line = 0;
        QString reason;
        QString problem;
        if (!f.open(QIODevice::ReadOnly)) {
            problem = QStringLiteral("The sequence file %1 cannot be read.").arg(QDir::toNativeSeparators(file));
        } else if (f.size() > 16 * 1024 * 1024) {
            problem = QStringLiteral("The sequence file %1 is too large.").arg(QDir::toNativeSeparators(file));
        } else if (!ParseSequence(f.readAll(), &steps, &line, &reason)) {
            problem = QStringLiteral("The sequence file %1 is not a list of steps (line %2: %3).\nNothing was sent.")
                          .arg(QDir::toNativeSeparators(file))
                          .arg(line)
                          .arg(reason);
        }
        if (!problem.isEmpty()) {
            platform::MessageBox(platform::MessageRequest{problem, QStringLiteral("Download sequence"),
                                                          platform::Buttons::Ok, platform::Icon::Error,
                                                          platform::Answer::Ok});
            return;
        }
        // Sending begins only after the whole file has been accepted, so an error on its last line
        // still leaves the card untouched. The first number goes into the low byte and the second
        // into the upper 16 bits, negative ones in two's complement: 5 and -2 are sent as
        // 0xFFFE0005, with the third number passed separately.
        for (const SequenceStep& s : steps)
            module_->SendSequenceStep(static_cast<uint32_t>(s.first) |
                                          (static_cast<uint32_t>(static_cast<uint16_t>(s.second)) << 16),
                                      s.third);
    }
    module_->EndSequenceDownload(1);
}

void THV815xxx::Settriggertime2Click() {
    if (!module_ || module_->GetDeviceClass() != 4) return;
    const uint16_t raw = module_->ReadTriggerTime();
    // The card counts in units of 4 microseconds: a raw value of 25 is offered as 100.
    const QString offered = QString::number(static_cast<unsigned>(raw) * 4u);
    CHVModIOStd* const model = module_;
    const QString typed = platform::InputBox(QString::fromUtf8("Input the trigger time[µs] - 4 µs"),
                                             QStringLiteral("of module ") + AddressText(), offered);
    if (!StillBound(model)) return;
    if (typed.isEmpty()) return;
    qlonglong t = 0;
    if (!ParseWhole(typed, Ramp->text(), &t)) {
        RejectInput(typed);
        return;
    }
    // The smallest value is one unit of the card. The refusal shows the number as it was
    // understood, not the text as typed.
    if (t < 4 || t > 65535) {
        RejectInput(QString::number(t));
        return;
    }
    // The division drops what does not fill a unit: 103 is sent as 25 and reads back as 100. The
    // largest entry, 65535, becomes 16383.
    module_->SetTriggerTime(static_cast<uint16_t>(t / 4));
}
