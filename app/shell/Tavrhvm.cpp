/*
 * Builds the main window in code and turns its events into handler calls. The constructor creates
 * the client area, tool bar and status panel, then the menus, then the timers, and places the
 * window last. Tool buttons and menu items call the same handlers, which open other forms through
 * global pointers that may still be null. The module map arrives ready-made through SetMapLabels,
 * is stored, and is drawn later when MapClient gets a paint event and calls FormPaint.
 * LastPassword is the shared state behind the restricted menu items: ToolButton7Click sets it and
 * FormActivate checks it again.
 */
#include "shell/Tavrhvm.h"

#include "bus/CCommunication.h"
#include "dialogs/Canhw.h"
#include "crate/Systemcrate.h"
#include "dialogs/Resetcan.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "platform/VclTimer.h"
#include "platform/AccessCodes.h"
#include "dialogs/Color.h"
#include "shell/Infobox.h"
#include "shell/Initorvat.h"

#include "windows/Hvvset16ch.h"
#include "windows/Hvvset8ch.h"
#include "windows/Hvvset8chm.h"
#include "windows/Hvviset8ch.h"
#include "windows/Hvviset16ch.h"
#include "windows/Hvvset2chstd.h"
#include "windows/Hvvset2chhp.h"
#include "dialogs/Supply.h"
#include "crate/Cratebox.h"
#include "dialogs/Confighvm.h"
#include "windows/Cfgjpv.h"
#include "windows/Hvviset8chf.h"
#include "windows/Vmecanhviset12ch.h"
#include "windows/Hvvset16chflt.h"
#include "windows/Krlp_hv_channels.h"
#include "flash/Flashallkpz.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// While this is null, ScreenWindow returns null for pair 1 and Savescreen1Click writes the
// substitute position 1, 1 for the main window.
THVMainForm* HVMainForm = nullptr;

namespace {

// These sizes are the smallest client area, not a fixed one: LayoutStatusPanel uses them as lower
// limits. The height leaves room for all banks, since the last label starts at y = 250 and the
// status panel at 300 - 22 = 278.
constexpr int kClientWidth = 690;
constexpr int kClientHeight = 300;
constexpr int kStatusHeight = 22;

// The client area of the main window: the map texts are drawn in its coordinates.
class MapClient : public QWidget {
public:
    // Without mouse tracking Qt sends move events only while a button is held, and FormMouseMove
    // would not see plain hovering. The strong focus policy lets the area take the keyboard focus;
    // it handles no keys itself, so Qt passes them up to THVMainForm::keyPressEvent.
    explicit MapClient(THVMainForm* form) : QWidget(form), form_(form) {
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        form_->FormPaint(painter);
    }
    // Takes the focus first, so that after a click on the map the keys reach the main window
    // again. The coordinates passed on are relative to this widget, the same system in which
    // FormPaint places the texts.
    void mousePressEvent(QMouseEvent* event) override {
        setFocus();
        const QPoint p = event->position().toPoint();
        form_->FormMouseDown(event->button(), event->modifiers(), p.x(), p.y());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        const QPoint p = event->position().toPoint();
        form_->FormMouseMove(event->modifiers(), p.x(), p.y());
    }
    void contextMenuEvent(QContextMenuEvent* event) override { form_->ShowPopupMenu(event->globalPos()); }

private:
    THVMainForm* form_;
};

QWidget* ScreenWindow(int pair) {
    switch (pair) {
    case 1: return HVMainForm;
    case 2: return HV831xxx;
    case 3: return HV832xxx;
    case 4: return HV832xx3;
    case 5: return HV833xxx;
    case 6: return HV815xxx;
    case 7: return HV861xxx;
    case 8: return HV862xxx;
    case 9: return Supplies;
    case 10: return CrateContr;
    case 11: return CrateWin;
    case 12: return Config;
    case 13: return CfgNIM;
    case 14: return HV834xxx;
    case 15: return HV835xxx;
    case 16: return HV831xxxf;
    case 17: return KrlpChannels;
    default: return nullptr;
    }
}

// The grid window lets go of its module (once it holds one).
template <typename Window>
void UnbindGridModule(Window* w) {
    // The requires test is decided at compile time for the actual window class: one without a
    // SetModule that takes null yields an empty function instead of a compile error. The window
    // pointer itself is tested at run time.
    if constexpr (requires { w->SetModule(nullptr); })
        if (w) w->SetModule(nullptr);
}

}  // namespace

