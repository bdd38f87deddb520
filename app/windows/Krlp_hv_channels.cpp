/*
 * Shows a module's channels as grid rows and lets the operator reset, record and service the
 * module. FormActivate lays out rows and titles and starts the timer; RefreshChannel then reads
 * one channel per tick into model_. The cursor, the tick counter and commonLine_ carry a cycle
 * from channel 0 to the last channel, where the common record line is written. Reads can fail and
 * boxes can outlive a binding, so the code tests Aborted, ReadAnswered or module_ again before it
 * writes. A change of percentMode_ must be followed by WriteHeaders, because the titles depend on
 * it.
 */
#include "windows/Krlp_hv_channels.h"

#include "bus/CInit.h"
#include "bus/Cancom.h"
#include "dialogs/Chnstatctrl.h"
#include "dialogs/Confighvm.h"
#include "dialogs/Groupstatmask.h"
#include "dialogs/Supply.h"
#include "flash/Flashkpz.h"
#include "forms/ProgramForms.h"
#include "models/ModelEnvironment.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/NumberText.h"
#include "platform/OperatorDialogs.h"
#include "platform/VclTimer.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

TKrlpChannels* KrlpChannels = nullptr;

using namespace krlpgrid;

namespace {

// Designed column widths.
constexpr int kColumnWidths[kColumns] = {64, 88, 88, 89, 88, 89, 105, 94, 93, 132, 17, 16};
// Percent values beyond what the module's counts can hold.
constexpr double kCountLimit = 16000000.0;
const QString kOverflow = QStringLiteral("ovf");

// Images of the kill button.
constexpr int kKillEnabledImage = 19;
// The two numbers are only marks in the button's imageIndex property. The icons that go with them
// are chosen in ShowKillImage.
constexpr int kKillDisabledImage = 16;

// "QAX" passes this test but not the exact one below. Either spelling brings up the service
// buttons in FormActivate, while percent mode and its titles need the exact one.
bool ServiceSwitchAnyCase() { return platform::Argument(3).toLower() == QLatin1String("qax"); }
bool ServiceSwitchExact() { return platform::Argument(3) == QLatin1String("qax"); }
bool DacWordSwitch() { return platform::Argument(3).toLower() == QLatin1String("sintelk"); }

bool In(int value, std::initializer_list<int> list) { return std::find(list.begin(), list.end(), value) != list.end(); }

FrameParameters GridParameters() {
    FrameParameters p;
    p.channels = KrlpMaxChannels;
    p.activeIntervalMs = TKrlpChannels::kRefreshMs;
    p.inactiveIntervalMs = TKrlpChannels::kRefreshMs;
    p.screenPair = 17;
    p.groupWords = 4;
    p.groupTitles = {QStringLiteral("Status&1 voltage error"), QStringLiteral("Status&2 current limit"),
                     QStringLiteral("Status&3 currrent trip"), QStringLiteral("Status&4 external inhibit")};
    p.groupTitleNames = {QStringLiteral("ErrV"), QStringLiteral("ErrC"), QStringLiteral("ErrT"), QStringLiteral("ErrI")};
    p.groupNames = {QStringLiteral("ErrV1"), QStringLiteral("ErrC1"), QStringLiteral("ErrT1"), QStringLiteral("ErrI1")};
    p.caption = QStringLiteral("KRLP Channels");
    p.objectName = QStringLiteral("KrlpChannels");
    // The grid takes the place of the frame's channel panels, so none are asked for.
    p.channelPanels = false;
    p.toolBarName = QStringLiteral("ToolBar");
    return p;
}

QLabel* NamedLabel(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QLineEdit* RampEdit(QWidget* parent, const char* name) {
    QLineEdit* e = MakeModuleEdit(parent, name);
    e->setText(QString::fromLatin1(name));
    return e;
}

// The ripple averages of class-90 channels, kept for the whole run.
std::array<int32_t, KrlpMaxChannels>& RippleAverages() {
    static std::array<int32_t, KrlpMaxChannels> averages{};
    return averages;
}

}  // namespace

// ===== construction ===============================================================================

TKrlpChannels::TKrlpChannels(QWidget* parent) : ModelWindow(GridParameters(), parent) {
    // The grid has to come first: ShowSelection below writes to model_, which BuildGrid creates.
    BuildGrid();
    BuildTools();
    BuildMenus();
    SetLabelColour(GroupLabels[0], Qt::red);
    // The titles contain an ampersand. A QLabel turns it into a shortcut mark only when it has a
    // buddy; without one the sign itself would be shown.
    for (int n = 0; n < 4; ++n)
        if (auto* title = findChild<QLabel*>(params_.groupTitleNames[static_cast<size_t>(n)]))
            title->setBuddy(GroupLabels[n]);
    // Creation: hotkey mode, no record file, 1000 ms record interval, no percent mode.
    selected_ = 0;
    ShowSelection();
    resize(1057, 710);
}

TKrlpChannels::~TKrlpChannels() { files_.Close(); }

void TKrlpChannels::BuildGrid() {
    model_ = new TKrlpGridModel(this);
    delegate_ = new TKrlpGridDelegate(this);
    ChnStrGrid = new TKrlpGridView(this);
    ChnStrGrid->setObjectName(QStringLiteral("ChnStrGrid"));
    ChnStrGrid->setModel(model_);
    ChnStrGrid->setItemDelegate(delegate_);
    for (int c = 0; c < kColumns; ++c) ChnStrGrid->setColumnWidth(c, kColumnWidths[c]);
    ChnStrGrid->installEventFilter(this);
    // The filter sits on both objects because Qt sends key events to the view itself and mouse
    // events to its viewport.
    ChnStrGrid->viewport()->installEventFilter(this);
    ContentLayout->addWidget(ChnStrGrid, 1);
    model_->onEdited = [this](int column, const QString& text, int row) { ChnStrGridSetEditText(column, text, row); };
    // While a cell is being edited the editor has the focus, so the filter on the grid does not
    // see its keys. The delegate passes them to the same GridKey, with true to tell the two
    // sources apart.
    delegate_->onEditorKey = [this](QKeyEvent* e) { return GridKey(e, true); };
    connect(ChnStrGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                // The current index can become invalid, for example when the model is reset, and
                // then there is no cell to select.
                if (current.isValid()) ChnStrGridSelectCell(current.column(), current.row());
            });

    // Panel1: ramps and the safety loop (the group status words follow from the frame).
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto* pl = new QHBoxLayout(panel);
    pl->setContentsMargins(4, 2, 4, 2);
    RampV = RampEdit(panel, "RampV");
    RampI = RampEdit(panel, "RampI");
    SafetyL = NamedLabel(panel, "SafetyL", QStringLiteral("Safety loop is open"));
    for (QWidget* w : {static_cast<QWidget*>(NamedLabel(panel, "Label1", QStringLiteral("V Ramp"))),
                       static_cast<QWidget*>(RampV), static_cast<QWidget*>(NamedLabel(panel, "Label2", QStringLiteral("%/s"))),
                       static_cast<QWidget*>(NamedLabel(panel, "Label3", QStringLiteral("I Ramp"))),
                       static_cast<QWidget*>(RampI), static_cast<QWidget*>(NamedLabel(panel, "Label4", QStringLiteral("%/s")))})
        pl->addWidget(w);
    pl->addSpacing(30);
    pl->addWidget(SafetyL);
    pl->addStretch();
    ContentLayout->addWidget(panel);

