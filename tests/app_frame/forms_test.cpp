// The forms, the main window's controls, Scr.cfg, activation and painting, password box.
#include "FrameTest.h"

#include "dialogs/Canhw.h"
#include "forms/ProgramForms.h"
#include "models/KrlpSurroundings.h"
#include "models/ModelEnvironment.h"
#include "platform/CommandLine.h"
#include "platform/AccessCodes.h"
#include "platform/VclTimer.h"
#include "shell/Forms.h"
#include "shell/Tavrhvm.h"

#include "windows/Hvviset16ch.h"
#include "windows/Hvviset8ch.h"
#include "windows/Hvviset8chf.h"
#include "windows/Hvvset16ch.h"
#include "windows/Hvvset16chflt.h"
#include "windows/Hvvset2chhp.h"
#include "windows/Hvvset2chstd.h"
#include "windows/Hvvset8ch.h"
#include "windows/Hvvset8chm.h"
#include "windows/Krlp_hv_channels.h"
#include "windows/Vmecanhviset12ch.h"

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QMetaObject>
#include <QPalette>
#include <QToolBar>
#include <QToolButton>

#include <set>
#include <thread>

using frametest::FrameTest;

namespace {

// The test below compares this list with AllForms() index by index, so a form that is added,
// removed or moved there needs the same change here. The indexes start at 0: THV831xxx is 3 and
// TKrlpChannels is 46.
const char* const kOrder[] = {
    "THVMainForm",      "TCAN_HW_Dialog",    "TAboutbox",         "THV831xxx",          "TSupplies",
    "THV832xxx",        "TConfig",           "THWLim",            "TKPVflash",          "TFlashAllKPVs",
    "THV833xxx",        "TCrateContr",       "TCrateWin",         "TKFPflash",          "THV815xxx",
    "TIDCfg",           "TPForm",            "TBtrForm",          "THV861xxx",          "THV862xxx",
    "TCfgNIM",          "THV834xxx",         "TDBTNMT",           "TTempForm",          "TColorForm",
    "THV832xx3",        "TGroupStatusMask",  "THV835xxx",         "THV831xxxf",         "TPrfDlg",
    "TChnStatCtrlInfo", "TModStatCtrlInfo",  "TKPZFlash",         "TExgPolSwitch",      "TFlashAllKPZs",
    "TSetGrp",          "TStatGrp",          "TMonGrp",           "TBoundForm",         "TuserDefinition",
    "TTrpGrp",          "TADCSPS",           "TModCtrlForm",      "TChnEventMaskForm",  "TModEventMaskForm",
    "TModEventChnMaskForm", "TKrlpChannels", "TMeasDataLog",      "TfrmModuleStatusQ580M7", "TResetDlg",
    "TPidParamForm",    "THVSource",         "TexternalInhibit",  "TdelayedTrip"};

}  // namespace

TEST(FormsTest, FiftyFourFormsExistOnceInTheirOrderWithTheirNames) {
    const auto& forms = AllForms();
    // This has to be an ASSERT: the loop below uses the same index for kOrder, and with more forms
    // than names it would read past the end of the list.
    ASSERT_EQ(forms.size(), 54u);
    std::set<QWidget*> unique(forms.begin(), forms.end());
    EXPECT_EQ(unique.size(), 54u);
    for (size_t i = 0; i < forms.size(); ++i) {
        // The name comes from Qt's meta-object, so a form class without Q_OBJECT would report the
        // name of its base class here and fail.
        const QString cls = QString::fromLatin1(forms[i]->metaObject()->className());
        EXPECT_EQ(cls, QString::fromLatin1(kOrder[i])) << "form " << i;
        // The form object is the class name without its T.
        EXPECT_EQ(forms[i]->objectName(), cls.mid(1)) << "form " << i;
        EXPECT_TRUE(forms[i]->isWindow());
    }
    EXPECT_EQ(forms[0], HVMainForm);
    EXPECT_EQ(forms[3], static_cast<QWidget*>(HV831xxx));
    EXPECT_EQ(forms[46], static_cast<QWidget*>(KrlpChannels));
    // A second creation makes no second set.
    CreateForms();
    EXPECT_EQ(AllForms().size(), 54u);
    EXPECT_EQ(AllForms()[0], HVMainForm);
}

