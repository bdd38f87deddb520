/*
 * Builds and runs the frame shared by the module control windows: menus, tool bar, channel panels,
 * group status words and status bar, all shaped by a FrameParameters record. The constructor
 * builds the widgets, then the refresh timer, then the start state; the Add methods fill the tool
 * bar and menus afterwards. Activation starts refreshing by timer or by a worker thread that hands
 * its steps back to the window's thread, deactivation slows or stops it, and hiding ends it. The
 * module list binds a model by name, and the channel names and unit labels are then brought into
 * line with that model. Typed values, access codes, record lines and key commands pass through the
 * helpers further down.
 */
#include "windows/ModuleControlWindow.h"

#include "bus/CInit.h"
#include "bus/Cancom.h"
#include "dialogs/Color.h"
#include "dialogs/Groupstatmask.h"
#include "dialogs/Progressform.h"
#include "forms/ProgramForms.h"
#include "models/ModelEnvironment.h"
#include "platform/AccessCodes.h"
#include "platform/CommandLine.h"
#include "platform/HandOver.h"
#include "platform/NumberText.h"
#include "platform/OperatorDialogs.h"
#include "platform/Paths.h"
#include "platform/ScreenPlacement.h"
#include "platform/TextFile.h"
#include "platform/VclTimer.h"
#include "windows/Bounds.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QThread>
#include <QTime>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

// Drives the refresh from a worker thread without touching widgets there: each round hands
// RefreshChannel to the thread of the window and waits for it. It keeps a plain pointer to the
// window, so the window has to stop and delete this object before it goes itself.
class THVRefrThread : public QThread {
public:
    explicit THVRefrThread(ModuleControlWindow* window) : window_(window) {}
    // After wait(): what the thread wrote is seen before the object goes.
    ~THVRefrThread() override { end_.Joined(); }
    // Ends the loop in run() once it is nonzero. It is atomic because it may be read and written
    // from different threads.
    std::atomic<uint8_t> done{0};

protected:
    // Repeats refresh steps until an interruption is requested. The request is looked at between
    // two steps, so a step already handed over is finished first and the thread ends after it.
    void run() override {
        while (!done.load()) {
            if (isInterruptionRequested()) {
                done = 1;
                break;
            }
            // The window pointer is copied into the lambda, so the step that runs in the other
            // thread does not reach back into this thread object.
            platform::RunOnThreadOfAndWait(window_, [w = window_] { w->RefreshChannel(); });
        }
        // Comes after the last hand-over, as the final act of run(); the destructor calls Joined()
        // on the same object as the counterpart.
        end_.Ended();
    }

private:
    ModuleControlWindow* window_;
    platform::WorkerEnd end_;
};

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// Compares the first command line argument without regard to case. Even when this holds,
// FormActivate uses the thread just for windows whose parameters offer it.
bool ThreadMode() { return platform::Argument(1).toLower() == QLatin1String("thread"); }

}  // namespace

// Makes a disabled, right-aligned edit for a module value. The object name is what findChild and
// style rules can address, so it belongs to the widget's interface and not just to its looks.
QLineEdit* MakeModuleEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setEnabled(false);
    e->setMaximumWidth(90);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Values stay readable while the edit is disabled.
    QPalette p = e->palette();
    // The colour is set for the Disabled group alone; an enabled edit keeps the text colour of the
    // style.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(Qt::black));
    e->setPalette(p);
    return e;
}

// Looks a module up by its list name and returns it if it is of the wanted class. RegisteredModule
// gives a variant, and get_if yields null when that variant holds something other than Model*, so
// a module of another class gives null here and no exception.
template <class Model>
Model* FindRegisteredModel(const QString& listName) {
    const forms::ModuleModel model = forms::Forms().RegisteredModule(listName);
    Model* const* found = std::get_if<Model*>(&model);
    return found ? *found : nullptr;
}

// The template body is in this source file, so other sources can link just the instantiations
// listed here. A new model class needs its own line, otherwise its callers fail at link time.
template CHVMod16Std* FindRegisteredModel<CHVMod16Std>(const QString&);
template CHVMod8Std* FindRegisteredModel<CHVMod8Std>(const QString&);
template CHVMod24SHP* FindRegisteredModel<CHVMod24SHP>(const QString&);
template CHVMod244SHP* FindRegisteredModel<CHVMod244SHP>(const QString&);
template CHVModIOStd* FindRegisteredModel<CHVModIOStd>(const QString&);
template CHVModNIMStd* FindRegisteredModel<CHVModNIMStd>(const QString&);
template CHVModNIMHP* FindRegisteredModel<CHVModNIMHP>(const QString&);
template CHVMod24f* FindRegisteredModel<CHVMod24f>(const QString&);

// Corrects the parameters before anything is built from them: at least one channel, because
// BuildChannelArea uses the front panel without asking, and at most four group words. BuildFrame
// has to come before FormCreate, which selects, colours and places what was built.
ModuleControlWindow::ModuleControlWindow(const FrameParameters& parameters, QWidget* parent)
    : QDialog(parent), params_(parameters) {
    if (params_.channels < 1) params_.channels = 1;
    if (params_.groupWords > 4) params_.groupWords = 4;
    // Gathers the unit label names by column, so BuildColumnTitles can look them up by PanelColumn
    // no matter whether the window uses column specs or one of the fixed layouts.
    for (const ColumnSpec& c : params_.columns) params_.unitNames[c.column] = c.unitName;
    setObjectName(params_.objectName);
    setWindowTitle(params_.caption);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    BuildFrame();
    TimerHVChRefresh = new VclTimer(this, params_.activeIntervalMs, false);
    TimerHVChRefresh->setObjectName(QStringLiteral("TimerHVChRefresh"));
    TimerHVChRefresh->SetOnTimer([this] { TimerHVChRefreshTimer(); });
    FormCreate();
}

ModuleControlWindow::~ModuleControlWindow() {
    // The thread works with a pointer to this window, so it has to be gone before any member is
    // destroyed.
    StopRefreshThread();
    record_.Close();
}

namespace {

bool VoltageColumn(PanelColumn col) {
    return col == VsetColumn || col == VmeasColumn || col == VnomColumn || col == VboundColumn;
}

// What a unit label of a panel column reads as designed.
QString DesignedUnit(PanelColumn col, const QString& current) {
    if (col == StatusColumn) return QString();
    if (col == RampColumn) return QStringLiteral("V/sec");
    return VoltageColumn(col) ? QStringLiteral("V") : current;
}

}  // namespace

// Column titles with their unit labels over the panels in one row.
void ModuleControlWindow::BuildColumnTitles() {
    // Makes one box per column, each with a title and, where the parameters name one, a unit
    // label. Which set of columns appears depends on the parameters: the column specs if there are
    // some, otherwise the long set for nominalEdits, otherwise the short set of five.
    auto* header = new QWidget(this);
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(4, 0, 4, 0);
    hl->setSpacing(4);
    const QString v = QStringLiteral("V");
    const QString c = params_.currentUnitDesigned;
    // Adds one title box. Passing kPanelColumns as the column means a blank filler: it lies
    // outside the range of real columns, so no unit name is looked up and no unit label is made.
    auto column = [&](PanelColumn which, const char* name, const QString& text, const QString& unit, int width) {
        auto* box = new QWidget(header);
        auto* bl = new QHBoxLayout(box);
        bl->setContentsMargins(0, 0, 0, 0);
        bl->setSpacing(2);
        QLabel* t = new QLabel(text, box);
        if ((params_.nominalEdits || !params_.columns.empty()) && name) t->setObjectName(QString::fromLatin1(name));
        bl->addWidget(t);
        const QString unitName = which < kPanelColumns ? params_.unitNames[which] : QString();
        if (!unitName.isEmpty()) {
            // Stored per column so that BuildChannelArea can later sort the label into the voltage
            // or current units that UnitLabelsStep rewrites.
            ColumnUnits[which] = new QLabel(unit, box);
            ColumnUnits[which]->setObjectName(unitName);
            bl->addWidget(ColumnUnits[which]);
        }
        bl->addStretch();
        box->setMinimumWidth(width);
        hl->addWidget(box);
    };
    // With side-by-side panels the titles would not line up with anything, so the header is
    // hidden. Its labels still exist and can be found by name.
    header->setVisible(!params_.panelsSideBySide);
    // A blank filler 80 wide comes first, so the titles start to the right of the space at the
    // head of the panels.
    column(kPanelColumns, nullptr, QString(), QString(), 80);
    if (!params_.columns.empty()) {
        for (const ColumnSpec& spec : params_.columns) {
            const PanelColumn col = spec.column;
            const QByteArray name = spec.titleName.toLatin1();
            column(col, name.isEmpty() ? nullptr : name.constData(), spec.title, DesignedUnit(col, c),
                   col == StatusColumn ? 110 : 70);
        }
        if (params_.regulationMarks) column(kPanelColumns, nullptr, QString(), QString(), 60);
    } else if (params_.nominalEdits) {
        column(VsetColumn, "ChLabel1", QStringLiteral("V set"), v, 70);
        column(VmeasColumn, "ChLabel2", QStringLiteral("V meas"), v, 70);
        column(VnomColumn, "ChLabel3", QStringLiteral("V nominal"), v, 70);
        column(CurrentColumn, "ChLabel4", params_.currentTitle, c, 70);
        column(ImeasColumn, "ChLabel5", QStringLiteral("I meas"), c, 70);
        if (params_.tripEdits) column(TripColumn, "ChLabel7", QStringLiteral("I trip"), c, 70);
        column(InomColumn, "ChLabel6", QStringLiteral("I nominal"), c, 70);
        column(RampColumn, "ChLabel8", QStringLiteral("Ramp"), QStringLiteral("V/sec"), 70);
        column(StatusColumn, "ChLabel9", QStringLiteral("Status"), QString(), 110);
    } else {
        column(VsetColumn, nullptr, QStringLiteral("Vset"), v, 70);
        column(VmeasColumn, nullptr, QStringLiteral("Vmeas"), v, 70);
        column(ImeasColumn, nullptr, QStringLiteral("Imeas"), c, 70);
        column(CurrentColumn, nullptr, params_.currentTitle, c, 70);
        column(StatusColumn, nullptr, QStringLiteral("Status"), QString(), 110);
    }
    layout_->addWidget(header);
}