    // The status bar's further labels.
    auto* sl = static_cast<QHBoxLayout*>(Panel17->layout());
    Label5 = NamedLabel(Panel17, "Label5", QString());
    StatusLabel2 = NamedLabel(Panel17, "StatusLabel2", QString());
    StatusLabel4 = NamedLabel(Panel17, "StatusLabel4", QString());
    // The places 0, 2 and 4 count the labels already inserted, so the calls must stay in rising
    // order. The new labels then alternate with those the frame put there.
    sl->insertWidget(0, Label5);
    sl->insertWidget(2, StatusLabel2);
    sl->insertWidget(4, StatusLabel4);
}

void TKrlpChannels::BuildTools() {
    ToolButton5 = AddToolButton("ToolButton5", QStringLiteral("Adjustment"), QStyle::SP_FileDialogDetailedView, false,
                                [this] { ToolButton5Click(); });
    HintOnHover(ToolButton5, [this] { ToolButton5MouseMove(); });
    AddSuppliesTool();
    ToolButton1 = AddToolButton("ToolButton1", QStringLiteral("Kill"), QStyle::SP_BrowserStop, true,
                                [this] { ToolButton1Click(); });
    // The mark has to agree with the icon the button was created with, since ShowKillImage
    // compares against it and does nothing when it matches.
    ToolButton1->setProperty("imageIndex", kKillDisabledImage);
    HintOnHover(ToolButton1, [this] { ToolButton1MouseMove(); });
    ToolButton7 = AddGroupButton("ToolButton7", QStringLiteral("Status1 voltage limit"), 1, [this] { ToolButton7Click(); });
    ToolButton2 = AddGroupButton("ToolButton2", QStringLiteral("Status2 hardware current limit"), 2,
                                 [this] { ToolButton2Click(); });
    ToolButton3 = AddGroupButton("ToolButton3", QStringLiteral("Status3 hardware current trip"), 3,
                                 [this] { ToolButton3Click(); });
    ToolButton13 = AddGroupButton("ToolButton13", QStringLiteral("Status4 INHIBIT"), 4, [this] { ToolButton13Click(); });
    ToolButton4 = AddToolButton("ToolButton4", QStringLiteral("Reset safety loop error"), QStyle::SP_DialogResetButton,
                                true, [this] { ToolButton4Click(); });
    AddDeviceInformationTool();
    AddListAndServiceTools(QStringLiteral("Modul setup"));
    ToolBar1->addSeparator()->setObjectName(QStringLiteral("ToolButton11"));
    ToolButton14 = AddToolButton("ToolButton14", QString(), QStyle::SP_FileDialogInfoView, false,
                                 [this] { ToolButton14Click(); });
    HintOnHover(ToolButton14, [this] { ToolButton14MouseMove(); });
    ToolButton20 = AddToolButton("ToolButton20", QString(), QStyle::SP_MediaSeekForward, false,
                                 [this] { ToolButton20Click(); });
    HintOnHover(ToolButton20, [this] { ToolButton20MouseMove(); });
    ToolButton15 = AddToolButton("ToolButton15", QStringLiteral("HRC"), QStyle::SP_ArrowDown, false,
                                 [this] { ToolButton15Click(); });
    AddClosingTools("ToolButton8", QStringLiteral("Hotkeys disabled"));
    // HotkeyButton is taken over only after AddClosingTools, which is called with this button's
    // name.
    ToolButton8 = HotkeyButton;
}

// ===== binding, activation, closing ================================================================

bool TKrlpChannels::BindModuleByName(const QString& name) {
    // On failure the grid is left as it is; only a successful binding lays it out again.
    if (!ModelWindow::BindModuleByName(name)) return false;
    RebuildAfterBinding();
    return true;
}

void TKrlpChannels::RebuildAfterBinding() {
    // Another module in the same window: its rows, titles and buttons.
    if (isVisible()) FormActivate();
}

int TKrlpChannels::ChannelCount(const ModuleInfoRecord& info) {
    // The cap keeps row and channel indexes inside the per-channel arrays, whatever number the
    // module reports. GetReportedChannels still gives the uncapped number for messages.
    return std::min<int>(info.channels, kMaxChannels);
}

QString TKrlpChannels::CurrentHeader() const {
    // These three classes get the title of a trip value instead of a set value. Outside percent
    // mode the text ends with an open bracket, and WriteHeaders adds the unit and closes it: "Iset
    // (" and "mA) " make "Iset (mA) ".
    const bool trip = In(DeviceClass(), {21, 28, 29});
    if (percentMode_ && ServiceSwitchExact()) return trip ? QStringLiteral("Itrip (%) ") : QStringLiteral("Iset (%) ");
    return trip ? QStringLiteral("Itrip (") : QStringLiteral("Iset (");
}

void TKrlpChannels::WriteHeaders() {
    const int cls = DeviceClass();
    // The nominal columns have no percent title, so they keep their units here. Values and titles
    // change together only if the switch is spelled exactly, the same test under which
    // ToolButton14Click enters percent mode.
    if (percentMode_ && ServiceSwitchExact()) {
        model_->SetCell(ColVset, 0, QStringLiteral("Vset (%) "));
        model_->SetCell(ColVmeas, 0, QStringLiteral("Vmeas (%) "));
        model_->SetCell(ColVbounds, 0, QStringLiteral("Vbounds (%) "));
        model_->SetCell(ColIset, 0, CurrentHeader());
        model_->SetCell(ColImeas, 0, QStringLiteral("Imeas (%) "));
        model_->SetCell(ColIbounds, 0, QStringLiteral("Ibounds (%) "));
    } else {
        const QString v = Formatter().VoltageUnitText(cls) + QStringLiteral(") ");
        const QString i = Formatter().CurrentUnitText(cls) + QStringLiteral(") ");
        model_->SetCell(ColVset, 0, QStringLiteral("Vset (") + v);
        model_->SetCell(ColVmeas, 0, QStringLiteral("Vmeas (") + v);
        model_->SetCell(ColVbounds, 0, QStringLiteral("Vbounds (") + v);
        model_->SetCell(ColVnominal, 0, QStringLiteral("Vnominal (") + v);
        model_->SetCell(ColIset, 0, CurrentHeader() + i);
        model_->SetCell(ColImeas, 0, QStringLiteral("Imeas (") + i);
        model_->SetCell(ColIbounds, 0, QStringLiteral("Ibounds (") + i);
        model_->SetCell(ColInominal, 0, QStringLiteral("Inominal (") + i);
    }
    model_->SetCell(ColStatus, 0, QStringLiteral("Status"));
    model_->SetCell(ColCv, 0, QStringLiteral("CV"));
    model_->SetCell(ColCc, 0, QStringLiteral("CC"));
    // A value column is at least as wide as its title in the grid's font; the label column keeps
    // its width (a press left of its edge selects the channel).
    QFont font = ChnStrGrid->font();
    font.setPointSize(10);  // as the cells are drawn
    const QFontMetrics metrics(font);
    // The designed width is the lower limit. A title that measures 100 pixels needs 108 with its
    // margin, so a column designed for 88 grows to 108, while one designed for 132 stays.
    for (int c = ColVset; c < kColumns; ++c)
        ChnStrGrid->setColumnWidth(c, std::max(kColumnWidths[c], metrics.horizontalAdvance(model_->Cell(c, 0)) + 8));
}