// The models and the bus layer include no form: what they see of the forms is installed with them,
// as operations on the forms.
TEST(FormsTest, TheModelsSeeTheFormsThroughTheInstalledSurroundings) {
    // The labels share one type and so do the timers, so a mix-up between two windows would still
    // compile. Each row therefore names the exact objects that the surroundings must reach for
    // that window.
    const struct {
        ProgramWindow window;
        QLabel* statusLine;
        VclTimer* refreshTimer;
    } windows[] = {
        {ProgramWindow::Hv16, HV831xxx->StatusLabel1, HV831xxx->TimerHVChRefresh},
        {ProgramWindow::Hv8, HV832xxx->StatusLabel1, HV832xxx->TimerHVChRefresh},
        {ProgramWindow::Hv8m, HV832xx3->StatusLabel1, HV832xx3->TimerHVChRefresh},
        {ProgramWindow::Hv8Std, HV833xxx->StatusLabel1, HV833xxx->TimerHVChRefresh},
        {ProgramWindow::Hv8f, HV834xxx->StatusLabel1, HV834xxx->TimerHVChRefresh},
        {ProgramWindow::NimStd, HV861xxx->StatusLabel1, HV861xxx->TimerHVChRefresh},
        {ProgramWindow::NimHp, HV862xxx->StatusLabel1, HV862xxx->TimerHVChRefresh},
        {ProgramWindow::IoCard, HV815xxx->StatusLabel1, HV815xxx->TimerHVChRefresh},
        {ProgramWindow::KrlpPanel, HV835xxx->StatusLabel1, HV835xxx->TimerHVChRefresh},
        {ProgramWindow::KrlpPanel16, HV831xxxf->StatusLabel1, HV831xxxf->TimerHVChRefresh},
        {ProgramWindow::KrlpGrid, KrlpChannels->StatusLabel1, KrlpChannels->TimerHVChRefresh},
    };
    models::ModelEnvironment& program = models::Environment();
    for (const auto& w : windows) {
        SCOPED_TRACE(static_cast<int>(w.window));
        ASSERT_NE(w.statusLine, nullptr);
        // The forms are shared by the tests of this program, so the text is remembered here and
        // put back after the check.
        const QString before = w.statusLine->text();
        program.ShowWindowStatus(w.window, QStringLiteral("status text"));
        EXPECT_EQ(w.statusLine->text(), QStringLiteral("status text"));
        EXPECT_EQ(w.statusLine->palette().color(QPalette::WindowText), QColor(Qt::red));
        w.statusLine->setText(before);
        EXPECT_EQ(models::WindowRefreshTimer(w.window), w.refreshTimer);
        EXPECT_EQ(models::WindowModelClass(w.window), -1) << "no module bound";
    }

    // The line number is set in the dialog and read through the models' own function, which shows
    // that the models see the dialog's current value. The previous line is restored afterwards.
    const unsigned short line = CAN_HW_Dialog->GetCanLine();
    CAN_HW_Dialog->SetCanLine(5);
    EXPECT_EQ(models::CanLine(), 5);
    CAN_HW_Dialog->SetCanLine(line);

    // The main window's timers: stopped (saying which ran) and started again.
    const bool logOnRan = HVMainForm->LogOnTimer->Enabled();
    const bool statusRan = HVMainForm->GesStatTimer->Enabled();
    HVMainForm->LogOnTimer->SetEnabled(true);
    HVMainForm->GesStatTimer->SetEnabled(false);
    // Both timers are asked to stop, but only the log-on timer is running, so the answer names
    // that one alone. A caller can hand this answer back to start just what it stopped.
    EXPECT_EQ(program.StopMainTimers(models::LogOnAndStatus), unsigned(models::LogOnScan));
    EXPECT_FALSE(HVMainForm->LogOnTimer->Enabled());
    {
        // Both timers are already off when the pause begins, so it has nothing to stop and must
        // start nothing when the block ends. The status timer is the witness, as the log-on timer
        // is switched on by hand inside the block.
        const models::MainTimersPause pause(models::LogOnAndStatus);
        HVMainForm->LogOnTimer->SetEnabled(true);  // a timer that nothing stopped
        EXPECT_TRUE(HVMainForm->LogOnTimer->Enabled());
    }
    EXPECT_FALSE(HVMainForm->GesStatTimer->Enabled()) << "the pause starts only what it stopped";
    // Unlike the end of a pause, this call starts the named timer whether or not it was stopped
    // through the surroundings before: the status timer was switched off directly on the form.
    program.StartMainTimers(models::StatusReading);
    EXPECT_TRUE(HVMainForm->GesStatTimer->Enabled());
    HVMainForm->LogOnTimer->SetEnabled(logOnRan);
    HVMainForm->GesStatTimer->SetEnabled(statusRan);

    // The main window's status lines.
    const QString before = HVMainForm->StatLabel1->text();
    program.ShowMainStatus(QStringLiteral("KRLP status"));
    EXPECT_EQ(HVMainForm->StatLabel1->text(), QStringLiteral("KRLP status"));
    HVMainForm->StatLabel1->setText(before);
    const QString bus = HVMainForm->StatLabel3->text();
    // OfState takes the colour from the text, and "BUSOFF" gives red. The next call relies on this
    // red.
    program.ShowBusStatus(QStringLiteral("BUSOFF"), models::BusStatusColour::OfState);
    EXPECT_EQ(HVMainForm->StatLabel3->text(), QStringLiteral("BUSOFF"));
    EXPECT_EQ(HVMainForm->StatLabel3->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // The label is still red from the call before, so black shows that the text "OK" resets the
    // colour even in the mode that otherwise keeps it.
    program.ShowBusStatus(QStringLiteral("OK"), models::BusStatusColour::KeepUnlessOk);
    EXPECT_EQ(HVMainForm->StatLabel3->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    HVMainForm->StatLabel3->setText(bus);
}

// A question raised on a firmware-update worker stops and starts the main window's timers on the
// timers' own thread.
TEST(FormsTest, TheMainWindowsTimersAreSwitchedOnTheirOwnThread) {
    const bool logOnRan = HVMainForm->LogOnTimer->Enabled();
    const bool statusRan = HVMainForm->GesStatTimer->Enabled();
    HVMainForm->LogOnTimer->SetEnabled(true);
    HVMainForm->GesStatTimer->SetEnabled(true);
    unsigned stopped = 0;
    // The call returns the mask at once and leaves the switching to the timers' thread. It must
    // not wait for that thread, which is blocked in join() just below; waiting would lock both up.
    // The join also makes it valid to read the plain variable "stopped" afterwards.
    std::thread worker([&stopped] { stopped = models::Environment().StopMainTimers(models::LogOnAndStatus); });
    worker.join();
    EXPECT_EQ(stopped, models::LogOnAndStatus);
    EXPECT_TRUE(HVMainForm->GesStatTimer->Enabled()) << "switched by the worker itself";
    // The requested switch is carried out only when this thread handles its events, which is why
    // the timer still ran one line earlier.
    QCoreApplication::processEvents();
    EXPECT_FALSE(HVMainForm->GesStatTimer->Enabled());
    EXPECT_FALSE(HVMainForm->LogOnTimer->Enabled());
    // Starting takes the same way as stopping: the worker only requests it, and the timers run
    // again after the next round of events.
    std::thread again([] { models::Environment().StartMainTimers(models::LogOnAndStatus); });
    again.join();
    QCoreApplication::processEvents();
    EXPECT_TRUE(HVMainForm->GesStatTimer->Enabled());
    EXPECT_TRUE(HVMainForm->LogOnTimer->Enabled());
    HVMainForm->LogOnTimer->SetEnabled(logOnRan);
    HVMainForm->GesStatTimer->SetEnabled(statusRan);
}

// A form used without the program's forms (and without a test's stand-in) ends the test at once,
// saying which call it made.
TEST(FormsDeathTest, AFormUsedWithoutTheProgramsFormsEndsAtItsFirstCall) {
    // In this style the child process runs the test program afresh up to the death test instead of
    // continuing from a plain fork. That matters in a process that may already have several
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child process, so taking the forms away there leaves them
    // installed for the tests that follow here. The pattern is matched against the child's error
    // output and must find the name of the call as well.
    EXPECT_DEATH(
        {
            forms::InstallForms(nullptr);
            forms::Forms().CloseChannelWindows();
        },
        "forms are not installed.*CloseChannelWindows");
}

TEST(MainWindowTest, CarriesTheBankLabelsStatusPanelAndToolBar) {
    EXPECT_EQ(HVMainForm->windowTitle(), QStringLiteral("Hevoran"));
    // Object names count from 1 and captions from 0: for b = 7 the label BLabel8 reads "Bank 7"
    // and sits at y = 250. Positions are relative to the client area, which is why the parent is
    // checked too.
    for (int b = 0; b < 8; ++b) {
        auto* label = HVMainForm->findChild<QLabel*>(QStringLiteral("BLabel%1").arg(b + 1));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QStringLiteral("Bank %1").arg(b));
        EXPECT_EQ(label->pos(), QPoint(16, 40 + 30 * b));
        EXPECT_EQ(label->parentWidget(), HVMainForm->ClientArea());
    }
    for (const char* name : {"StatLabel1", "StatLabel2", "StatLabel3"}) {
        auto* label = HVMainForm->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->text(), QStringLiteral("-"));
    }
    // Buttons from left to right with their hints.
    const std::pair<const char*, const char*> buttons[] = {
        {"ToolButton6", "Crate monitoring unit"}, {"ToolButton1", "CAN hardware setup"}, {"ToolButton8", "Reset CAN"},
        {"ToolButton2", "DLL version"},           {"ToolButton7", "Enter a password"},   {"ToolButton3", "Info"},
        {"ToolButton4", "Exit"}};
    for (const auto& [name, hint] : buttons) {
        auto* b = HVMainForm->ToolBar1->findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->toolTip(), QString::fromLatin1(hint));
    }
    // Order: the tool bar's actions hold the buttons in this order, with one separator after "DLL version".
    QStringList order;
    // Finding the buttons by name says nothing about their places, so the order is taken from the
    // tool bar's actions. A separator is written as a bar, and an action without a widget would
    // leave a gap in the joined text.
    for (QAction* a : HVMainForm->ToolBar1->actions()) {
        QWidget* w = HVMainForm->ToolBar1->widgetForAction(a);
        order << (a->isSeparator() ? QStringLiteral("|") : (w ? w->objectName() : QString()));
    }
    EXPECT_EQ(order.join(QLatin1Char(' ')),
              QStringLiteral("ToolButton6 ToolButton1 ToolButton8 ToolButton2 | ToolButton7 ToolButton3 ToolButton4"));
    // Menu items that wait for their access codes start disabled.
    EXPECT_FALSE(HVMainForm->KPV1->isEnabled());
    EXPECT_FALSE(HVMainForm->KFP1->isEnabled());
    EXPECT_FALSE(HVMainForm->Identifier1->isEnabled());
    // The ampersand is part of the stored text: it marks the Z after it as the shortcut letter and
    // is not shown as a character.
    EXPECT_EQ(HVMainForm->KPZ1->text(), QStringLiteral("KP&Z, KTZ, KWZ, KRZ, KGZ"));
    // The filter is a list of pairs, a description followed by its pattern, all separated by bars.
    EXPECT_EQ(HVMainForm->OpenDialog1.filter, QStringLiteral("profile|*.prf|all|*.*"));
    EXPECT_EQ(HVMainForm->GetCommunicator(), nullptr);
}