// Column titles with their unit labels (or the captions and units beside side-by-side panels), one
// ChannelPanel per channel and the module line.
void ModuleControlWindow::BuildChannelArea() {
    const QString v = QStringLiteral("V");
    const QString c = params_.currentUnitDesigned;
    // True when column specs supply the captions and units beside the panels; the header row is
    // then not built at all, which avoids two sets of labels for the same columns.
    const bool columnsBeside = params_.panelsSideBySide && !params_.columns.empty();
    if (!columnsBeside) BuildColumnTitles();

    PanelShape shape;
    shape.stacked = params_.panelsSideBySide;
    shape.vnomName = params_.vnomName;
    shape.inomName = params_.inomName;
    std::vector<PanelColumn> columns;
    for (const ColumnSpec& spec : params_.columns) columns.push_back(spec.column);
    // The panel's position in Panels equals the index given to it, and code further down relies on
    // this when it goes from a channel index to Panels[i]. Without column specs the panel gets the
    // fixed set of edits described by shape; with them it gets exactly the listed columns.
    for (int i = 0; i < params_.channels; ++i)
        Panels.push_back(columns.empty() ? new ChannelPanel(i, params_.currentName, this, params_.nominalEdits,
                                                            params_.nominalEdits && params_.tripEdits, shape)
                                         : new ChannelPanel(i, params_.currentName, columns, this,
                                                            params_.regulationMarks, params_.secondNominalLines,
                                                            params_.panelsSideBySide));
    std::vector<std::pair<PanelColumn, QLabel*>> units;  // the unit labels the unit step writes
    if (params_.panelsSideBySide) {
        std::vector<RowLabel> captions, unitLabels;
        // Captions from rowCaptions carry no object names; those from the column specs get one
        // name per row of panels, the first from titleName and the others from moreTitleNames.
        for (const QString& text : params_.rowCaptions) captions.push_back({text, {}});
        for (const QString& text : params_.rowUnits) unitLabels.push_back({text, {}});
        for (const ColumnSpec& spec : params_.columns) {
            captions.push_back({spec.title, QStringList{spec.titleName} + spec.moreTitleNames});
            unitLabels.push_back({DesignedUnit(spec.column, c), QStringList{spec.unitName} + spec.moreUnitNames});
        }
        const auto placed = BuildSideBySidePanels(captions, unitLabels, params_.panelsPerRow);
        // The labels are matched with column specs by position, which makes sense only if such
        // specs exist; hence columnsBeside in the loop condition.
        for (size_t row = 0; columnsBeside && row < placed.size(); ++row)
            for (size_t i = 0; i < params_.columns.size(); ++i) {
                const PanelColumn col = params_.columns[i].column;
                QLabel* unit = placed[row][i];
                // A unit label without an object name keeps the text it was designed with, because
                // it is not put among the labels that the unit step rewrites.
                if (unit->objectName().isEmpty()) continue;
                // ColumnUnits has one slot per column, so the first row of panels takes it. The
                // labels of further rows go straight into units and are collected with the others
                // below.
                if (row == 0) ColumnUnits[col] = unit;
                else units.push_back({col, unit});
            }
    } else
        for (ChannelPanel* panel : Panels) layout_->addWidget(panel);
    // Matches selected_, which FormCreate sets to 0. There is a front panel because the
    // constructor raises the channel count to at least one.
    Panels.front()->SetLabelSelected(true);

    // Module values.
    auto* module = new QWidget(this);
    auto* ml = new QGridLayout(module);
    ml->setContentsMargins(4, 2, 4, 2);
    if (!params_.nominalEdits && params_.columns.empty()) {
        // The second unit labels of the 16-channel form, kept hidden.
        for (const char* name : {"UnitVsetLabel2", "UnitVmeasLabel2"}) voltageUnits_.push_back(MakeLabel(module, name, v));
        for (const char* name : {"UnitImeasLabel2", "UnitItripLabel2"}) currentUnits_.push_back(MakeLabel(module, name, c));
        for (QLabel* hidden : voltageUnits_) hidden->hide();
        for (QLabel* hidden : currentUnits_) hidden->hide();
    }
    // An empty rampUnit means that the label follows the voltage unit (V/sec or kV/sec); a given
    // text is shown as it stands and UnitLabelsStep leaves it alone.
    const bool rampInVolts = params_.rampUnit.isEmpty();
    RampUnit = MakeLabel(module, rampInVolts ? "UnitRampLabel1" : "RampLabel8",
                         rampInVolts ? QStringLiteral("V/sec") : params_.rampUnit);
    UnitVmax3 = new QLabel(v, module);
    UnitVmax3->setObjectName(params_.vmaxUnitName);
    UnitCmax3 = new QLabel(c, module);
    UnitCmax3->setObjectName(params_.imaxUnitName);
    Ramp = MakeModuleEdit(module, "Ramp");
    Filter = MakeModuleEdit(module, "Filter");
    Vmax2 = MakeLabel(module, "Vmax2", QStringLiteral("-------"));
    // The object name is the stem from the parameters with a 2 added, and the title below takes
    // the same stem with a 1. The temporary byte array lives until the call has returned, long
    // enough for MakeLabel to make its own string from it.
    Cmax2 = MakeLabel(module, (params_.imaxStem + QLatin1Char('2')).toLatin1().constData(), QStringLiteral("--------"));
    SafetyL = MakeLabel(module, "SafetyL", QStringLiteral("Safety loop is open"));
    QLabel* filterUnit = MakeLabel(module, "FilterLabel2", params_.filterUnit);
    QLabel* vmaxTitle = MakeLabel(module, "Vmax1", params_.vmaxTitle);
    QLabel* imaxTitle =
        MakeLabel(module, (params_.imaxStem + QLatin1Char('1')).toLatin1().constData(), params_.imaxTitle);
    QLabel* filterTitle = MakeLabel(module, "FilterLabel1", params_.filterTitle);
    // Counts the grid columns while the widgets are added. The thirteen widgets take columns 0 to
    // 12, so the stretch set afterwards falls on the empty column 13 and keeps them pushed to the
    // left.
    int at = 0;
    for (QWidget* w : {static_cast<QWidget*>(MakeLabel(module, "RampLabel1", params_.rampTitle)),
                       static_cast<QWidget*>(Ramp), static_cast<QWidget*>(RampUnit), static_cast<QWidget*>(filterTitle),
                       static_cast<QWidget*>(Filter), static_cast<QWidget*>(filterUnit), static_cast<QWidget*>(vmaxTitle),
                       static_cast<QWidget*>(Vmax2), static_cast<QWidget*>(UnitVmax3), static_cast<QWidget*>(imaxTitle),
                       static_cast<QWidget*>(Cmax2), static_cast<QWidget*>(UnitCmax3), static_cast<QWidget*>(SafetyL)})
        ml->addWidget(w, 0, at++);
    ml->setColumnStretch(at, 1);
    // What a window does not show stays hidden.
    filterUnit->setVisible(!params_.filterUnit.isEmpty() && !params_.filterTitle.isEmpty());
    filterTitle->setVisible(!params_.filterTitle.isEmpty());
    Filter->setVisible(!params_.filterTitle.isEmpty());
    for (QWidget* w : {static_cast<QWidget*>(vmaxTitle), static_cast<QWidget*>(Vmax2), static_cast<QWidget*>(UnitVmax3)})
        w->setVisible(!params_.vmaxTitle.isEmpty());
    for (QWidget* w : {static_cast<QWidget*>(imaxTitle), static_cast<QWidget*>(Cmax2), static_cast<QWidget*>(UnitCmax3)})
        w->setVisible(!params_.imaxTitle.isEmpty());
    SafetyL->setVisible(params_.safetyLoop);
    // Hides the whole line at once. The widgets are built in any case, so code that writes to
    // Ramp, Vmax2 or SafetyL needs no check for null.
    module->setVisible(params_.moduleLine);
    layout_->addWidget(module);
    for (int col = 0; col < kPanelColumns; ++col)
        if (ColumnUnits[col]) units.push_back({static_cast<PanelColumn>(col), ColumnUnits[col]});
    // Sorts the labels by what UnitLabelsStep has to write into them. Status has no unit and ramp
    // has its own text there, so both stay out of the two lists; what is left over counts as
    // current.
    for (auto [col, unit] : units) {
        if (VoltageColumn(col)) voltageUnits_.push_back(unit);
        else if (col != RampColumn && col != StatusColumn) currentUnits_.push_back(unit);
    }
    voltageUnits_.push_back(UnitVmax3);
    currentUnits_.push_back(UnitCmax3);
}