void TKrlpChannels::FormActivate() {
    // The confirmation box below activates the window again when it closes.
    if (activating_ || !module_) return;
    // The rollback object puts the flag back on every way out of the function, so an early return
    // cannot block later activations.
    const QScopedValueRollback<bool> guard(activating_, true);
    CHVMod24f* m = module_;
    const ModuleInfoRecord info = m->ReadModuleInfo();
    const int n = ChannelCount(info);
    const int cls = m->GetDeviceClass();
    // Row 0 holds the titles, so a module with n channels takes n + 1 rows and channel c stands in
    // row c + 1.
    model_->SetRowCount(n + 1);
    for (int r = 1; r <= n; ++r) model_->SetCell(ColLabel, r, QStringLiteral("CH %1").arg(r - 1));
    for (int r = 1; r <= n; ++r) ChnStrGrid->setRowHeight(r, 20);
    ChnStrGrid->setRowHeight(0, 20);
    WriteHeaders();
    TimerHVChRefresh->SetInterval(kRefreshMs);
    TimerHVChRefresh->SetEnabled(true);
    // The buttons are only ever shown here and not hidden again, as the command line does not
    // change while the program runs.
    if (ServiceSwitchAnyCase()) {
        ShowTool(ToolButton14, true);
        ShowTool(ToolButton15, true);
    }
    if (CommissioningSwitch()) ShowTool(ToolButton5, true);
    for (int c = 0; c < n; ++c) {
        // The flag lets the set values through once even while the grid is being edited; without
        // it, rows of a newly bound module would stay without them until editing ends.
        showSetValues_[static_cast<size_t>(c)] = true;
        // Dropping the kept pair makes the first visit of each channel ask for its ratings again,
        // so those of a module bound earlier are not used for this one.
        nominals_[static_cast<size_t>(c)] = KeptNominal{};
        // Channels of these classes are asked for the finer current reading, unless the service
        // switch is given in either spelling.
        fineCurrent_[static_cast<size_t>(c)] = In(cls, {26, 27, 39}) && !ServiceSwitchAnyCase();
        model_->SetCell(ColImeas, c + 1, QStringLiteral("0"));
    }
    UpdateKillState();
    // The height grows by 24 for each channel up to a limit of 769: 16 channels give 632, while 22
    // would give 776 and are cut to 769.
    resize(width(), std::min(n * 24 + 248, 769));

    // More channels than the window holds: shown with 32, and the operator is told once per module.
    if (m->GetReportedChannels() > kMaxChannels && toldChannelLimitFor_ != m) {
        // The module is noted before the box opens. This mark survives FormClose, unlike
        // confirmAskedFor_, so showing the window again does not repeat the message for the same
        // module.
        toldChannelLimitFor_ = m;
        platform::MessageBox(platform::MessageRequest{
            QStringLiteral("%1 reports %2 channels; this window shows channels 0 to %3 only.")
                .arg(MBox->currentText().isEmpty() ? QStringLiteral("The module") : MBox->currentText())
                .arg(m->GetReportedChannels())
                .arg(kMaxChannels - 1),
            QStringLiteral("KRLP Channels"), platform::Buttons::Ok, platform::Icon::Warning, platform::Answer::Ok});
    }

    // Asked once per showing: every closing of the box activates the window again.
    if ((cls == 40 || cls == 41) && confirmAskedFor_ != m) {
        // This too is set before the input box opens, because the closing box activates the window
        // and would otherwise bring the question up again.
        confirmAskedFor_ = m;
        const std::string expected = CHVMod24f::ExpectedConfirmText();
        const std::string shown = m->ReadConfirmText();
        if (shown != expected) {
            const QString word = QString::fromStdString(expected);
            const QString typed = platform::InputBox(
                QStringLiteral("Attention!"),
                QStringLiteral("Please confirm the Vnominal and Inominal values before switching on the HV is "
                               "possible: type \"%1\"")
                    .arg(word),
                QString::fromStdString(shown));
            // Only the exact word counts, and only if the same module is still bound after the
            // box. Text meant for one module must not confirm the ratings of another.
            if (module_ == m && typed == word) m->SetConfirmText(expected);
        }
    }

    const bool pid = cls == 53 || cls == 71;
    PidParam->setVisible(pid);
    PidParam->setEnabled(pid);
    N10->setVisible(pid);
    SetRippleMeasurement1->setVisible(cls == 90);
    SetRippleMeasurement1->setEnabled(cls == 90);
    model_->SetLabelEvents(!ServiceSwitchExact() && cls != 29);
    ShowSelection();
    windowShown_ = true;
}

void TKrlpChannels::FormDeactivate() {
    // Only the channel status dialog this window opened on its module follows its selection.
    if (module_ && ChnStatCtrlInfo && ChnStatCtrlInfo->GetModule() == module_) ChnStatCtrlInfo->SetChannel(Selected());
}

void TKrlpChannels::FormClose() {
    TimerHVChRefresh->SetEnabled(false);
    windowShown_ = false;
    // Forgetting the module makes the next showing ask for the confirmation again.
    confirmAskedFor_ = nullptr;
}

void TKrlpChannels::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Qt reports other changes through this method as well, such as fonts and styles. Those, and
    // changes while the window is hidden, must not restart the refresh.
    if (event->type() != QEvent::ActivationChange || !isVisible()) return;
    if (isActiveWindow()) FormActivate();
    else FormDeactivate();
}

void TKrlpChannels::ApplyAccess(bool flash, bool adjustment, bool setup) {
    // With a calibration switch on the command line the buttons stay as they were shown before,
    // and the access codes do not alter them.
    if (CommissioningSwitch()) return;
    ShowTool(ToolButton5, adjustment);
    ShowTool(ToolButton17, flash);
    ShowTool(ToolButton19, setup);
}

void TKrlpChannels::SetSelected(int channel) {
    // The limit is the range of a byte and not the channel count, so a selection may lie beyond
    // the last row of the grid.
    selected_ = std::clamp(channel, 0, 255);
    ShowSelection();
}

// The title row shifts everything by one: channel 0 is row 1.
void TKrlpChannels::ShowSelection() { model_->SetSelectedRow(selected_ + 1); }

// ===== refresh ====================================================================================

TKrlpChannels::StatusTexts TKrlpChannels::StatusCellTexts(uint16_t status, uint16_t control, uint8_t deviceClass) {
    StatusTexts t;
    // For class 90 the control word's bits 1 and 2 choose the text, and bit 3, which means on or
    // off for the others, is not looked at.
    if (deviceClass == 90) {
        const bool ripple = control & (1u << 1);
        const bool external = control & (1u << 2);
        t.status = ripple && external ? QStringLiteral("ExternalRippleMeas")
                   : ripple           ? QStringLiteral("RippleMeas")
                   : external         ? QStringLiteral(" ExternalMeas")
                                      : QStringLiteral("Off");
    } else {
        t.status = (control & (1u << 3)) ? QStringLiteral("On") : QStringLiteral("Off");
    }
    const bool cv = status & (1u << 7);
    const bool cc = status & (1u << 6);
    // Voltage control is reported only while the current bit is clear. With both bits set the
    // status keeps its text from the control word, and the control mode becomes "Current ctrl".
    if (cv && !cc) {
        t.status = QStringLiteral("Voltage ctrl");
        t.controlMode = QStringLiteral("Voltage ctrl");
    }
    if (cc) {
        if (!cv) t.status = QStringLiteral("Current ctrl");
        t.controlMode = QStringLiteral("Current ctrl");
    }
    // Later entries override earlier ones.
    const std::pair<int, const char*> events[] = {{14, "CLimit error"}, {15, "VLimit error"}, {13, "Trip"},
                                                   {12, "INHIBIT"},      {4, "Ramp"},          {5, "EMCY"}};
    // The order of the list is the order of rank, not of the bits. A status of 0x2010 has bits 13
    // and 4 set: "Trip" is written first and then replaced by "Ramp".
    for (const auto& [bit, text] : events)
        if (status & (1u << bit)) t.status = QString::fromLatin1(text);
    return t;
}

QString TKrlpChannels::FineCurrentText(double microamperes) {
    // The unit with its leading blank is searched for again when the common record line is built,
    // so the text here and there must stay the same.
    return QString::asprintf("%.6f", microamperes) + QString::fromUtf8(" \u00b5A");
}

QString TKrlpChannels::General(double value) {
    QLocale locale;
    // Group separators would put extra signs into numbers that are also written to the record
    // files.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', 15);
}