TEST_F(FrameTest, MainWindowStartsAtOneOneWithoutScrCfgAndCreatesNoFile) {
    // A second main window is built here because the saved position is read during construction,
    // and the program's own window was created before this test's settings folder was filled.
    THVMainForm form;
    EXPECT_EQ(form.pos(), QPoint(1, 1));
    EXPECT_FALSE(QFile::exists(frametest::Settings(QStringLiteral("Scr.cfg"))));
}

TEST_F(FrameTest, MainWindowTakesPairOneOfScrCfg) {
    frametest::WriteSetting(QStringLiteral("Scr.cfg"), "120\r\n240\r\n5\n6\n");
    THVMainForm form;
    EXPECT_EQ(form.pos(), QPoint(240, 120));  // Top first, then Left
    int top = 0;
    int left = 0;
    EXPECT_TRUE(ReadScreenPosition(2, &top, &left));
    EXPECT_EQ(top, 5);
    EXPECT_EQ(left, 6);
    // A pair the file does not hold, or a word that is no number, places the window at (1, 1).
    EXPECT_FALSE(ReadScreenPosition(3, &top, &left));
    // The variables still held 5 and 6 from pair 2, so the ones show that a failed read writes the
    // fallback itself and does not leave the caller's old values.
    EXPECT_EQ(top, 1);
    EXPECT_EQ(left, 1);
    // The second number is valid, but one bad word drops the whole pair: the window goes to (1, 1)
    // and not to Left 240.
    frametest::WriteSetting(QStringLiteral("Scr.cfg"), "abc\n240\n");
    THVMainForm bad;
    EXPECT_EQ(bad.pos(), QPoint(1, 1));
}