// Builds the window from top to bottom; the order of the addWidget calls is the order on the
// screen. The layout has to exist first because BuildChannelArea adds to it.
void ModuleControlWindow::BuildFrame() {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(4, 0, 4, 2);
    layout_->setSpacing(3);
    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu1"));
    layout_->setMenuBar(MainMenu);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(params_.toolBarName);
    ToolBar1->setIconSize(QSize(20, 20));
    layout_->addWidget(ToolBar1);

    // The list is made here but put on the tool bar later by AddModuleList, so each window decides
    // where it stands among its tools. It starts disabled, in step with hotkeys being on at the
    // start; ToggleHotkeys enables it.
    MBox = new QComboBox(this);
    MBox->setObjectName(QStringLiteral("MBox"));
    MBox->setEnabled(false);
    MBox->setMinimumWidth(90);
    // Lets eventFilter see the keys of the list before the combo box handles them.
    MBox->installEventFilter(this);
    // This signal also comes when code changes the text, which is why MBoxChange checks
    // listTyping_. The activated signal below comes just from a choice by the operator.
    connect(MBox, &QComboBox::currentTextChanged, this, [this](const QString&) { MBoxChange(); });
    connect(MBox, QOverload<int>::of(&QComboBox::activated), this, [this](int) { MBoxCloseUp(); });

    if (params_.channelPanels) BuildChannelArea();
    else {
        // A window without channel panels gets an empty layout here to fill with its own contents.
        // The stretch of 1 gives it the spare height.
        ContentLayout = new QVBoxLayout;
        ContentLayout->setContentsMargins(0, 0, 0, 0);
        layout_->addLayout(ContentLayout, 1);
    }

    // Group-status display.
    auto* groups = new QWidget(this);
    auto* gl = new QGridLayout(groups);
    gl->setContentsMargins(4, 2, 4, 2);
    // At most four rounds, as the constructor limits groupWords. Titles may be fewer than words,
    // and a missing one becomes an empty caption; the object names are taken by index without such
    // a check.
    for (int n = 0; n < params_.groupWords; ++n) {
        const QString caption = n < params_.groupTitles.size() ? params_.groupTitles.at(n) : QString();
        auto* t = new QLabel(caption, groups);
        t->setObjectName(params_.groupTitleNames[static_cast<size_t>(n)]);
        GroupLabels[n] = new QLabel(QStringLiteral("0x0000"), groups);
        GroupLabels[n]->setObjectName(params_.groupNames[static_cast<size_t>(n)]);
        GroupLabels[n]->setToolTip(QStringLiteral("0000 0000 0000 0000"));
        GroupLabels[n]->setBuddy(GroupLabels[n]);
        gl->addWidget(t, 0, n);
        gl->addWidget(GroupLabels[n], 1, n);
    }
    groups->setVisible(params_.groupWords > 0);
    layout_->addWidget(groups);

    // Status bar.
    Panel17 = new QFrame(this);
    Panel17->setObjectName(QStringLiteral("Panel17"));
    Panel17->setFrameShape(QFrame::Panel);
    Panel17->setFrameShadow(QFrame::Sunken);
    auto* sl = new QHBoxLayout(Panel17);
    sl->setContentsMargins(4, 1, 4, 1);
    StatusLabel1 = MakeLabel(Panel17, "StatusLabel1", QString());
    StatusLabel3 = MakeLabel(Panel17, "StatusLabel3", QString());
    LTime = MakeLabel(Panel17, "LTime", QString());
    sl->addWidget(StatusLabel1, 1);
    sl->addWidget(StatusLabel3);
    sl->addWidget(LTime);
    layout_->addWidget(Panel17);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));

    // Connected for each panel once it exists. A right click selects the channel before the menu
    // pops up, so commands from the menu act on the panel under the mouse and not on the one
    // selected before.
    for (ChannelPanel* p : Panels) {
        p->onSelect = [this](int ch) { SelectChannel(ch); };
        p->onContextMenu = [this](int ch, const QPoint& at) {
            SelectChannel(ch);
            PopupMenu1->popup(at);
        };
    }
}

// Splits the panels into rows and puts a caption column on the left and a unit column on the right
// of each row. With 10 panels and 4 per row this gives rows of 4, 4 and 2; a panelsPerRow of 0 or
// less puts all panels in one row. The result holds the unit labels of each row in the order of
// units, so a caller can find them by row and position.
std::vector<std::vector<QLabel*>> ModuleControlWindow::BuildSideBySidePanels(const std::vector<RowLabel>& captions,
                                                                             const std::vector<RowLabel>& units,
                                                                             int panelsPerRow) {
    // Per row of panels: the captions, the panels and the units side by side; every caption stands
    // level with its edit.
    const size_t perRow = panelsPerRow > 0 ? static_cast<size_t>(panelsPerRow) : Panels.size();
    // The label columns have no frame of their own. Adding the panel's frame width to their
    // margins keeps them at the same height as the contents of the panels.
    const int frame = Panels.front()->frameWidth();
    std::vector<std::vector<QLabel*>> placed;
    for (size_t first = 0; first < Panels.size(); first += perRow) {
        const qsizetype row = static_cast<qsizetype>(placed.size());
        auto* block = new QWidget(this);
        // The first block has the bare name and later ones count from 2: PanelBlock, PanelBlock2,
        // PanelBlock3.
        block->setObjectName(row == 0 ? QStringLiteral("PanelBlock") : QStringLiteral("PanelBlock%1").arg(row + 1));
        auto* bl = new QHBoxLayout(block);
        bl->setContentsMargins(0, 0, 0, 0);
        bl->setSpacing(4);
        auto labels = [&](const std::vector<RowLabel>& texts, Qt::Alignment align) {
            std::vector<QLabel*> made;
            auto* column = new QWidget(block);
            auto* cl = new QVBoxLayout(column);
            cl->setContentsMargins(4, 2 + frame, 4, 2 + frame);
            cl->setSpacing(ChannelPanel::kStackedSpacing);
            // Level with the channel labels (a spacer gets no spacing of its own).
            cl->addSpacing(ChannelPanel::kStackedRow + ChannelPanel::kStackedSpacing);
            for (const RowLabel& text : texts) {
                auto* l = new QLabel(text.text, column);
                // The names are listed per row of panels. If there are fewer names than rows, the
                // label stays without a name, and BuildChannelArea then does not treat it as a
                // unit to be rewritten.
                if (row < text.names.size()) l->setObjectName(text.names.at(row));
                // Each line has the fixed height of a stacked panel row; together with the shared
                // spacing this keeps line n beside edit n.
                l->setFixedHeight(ChannelPanel::kStackedRow);
                l->setAlignment(align | Qt::AlignVCenter);
                cl->addWidget(l);
                made.push_back(l);
            }
            cl->addStretch();
            bl->addWidget(column, 0, Qt::AlignTop);
            return made;
        };
        labels(captions, Qt::AlignRight);
        for (size_t i = first; i < std::min(first + perRow, Panels.size()); ++i) bl->addWidget(Panels[i], 0, Qt::AlignTop);
        // Just the unit column is handed back, since its texts change with the module. The
        // captions stay as they are.
        placed.push_back(labels(units, Qt::AlignLeft));
        bl->addStretch();
        layout_->addWidget(block);
    }
    return placed;
}

// ----- tool bar and menus ---------------------------------------------------------------------------

QToolButton* ModuleControlWindow::AddToolButton(const char* name, const QString& hint, int standardIcon, bool shown,
                                                std::function<void()> handler) {
    // The shared way to make a tool. It connects the handler and remembers the button together
    // with its tool bar action, which ShowTool and ToolShown need later.
    auto* b = new QToolButton(ToolBar1);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setIcon(style()->standardIcon(static_cast<QStyle::StandardPixmap>(standardIcon)));
    b->setAutoRaise(true);
    // A click on a tool leaves the keyboard focus where it was, so the hotkeys of the window go on
    // working afterwards.
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QToolButton::clicked, this, [handler = std::move(handler)] { handler(); });
    // A widget in a QToolBar is shown and hidden through the action returned here, not through the
    // widget's own visibility. That is why the pair is kept.
    QAction* a = ToolBar1->addWidget(b);
    tools_.push_back({b, a});
    ShowTool(b, shown);
    return b;
}

void ModuleControlWindow::AddModuleList() { ToolBar1->addWidget(MBox); }