// Rounds to the given number of decimals with halves going to the even digit: 0.125 with two
// decimals becomes 12.5, then 12, and shows as 0.12, while 0.375 becomes 37.5, then 38, and shows
// as 0.38.
QString TKrlpChannels::Rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // nearbyint follows the rounding mode of the thread. The mode is saved and put back so that
    // other calculations are not affected.
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);  // halves to even
    const double r = std::nearbyint(value * scale) / scale;
    std::fesetround(mode);
    return General(r);
}

QString TKrlpChannels::RippleAverageText(int channel, double counts) {
    // A channel without a place in the table is shown unaveraged.
    if (channel < 0 || channel >= KrlpMaxChannels) return General(counts);
    int32_t& average = RippleAverages()[static_cast<size_t>(channel)];
    const auto d = static_cast<int64_t>(std::trunc(average - counts));
    // A jump of 2048 counts or more is taken over at once, since the slow average would need many
    // visits to follow it. This also settles the first large reading after the table was cleared
    // to 0.
    if (std::llabs(d) >= 2048) {
        average = static_cast<int32_t>(std::trunc(counts));
        return General(counts);
    }
    // The new reading weighs one part in 32. With an average of 5000 and a reading of 5320 the sum
    // is 155000 + 5320 = 160320, and a thirty-second of it is 5010.
    average = static_cast<int32_t>(std::trunc((static_cast<double>(average) * 31.0 + counts) * 0.03125));
    return QString::number(average);
}

void TKrlpChannels::ClearRippleAverages() { RippleAverages().fill(0); }