// A frame 700 x 350 with a title bar of 20 rows on a screen of 1280 x 1024: a saved position that
// keeps the title bar on the screen is kept, any other moves to the nearest one that does.
TEST(FramePosition, KeepsTheTitleBarOnTheScreen) {
    const QRect screen(0, 0, 1280, 1024);
    const QSize frame(700, 350);
    // Sideways the whole frame must fit: x runs from 0 to 1280 - 700 = 580. Downwards only the
    // title bar counts: y runs from 0 to 1024 - 20 = 1004, although most of the frame is then
    // below the screen. A title height of 0 counts as one row, giving 1023. For a frame wider than
    // the screen the upper limit, 1280 - 1500, falls below the left edge, and the left edge wins.
    const struct {
        QPoint wanted;
        QSize frame;
        int title;
        QRect available;
        QPoint placed;
    } cases[] = {
        {{1, 1}, frame, 20, screen, {1, 1}},
        {{0, -19}, frame, 20, screen, {0, 0}},
        {{-300, 100}, frame, 20, screen, {0, 100}},
        {{5000, 100}, frame, 20, screen, {580, 100}},
        {{580, 1004}, frame, 20, screen, {580, 1004}},  // the title bar's last row is the screen's
        {{100, 1005}, frame, 20, screen, {100, 1004}},
        {{-5000, 5000}, frame, 20, screen, {0, 1004}},
        {{100, 5000}, frame, 0, screen, {100, 1023}},  // no title bar: the frame's top row stays
        {{200, 10}, {1500, 300}, 20, screen, {0, 10}},  // wider than the screen: from its left edge
        {{1, 1}, frame, 20, {0, 30, 1280, 994}, {1, 30}},  // below a panel at the top
        {{1300, 5}, frame, 20, {1280, 0, 1024, 768}, {1300, 5}},  // on a second screen
        {{1000, 5}, frame, 20, {1280, 0, 1024, 768}, {1280, 5}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FramePositionWithTitleBarOnScreen(c.wanted, c.frame, c.title, c.available), c.placed)
            << c.wanted.x() << "," << c.wanted.y();
}

TEST_F(FrameTest, SaveScreenWritesSeventeenPairsThatTheWindowsReadBack) {
    // All six numbers differ, so a swapped axis or a pair written for the wrong window cannot pass
    // unnoticed.
    HVMainForm->move(33, 44);
    HV831xxx->move(55, 66);
    KrlpChannels->move(77, 88);
    HVMainForm->Savescreen1Click();
    const QByteArray bytes = frametest::ReadSetting(QStringLiteral("Scr.cfg"));
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(lines.size(), 35);  // 34 lines, each ended by "\n"
    EXPECT_TRUE(lines.last().isEmpty());
    // The file is compared with the position the window reports and not with 44 and 33, so the
    // check also holds where the window system adjusts a move.
    EXPECT_EQ(lines[0], QByteArray::number(HVMainForm->pos().y()));
    EXPECT_EQ(lines[1], QByteArray::number(HVMainForm->pos().x()));
    EXPECT_FALSE(bytes.contains('\r'));
    int top = 0;
    int left = 0;
    ASSERT_TRUE(ReadScreenPosition(2, &top, &left));
    EXPECT_EQ(QPoint(left, top), HV831xxx->pos());
    // Pair 17 is the last one in the file, so reading it back also shows that no pair before it
    // was left out.
    ASSERT_TRUE(ReadScreenPosition(17, &top, &left));
    EXPECT_EQ(QPoint(left, top), KrlpChannels->pos());
    THVMainForm again;
    EXPECT_EQ(again.pos(), HVMainForm->pos());
}

TEST_F(FrameTest, ActivationEnablesTemperatureOnlyByItsCodeOrTheServiceSwitch) {
    HVMainForm->LastPassword.clear();
    // The flag is set beforehand so that the 0 expected after activation can only come from
    // FormActivate.
    HVMainForm->MapPaintFlag = 1;
    HVMainForm->FormActivate();
    EXPECT_EQ(HVMainForm->MapPaintFlag, 0);
    EXPECT_FALSE(HVMainForm->Temperature1->isEnabled());
    HVMainForm->LastPassword = QStringLiteral("Pyrnodaskel");
    HVMainForm->FormActivate();
    EXPECT_TRUE(HVMainForm->Temperature1->isEnabled());
    // Only the case of the first letter differs from the accepted code, and the item is switched
    // off again: the comparison is exact, and each activation decides anew.
    HVMainForm->LastPassword = QStringLiteral("pyrnodaskel");
    HVMainForm->FormActivate();
    EXPECT_FALSE(HVMainForm->Temperature1->isEnabled());
    // The stored password is still the rejected one, so the item can be enabled only by the
    // switch. It is looked for as the third argument after the program name, which is why two
    // empty ones stand before it, and its case matters too.
    platform::SetArguments({QStringLiteral("hevoran"), QString(), QString(), QStringLiteral("qax")});
    HVMainForm->FormActivate();
    EXPECT_TRUE(HVMainForm->Temperature1->isEnabled());
    platform::SetArguments({QStringLiteral("hevoran"), QString(), QString(), QStringLiteral("QAX")});
    HVMainForm->FormActivate();
    EXPECT_FALSE(HVMainForm->Temperature1->isEnabled());
    // The arguments and the main window outlive this test, so both are put back to a state without
    // any access.
    platform::SetArguments({QStringLiteral("hevoran")});
    HVMainForm->LastPassword.clear();
}

TEST_F(FrameTest, PasswordBoxSwitchesTheCodedItemsAndCancelKeepsThem) {
    QString answer;
    bool cancel = false;
    platform::Script s;
    // The lambda holds answer and cancel by reference, so the assignments below steer the script
    // that is already installed. Returning nullopt stands for Cancel, which is not the same as an
    // empty answer.
    s.onInput = [&](const platform::InputRequest& r) -> std::optional<QString> {
        EXPECT_EQ(r.prompt, QStringLiteral("Please enter password:"));
        if (cancel) return std::nullopt;
        return answer;
    };
    platform::InstallScript(s);
    platform::ReloadAccessCodes();
    answer = QStringLiteral("wiq5tromdZRV");
    HVMainForm->ToolButton7Click();
    EXPECT_TRUE(HVMainForm->KPV1->isEnabled());
    answer = QStringLiteral("Pyrnodux");
    HVMainForm->ToolButton7Click();
    EXPECT_TRUE(HVMainForm->Identifier1->isEnabled());
    // A new code does not add to the earlier ones: the item opened by the previous code is closed
    // when the next one is entered.
    EXPECT_FALSE(HVMainForm->KPV1->isEnabled());
    cancel = true;  // the last password stays
    HVMainForm->ToolButton7Click();
    EXPECT_TRUE(HVMainForm->Identifier1->isEnabled());
    cancel = false;
    answer = QStringLiteral("wiq5tromdZGZ");
    HVMainForm->ToolButton7Click();
    EXPECT_TRUE(HVMainForm->KPZ1->isEnabled());
    EXPECT_FALSE(HVMainForm->Identifier1->isEnabled());
    answer = QStringLiteral("Kolvamutres");
    HVMainForm->ToolButton7Click();
    // This code opens no menu item but sets a flag on the main window.
    EXPECT_TRUE(HVMainForm->UserDefinitionsAccess);
    // The codes are settings: Access.cfg replaces a default.
    frametest::WriteSetting(QStringLiteral("Access.cfg"), "Bitrate\tnewcode\r\n");
    // The codes are kept in memory, so a changed file has no effect until they are loaded again.
    // After that the replaced code no longer opens its item.
    platform::ReloadAccessCodes();
    answer = QStringLiteral("Pyrnodwel");
    HVMainForm->ToolButton7Click();
    EXPECT_FALSE(HVMainForm->Bitrate1->isEnabled());
    answer = QStringLiteral("newcode");
    HVMainForm->ToolButton7Click();
    EXPECT_TRUE(HVMainForm->Bitrate1->isEnabled());
    // The file is removed before the codes are loaded once more, which brings the defaults back
    // for later tests.
    QFile::remove(frametest::Settings(QStringLiteral("Access.cfg")));
    platform::ReloadAccessCodes();
    // An empty text is an answer and not a Cancel, so it replaces the last password on the shared
    // main window.
    answer.clear();
    HVMainForm->ToolButton7Click();
}

TEST(MainWindowPaintTest, PaintsNothingWithoutRegistryAndDrawsTheGivenLabels) {
    QWidget* client = HVMainForm->ClientArea();
    // A fixed size makes sure that the images below cover the label position at (170, 100).
    client->resize(690, 300);
    HVMainForm->SetMapLabels({});
    QImage empty(client->size(), QImage::Format_ARGB32);
    // A new QImage has undefined contents, so it is filled before anything is drawn over it.
    empty.fill(Qt::white);
    client->render(&empty);  // no registry: nothing but the controls, no failure
    HVMainForm->SetMapLabels({MapLabel{QPoint(170, 100), QStringLiteral("KPV 03"), QColor(Qt::red)}});
    QImage drawn(client->size(), QImage::Format_ARGB32);
    drawn.fill(Qt::white);
    client->render(&drawn);
    int red = 0;
    // The searched area surrounds the label's point at (170, 100). Smoothed letters blend red with
    // the white ground, so nearly red pixels count as well, and the low limit of 5 keeps the test
    // independent of the font.
    for (int y = 95; y < 125; ++y) {
        for (int x = 165; x < 240; ++x) {
            const QColor c = drawn.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++red;
        }
    }
    EXPECT_GT(red, 5);
    // The labels would stay on the shared main window and be painted in later tests, so they are
    // cleared.
    HVMainForm->SetMapLabels({});
}

TEST_F(FrameTest, HelpWithoutAHelpFileSaysSo) {
    HVMainForm->HelpofHevoran1Click();
    // This has to be an ASSERT because the next line reads the first entry. The exact count also
    // shows that the user gets one message and not several.
    ASSERT_EQ(platform::Recorded().size(), 1u);
    EXPECT_TRUE(platform::Recorded()[0].text.contains(QStringLiteral("Hlp/Hevoran.hlp cannot be opened")));
}