QToolButton* ModuleControlWindow::AddGroupButton(const char* name, const QString& hint, int n,
                                                 std::function<void()> handler) {
    // The icon passed here is not seen, because the text-only style shows the number instead.
    QToolButton* b = AddToolButton(name, hint, QStyle::SP_DialogHelpButton, true, std::move(handler));
    b->setText(QString::number(n));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

void ModuleControlWindow::AddSuppliesTool() {
    ToolButton9 = AddToolButton("ToolButton9", QStringLiteral("Show voltage supplies and modul temperature"),
                                QStyle::SP_DriveHDIcon, true, [this] { ToolButton9Click(); });
}

void ModuleControlWindow::AddDeviceInformationTool() {
    ToolButton12 = AddToolButton("ToolButton12", QStringLiteral("Device information"),
                                 QStyle::SP_MessageBoxInformation, true, [this] { ToolButton12Click(); });
}

void ModuleControlWindow::AddListAndServiceTools(const QString& setupHint) {
    AddModuleList();
    // Starts hidden: there is nothing to save until recording is switched on, and Statistic1Click
    // then shows it.
    ToolButton16 = AddToolButton("ToolButton16", QStringLiteral("Save mesurement"), QStyle::SP_DialogSaveButton, false,
                                 [this] { ToolButton16Click(); });
    // This tool and ToolButton19 start hidden too and appear through ShowAccessTools.
    ToolButton17 = AddToolButton("ToolButton17", QStringLiteral("Flash programming"), QStyle::SP_ArrowUp, false,
                                 [this] { ToolButton17Click(); });
    ToolButton19 = AddToolButton("ToolButton19", setupHint, QStyle::SP_FileDialogContentsView, false,
                                 [this] { ToolButton19Click(); });
}

void ModuleControlWindow::AddClosingTools(const char* hotkeyName, const QString& hotkeyHint,
                                          std::function<void()> password) {
    // A window that gives no password handler of its own gets the common one, ToolButton10Click.
    if (!password) password = [this] { ToolButton10Click(); };
    ToolButton10 = AddToolButton("ToolButton10", QStringLiteral("Enter a password"), QStyle::SP_DialogApplyButton, true,
                                 std::move(password));
    // Without a name there is no button and HotkeyButton is not set here; ToggleHotkeys checks for
    // that before changing the hint.
    if (hotkeyName)
        HotkeyButton = AddToolButton(hotkeyName, hotkeyHint, QStyle::SP_ComputerIcon, true, [this] { ToggleHotkeys(); });
    ToolButton18 = AddToolButton("ToolButton18", QStringLiteral("Help"), QStyle::SP_DialogHelpButton, true,
                                 [this] { ToolButton18Click(); });
    ToolButton6 = AddToolButton("ToolButton6", QStringLiteral("Exit"), QStyle::SP_DialogCloseButton, true,
                                [this] { ToolButton6Click(); });
}

// Opens or closes the service functions together, in the tool bar and in the menus. The flash
// item, the save item and both tools are used without a check for null, so AddFlashItem,
// AddFileMenu and AddListAndServiceTools must have run before.
void ModuleControlWindow::ShowAccessTools(bool flash, bool setup) {
    Flash1->setEnabled(flash);
    ShowTool(ToolButton17, flash);
    ShowTool(ToolButton19, setup);
    SaveAll->setEnabled(setup);
}

// Registers a handler to be run when the mouse enters the button. The filter installed here brings
// the Enter event to eventFilter, which looks the button up in hoverHints_.
void ModuleControlWindow::HintOnHover(QToolButton* button, std::function<void()> hint) {
    button->installEventFilter(this);
    hoverHints_.push_back({button, std::move(hint)});
}

QAction* ModuleControlWindow::AddStatisticItem(QMenu* menu, const char* name) {
    return AddMenuItem(menu, name, QStringLiteral("&Statistic"), [this] { Statistic1Click(); });
}

QAction* ModuleControlWindow::AddFlashItem(QMenu* menu, std::function<void()> handler) {
    // Created disabled; ShowAccessTools enables it together with the flash tool.
    Flash1 = AddMenuItem(menu, "Flash1", QStringLiteral("Flash"), std::move(handler), false);
    return Flash1;
}

QMenu* ModuleControlWindow::AddFileMenu(const QString& title, const char* exitName, const QString& objectName) {
    QMenu* file = MainMenu->addMenu(title);
    if (!objectName.isEmpty()) file->setObjectName(objectName);
    // Also created disabled, until ShowAccessTools is called with setup granted.
    SaveAll = AddMenuItem(file, "SaveAll", QStringLiteral("&Save all set values to EEPROM"), [this] { SaveAllClick(); },
                          false);
    file->addSeparator();
    AddMenuItem(file, exitName, QStringLiteral("&Exit"), [this] { ToolButton6Click(); });
    return file;
}

QMenu* ModuleControlWindow::AddTimerMenu(const QString& objectName) {
    QMenu* timer = MainMenu->addMenu(QStringLiteral("&Timer"));
    if (!objectName.isEmpty()) timer->setObjectName(objectName);
    AddMenuItem(timer, "LooptimeL1", QStringLiteral("&Record time"), [this] { LooptimeL1Click(); });
    return timer;
}

QMenu* ModuleControlWindow::AddHelpMenu(const char* helpName, std::function<void()> help, const QString& objectName) {
    QMenu* menu = MainMenu->addMenu(QStringLiteral("&Help"));
    if (!objectName.isEmpty()) menu->setObjectName(objectName);
    AddMenuItem(menu, helpName, QStringLiteral("&Hevoran"), std::move(help));
    AddMenuItem(menu, "Devicemanual1", QStringLiteral("&Device manual"), [this] { Devicemanual1Click(); });
    return menu;
}

// Registers one command in up to three places: the pop-up menu, the main menu and the hotkeys. A
// null menu or name leaves that entry out, and the name "-" puts a separator there. Without a
// menuCaption the main menu uses the pop-up caption. A key of 0 means no hotkey; other keys must
// be in the form keyPressEvent compares with, so a Ctrl combination is given as CtrlKey of the
// letter.
void ModuleControlWindow::AddCommandItems(QMenu* popup, QMenu* menu, const char* popupName, const char* menuName,
                                          const char* caption, const char* menuCaption, int key,
                                          std::function<void()> run) {
    auto add = [&](QMenu* m, const char* name, const char* text) {
        if (!m || !name) return;
        if (std::strcmp(name, "-") == 0) {
            m->addSeparator();
            return;
        }
        QAction* a = m->addAction(QString::fromUtf8(text));
        a->setObjectName(QString::fromLatin1(name));
        // Without a handler the item is still added and can be found by name, but choosing it does
        // nothing.
        if (run) connect(a, &QAction::triggered, this, [run] { run(); });
    };
    add(popup, popupName, caption);
    add(menu, menuName, menuCaption ? menuCaption : caption);
    if (key && run) commandKeys_.push_back({key, run});
}

// Searches all descendants of the window by object name, so items in any menu or submenu are
// found. The result is null if there is no such item.
QAction* ModuleControlWindow::MenuItem(const char* name) const {
    return findChild<QAction*>(QString::fromLatin1(name));
}

void ModuleControlWindow::ToolButton18Click() { OpenHelpFile(); }

// Sets visibility on the tool bar action and the enabled state on the button. ToolShown asks for
// both, so the two are kept in step here.
void ModuleControlWindow::ShowTool(QToolButton* button, bool shownAndEnabled) {
    for (auto& [b, a] : tools_)
        if (b == button) a->setVisible(shownAndEnabled);
    button->setEnabled(shownAndEnabled);
}

bool ModuleControlWindow::ToolShown(QToolButton* button) const {
    for (const auto& [b, a] : tools_)
        if (b == button) return a->isVisible() && b->isEnabled();
    // A button that was not made by AddToolButton is unknown to tools_ and counts as not shown.
    return false;
}

QAction* ModuleControlWindow::AddMenuItem(QMenu* menu, const char* name, const QString& caption,
                                          std::function<void()> handler, bool enabled) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    a->setEnabled(enabled);
    connect(a, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
    return a;
}

// ----- creation, activation, closing ---------------------------------------------------------------

void ModuleControlWindow::FormCreate() {
    // Puts the state into its start values. It runs at the end of the constructor and needs the
    // panels and the status labels to exist.
    record_.Close();
    recording_ = 0;
    // Hotkeys start switched on. This fits the value edits and the module list, which are not
    // editable until ToggleHotkeys changes over.
    hotkeys_ = 1;
    // In milliseconds; LooptimeL1Click divides by 1000 to offer it in seconds.
    recordInterval_ = 1000;
    tickCounter_ = 0;
    selected_ = 0;
    for (ChannelPanel* p : Panels) p->SetLabelSelected(p->Index() == 0);
    PlaceWindowFromScreenFile(this, params_.screenPair);
    refreshThread_ = nullptr;
    ReadColours();
}

// Reads pairs of key and decimal colour number in the fixed order of kKeys. With the tokens Vset
// 255 Vmeas 128 the first round takes Vset and 255, the second Vmeas and 128. If the file cannot
// be read, the edits keep their colours and the status fields become white.
void ModuleControlWindow::ReadColours() {
    QByteArray bytes;
    if (!platform::ReadFile(platform::SettingsFilePath(QStringLiteral("Colors.cfg")), &bytes)) {
        statusColour_ = Qt::white;
        for (ChannelPanel* p : Panels) p->ShowStatus(p->Status->text(), statusColour_);
        return;
    }
    // The order is that of the rows in the file, because the tokens are read once from front to
    // back. Moving or leaving out a key here would shift all rows after it.
    static const char* const kKeys[] = {"Vset",  "Vmeas", "Vbound",   "Vnominal", "Iset",  "Imeas",
                                        "Itrip", "Ibound", "Inominal", "Ramp",     "Status"};
    const QStringList tokens = platform::Tokens(bytes);
    int at = 0;
    // Past the end of the file it returns an empty string, so a short file ends in keys that do
    // not match and not in an access outside the list.
    auto take = [&]() -> QString { return at < tokens.size() ? tokens.at(at++) : QString(); };
    statusColour_ = QColor(Qt::black);  // a status colour not found stays black
    for (const char* key : kKeys) {
        const QString k = QString::fromLatin1(key);
        // A row this window does not offer still takes up two tokens in the file. Both are skipped
        // so that the next key is read from the right place.
        if (!params_.colourKeys.contains(k)) {
            take();
            take();
            continue;
        }
        // A key token that differs leaves the row alone; its value token is read as the next key.
        if (take() != k) continue;
        bool ok = false;
        const int code = take().toInt(&ok, 10);
        // A value that is not a decimal number leaves the row's colour as it was. Its token has
        // been used up, so the following rows still line up.
        if (ok) ApplyRowColour(k, colors::ToQColor(code));
    }
    // The status colour is applied after the loop, because ApplyRowColour just notes it. The text
    // is passed back unchanged.
    for (ChannelPanel* p : Panels) p->ShowStatus(p->Status->text(), statusColour_);
}

// Gives one kind of edit the same background on all panels. Iset and Itrip mean the same edit,
// ITrip; if a window offers both keys, the later one in kKeys, Itrip, decides the colour. A panel
// that has no such edit is passed over.
void ModuleControlWindow::ApplyRowColour(const QString& key, const QColor& c) {
    if (key == QLatin1String("Status")) {
        statusColour_ = c;
        return;
    }
    for (ChannelPanel* p : Panels) {
        QLineEdit* edit = nullptr;
        if (key == QLatin1String("Vset")) edit = p->Vset;
        else if (key == QLatin1String("Vmeas")) edit = p->Vmeas;
        else if (key == QLatin1String("Imeas")) edit = p->Imeas;
        else if (key == QLatin1String("Itrip") || key == QLatin1String("Iset")) edit = p->ITrip;
        else if (key == QLatin1String("Vnominal")) edit = p->Vnom;
        else if (key == QLatin1String("Inominal")) edit = p->Inom;
        else if (key == QLatin1String("Ramp")) edit = p->Grad;
        else if (key == QLatin1String("Vbound")) edit = p->Vbound;
        else if (key == QLatin1String("Ibound")) edit = p->Ibound;
        if (edit) ChannelPanel::SetEditBackground(edit, c);
    }
}

// Runs each time the window becomes active. It starts refreshing at the active rate, then writes
// channel names and units anew, since the bound module may have changed in the meantime, and at
// last sets the list to the bound module.
void ModuleControlWindow::FormActivate() {
    refreshCursor_ = 1;
    if (!params_.refreshThreadOffered || !ThreadMode()) {
        TimerHVChRefresh->SetEnabled(true);
        TimerHVChRefresh->SetInterval(params_.activeIntervalMs);
    } else {
        // A thread still running is ended first, because StartRefreshThread does nothing while one
        // exists.
        StopRefreshThread();
        StartRefreshThread();
    }
    ChannelNamesStep();
    UnitLabelsStep();
    const QString name = ModuleListName();
    const int item = MBox->findText(name);
    if (item >= 0) {
        listTyping_ = 1;  // selecting the item is not an operator's choice
        MBox->setCurrentIndex(item);
    }
    // Cleared whether or not the name was found, so activating the window also ends an unfinished
    // typing state in the list.
    listTyping_ = 0;
}

// With the timer, the window goes on refreshing in the background at the slower rate. The thread
// has no such rate and is stopped; FormActivate starts a new one.
void ModuleControlWindow::FormDeactivate() {
    if (params_.refreshThreadOffered && ThreadMode()) StopRefreshThread();
    else TimerHVChRefresh->SetInterval(params_.inactiveIntervalMs);
}

void ModuleControlWindow::FormClose() {
    // The thread first: the step it may still hand over must not find the timer to restart.
    StopRefreshThread();
    TimerHVChRefresh->SetEnabled(false);
}

void ModuleControlWindow::StopRefreshing() {
    TimerHVChRefresh->SetEnabled(false);
    StopRefreshThread();
}

// Keeps to one thread per window: a second call while one exists has no effect.
void ModuleControlWindow::StartRefreshThread() {
    if (refreshThread_) return;
    refreshThread_ = new THVRefrThread(this);
    refreshThread_->start();
}

// Ends the thread and waits until it is gone; without a thread it returns at once. It has to be
// called from the window's own thread, as it delivers the events posted to the window.
void ModuleControlWindow::StopRefreshThread() {
    if (!refreshThread_) return;
    refreshThread_->requestInterruption();
    // Serve the thread's pending refresh step while waiting, so neither side waits for the other.
    while (!refreshThread_->wait(2)) QCoreApplication::sendPostedEvents(this);
    // Deleting is allowed here because wait() has reported that run() is over; QThread must not be
    // destroyed while it is still running. The null pointer lets StartRefreshThread make a new
    // one.
    delete refreshThread_;
    refreshThread_ = nullptr;
}

void ModuleControlWindow::RecordField(const QString& text, const char* time) {
    recordLine_ += text + QLatin1Char(';') + QString::fromLatin1(time) + QLatin1Char(';');
}

// Needs three things at once: recording switched on, a file opened, and enough ticks of the given
// timer interval for the record interval. Recording without a file is therefore possible and
// writes nothing.
bool ModuleControlWindow::RecordDue(int timerIntervalMs) const {
    return recording_ && record_.IsOpen() && RecordFile::Due(tickCounter_, recordInterval_, timerIntervalMs);
}

// Writes the collected values, then temperature and time as the last pair, and starts counting
// ticks anew. The temperature comes in tenths of a degree, so 253 is written as 25.3. recordLine_
// keeps its text, and RecordField appends, so it has to be emptied before the next line is
// collected.
void ModuleControlWindow::WriteRecordLine(const SuppliesRecord& supplies) {
    record_.Write(recordLine_);
    record_.Write(platform::LoggerTemperatureText(supplies.temperature * 0.1) + QLatin1Char(';') +
                  QString::fromLatin1(supplies.time) + QLatin1Char(';'));
    record_.Write(QStringLiteral("\n"));
    tickCounter_ = 0;
}

// The form for a temperature already in degrees. It puts a point in place of the locale's decimal
// separator, so this number looks the same in the file whatever the locale, and writes the line in
// one go.
void ModuleControlWindow::WriteRecordLine(double celsius, const char* time) {
    QString temperature = platform::LoggerTemperatureText(celsius);
    temperature.replace(QLocale().decimalPoint(), QStringLiteral("."));
    record_.Write(recordLine_ + temperature + QLatin1Char(';') + QString::fromLatin1(time) + QStringLiteral(";\n"));
    tickCounter_ = 0;
}

void ModuleControlWindow::ShowClock() { LTime->setText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss"))); }

const CInit& ModuleControlWindow::Formatter() { return CurrentInit(); }

// Rewrites the unit labels to suit the bound module. A negative resolution class or fixedUnits
// leaves all labels as they are.
void ModuleControlWindow::UnitLabelsStep() {
    const int cls = ResolutionClass();
    if (cls < 0 || params_.fixedUnits) return;
    // An exponent of 3 means values in kilovolts. The trunc makes it enough that the whole part is
    // 3.
    const bool kilo = std::trunc(Formatter().GetVoltageExponent(cls)) == 3;
    for (QLabel* l : voltageUnits_) l->setText(kilo ? QStringLiteral("kV") : QStringLiteral("V"));
    // RampUnit takes part just if the window gave no ramp text of its own; the null entry put in
    // its place is skipped in the loop, as is a missing ramp column.
    for (QLabel* l : {ColumnUnits[RampColumn], params_.rampUnit.isEmpty() ? RampUnit : nullptr})
        if (l) l->setText(kilo ? QStringLiteral("kV/sec") : QStringLiteral("V/sec"));
    const double ce = Formatter().GetCurrentExponent(cls);
    QString c = params_.currentUnitOtherwise;
    // Two ways to choose the current unit. By exponent: -6, -3 and 0 give microampere, milliampere
    // and ampere, and anything else gives an empty text. Otherwise the window's own exponent gives
    // its own unit, 0 gives A, and other exponents fall back to currentUnitOtherwise.
    if (params_.currentUnitsByExponent)
        c = ce == -6   ? QString::fromUtf8("\u00b5A")
            : ce == -3 ? QStringLiteral("mA")
            : ce == 0  ? QStringLiteral("A")
                       : QString();
    else if (ce == params_.currentExponentShown) c = params_.currentExponentUnit;
    else if (ce == 0) c = QStringLiteral("A");
    // An empty text means that no unit is known for this exponent; the labels then keep what they
    // show.
    if (!c.isEmpty())
        for (QLabel* l : currentUnits_) l->setText(c);
}

void ModuleControlWindow::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Activation changes that arrive while the window is hidden are ignored, so hiding does not
    // restart or slow down a refresh that hideEvent is ending.
    if (event->type() != QEvent::ActivationChange || !isVisible()) return;
    if (isActiveWindow()) FormActivate();
    else FormDeactivate();
}

void ModuleControlWindow::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // A spontaneous hide comes from the window system, for example on minimizing, and refreshing
    // goes on. A hide by the program, including close(), ends it.
    if (!event->spontaneous()) FormClose();
}