// One timer tick reads one channel, fills its row and then updates one of four module-wide
// displays. Aborted is tested between the reads, and an abort before the channel status is read
// leaves the cursor in place, so the next working tick takes the same channel again.
void TKrlpChannels::RefreshChannel() {
    // This counts ticks and not cycles, and it goes on without a module. RecordFile::Due receives
    // it together with the length of a tick.
    if (recordInterval_ != 0) ++tickCounter_;
    CHVMod24f* m = module_;
    if (!m) return;
    model_->SetPaintHeld(flashBusy_ || Aborted());
    if (Aborted()) return;

    // The identity is asked at the start of every cycle (and until one has been read); the other
    // ticks of the cycle go by that answer. This keeps a 32-channel grid's polling light.
    const bool cycleStart = refreshCursor_ <= 0 || m->GetModuleInfo().channels == 0;
    const ModuleInfoRecord info = cycleStart ? m->ReadModuleInfo() : m->GetModuleInfo();
    const int n = ChannelCount(info);
    // If the window was bound to another module during the read, m must not be used further. The
    // test for n == 0 also keeps the cursor arithmetic below away from an empty module.
    if (module_ != m || n == 0) return;
    // The serial number as the module gave it, whether its text is decimal or hexadecimal.
    if (ServiceSwitchExact()) ModuleSerial = m->GetSerialNumber();
    // The module may have fewer channels than the one before: a cursor at 20 starts over at 0 when
    // only 16 are there.
    if (refreshCursor_ < 0 || refreshCursor_ >= n) refreshCursor_ = 0;
    const int c = refreshCursor_;
    const int row = c + 1;
    const int cls = m->GetDeviceClass();
    const CInit& format = Formatter();
    const bool percent = percentMode_;
    const bool editing = editingArmed_;
    const bool dac = DacWordSwitch();
    auto& showSet = showSetValues_[static_cast<size_t>(c)];
    m->SelectChannel(static_cast<uint8_t>(c));
    model_->SetCell(ColLabel, row, QStringLiteral("CH %1").arg(c));
    const double C = m->GetCountsPerPercent();
    const double D = CHVMod24f::GetDisplayCountsPerPercent();

    // Nominal values: a channel's pair is asked at its first visit after the activation, again
    // every kNominalVisits visits and while no valid one is kept (they are the module's fixed
    // ratings; asking them on every visit would double the polling of the ratings-heavy grid).
    KeptNominal& kept = nominals_[static_cast<size_t>(c)];
    // The visit counter is raised only when the kept pair is valid, because the right side of the
    // || is skipped otherwise. An invalid pair is therefore asked for again on each visit.
    if (kept.pair.valid != ValidMark || ++kept.visits >= kNominalVisits) {
        // The result of the first call is dropped. The pair returned by ReadInominal supplies both
        // ratings, voltage as first and current as second.
        m->ReadVnominal();
        kept.pair = m->ReadInominal();
        kept.visits = 0;
    }
    const NominalPairCell nominal = kept.pair;
    const double vn = nominal.first;
    const double in = nominal.second;
    if (nominal.valid == ValidMark) {
        model_->SetCell(ColVnominal, row, format.FormatValue('V', std::fabs(vn), vn, cls));
        model_->SetCell(ColInominal, row, format.FormatValue('C', in, in, cls));
    } else {
        model_->SetCell(ColVnominal, row, QString());
        model_->SetCell(ColInominal, row, QString());
    }

    const ValueCellF vset = m->ReadVset();
    if (vset.valid == ValidMark) {
        // Percent mode writes the set value even while the grid is being edited; in normal mode
        // the edit lock holds unless showSet lets the value through.
        if (percent) model_->SetCell(ColVset, row, General(vset.value / C));
        else if (!editing || showSet) model_->SetCell(ColVset, row, format.FormatValue('V', std::fabs(vn), vset.value, cls));
    }
    if (Aborted()) return;

    const ValueCellF vmeas = m->ReadVmeas();
    if (vmeas.valid == ValidMark) {
        QString text;
        // Values outside the count limit are shown as "ovf" before any scaling. Class 90 shows its
        // counts undivided, and the other classes divide by the display scale and keep four
        // decimals.
        if (!percent) text = format.FormatValue('V', std::fabs(vn), vmeas.value, cls);
        else if (vmeas.value >= kCountLimit || vmeas.value < -kCountLimit) text = kOverflow;
        else if (cls == 90) text = General(vmeas.value);
        else text = Rounded(vmeas.value / D, 4);
        model_->SetCell(ColVmeas, row, text);
    }
    // The common line is gathered over a whole cycle, with voltage, voltage bound, current and
    // current bound for each channel and the DAC words between them if asked for. It has to be
    // emptied at channel 0.
    if (c == 0) commonLine_.clear();
    // The text comes from the cell, so an invalid reading repeats the value shown before and the
    // number of columns stays the same.
    commonLine_ += model_->Cell(ColVmeas, row) + QLatin1Char(';');
    int32_t vdac = 0;
    if (dac) {
        // The four bytes are reinterpreted and not converted: 0xFFFFFFFF is recorded as -1.
        vdac = std::bit_cast<int32_t>(m->ReadVdacWord().value);
        commonLine_ += QString::number(vdac) + QLatin1Char(';');
    }
    if (Aborted()) return;

    ValueCellF vbounds;
    // Class 43 is not asked for its voltage bound, and the same holds for the current bound
    // further down.
    if (cls != 43) vbounds = m->ReadVbounds();
    if (vbounds.valid == ValidMark) {
        if (percent) {
            if (vbounds.value >= kCountLimit || vbounds.value < 0) model_->SetCell(ColVbounds, row, kOverflow);
            else if (cls == 90) model_->SetCell(ColVbounds, row, General(vbounds.value));
            else model_->SetCell(ColVbounds, row, Rounded(vbounds.value / D, 4));
        } else if (!editing) {
            model_->SetCell(ColVbounds, row, format.FormatValue('V', std::fabs(vn), vbounds.value, cls));
        }
    }
    commonLine_ += model_->Cell(ColVbounds, row) + QLatin1Char(';');
    if (Aborted()) return;

    const ValueCellF iset = m->ReadIset();
    if (iset.valid == ValidMark) {
        if (percent) {
            model_->SetCell(ColIset, row, Rounded(iset.value / C, 3));
        } else if (!editing || showSet) {
            model_->SetCell(ColIset, row, format.FormatValue('C', in, iset.value, cls));
            // The flag falls only here, after the voltage has been handled, so that one visit can
            // show both set values while editing is on.
            showSet = false;
        }
    }
    if (Aborted()) return;

    const ValueCellF imeas = m->ReadImeas();
    if (imeas.valid == ValidMark) {
        QString text;
        if (percent) {
            if (imeas.value >= kCountLimit || imeas.value <= -kCountLimit) text = kOverflow;
            else if (cls == 90) text = RippleAverageText(c, imeas.value);
            else text = Rounded(imeas.value / D, 4);
        } else if (fineCurrent_[static_cast<size_t>(c)]) {
            // The module's answer says through this flag whether the value is a fine one. If so it
            // is shown in microamperes with six decimals, otherwise it is formatted like an
            // ordinary current.
            uint8_t fine = 0;
            const ValueCellF f = m->ReadImeasFine(static_cast<uint8_t>(c), &fine);
            text = fine ? FineCurrentText(f.value) : format.FormatValue('C', in, f.value, cls);
        } else {
            text = format.FormatValue('C', in, imeas.value, cls);
        }
        model_->SetCell(ColImeas, row, text);
    }
    QString imeasText = model_->Cell(ColImeas, row);
    const QString fineUnit = QString::fromUtf8(" \u00b5A");
    if (const qsizetype at = imeasText.indexOf(fineUnit); at >= 0) imeasText.insert(at, QLatin1Char(';'));
    commonLine_ += imeasText + QLatin1Char(';');
    int32_t idac = 0;
    if (dac) {
        idac = std::bit_cast<int32_t>(m->ReadIdacWord().value);
        commonLine_ += QString::number(idac) + QLatin1Char(';');
    }

    ValueCellF ibounds;
    if (cls != 43) ibounds = m->ReadIbounds();
    if (ibounds.valid == ValidMark) {
        if (percent) {
            // In percent mode the current bound is first scaled by a millionth, and only the
            // result is compared with the count limit and divided.
            const double x = ibounds.value * 0.000001;
            if (x >= kCountLimit || x < 0) model_->SetCell(ColIbounds, row, kOverflow);
            else if (cls == 90) model_->SetCell(ColIbounds, row, General(x));
            else model_->SetCell(ColIbounds, row, Rounded(x / D, 4));
        } else if (!editing) {
            model_->SetCell(ColIbounds, row, format.FormatValue('C', std::fabs(in), ibounds.value, cls));
        }
    }
    commonLine_ += model_->Cell(ColIbounds, row) + QLatin1Char(';');

    // recording_ is the menu's choice and recordOn_ says that the files are open; both must hold.
    // A channel's own file gets a line at each visit, while the common file waits for its
    // interval.
    if (recording_ && recordOn_) {
        QStringList fields;
        fields << model_->Cell(ColVmeas, row);
        if (dac) fields << QString::number(vdac);
        fields << format.FormatValue('C', in, imeas.value, cls);
        if (dac) fields << QString::number(idac);
        const ValueCellF temperature = m->ReadTemperature();
        fields << platform::LoggerTemperatureText(temperature.value);
        // The start time was taken from the module as well, so both times come from one clock. A
        // start at 10:00:00.000 is 36000000, and a reading at 10:00:01.500 gives 1500.
        const uint32_t since = static_cast<uint32_t>(ParseTimeStamp(temperature.time)) - static_cast<uint32_t>(recordStartMs_);
        fields << QString::number(since);
        QString line = fields.join(QLatin1Char(' ')) + QLatin1Char('\n');
        // Some languages write a decimal comma. Fields are separated by blanks here, so every
        // comma in the line can become a point.
        line.replace(QLatin1Char(','), QLatin1Char('.'));
        files_.WriteChannel(c, line);
    }
    // The test for the last channel makes sure that commonLine_ holds a field group for each
    // channel before it is written.
    if (recording_ && c == n - 1 && recordOn_ && RecordFile::Due(tickCounter_, recordInterval_, kRefreshMs))
        RecordModuleLine(n);
    if (Aborted()) return;

    const ValueCell16 status = m->ReadChannelStatus();
    const ValueCell16 control = m->ReadChannelControl();
    // The status text draws on both words. If one is missing, the three cells keep what they
    // showed.
    if (status.valid == ValidMark && control.valid == ValidMark) {
        const StatusTexts t = StatusCellTexts(status.value, control.value, static_cast<uint8_t>(cls));
        model_->SetCell(ColStatus, row, t.status);
        ControlModeText = t.controlMode;
        model_->SetCell(ColCv, row, QString());
        model_->SetCell(ColCc, row, QString());
        model_->SetControlMode(ControlModeText);
    }
    // What painting shows of the row: its status word and its events.
    if (status.valid == ValidMark) {
        // Without the event request, for three classes and with the exact service switch, the row
        // is painted with no events. A failed request keeps the word the row already has, so marks
        // do not flicker on a lost answer.
        uint16_t events = 0;
        if (!ServiceSwitchExact() && !In(cls, {20, 29, 43})) {
            const ValueCell16 e = m->ReadChannelEventStatus();
            events = e.valid == ValidMark ? e.value : model_->EventWord(row);
        }
        model_->SetRowWords(row, status.value, events);
    }

    // The cursor moves on only after the row is done, and after the last channel it returns to 0,
    // which makes the next tick ask for the module's identity again.
    refreshCursor_ = c + 1 >= n ? 0 : c + 1;

    // The module-wide displays take one item per tick in turn (voltage ramp, current ramp, safety
    // loop, kill state): each is fresh within four ticks.
    const int item = moduleItem_;
    moduleItem_ = (moduleItem_ + 1) % 4;
    // Outside hotkey mode a typed ramp must not be overwritten before it is entered. The modified
    // mark tells typing from text set by the program.
    if (item == 0 && (hotkeys_ || !RampV->isModified())) {
        const ValueCellF ramp = m->ReadVramp();
        if (ramp.valid == ValidMark) RampV->setText(format.FormatValue('R', 100.0, ramp.value, cls));
    }
    const double fw = m->GetFirmwareRelease();
    // These classes and firmware releases are asked for a current ramp. Class 20 has a gap in
    // between: 1.50 and 2.10 are asked, 2.03 is not.
    const bool currentRamp = (cls == 25 && fw > 2.22) || (cls == 26 && fw > 4.01) ||
                             (cls == 20 && (fw > 2.04 || (fw >= 1.29 && fw < 2.0))) || (cls == 24 && fw > 2.13) ||
                             In(cls, {22, 23, 27, 38, 39, 40, 41, 42, 44, 50, 52, 53, 60, 61, 70, 71});
    if (item == 1 && currentRamp && !ServiceSwitchExact() && (hotkeys_ || !RampI->isModified())) {
        const ValueCellF ramp = m->ReadIramp();
        if (ramp.valid == ValidMark) RampI->setText(format.FormatValue('R', 100.0, ramp.value, cls));
    }
    StatusLabel3->setText(MBox->currentText());
    if (Aborted()) return;

    if (item == 2) {
        const uint16_t moduleStatus = m->ReadModuleStatus();
        SafetyL->setText((moduleStatus & (1u << 10)) ? QStringLiteral("Safety loop is closed")
                                                     : QStringLiteral("Safety loop is open"));
    }
    if (item == 3) UpdateKillState();
    ShowClock();
}

// ===== recording ==================================================================================