// The order matters. BuildControls creates the client area and gives the window its default size,
// and FormCreate places the window after that. FormActivate uses Temperature1 and client_ without
// a null test, so both must exist before the window can become active.
THVMainForm::THVMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("HVMainForm"));
    setWindowTitle(QStringLiteral("Hevoran"));
    UserDefinitionsAccess = false;
    LastPassword.clear();
    BuildControls();
    BuildMenus();
    CreateTimers();
    FormCreate();
}

THVMainForm::~THVMainForm() {
    FormDestroy();
    // The registry goes with the window that owns it. A confirmed close has deleted it already; after
    // the end on a signal (ReleaseForExit) its modules are logged off and only the models are freed
    // here, once no request of theirs is on the stack any more.
    TCANComunicator* registry = Registry;
    // The member is cleared before the delete, so code that calls GetCommunicator while the
    // registry is being destroyed gets null and not a half-destroyed object. If the registry is
    // already gone, deleting null does nothing.
    Registry = nullptr;
    delete registry;
}

QString THVMainForm::SettingsFilePath(const QString& name) { return platform::SettingsFilePath(name); }

// The tool bar, bank labels and status panel are children of client_, not of the main window, so
// their coordinates start below the menu bar. Qt deletes them with their parent; the members only
// point to them.
void THVMainForm::BuildControls() {
    client_ = new MapClient(this);
    client_->setObjectName(QStringLiteral("ClientArea"));
    client_->setMinimumSize(kClientWidth, kClientHeight);
    setCentralWidget(client_);

    ToolBar1 = new QToolBar(client_);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setIconSize(QSize(20, 20));
    ToolBar1->setGeometry(0, 0, kClientWidth, 30);
    // Creates one button, connects its click to the given member function and appends it to the
    // bar. The order of the calls below is therefore the order on the screen, which does not
    // follow the numbers in the names.
    auto addButton = [this](const char* name, const QString& hint, QStyle::StandardPixmap icon,
                            void (THVMainForm::*handler)()) {
        auto* b = new QToolButton(ToolBar1);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setIcon(style()->standardIcon(icon));
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, [this, handler] { (this->*handler)(); });
        ToolBar1->addWidget(b);
        return b;
    };
    ToolButton6 = addButton("ToolButton6", QStringLiteral("Crate monitoring unit"), QStyle::SP_ComputerIcon,
                            &THVMainForm::ToolButton6Click);
    ToolButton1 = addButton("ToolButton1", QStringLiteral("CAN hardware setup"), QStyle::SP_DriveNetIcon,
                            &THVMainForm::ToolButton1Click);
    ToolButton8 = addButton("ToolButton8", QStringLiteral("Reset CAN"), QStyle::SP_BrowserReload,
                            &THVMainForm::ToolButton8Click);
    ToolButton2 = addButton("ToolButton2", QStringLiteral("DLL version"), QStyle::SP_FileDialogInfoView,
                            &THVMainForm::ToolButton2Click);
    ToolBar1->addSeparator();
    ToolButton7 = addButton("ToolButton7", QStringLiteral("Enter a password"), QStyle::SP_DialogApplyButton,
                            &THVMainForm::ToolButton7Click);
    ToolButton3 = addButton("ToolButton3", QStringLiteral("Info"), QStyle::SP_MessageBoxInformation,
                            &THVMainForm::ToolButton3Click);
    ToolButton4 = addButton("ToolButton4", QStringLiteral("Exit"), QStyle::SP_DialogCloseButton,
                            &THVMainForm::ToolButton4Click);
    // The crate button follows the "Crate monitoring unit" setting of can.cfg.
    ToolButton6->setEnabled(false);

    // The caption counts from 0 and the object name from 1: "Bank 0" is BLabel1 at y = 40, "Bank
    // 7" is BLabel8 at y = 250. No layout manages these labels, so adjustSize has to fit them to
    // their text.
    for (int b = 0; b < 8; ++b) {
        BLabel[b] = new QLabel(QStringLiteral("Bank %1").arg(b), client_);
        BLabel[b]->setObjectName(QStringLiteral("BLabel%1").arg(b + 1));
        BLabel[b]->move(16, 40 + 30 * b);
        BLabel[b]->adjustSize();
    }

    StatusPanel = new QFrame(client_);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    StatusPanel->setFrameShape(QFrame::Panel);
    StatusPanel->setFrameShadow(QFrame::Sunken);
    StatLabel1 = new QLabel(QStringLiteral("-"), StatusPanel);
    StatLabel1->setObjectName(QStringLiteral("StatLabel1"));
    StatLabel2 = new QLabel(QStringLiteral("-"), StatusPanel);
    StatLabel2->setObjectName(QStringLiteral("StatLabel2"));
    StatLabel3 = new QLabel(QStringLiteral("-"), StatusPanel);
    StatLabel3->setObjectName(QStringLiteral("StatLabel3"));
    LayoutStatusPanel();

    // The open and save requests for profiles differ only in the first flag, false for opening and
    // true for saving.
    OpenDialog1 = platform::FileRequest{false, QString(), QStringLiteral(".\\Data\\*.prf"),
                                        QStringLiteral("profile|*.prf|all|*.*"), QStringLiteral(".\\Data"), true};
    SaveDialog1 = platform::FileRequest{true, QString(), QStringLiteral(".\\Data\\*.prf"),
                                        QStringLiteral("profile|*.prf|all|*.*"), QStringLiteral(".\\Data"), true};
    SaveDialog2 = platform::FileRequest{true, QString(), QStringLiteral(".\\Data\\*.txt"), QStringLiteral("Data|*txt"),
                                        QStringLiteral(".\\Data"), true};

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    setToolTipDuration(-1);
    // The window's size includes the menu bar, so the bar's height is added to the height meant
    // for the client area.
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
}