// ----- channel selection ------------------------------------------------------------------------------

void ModuleControlWindow::SelectChannel(int n) {
    // A number outside the channels changes nothing, so selected_ stays a usable index.
    if (n < 0 || n >= params_.channels) return;
    selected_ = n;
    for (ChannelPanel* p : Panels) p->SetLabelSelected(p->Index() == n);
}

// ----- group status display ---------------------------------------------------------------------------

QString ModuleControlWindow::GroupCaption(uint16_t word) {
    // Pads to four lowercase hex digits: 10 becomes 0x000a.
    return QStringLiteral("0x") + QStringLiteral("%1").arg(word, 4, 16, QLatin1Char('0'));
}

// Writes the word in binary from the highest bit down, in groups of four with a blank before each
// group. 0xA005 becomes 1010 0000 0000 0101 with one leading blank.
QString ModuleControlWindow::GroupHint(uint16_t word) {
    QString hint;
    for (int group = 3; group >= 0; --group) {
        hint += QLatin1Char(' ');
        for (int bit = 3; bit >= 0; --bit) hint += (word >> (group * 4 + bit)) & 1 ? QLatin1Char('1') : QLatin1Char('0');
    }
    return hint;
}

void ModuleControlWindow::ShowGroupWord(int n, uint16_t word) {
    // n counts from 1, as the group buttons do, while GroupLabels counts from 0. Words the window
    // does not show are ignored.
    if (n < 1 || n > params_.groupWords || !GroupLabels[n - 1]) return;
    GroupLabels[n - 1]->setText(GroupCaption(word));
    GroupLabels[n - 1]->setToolTip(GroupHint(word));
}