void TKrlpChannels::RecordModuleLine(int channels) {
    CHVMod24f* m = module_;
    QString tail;
    // Class 21 with more than 16 channels gets one extra column, the total current times 1000, in
    // front of the temperature.
    if (m->GetDeviceClass() == 21 && channels > 16) {
        QString total = platform::FixedSignificantText(m->ReadImeasTotal().value * 1000.0, 6, 6);
        if (const qsizetype at = total.indexOf(QLatin1Char(',')); at >= 0) total[at] = QLatin1Char('.');
        tail += total + QLatin1Char(';');
    }
    const ValueCellF temperature = m->ReadTemperature();
    QString t = platform::LoggerTemperatureText(temperature.value);
    // The number has a single decimal sign, so replacing the first comma is enough. The columns
    // are separated by semicolons.
    if (const qsizetype at = t.indexOf(QLatin1Char(',')); at >= 0) t[at] = QLatin1Char('.');
    tail += t + QLatin1Char(';');
    // The length is limited to the array, so the text is read correctly even if it fills the array
    // without a closing zero.
    tail += QString::fromLatin1(temperature.time, static_cast<qsizetype>(strnlen(temperature.time, sizeof temperature.time))) +
            QLatin1Char(';');
    files_.WriteCommon(commonLine_ + tail + QLatin1Char('\n'));
    // Counting starts anew for the next line. The counter was already raised for this tick, so the
    // next tick makes it 2.
    tickCounter_ = 1;
}

void TKrlpChannels::Statistic1Click() {
    if (!recording_) {
        // The first click only allows recording and shows the button for choosing a file. Nothing
        // is written until ToolButton16Click has opened the files and set recordOn_.
        recording_ = 1;
        ShowTool(ToolButton16, true);
        return;
    }
    files_.Close();
    recordOn_ = false;
    recording_ = 0;
    ShowTool(ToolButton16, false);
}

void TKrlpChannels::ToolButton16Click() {
    platform::FileRequest request{true, QString(), QStringLiteral(".\\Data\\*.txt"), QStringLiteral("Data|*.txt"),
                                  QString(), true};
    const QString chosen = platform::FileDialog(request);
    // Leaving the file dialog without a choice returns before anything is closed, so a running
    // recording goes on.
    if (chosen.isEmpty()) return;
    // The files of an earlier choice close first; nothing is recorded until all new ones are open.
    files_.Close();
    recordOn_ = false;
    if (!module_) return;
    const ModuleInfoRecord info = module_->ReadModuleInfo();
    // Channel lines give their time as a distance from this moment, taken from the module's answer
    // and not from the computer's clock.
    recordStartMs_ = ParseTimeStamp(info.time);
    QString failed;
    // On failure recordOn_ stays false, so the refresh writes nothing, and the files opened so far
    // are closed again by Open itself.
    if (!files_.Open(chosen, ChannelCount(info), &failed)) {
        platform::MessageBox(platform::MessageRequest{
            QStringLiteral("The record file %1 cannot be opened for writing.\nNothing is recorded.")
                .arg(QDir::toNativeSeparators(failed)),
            QStringLiteral("Save mesurement"), platform::Buttons::Ok, platform::Icon::Error, platform::Answer::Ok});
        return;
    }
    recordOn_ = true;
}

void TKrlpChannels::Recordtime1Click() {
    const QString typed = platform::InputBox(QStringLiteral("interval time [ms]"),
                                             QStringLiteral("input a new value of record time"),
                                             QString::number(recordInterval_));
    bool ok = false;
    const qlonglong ms = typed.trimmed().toLongLong(&ok, 10);
    // A negative or too large time would stop the common file's lines for good.
    if (!ok || ms < 0 || ms > std::numeric_limits<int32_t>::max()) {
        RejectInput(typed);
        return;
    }
    // Intervals under 100 ms are raised to 100, so a typed 0 or 50 both give 100. The interval
    // therefore cannot become 0, for which the tick counter would stand still.
    recordInterval_ = static_cast<int32_t>(std::max<qlonglong>(ms, 100));
    tickCounter_ = 0;
}

void TKrlpChannels::SetExternalRippleMeasurement1Click() {
    externalRipple_ = !externalRipple_;
    SetRippleMeasurement1->setText(externalRipple_ ? QStringLiteral("&SetExternalRippleMeasurement   yes")
                                                   : QStringLiteral("&SetExternalRippleMeasurement   no"));
}

void TKrlpChannels::ResetExternalRippleMeasurement() {
    externalRipple_ = false;
    SetRippleMeasurement1->setText(QStringLiteral("&SetExternalRippleMeasurement   no"));
}

// ===== tool bar ===================================================================================

void TKrlpChannels::UpdateKillState() {
    if (!module_) return;
    // This runs at activation and at every fourth tick of an undisturbed refresh, so the tip and
    // the image follow a kill state changed from elsewhere.
    const bool enabled = module_->ReadKillEnable();
    ToolButton1->setToolTip(enabled ? QStringLiteral("Kill enable!") : QStringLiteral("Kill disable!"));
    ShowKillImage(enabled);
}

void TKrlpChannels::ShowKillImage(bool enabled) {
    const int image = enabled ? kKillEnabledImage : kKillDisabledImage;
    // The icon is made again only when it changes (the refresh asks the kill state over and over).
    if (ToolButton1->property("imageIndex").toInt() == image) return;
    ToolButton1->setProperty("imageIndex", image);
    ToolButton1->setIcon(style()->standardIcon(enabled ? QStyle::SP_DialogYesButton : QStyle::SP_BrowserStop));
}

void TKrlpChannels::ToolButton1Click() {
    if (!module_) return;
    module_->ReadModuleControl();
    // The new state is the opposite of the one read. If a read got no answer, its result says
    // nothing about the module, and writing its opposite could switch the kill function the wrong
    // way.
    if (!ReadAnswered()) return;
    const bool enabled = module_->ReadKillEnable();
    if (!ReadAnswered()) return;
    module_->SetKillEnable(enabled ? 0 : 1);
    // The image changes at once, but the tool tip waits for the next UpdateKillState.
    ShowKillImage(!enabled);
}

void TKrlpChannels::ToolButton5Click() {
    if (!module_) return;
    module_->ReadModuleControl();
    if (!ReadAnswered()) return;
    ToggleFlag(&CHVMod24f::ReadAdjustment, &CHVMod24f::SetAdjustment);
}

void TKrlpChannels::ToolButton5MouseMove() {
    HintFromFlag(ToolButton5, &CHVMod24f::ReadAdjustment, "Adjust is true!", "Adjust is false!");
}

QString TKrlpChannels::LongGroupHint(uint32_t word, int digits) {
    QString bits = QString::number(word, 2);
    // Short numbers are filled up with zeros on the left. With 16 digits, 5 becomes
    // 0000000000000101 and is shown as " 0000 0000 0000 0101"; a word with more bits than digits
    // is not cut.
    if (bits.size() < digits) bits = QString(digits - bits.size(), QLatin1Char('0')) + bits;
    QString hint;
    for (qsizetype i = 0; i < bits.size(); i += 4) hint += QLatin1Char(' ') + bits.mid(i, 4);
    return hint;
}