// Runs at the end of BuildControls and again on each resize. A call before the panel exists
// returns at once; ToolBar1 needs no test of its own because it is created before the panel.
void THVMainForm::LayoutStatusPanel() {
    if (!StatusPanel || !client_) return;
    const int w = std::max(client_->width(), kClientWidth);
    const int h = std::max(client_->height(), kClientHeight);
    StatusPanel->setGeometry(0, h - kStatusHeight, w, kStatusHeight);
    ToolBar1->setGeometry(0, 0, w, 30);
    // The connection text takes what the bus status leaves free.
    StatLabel1->setGeometry(6, 2, w - 236, kStatusHeight - 4);
    // The two right-hand labels are measured from the right edge, so extra width goes to
    // StatLabel1. At w = 690 StatLabel1 covers x = 6 to 460, StatLabel2 468 to 548 and StatLabel3
    // 550 to 684.
    StatLabel2->setGeometry(w - 222, 2, 80, kStatusHeight - 4);
    StatLabel3->setGeometry(w - 140, 2, 134, kStatusHeight - 4);
}

// Items created with false start greyed out. ToolButton7Click later decides on KPV1, KPZ1,
// Identifier1, Bitrate1 and Temperature1, and FormActivate decides on Temperature1 as well.
void THVMainForm::BuildMenus() {
    auto item = [](QMenu* menu, const char* name, const QString& caption, bool enabled) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        a->setEnabled(enabled);
        return a;
    };
    File1 = menuBar()->addMenu(QStringLiteral("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    Openaprofile1 = item(File1, "Openaprofile1", QStringLiteral("&Open a profile"), true);
    Saveaprofile1 = item(File1, "Saveaprofile1", QStringLiteral("&Save a profile"), true);
    connect(Openaprofile1, &QAction::triggered, this, [this] { Openaprofile1Click(); });
    connect(Saveaprofile1, &QAction::triggered, this, [this] { Saveaprofile1Click(); });
    O1 = item(File1, "O1", QStringLiteral("Save measurement data file"), true);
    connect(O1, &QAction::triggered, this, [this] { O1Click(); });
    exit2 = item(File1, "exit2", QStringLiteral("&Exit"), true);
    // Exit, Password and Info call the tool button handlers, so a change to one of those handlers
    // affects both the menu and the tool bar.
    connect(exit2, &QAction::triggered, this, [this] { ToolButton4Click(); });

    Flash1 = menuBar()->addMenu(QStringLiteral("Flas&h"));
    Flash1->setObjectName(QStringLiteral("Flash1"));
    KPV1 = item(Flash1, "KPV1", QStringLiteral("&KPV"), false);
    KFP1 = item(Flash1, "KFP1", QStringLiteral("K&FP"), false);
    KPZ1 = item(Flash1, "KPZ1", QStringLiteral("KP&Z, KTZ, KWZ, KRZ, KGZ"), false);
    connect(KPV1, &QAction::triggered, this, [this] { KPV1Click(); });
    connect(KPZ1, &QAction::triggered, this, [this] { KPZ1Click(); });

    Configuration1 = menuBar()->addMenu(QStringLiteral("&Configuration"));
    Configuration1->setObjectName(QStringLiteral("Configuration1"));
    Measurementdata1 = item(Configuration1, "Measurementdata1", QStringLiteral("Measurement data"), true);
    connect(Measurementdata1, &QAction::triggered, this, [this] { Measurementdata1Click(); });
    Identifier1 = item(Configuration1, "Identifier1", QStringLiteral("&Identifier"), false);
    Bitrate1 = item(Configuration1, "Bitrate1", QStringLiteral("&Bit rate"), false);
    connect(Identifier1, &QAction::triggered, this, [this] { Identifier1Click(); });
    connect(Bitrate1, &QAction::triggered, this, [this] { Bitrate1Click(); });
    Temperature1 = item(Configuration1, "Temperature1", QStringLiteral("Temperature"), false);
    connect(Temperature1, &QAction::triggered, this, [this] { Temperature1Click(); });

    Option1 = menuBar()->addMenu(QStringLiteral("&Option"));
    Option1->setObjectName(QStringLiteral("Option1"));
    Password = item(Option1, "Password", QStringLiteral("&Password"), true);
    connect(Password, &QAction::triggered, this, [this] { ToolButton7Click(); });
    Savescreen1 = item(Option1, "Savescreen1", QStringLiteral("&Save screen"), true);
    connect(Savescreen1, &QAction::triggered, this, [this] { Savescreen1Click(); });
    Colors1 = item(Option1, "Colors1", QStringLiteral("&Colors"), true);
    connect(Colors1, &QAction::triggered, this, [this] { Colors1Click(); });
    Profile1 = item(Option1, "Profile1", QStringLiteral("&Configuration"), true);
    connect(Profile1, &QAction::triggered, this, [this] { Profile1Click(); });

    Help1 = menuBar()->addMenu(QStringLiteral("&Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    HelpofHevoran1 = item(Help1, "HelpofHevoran1", QStringLiteral("&Help of Hevoran"), true);
    connect(HelpofHevoran1, &QAction::triggered, this, [this] { HelpofHevoran1Click(); });
    Info1 = item(Help1, "Info1", QStringLiteral("&Info"), true);
    connect(Info1, &QAction::triggered, this, [this] { ToolButton3Click(); });

    BuildPopupMenu();
}

void THVMainForm::FormCreate() {
    PlaceWindowFromScreenFile(this, 1);
    CloseConfirmed = 0;
    for (float& v : LastGroupValues) v = 0.0f;
    // The process runs at a raised priority while it drives the bus (best effort: an ordinary
    // user may not raise it).
    errno = 0;
    // getpriority may return -1 as a valid value, so only errno, cleared beforehand, tells an
    // error from a result. Lower numbers mean higher priority: a process at 0 asks for -5, while
    // one already at -5 or below is left alone and not slowed down.
    const int current = getpriority(PRIO_PROCESS, 0);
    if (errno == 0 && current > -5) (void)setpriority(PRIO_PROCESS, 0, -5);
}

void THVMainForm::FormDestroy() {
    CloseConfirmed = 0;
    std::memset(ClientName, 0, sizeof ClientName);
}

// Runs each time the window becomes active. Temperature1 is worked out afresh from the command
// line and the last code entered; with "qax" as argument 3 it is enabled whatever the code is.
void THVMainForm::FormActivate() {
    MapPaintFlag = 0;
    const bool service = platform::Argument(3) == QLatin1String("qax");
    Temperature1->setEnabled(service || platform::MatchesAccessCode(QStringLiteral("Temperature"), LastPassword));
    client_->update();
}

void THVMainForm::FormShow() {
    // The KPZ-family flash-all dialog keeps the focus while it runs; the map is not repainted then.
    if (FlashAllKPZs && FlashAllKPZs->isActiveWindow()) return;
    client_->update();
}

void THVMainForm::FormPaint(QPainter& painter) {
    for (const MapLabel& label : mapLabels_) {
        painter.setPen(label.colour);
        // The texts stand with their top at the given position, as the bank labels do.
        const QFontMetrics metrics(painter.font());
        // drawText takes y as the baseline, hence the added ascent: for a label at y = 40 and an
        // ascent of 12 the baseline is 52 and the text's top stays at 40.
        painter.drawText(label.pos + QPoint(0, metrics.ascent()), label.text);
    }
}

// Replaces the whole list, so an empty vector clears the map. update() only requests a paint
// event; several calls before the event loop runs again can end in a single repaint.
void THVMainForm::SetMapLabels(std::vector<MapLabel> labels) {
    mapLabels_ = std::move(labels);
    if (client_) client_->update();
}

// The map handler sees the key first, and the base class gets the event in any case, whether or
// not FormKeyDown used it.
void THVMainForm::keyPressEvent(QKeyEvent* event) {
    FormKeyDown(event->key(), event->modifiers());
    QMainWindow::keyPressEvent(event);
}

void THVMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    FormShow();
}

void THVMainForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Qt sends ActivationChange both when the window gains and when it loses activation; the
    // isActiveWindow test lets only the gain through.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void THVMainForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The status panel and tool bar are placed by hand inside the client area, so without this
    // call they would keep their old geometry when the window changes size.
    LayoutStatusPanel();
}

void THVMainForm::Savescreen1Click() {
    QByteArray text;
    for (int pair = 1; pair <= 17; ++pair) {
        QWidget* w = ScreenWindow(pair);
        const QPoint p = w ? w->pos() : QPoint(1, 1);
        text += QByteArray::number(p.y()) + '\n' + QByteArray::number(p.x()) + '\n';
    }
    // A file that cannot be written is not reported (the positions stay as they were).
    platform::WriteFileAtomic(SettingsFilePath(QStringLiteral("Scr.cfg")), text);
}

void THVMainForm::Colors1Click() {
    // exec() returns only after the dialog is closed, but events go on being processed meanwhile,
    // so program state may have changed by then. ToolButton8Click uses show() instead and returns
    // at once.
    if (ColorForm) ColorForm->exec();
}

void THVMainForm::Profile1Click() {
    if (PrfDlg) PrfDlg->exec();
}

void THVMainForm::ToolButton1Click() {
    if (CAN_HW_Dialog) CAN_HW_Dialog->exec();
}

void THVMainForm::ToolButton2Click() {
    // Types above 4 select kovisys.dll: 4 still gives kovilink.dll, 5 gives kovisys.dll. Without
    // the hardware dialog the caption also names kovilink.dll.
    const bool sysTec = CAN_HW_Dialog && CAN_HW_Dialog->HardwareType() > 4;
    const QString caption =
        QStringLiteral("Version number of the ") + (sysTec ? QStringLiteral("kovisys.dll") : QStringLiteral("kovilink.dll"));
    QString text;
    // The driver object, its entry point and the returned string may each be null; the box then
    // appears with an empty text.
    if (CanDriver && CanDriver->GetDLLVer) {
        const char* v = CanDriver->GetDLLVer();
        if (v) text = QString::fromLatin1(v);
    }
    platform::MessageBox(text, caption, platform::Buttons::Ok);
}

void THVMainForm::ToolButton3Click() {
    if (Aboutbox) Aboutbox->exec();
}

void THVMainForm::ToolButton6Click() {
    if (!CrateContr) return;
    // The registry is handed over on each click because it is null before the first connection and
    // can be replaced later. The calls after show() bring a window that is already open to the
    // front, which show() alone does not do.
    CrateContr->SetCommunicator(Registry);
    CrateContr->show();
    CrateContr->raise();
    CrateContr->activateWindow();
}

void THVMainForm::ToolButton7Click() {
    // The box opens empty and masks the code: no earlier code is ever offered. Cancel keeps the
    // last code and what it enabled.
    QString entry;
    if (!platform::InputQuery(platform::InputRequest{QString(), QStringLiteral("Please enter password:"), QString(), true},
                              &entry))
        return;
    // From here the new code replaces the old one completely. Each item is set to its own match
    // result, not merely switched on, so a code that matches only "KPV" greys out KPZ1 and the
    // others again. The code is kept because FormActivate checks it later.
    LastPassword = entry;
    KPV1->setEnabled(platform::MatchesAccessCode(QStringLiteral("KPV"), LastPassword));
    KPZ1->setEnabled(platform::MatchesAccessCode(QStringLiteral("KPZ"), LastPassword));
    Identifier1->setEnabled(platform::MatchesAccessCode(QStringLiteral("Identifier"), LastPassword));
    Bitrate1->setEnabled(platform::MatchesAccessCode(QStringLiteral("Bitrate"), LastPassword));
    Temperature1->setEnabled(platform::MatchesAccessCode(QStringLiteral("Temperature"), LastPassword));
    UserDefinitionsAccess = platform::MatchesAccessCode(QStringLiteral("UserDefinitions"), LastPassword);
}

void THVMainForm::HelpofHevoran1Click() {
    // The help file lies in the folder Hlp of the program's current folder, else of the
    // installation folder; the desktop's viewer for it opens it. No command line is built.
    const QString relative = QStringLiteral("Hlp/Hevoran.hlp");
    QString file = QDir::current().absoluteFilePath(relative);
    if (!QFileInfo::exists(file)) file = platform::InstallFolder() + QLatin1Char('/') + relative;
    // openUrl is tried only if the file exists. The message names the last path looked at: the
    // installation folder's when neither file exists, otherwise the file that could not be opened.
    if (!QFileInfo::exists(file) || !QDesktopServices::openUrl(QUrl::fromLocalFile(file))) {
        platform::MessageBox(QStringLiteral("The help file %1 cannot be opened.").arg(file), QStringLiteral("Hevoran"),
                             platform::Buttons::Ok);
    }
}

void THVMainForm::ToolButton8Click() {
    if (ResetDlg) ResetDlg->show();
}

void THVMainForm::DriverBound() {
    if (CrateControl58KTimer) CrateControl58KTimer->SetEnabled(true);
}

void THVMainForm::HardwareSettingsSaved() {
    // Both states are read before the timers are stopped, as they could not be recovered
    // afterwards. The timers are used without a null test, so CreateTimers must have run.
    const bool logOn = LogOnTimer->Enabled();
    const bool status = GesStatTimer->Enabled();
    LogOnTimer->SetEnabled(false);
    GesStatTimer->SetEnabled(false);
    // After a successful reset the timers are left stopped here. If the reset returns false, or
    // there is no ResetDlg, the code below restores the earlier states; a timer that was off
    // before stays off.
    if (ResetDlg && ResetDlg->ResetCanPc()) return;
    // The bus status allowed no reconnection: the program goes on serving the modules it has.
    LogOnTimer->SetEnabled(logOn);
    GesStatTimer->SetEnabled(status);
}

void THVMainForm::CloseChannelWindows() {
    // The grid window is stopped and closed before its module is taken away, so that its refresh
    // does not run without a module. The other three windows are only stopped and closed.
    StopRefreshAndClose(KrlpChannels);
    UnbindGridModule(KrlpChannels);
    StopRefreshAndClose(HV835xxx);
    StopRefreshAndClose(HV831xxxf);
    StopRefreshAndClose(HV831xxx);
}