// ----- modes, password, record file -------------------------------------------------------------------

void ModuleControlWindow::ToggleHotkeys() {
    // Hotkeys and editing exclude each other: while keys run commands, nothing can be typed into
    // the value edits or the list, and the other way round.
    hotkeys_ = hotkeys_ ? 0 : 1;
    const bool edit = hotkeys_ == 0;
    if (HotkeyButton)
        HotkeyButton->setToolTip(edit ? QStringLiteral("Hotkeys disabled!") : QStringLiteral("Hotkeys enabled!"));
    EnableValueEdits(edit);
    MBox->setEnabled(edit);
    // Takes the focus back from the edit or list that had it, so the next key reaches
    // keyPressEvent of the window.
    if (!edit) setFocus();
}

void ModuleControlWindow::EnableValueEdits(bool enabled) {
    for (ChannelPanel* p : Panels) p->SetValueEditsEnabled(enabled);
}

void ModuleControlWindow::ToolButton10Click() {
    // The box masks what is typed and offers no earlier password.
    platform::InputRequest request{QStringLiteral("Please enter password:"), QString(), QString(), true};
    password_ = platform::InputBox(request);
    // The entry is compared with three codes separately, and ApplyAccess gets all three results in
    // the order flash, adjustment, setup. Each entry sets all of them anew, so one that matches
    // none takes earlier rights back.
    ApplyAccess(platform::MatchesAccessCode(QStringLiteral("WindowFlash"), password_),
                platform::MatchesAccessCode(QStringLiteral("WindowAdjustment"), password_),
                platform::MatchesAccessCode(QStringLiteral("WindowSetup"), password_));
}

void ModuleControlWindow::ToolButton16Click() {
    platform::FileRequest request{true, QString(), QStringLiteral(".\\Data\\*.txt"), QStringLiteral("Data|*.txt"),
                                  QString(), true};
    const QString file = platform::FileDialog(request);
    // An empty name means no file was chosen; a record file already open then stays in use.
    if (!file.isEmpty()) OpenRecordFile(file);
}

bool ModuleControlWindow::OpenRecordFile(const QString& file) {
    if (record_.Open(file)) return true;
    // The window is left without a record file (an earlier one is closed): nothing is recorded.
    platform::MessageBox(platform::MessageRequest{
        QStringLiteral("The record file %1 cannot be opened for writing.\nNothing is recorded.")
            .arg(QDir::toNativeSeparators(file)),
        QStringLiteral("Save mesurement"), platform::Buttons::Ok, platform::Icon::Error, platform::Answer::Ok});
    return false;
}

void ModuleControlWindow::ToolButton6Click() { close(); }

// Switches recording on or off. Switching off closes the file and hides the save tool. Switching
// on just shows that tool; values are written after ToolButton16Click has opened a file.
void ModuleControlWindow::Statistic1Click() {
    recording_ = recording_ ? 0 : 1;
    if (!recording_) record_.Close();
    ShowTool(ToolButton16, recording_ != 0);
}

// Asks for the record interval in seconds, offering the present one: 5000 is offered as 5. Text
// that ParseIntervalSeconds refuses is reported and the old interval stays.
void ModuleControlWindow::LooptimeL1Click() {
    const QString typed = platform::InputBox(QStringLiteral("interval time [s]"),
                                             QStringLiteral("input a new value of record time"),
                                             QString::number(recordInterval_ / 1000));
    int32_t interval = 0;
    if (!RecordFile::ParseIntervalSeconds(typed, &interval)) {
        RejectInput(typed);
        return;
    }
    recordInterval_ = interval;
    // The ticks counted so far belong to the old interval, so counting starts again.
    tickCounter_ = 0;
}

// Lets the operator type either point or comma. With a point as the locale's separator, 1,5
// becomes 1.5; with a comma, 1.5 becomes 1,5. Just the first wrong separator is replaced, and
// other locales' separators are left alone.
QString ModuleControlWindow::NormalizeDecimal(const QString& text) {
    QString t = text.trimmed();
    const QChar sep = QLocale().decimalPoint().at(0);
    if (sep == QLatin1Char('.')) {
        const int at = t.indexOf(QLatin1Char(','));
        if (at >= 0) t[at] = QLatin1Char('.');
    }
    if (sep == QLatin1Char(',')) {
        const int at = t.indexOf(QLatin1Char('.'));
        if (at >= 0) t[at] = QLatin1Char(',');
    }
    return t;
}