namespace {

struct GroupWordTexts {
    const char* question;
    const char* dialog;
};
const GroupWordTexts kGroupWords[4] = {
    {"Status error hardware voltage limit", "Group status error hardware voltage limit!"},
    {"Status error hardware current limit", "Group status error hardware current limit!"},
    {"Status error hardware current trip", "Group status error hardware current trip!"},
    {"Status error external inhibit", "Group status error hardware external inhibit!"},
};

uint16_t ReadWord16(CHVMod24f& m, int w) {
    switch (w) {
    case 1: return m.ReadGroupStatus1();
    case 2: return m.ReadGroupStatus2();
    case 3: return m.ReadGroupStatus3();
    // The callers have limited w to 1 to 4, so the default case stands for word 4. The three
    // helpers below rely on the same rule.
    default: return m.ReadGroupStatusInhibit();
    }
}

void WriteWord16(CHVMod24f& m, int w, uint16_t word) {
    switch (w) {
    case 1: m.SetGroupStatus1(word); break;
    case 2: m.SetGroupStatus2(word); break;
    case 3: m.SetGroupStatus3(word); break;
    default: m.SetGroupStatusInhibit(word); break;
    }
}

uint32_t ReadWord32(CHVMod24f& m, int w) {
    switch (w) {
    case 1: return m.ReadGroupStatus1Long();
    case 2: return m.ReadGroupStatus2Long();
    case 3: return m.ReadGroupStatus3Long();
    default: return m.ReadGroupStatusInhibitLong();
    }
}

void WriteWord32(CHVMod24f& m, int w, uint32_t word) {
    switch (w) {
    case 1: m.SetGroupStatus1Long(word); break;
    case 2: m.SetGroupStatus2Long(word); break;
    case 3: m.SetGroupStatus3Long(word); break;
    default: m.SetGroupStatusInhibitLong(word); break;
    }
}

}  // namespace

void TKrlpChannels::ShowGroupStatus(int n) {
    if (!module_ || n < 1 || n > 4) return;
    ShowGroupWord(n, ReadWord16(*module_, n));
}

void TKrlpChannels::ShowLongGroupWord(int word, uint32_t value, int channels) {
    QLabel* label = GroupLabels[word - 1];
    // Only the first word carries the "0x" prefix: 0x1A reads "0x0000001a" as word 1 and
    // "0000001a" as the others.
    label->setText((word == 1 ? QStringLiteral("0x") : QString()) + QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')));
    label->setToolTip(LongGroupHint(value, channels));
}

bool TKrlpChannels::LongMasks() {
    // Channels 16 to 31 are reached only by the 32-bit forms.
    const int cls = DeviceClass();
    return cls != 29 && ChannelCount() > 16;
}

// Reads or writes one of the four group words. With a calibration switch the word is read and
// written back without questions. Otherwise the operator chooses: No reads and shows the word, Yes
// opens the mask dialog and writes the ticked channels, and Cancel leaves the module's word alone.
void TKrlpChannels::GroupStatusClick(int w) {
    if (!module_ || w < 1 || w > 4) return;
    CHVMod24f& m = *module_;
    const ModuleInfoRecord info = m.ReadModuleInfo();
    const int n = ChannelCount(info);
    const int cls = m.GetDeviceClass();
    // Some classes use the 32-bit word even with few channels: classes 27 and 70, and class 21
    // from firmware 5.0 on. More than 16 channels need it in any case.
    const bool wide = In(cls, {27, 70}) || (cls == 21 && m.GetFirmwareRelease() >= 5.0) || n > 16;
    const GroupWordTexts& texts = kGroupWords[w - 1];
    if (CommissioningSwitch()) {
        // Read and reset at once.
        if (wide) {
            const uint32_t value = ReadWord32(m, w);
            // Without an answer the value must not be written back, since it would not be the
            // module's own word.
            if (!ReadAnswered()) return;
            WriteWord32(m, w, value);
            ShowLongGroupWord(w, value, n);
            if (w == 1) StatusLabel1->clear();
        } else {
            const uint16_t value = ReadWord16(m, w);
            if (!ReadAnswered()) return;
            WriteWord16(m, w, value);
            ShowGroupWord(w, value);
            StatusLabel1->clear();
        }
        return;
    }
    const platform::Answer a = platform::MessageBox(
        platform::MessageRequest{QStringLiteral("Make a write access?"), QString::fromLatin1(texts.question),
                                 platform::Buttons::YesNoCancel, platform::Icon::Question, platform::Answer::Yes});
    if (a == platform::Answer::No) {
        ShowGroupStatus(w);
        return;
    }
    if (a != platform::Answer::Yes || !GroupStatusMask) return;
    GroupStatusMask->setWindowTitle(QString::fromLatin1(texts.dialog));
    GroupStatusMask->SetChannelCount(static_cast<uint8_t>(n));
    if (n > 16) GroupStatusMask->SetListHeight(34);
    // The modal dialog lets other events run, so the window may have another module when it
    // closes. The mask was made for m and is then dropped.
    if (RunModal(GroupStatusMask) != QDialog::Accepted || module_ != &m) return;
    uint32_t mask = 0;
    // Row l of the dialog goes to bit n - 1 - l, so the first row is the highest bit: with 16
    // channels row 0 gives 0x8000 and row 15 gives 0x0001.
    for (int l = 0; l < n; ++l)
        if (GroupStatusMask->Checked(l)) mask |= 1u << (n - 1 - l);
    if (n > 16) WriteWord32(m, w, mask);
    else WriteWord16(m, w, static_cast<uint16_t>(mask));
    SetLabelColour(StatusLabel1, Qt::black);
    StatusLabel1->clear();
}

void TKrlpChannels::ToolButton4Click() {
    if (!module_) return;
    // The communicator's copy of the insertion mode goes first; the window's own value serves only
    // while no communicator is set.
    const uint8_t insertion = Communicator ? Communicator->insertionModeCopy : InsertionMode;
    if (insertion != 0) {
        // In insertion mode the two resets are sent only after the module has answered a status
        // request. Otherwise a single event reset takes their place.
        module_->ReadModuleStatusByte();
        if (!ReadAnswered()) return;
        module_->SetSafetyLoopReset(1);
        module_->SetSupplyErrorReset(1);
    } else {
        module_->ResetModuleEvents();
    }
    SetLabelColour(StatusLabel1, Qt::black);
    StatusLabel1->clear();
}

void TKrlpChannels::ToolButton12Click() {
    if (!module_) return;
    const ModuleInfoRecord info = module_->ReadModuleInfo();
    const int cls = module_->GetDeviceClass();
    QString family;
    if (cls == 20) family = QStringLiteral("    YFR ");
    else if (cls == 21) family = QStringLiteral("    KTZ: ");
    else if (cls == 38 || cls == 39) family = QStringLiteral("    JPZ: ");
    else if (cls == 40) family = QStringLiteral("    DORN: ");
    else if (cls == 41) family = QStringLiteral("    DORP: ");
    else if (cls == 42) family = QStringLiteral("    PXU: ");
    else if (cls == 43) family = QStringLiteral("    RUV: ");
    else if (cls == 44) family = QStringLiteral("    NUBE: ");
    else if (cls == 50) family = QStringLiteral("    UQE: ");
    else if (cls == 52) family = QStringLiteral("    SOLVX_RUN: ");
    else if (cls == 53 || cls == 71) family = QStringLiteral("    GANTHIER: ");
    else if (cls == 90) family = QStringLiteral("    HYX: ");
    else if ((cls >= 22 && cls <= 32) || (cls >= 35 && cls <= 37) || In(cls, {60, 61, 70})) family = QStringLiteral("    KPZ: ");
    // The channel number is the one the module reports, not the capped one of the grid. A class
    // not covered above, such as 33 or 34, leaves the family out.
    const QString text = QStringLiteral("Device: ") + QString::fromLatin1(info.serial) +
                         QStringLiteral("    Firmware release: ") + QString::fromLatin1(info.firmware) +
                         QStringLiteral("    Channel number: ") + QString::number(module_->GetReportedChannels()) + family +
                         AddressText();
    platform::MessageBox(text, QStringLiteral("Device information of HV module"), platform::Buttons::Ok);
}

void TKrlpChannels::ToolButton9Click() {
    if (!module_ || !Supplies) return;
    const NominalPairCell nominal = module_->ReadVnominal();
    Supplies->SetModule(module_, ProgramWindow::KrlpGrid);
    // The dialog takes whole volts: a nominal voltage of 2000.7 is passed as 2000.
    Supplies->SetModuleInfo(static_cast<int16_t>(std::trunc(nominal.first)), module_->GetDeviceClass());
    OpenDialog(Supplies);
}

void TKrlpChannels::ToolButton19Click() {
    if (!module_ || !Config) return;
    Config->SetModule(module_, ProgramWindow::KrlpGrid, TimerHVChRefresh);
    Config->SetDeviceClass(module_->GetDeviceClass());
    OpenDialog(Config);
}

void TKrlpChannels::OpenDialog(QDialog* dialog) {
    if (!dialog) return;
    // show returns at once, so the refresh goes on beside the dialog. raise brings forward one
    // that was already open but covered.
    dialog->show();
    dialog->raise();
}

// Asks the module to get ready for a firmware update and waits until it reports so. The caller
// must have tested module_. False means that the first read got no answer or that the status bit
// did not come within 1001 attempts.
bool TKrlpChannels::PrepareUpdateState() {
    CHVMod24f& m = *module_;
    uint16_t control = m.ReadModuleControl();
    if (!ReadAnswered()) return false;
    // The two bits are added to the word just read, so the other control bits keep their state.
    // This is why an unanswered read ends the method first.
    control |= (1u << 0) | (1u << 2);
    // The control word is sent again at each attempt. With 1 ms of waiting in each, a module that
    // does not react holds the caller for about a second or more.
    for (int attempt = 0; attempt < 1001; ++attempt) {
        m.SetModuleControl(control);
        const uint16_t status = m.ReadModuleStatus();
        platform::WaitMs(1);
        if (status & (1u << 2)) return true;
    }
    return false;
}

void TKrlpChannels::ToolButton17Click() {
    if (!module_ || !KPZFlash) return;
    CHVMod24f* m = module_;
    const QString keptFilter = KPZFlash->OpenDialog1.filter;
    const QString type = QString::fromStdString(m->ReadDeviceType());
    bool showDialog = true;
    // The tests run from left to right, so the update state is requested only from a class 43
    // module with 7 channels.
    if (m->GetDeviceClass() == 43 && m->ReadModuleInfo().channels == 7 && !PrepareUpdateState()) {
        showDialog = false;
        platform::MessageBox(platform::MessageRequest{
            QStringLiteral("%1 did not enter its update state; the firmware update is not started.")
                .arg(MBox->currentText().isEmpty() ? QStringLiteral("The module") : MBox->currentText()),
            QStringLiteral("Flash programming"), platform::Buttons::Ok, platform::Icon::Warning, platform::Answer::Ok});
        if (!StillBound(m)) return;  // let go while the box was open
    }
    // The grid's own requests stop before the flash dialog gets its data, and the timer starts
    // again at the very end. A return between the two would leave the grid standing still.
    TimerHVChRefresh->SetEnabled(false);
    KPZFlash->SetInBootLoader(0);
    KPZFlash->SetModuleId(static_cast<uint16_t>(m->GetModuleCanId()));
    KPZFlash->SetCommunicator(Communicator);
    static const char* const kOwnFiles[] = {"Q3M7R", "R52S7", "R52M7", "R36K4", "R36V4", "R36V9",
                                            "R36M4", "R36M9", "DORN",  "DORP",  "Z29M4", "R93M4",
                                            "GWX731", "W47M4", "W47M9", "R71S7", "Y64M4", "R61V5"};
    // For a listed type the module's own files become the first choice: "R52S7" puts
    // "R52S7|R52S7*.hex|" in front of the usual filter.
    if (std::any_of(std::begin(kOwnFiles), std::end(kOwnFiles), [&](const char* code) { return type == QLatin1String(code); }))
        KPZFlash->OpenDialog1.filter = type + QLatin1Char('|') + type + QStringLiteral("*.hex|") + keptFilter;
    {
        // No log-on scan and no status reading meanwhile; the map is painted from cached status.
        const models::MainTimersPause pause(models::LogOnAndStatus);
        const forms::RegistryBusyHold busy;
        // RefreshChannel looks at flashBusy_ when it decides whether painting is held, so a tick
        // in the meantime cannot release the hold.
        flashBusy_ = true;
        model_->SetPaintHeld(true);
        if (showDialog) RunModal(KPZFlash);
        flashBusy_ = false;
        model_->SetPaintHeld(Aborted());
    }
    // The dialog object is kept between updates. Without restoring the filter, each update would
    // put another entry in front of it.
    KPZFlash->OpenDialog1.filter = keptFilter;
    TimerHVChRefresh->SetEnabled(true);
}

void TKrlpChannels::ToolButton14Click() {
    if (!module_) return;
    CHVMod24f& m = *module_;
    ValueCellF zero;
    m.SetVsetGeneral(zero);
    // The general set voltage and an empty on mask are sent before the mode changes, in either
    // direction.
    WriteOnMask(0);
    auto serialMessage = [&](uint8_t mode) {
        // The identity is read first so that the serial number in the message is the current one.
        // Its lower three bytes follow the mode, highest first: 0x123456 is sent as 0x12, 0x34,
        // 0x56.
        m.ReadModuleInfo();
        const uint32_t serial = m.GetSerialNumber();
        CanMessage message;
        const uint8_t bytes[] = {6, 0xE0, mode, 0x00, static_cast<uint8_t>(serial >> 16), static_cast<uint8_t>(serial >> 8),
                                 static_cast<uint8_t>(serial)};
        std::memcpy(message.bytes, bytes, sizeof bytes);
        Krlp().SendService(message);
    };
    // Without the exact switch the other branch runs on every click, so the module then gets the
    // message for normal mode even if it was not in percent mode.
    if (!percentMode_ && ServiceSwitchExact()) {
        percentMode_ = true;
        serialMessage(0x03);
        // percentMode_ has to be set before this call, because WriteHeaders picks the titles by
        // it.
        WriteHeaders();
        ShowTool(ToolButton20, true);
    } else {
        percentMode_ = false;
        serialMessage(0x04);
        WriteHeaders();
        ShowTool(ToolButton20, false);
    }
}

void TKrlpChannels::ToolButton14MouseMove() {
    ToolButton14->setToolTip(percentMode_
                                 ? QStringLiteral("Mode final calibration: Values of Vset, Iset, Vmeas and Imeas in percent!")
                                 : QStringLiteral("Mode normal resp. test: Real values of Vset, Iset, Vmeas and Imeas!"));
}

void TKrlpChannels::ToolButton20Click() {
    // The toggle is offered to more classes than the hint below, which reads the flag for classes
    // 70 and 21 alone.
    if (!module_ || !In(DeviceClass(), {70, 21, 39, 38, 27, 24, 26, 25})) return;
    ToggleFlag(&CHVMod24f::ReadFrequencySync, &CHVMod24f::SetFrequencySync);
}

void TKrlpChannels::ToolButton20MouseMove() {
    if (!module_ || !In(DeviceClass(), {70, 21})) return;
    HintFromFlag(ToolButton20, &CHVMod24f::ReadFrequencySync, "Frequency Syncronisation disabled.",
                 "Frequency Syncronisation enabled.");
}

void TKrlpChannels::ToolButton15Click() {
    if (!module_) return;
    // The range is switched to the opposite of the model's current one, and the tip names the
    // range just set: "LRC" for 1, "HRC" for 0.
    if (module_->GetCurrentRange()) {
        module_->SetCurrentRange(0);
        ToolButton15->setToolTip(QStringLiteral("HRC"));
    } else {
        module_->SetCurrentRange(1);
        ToolButton15->setToolTip(QStringLiteral("LRC"));
    }
}