// Tries the program's locale first and the C locale second. On failure *value is left untouched,
// so the caller must look at the result. Infinity and NaN count as failure, which keeps them out
// of later calculations.
bool ModuleControlWindow::ParseNumber(const QString& text, double* value) {
    const QString t = NormalizeDecimal(text);
    bool ok = false;
    double v = QLocale().toDouble(t, &ok);
    if (!ok) v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

// Writes up to 11 characters and a closing zero, so the slot must have room for 12 bytes.
// Characters outside Latin-1 are lost in the conversion.
void ModuleControlWindow::StoreChannelName(char* slot, const QString& text) {
    const QByteArray bytes = text.left(11).toLatin1();
    const int n = static_cast<int>(std::min<qsizetype>(bytes.size(), 11));
    std::memcpy(slot, bytes.constData(), static_cast<size_t>(n));
    slot[n] = '\0';
}

void ModuleControlWindow::SetLabelColour(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

// Brings labels and model names together, one channel at a time. A slot that starts with a blank
// counts as unnamed and takes the text of the label; any other slot is shown in the label. Needs a
// bound module, as the slots belong to it.
void ModuleControlWindow::ChannelNamesStep() {
    if (!HasModule()) return;
    for (int i = 0; i < static_cast<int>(Panels.size()); ++i) {
        char* name = ChannelNameSlot(i);
        QLabel* label = Panels[static_cast<size_t>(i)]->ChLabel;
        // strnlen stops after 11 characters, so a name that fills the slot is read without relying
        // on a closing zero.
        if (name[0] == ' ') StoreChannelName(name, label->text());
        else label->setText(QString::fromLatin1(name, static_cast<int>(strnlen(name, 11))));
    }
}

// Ties the window to a module that has come back. With an empty name, or if binding fails, it just
// says so in red and leaves timer and thread alone. The two flags tell which kind of refreshing is
// to be taken up again.
void ModuleControlWindow::FollowModule(const QString& name, bool timer, bool thread) {
    const QString shown = MBox->currentText();
    if (name.isEmpty() || !BindModuleByName(name)) {
        SetLabelColour(StatusLabel1, Qt::red);
        StatusLabel1->setText(name.isEmpty() ? QStringLiteral("%1 went away").arg(shown)
                                             : QStringLiteral("%1 went away: %2 logged on in its place").arg(shown, name));
        return;
    }
    // Here the labels win, unlike in ChannelNamesStep: the names on the screen are written into
    // the newly bound model. This has to follow BindModuleByName, since the slots must be those of
    // the new model.
    for (int i = 0; i < static_cast<int>(Panels.size()); ++i)
        StoreChannelName(ChannelNameSlot(i), Panels[static_cast<size_t>(i)]->ChLabel->text());
    SetLabelColour(StatusLabel1, Qt::black);
    StatusLabel1->setText(QStringLiteral("%1 logged on again").arg(name));
    TimerHVChRefresh->SetEnabled(timer);
    if (thread) StartRefreshThread();
}

void ModuleControlWindow::SayModuleWentAway(const QString& shown) {
    if (!StatusLabel1) return;
    SetLabelColour(StatusLabel1, Qt::red);
    StatusLabel1->setText(QStringLiteral("%1 went away").arg(shown.isEmpty() ? MBox->currentText() : shown));
}

// Reports a silent module in red and, once it answers, says so in black.
void ModuleControlWindow::SayModuleAnswers(bool answers) {
    if (!StatusLabel1 || !HasModule()) return;
    // The name the operator sees in the module list (and on the map).
    const QString name = MBox && !MBox->currentText().isEmpty() ? MBox->currentText() : ModuleListName();
    const QString silent = QStringLiteral("%1 does not answer").arg(name);
    if (!answers) {
        SetLabelColour(StatusLabel1, Qt::red);
        StatusLabel1->setText(silent);
    } else if (StatusLabel1->text() == silent) {
        // The shown text itself serves as the memory of the earlier silence. If another message
        // has replaced it, that message stays, and repeated answers do not write the line again.
        SetLabelColour(StatusLabel1, Qt::black);
        StatusLabel1->setText(QStringLiteral("%1 answers again").arg(name));
    }
}

// Builds the name under which the module stands in the list; FormActivate searches MBox for
// exactly this text. The address has at least two digits, so 7 becomes 07. It follows the device
// class prefix directly, or the family name with a blank in between. Without a module the name is
// empty.
QString ModuleControlWindow::ModuleListName() const {
    if (!HasModule()) return QString();
    const int a = ModuleAddress();
    const QString number = (a < 10 ? QStringLiteral("0") : QString()) + QString::number(a);
    if (params_.listFamily.isEmpty())
        return QString::fromLatin1(DeviceClassOf(static_cast<uint8_t>(ResolutionClass())).prefix) + number;
    return params_.listFamily + QLatin1Char(' ') + number;
}

QString ModuleControlWindow::AskForChannel(const QString& caption, const QString& offered) const {
    return platform::InputBox(caption, QStringLiteral("for channel ") + QString::number(ChannelOfSelection()), offered);
}

QString ModuleControlWindow::AskForModule(const QString& caption, const QString& offered) const {
    return platform::InputBox(caption, QStringLiteral("of module ") + AddressText(), offered);
}

bool ModuleControlWindow::QueryForModule(const QString& caption, const QString& offered, QString* typed) const {
    *typed = offered;
    // *typed already holds the offered value, so it is defined whatever the dialog does. If the
    // query is not confirmed, the offered value is shown in the message and false is returned.
    if (platform::InputQuery(platform::InputRequest{caption, QStringLiteral("of module ") + AddressText(), offered, false},
                             typed))
        return true;
    RejectInput(offered);
    return false;
}

// The number of volts in one displayed unit: an exponent of 3 gives 1000. A negative resolution
// class is treated as class 0, so the result is usable without a module.
double ModuleControlWindow::VoltageUnit() const {
    return std::pow(10.0, Formatter().GetVoltageExponent(std::max(ResolutionClass(), 0)));
}

double ModuleControlWindow::CurrentUnit() const {
    return std::pow(10.0, Formatter().GetCurrentExponent(std::max(ResolutionClass(), 0)));
}

// Turns volts into device counts as a share of vnom, cutting off the fraction. With vnom 1000 and
// fullScale 50000, 500 V gives 25000. A sum that lies a little above vnom is pulled back: with
// offset 0.5 and clampBelow 1001, 1000 V becomes 1000.5, then 1000, and gives 50000. At clampBelow
// or above it is not pulled back and gives more than fullScale.
int64_t ModuleControlWindow::VoltageCounts(double volts, double vnom, double offset, double clampBelow,
                                           double fullScale) {
    // Without a nominal voltage there is no scale, and the division below would have no meaning.
    if (vnom == 0) return 0;
    float x = static_cast<float>(volts + offset);
    if (vnom < x && x < clampBelow) x = static_cast<float>(vnom);
    return static_cast<int64_t>(std::trunc(static_cast<double>(x) * fullScale / vnom));
}

// Scales value to counts and rounds by adding a half: 3 of 10 at fullScale 5 is 1.5 and gives 2.
// This rounding is meant for values from zero up, as the cast cuts towards zero. A limit of zero
// or less gives 0 and avoids the division.
int64_t ModuleControlWindow::NearestCount(double value, double limit, double fullScale) {
    return limit > 0 ? static_cast<int64_t>(value * fullScale / limit + 0.5) : 0;
}

void ModuleControlWindow::WarnWrongChannel() {
    platform::MessageBox(platform::MessageRequest{QStringLiteral("Wrong channel has been selected!"),
                                                  QStringLiteral("Warning"), platform::Buttons::Ok,
                                                  platform::Icon::Error, platform::Answer::Ok});
}

// Shows the label of the selected panel as the prompt and returns what was typed as a number. With
// leadingDigits, 12abc gives 12; without it the whole text must be a number and 12abc gives 0.
qlonglong ModuleControlWindow::AskChannelNumber(bool leadingDigits) const {
    const QString prompt =
        selected_ >= 0 && selected_ < static_cast<int>(Panels.size()) ? Panels[static_cast<size_t>(selected_)]->ChLabel->text() : QString();
    QString t = platform::InputBox(QStringLiteral("Select a new channel of modul"), prompt,
                                   QString::number(ChannelOfSelection()))
                    .trimmed();
    if (leadingDigits) {
        int digits = 0;
        // A sign is accepted in the first place only, so -3 is read as a number and can be turned
        // down by the range check of the caller.
        while (digits < t.size() &&
               (t.at(digits).isDigit() || (digits == 0 && (t.at(0) == QLatin1Char('-') || t.at(0) == QLatin1Char('+')))))
            ++digits;
        t = t.left(digits);
    }
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok, 10);
    return ok ? n : 0;
}

void ModuleControlWindow::TakeTypedChannel(qlonglong channel, int count, int previous) {
    // The range is checked before the cast to int, so a very large entry cannot wrap round into a
    // channel that exists. PanelOfChannel may also give a negative result, which is handled like a
    // wrong entry.
    const int panel = channel >= 0 && channel < count ? PanelOfChannel(static_cast<int>(channel)) : -1;
    if (panel >= 0) {
        SelectChannel(panel);
        return;
    }
    WarnWrongChannel();
    // Puts the earlier selection back, both the number and the marked label.
    selected_ = previous;
    for (ChannelPanel* p : Panels) p->SetLabelSelected(p->Index() == previous);
}

// Renames the panel label and, if a module is bound, its stored name. The channel is used as an
// index into Panels without a check, so the caller must pass a valid one.
void ModuleControlWindow::RenameChannel(int channel, const QString& prompt) {
    QLabel* label = Panels[static_cast<size_t>(channel)]->ChLabel;
    const QString typed = platform::InputBox(QStringLiteral("Input a new text for channel"), prompt, label->text());
    const QString name = typed.left(11);  // a channel name holds at most 11 characters
    label->setText(name);
    if (HasModule()) StoreChannelName(ChannelNameSlot(channel), name);
}

void ModuleControlWindow::ShowDeviceInformation(const ModuleInfoRecord& info, const QString& family) const {
    ShowDeviceInformationLabelled(info, QStringLiteral("    ") + family + QStringLiteral(": "));
}

void ModuleControlWindow::ShowDeviceInformationLabelled(const ModuleInfoRecord& info, const QString& label) const {
    const QString text = QStringLiteral("Device: ") + QString::fromLatin1(info.serial) +
                         QStringLiteral("    Firmware release: ") + QString::fromLatin1(info.firmware) +
                         QStringLiteral("    Channel number: ") + QString::number(info.channels) + label +
                         AddressText();
    platform::MessageBox(text, QStringLiteral("Device information of HV module"), platform::Buttons::Ok);
}

// Asks whether to write group word n and returns the word set in the mask dialog. No shows the
// present status instead, and Cancel does nothing; both return no value, so the caller writes
// nothing.
std::optional<uint16_t> ModuleControlWindow::AskGroupWord(int n, const QString& boxCaption,
                                                          const QString& dialogCaption, int items) {
    // Kept just for comparison: both dialogs run while modules can come and go, and the answer
    // counts only if the same model is still bound afterwards.
    const void* const model = BoundModel();
    const platform::Answer a = platform::MessageBox(platform::MessageRequest{
        QStringLiteral("Make a write access?"), boxCaption, platform::Buttons::YesNoCancel, platform::Icon::Question,
        platform::Answer::Yes});
    // The module went away, or logged on again with a new model, while the question was open.
    if (!model || BoundModel() != model) return std::nullopt;
    if (a == platform::Answer::No) {
        ShowGroupStatus(n);
        return std::nullopt;
    }
    if (a != platform::Answer::Yes || !GroupStatusMask) return std::nullopt;
    GroupStatusMask->setWindowTitle(dialogCaption);
    GroupStatusMask->SetChannelCount(static_cast<uint8_t>(items));
    StatusLabel1->clear();
    // Checked a second time, because the mask dialog can stay open just as long as the question
    // before it.
    if (RunModal(GroupStatusMask) != QDialog::Accepted || BoundModel() != model) return std::nullopt;
    SetLabelColour(StatusLabel1, Qt::black);
    StatusLabel1->clear();
    return static_cast<uint16_t>(GroupStatusMask->Word());
}

// Lends the bounds dialog to this window for one run: the two handlers say what its voltage and
// current choices open.
void ModuleControlWindow::RunBoundsChooser(uint8_t deviceClass, std::function<void()> voltage,
                                           std::function<void()> current) {
    if (!BoundForm) return;
    BoundForm->SetDeviceClass(deviceClass);
    BoundForm->SetBoundDialogs(std::move(voltage), std::move(current));
    RunModal(BoundForm);
    // The form is still there after this call, so the handlers are taken out again; otherwise it
    // would keep functions that refer to a window which may be gone.
    BoundForm->SetBoundDialogs(nullptr, nullptr);
}

// Meant to be asked after a read and before a write that builds on it: false tells the caller to
// stop, and the operator has been told why.
bool ModuleControlWindow::AnsweredOrTold(int32_t commStateAfterRead) const {
    if (commStateAfterRead == CommOk) return true;
    platform::MessageBox(platform::MessageRequest{
        QStringLiteral("%1 did not answer the read; nothing was written to it.").arg(ModuleListName()),
        QStringLiteral("No answer"), platform::Buttons::Ok, platform::Icon::Warning, platform::Answer::Ok});
    return false;
}

// Sends the save service, lets the caller note it through setStore, then holds refreshing while
// the progress dialog runs. The order matters: the pause object must be released before the
// window's timer starts again, which the inner block sees to.
void ModuleControlWindow::RunEepromSave(const std::function<void()>& setStore) {
    // The seven bytes not listed are zero, as an array initializer fills up the rest.
    const uint8_t save[9] = {1, 0xC8};
    nmt_.SendService(save);
    setStore();
    TimerHVChRefresh->SetEnabled(false);
    {
        const models::MainTimersPause pause(models::StatusReading);
        // Without the progress form there is no wait, and the timer is switched on again at once.
        if (PForm) {
            PForm->SetSteps(20);
            RunModal(PForm);
        }
    }
    TimerHVChRefresh->SetEnabled(true);
}

void ModuleControlWindow::OpenHelpFile() {
    // The path comes from the installation settings; OpenLocalDocument reports a missing file to
    // the operator.
    OpenLocalDocument(Formatter().ReadInstallPath(QStringLiteral("\\Hlp\\Hevoran.hlp"), QStringLiteral("Path")),
                      QStringLiteral("Help file"));
}

void ModuleControlWindow::OpenDeviceManual(const QString& file) {
    OpenLocalDocument(
        Formatter().ReadInstallPath(QStringLiteral("\\Manuals\\") + file, QStringLiteral("Path")),
        QStringLiteral("Device manual"));
}

// This switch, the one below and the thread mode all read the same first argument, so at most one
// of them can be in force in one run.
bool ModuleControlWindow::CommissioningSwitch() { return platform::Argument(1).toLower() == QLatin1String("wuf"); }

bool ModuleControlWindow::RawValueSwitch() { return platform::Argument(1).toLower() == QLatin1String("pomvy"); }

void ModuleControlWindow::RejectInput(const QString& text) {
    platform::Beep();
    // The refused text is the message itself and the explanation stands in the title.
    platform::MessageBox(platform::MessageRequest{text, QStringLiteral("Input value doesn't match!"),
                                                  platform::Buttons::Ok, platform::Icon::None, platform::Answer::Ok});
}

// ----- module list --------------------------------------------------------------------------------------

void ModuleControlWindow::MBoxChange() {
    // While the operator types, or while code sets the item, the text is not yet a choice and must
    // not bind a module.
    if (listTyping_) return;
    if (BindModuleByName(MBox->currentText())) ChannelNamesStep();
}

// Any key other than Enter, Up or Down marks the list as being typed in, which holds back
// MBoxChange. Those three bind the module whose name stands in the box at that moment and, if this
// works, end the typing state.
void ModuleControlWindow::MBoxKeyDown(int key) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Up && key != Qt::Key_Down) {
        listTyping_ = 1;
        return;
    }
    if (BindModuleByName(MBox->currentText())) {
        AfterListKeyBind();
        listTyping_ = 0;
    }
}

void ModuleControlWindow::MBoxCloseUp() { listTyping_ = 0; }

bool ModuleControlWindow::eventFilter(QObject* watched, QEvent* event) {
    // The list's key handler runs before the box itself moves to another item.
    if (watched == MBox && event->type() == QEvent::KeyPress) MBoxKeyDown(static_cast<QKeyEvent*>(event)->key());
    // Runs the handler registered by HintOnHover for the button the mouse has come over. The event
    // is still passed on, so the button behaves as usual.
    if (event->type() == QEvent::Enter)
        for (const auto& [button, hint] : hoverHints_)
            if (watched == button) hint();
    return QDialog::eventFilter(watched, event);
}

// ----- keys and menus ---------------------------------------------------------------------------------

void ModuleControlWindow::keyPressEvent(QKeyEvent* event) {
    // With hotkeys on, a key is tried in a fixed order: commands from commandKeys_, then
    // HandleHotkey of the window, then the usual dialog handling. With hotkeys off just the last
    // step remains.
    if (hotkeys_) {
        const bool control = event->modifiers() & Qt::ControlModifier;
        int key = event->key();
        // The Enter key of the number pad is treated like Return, so both lead to the same
        // command.
        if (key == Qt::Key_Enter) key = Qt::Key_Return;
        // Enter is the character of Ctrl+M.
        const int combined = key == Qt::Key_Return && !control ? CtrlKey(Qt::Key_M) : control ? CtrlKey(key) : key;
        // A command registered for Ctrl+M therefore also runs on Enter without Ctrl. The first
        // entry that matches is run and the search ends there, so a second command with the same
        // key is not reached.
        for (const auto& [hotkey, run] : commandKeys_)
            if (hotkey == combined) {
                run();
                event->accept();
                return;
            }
        if (HandleHotkey(key, control)) {
            event->accept();
            return;
        }
    }
    // QDialog would press its default button on Enter. The key is swallowed here even if no
    // command used it and also while hotkeys are off.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();  // no default button closes the window
        return;
    }
    QDialog::keyPressEvent(event);
}

void ModuleControlWindow::contextMenuEvent(QContextMenuEvent* event) {
    // Pop-up menu 2 on the window; the panels have their own.
    QWidget* child = childAt(event->pos());
    // A child that is a panel or lies inside one leaves the event alone. Clicks on the bare window
    // give no child and open the menu.
    for (ChannelPanel* p : Panels)
        if (child && (child == p || p->isAncestorOf(child))) return;
    PopupMenu2->popup(event->globalPos());
}

// ----- seams ------------------------------------------------------------------------------------------

std::function<int(QDialog*)>& ModuleControlWindow::ModalRunner() { return platform::ModalRunner(); }

int ModuleControlWindow::RunModal(QDialog* dialog) { return platform::RunModal(dialog); }

// One opener shared by all windows, handed out by reference so that it can be replaced. While it
// is empty, OpenLocalDocument uses the desktop's own program for the file.
std::function<bool(const QString&)>& ModuleControlWindow::DocumentOpener() {
    static std::function<bool(const QString&)> opener;
    return opener;
}

// Opens a file of this computer and returns whether that was started. A missing path or a
// directory is reported with its path, and nothing is opened.
bool ModuleControlWindow::OpenLocalDocument(const QString& path, const QString& what) {
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        platform::MessageBox(platform::MessageRequest{what + QStringLiteral(" not found:\n") + path, what,
                                                      platform::Buttons::Ok, platform::Icon::Warning,
                                                      platform::Answer::Ok});
        return false;
    }
    // The opener gets an absolute path, so the result does not depend on the current directory of
    // the program that shows the file.
    const QString absolute = info.absoluteFilePath();
    if (DocumentOpener()) return DocumentOpener()(absolute);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(absolute));
}
