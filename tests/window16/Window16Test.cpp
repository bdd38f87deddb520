// The 16-channel window on its frame, against a simulated class-0 module behind the recording
// driver: the refresh cycle, status line and record file, group status, modes and hotkeys, value
// entry with its conversions and rejections, the password box, help and manuals, thread mode.
#include "Window16Fixture.h"

#include "family_hv16.h"
#include "platform/ProgramExit.h"
#include "dialogs/Color.h"
#include "support/LostReplySweep.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>

#include <chrono>
#include <QToolButton>

namespace {

// Drives the window by calling its handlers or posting key events, then compares the frames that
// reached the driver, the panel texts and the operator boxes. Timer ticks are fired by hand and
// the module's clock is moved by the test, so ramps take no real time; the thread test is the
// exception and runs the event loop. Answers are laid down before the command that asks for them:
// typed for input boxes, messageAnswer for questions, fileAnswer for file names, onModal for
// dialogs. Clear() separates the traffic of one step from the next. The identifier follows Bind:
// (5 << 3) | 0x200 = 0x228.
constexpr uint16_t kModule = 0x228;  // address 5

// The model belongs to the test and the window only gets a pointer to it. The base TearDown
// destroys the window first, and the model goes afterwards with the fixture object, so the window
// does not outlive the module it shows.
class Window16 : public WindowTest {
protected:
    void SetUp() override {
        // The base must run first: it creates the window that Bind needs. The module is added
        // before the model is bound so that requests made by the binding find an answer, and the
        // closing Clear drops that traffic, leaving Writes() empty at the start of a test.
        WindowTest::SetUp();
        sim.Add("class=0,addr=5,vnom=3000,inom=1000,fw=3.07,serial=0xABCDE");
        model = Bind(5);
        Clear();
    }
    // The event goes to the window itself and sendEvent returns only after it was handled, so the
    // frames can be checked right after the call. Edits get their own events in the tests that
    // need them.
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(w.get(), &press);
    }
    std::unique_ptr<CHVMod16Std> model;
};

// Seventeen ticks are one more than the 16 channels, so the last one must read channel 0 again (16
// % 16). The refresh cursor counts from 1: it stands at 2 after that tick, meaning channel 1 is
// next.
TEST_F(Window16, RefreshReadsOneChannelPerTickAndWraps) {
    w->FormActivate();
    EXPECT_TRUE(w->TimerHVChRefresh->Enabled());
    EXPECT_EQ(w->TimerHVChRefresh->Interval(), 60);
    for (int tick = 0; tick < 17; ++tick) {
        driver.ClearSent();
        sim.Reset();
        w->TimerHVChRefresh->Fire();
        const int ch = tick % 16;
        std::vector<uint8_t> commands;
        for (const SentFrame& f : driver.Sent(Call::WriteRead)) commands.push_back(f.data.at(0));
        // The order is part of the check. 0x80 | ch occurs twice and the command byte cannot tell
        // the two apart; only the identifier does, which is why the sixth request is also compared
        // with kModule | 3 = 0x22B.
        const std::vector<uint8_t> expected = {0xE0,
                                               0xF4,
                                               uint8_t(0xA0 | ch),
                                               uint8_t(0x80 | ch),
                                               uint8_t(0x90 | ch),
                                               uint8_t(0x80 | ch),  // current trip, bank B
                                               uint8_t(0xB0 | ch),
                                               0xD0,
                                               0xF0,
                                               0xC0};
        EXPECT_EQ(commands, expected) << "tick " << tick;
        EXPECT_EQ(driver.Sent(Call::WriteRead).at(5).id, kModule | 3);
    }
    EXPECT_EQ(w->RefreshCursor(), 2);
    EXPECT_EQ(w->StatusLabel3->text(), "KPV 05");
    EXPECT_EQ(w->SafetyL->text(), "Safety loop is closed");
    EXPECT_EQ(w->Panels[0]->Status->text(), "Off");
    EXPECT_EQ(w->Panels[0]->Vmeas->text().trimmed().toDouble(), 0.0);

    // Losing the focus only slows the refresh from 60 to 300 ms, and the values stay live. Closing
    // the window is what stops the timer.
    w->FormDeactivate();
    EXPECT_EQ(w->TimerHVChRefresh->Interval(), 300);
    EXPECT_TRUE(w->TimerHVChRefresh->Enabled());
    w->hide();
    w->FormClose();
    EXPECT_FALSE(w->TimerHVChRefresh->Enabled());
}

TEST_F(Window16, StatusLineShowsModuleEvents) {
    // The event waits in the driver's buffer under 0x028, the module's identifier without the
    // 0x200 bit, and is picked up by the next refresh tick. The bytes 0x61, 0x00 choose the text,
    // and the 5 at its end is the module address.
    driver.QueueBuffered(0x028, {0xC0, 0x61, 0x00});
    w->TimerHVChRefresh->Fire();
    EXPECT_EQ(w->StatusLabel1->text(), "Savetyloop is not closed at CAN device 5");
    w->ToolButton1Click();  // reset of module errors
    EXPECT_TRUE(w->StatusLabel1->text().isEmpty());
    // The button must do more than blank the label: three writes go out. The test fixes their
    // number and identifier but leaves their contents open.
    const std::vector<SentFrame> writes = Writes();
    ASSERT_EQ(writes.size(), 3u);
    for (const SentFrame& f : writes) EXPECT_EQ(f.id, kModule);
}

// Set values travel as counts of 50000 for the nominal value: 1500 V of 3000 V gives 25000 =
// 0x61A8. Switching uses a mask with one bit for a channel, so channel 3 is 0x0008.
TEST_F(Window16, ChannelsFollowTheRampAfterSetAndOn) {
    w->SelectChannel(3);
    w->SetVoltageFromText("1500", 3);
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(kModule, {0xA3, 0x61, 0xA8})}));
    Clear();
    Key(Qt::Key_O);  // on, selected channel
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(kModule, {0xCC, 0x00, 0x08})}));
    // Switching a channel on leaves the model's channel at 0, unlike the emergency commands, which
    // keep it on the channel they served. Code that runs after the switching cannot rely on the
    // model still pointing at channel 3.
    EXPECT_EQ(model->GetChannel(), 0);
    // The cursor counts from 1, so 4 makes the next tick read channel 3. It is set again before
    // each later tick because a tick moves it on to the next channel.
    w->SetRefreshCursor(4);
    w->TimerHVChRefresh->Fire();
    EXPECT_EQ(w->Panels[3]->Vset->text().trimmed().toDouble(), 1500.0);
    EXPECT_EQ(w->Panels[3]->Status->text(), "Ramp");
    double last = 0;
    for (int step = 0; step < 3; ++step) {
        // Moves only the simulated clock. The comparison is strict, so the ramp must still be
        // rising after the third step, 15 s in; the later 120 s then give it time to reach the set
        // voltage.
        sim.Advance(std::chrono::milliseconds(5000));
        w->SetRefreshCursor(4);
        w->TimerHVChRefresh->Fire();
        const double v = w->Panels[3]->Vmeas->text().trimmed().toDouble();
        EXPECT_GT(v, last);
        last = v;
    }
    sim.Advance(std::chrono::seconds(120));
    w->SetRefreshCursor(4);
    w->TimerHVChRefresh->Fire();
    EXPECT_NEAR(w->Panels[3]->Vmeas->text().trimmed().toDouble(), 1500.0, 1.0);
    EXPECT_EQ(w->Panels[3]->Status->text(), "On");
    EXPECT_EQ(w->Panels[3]->StatusBackground(), QColor(0, 255, 0));
}

// Recording takes two steps: Statistic1Click enables the file button, and the button then asks for
// the name through fileAnswer. A second Statistic1Click closes the file, which must happen before
// the test reads it back.
TEST_F(Window16, RecordFileWritesOneLinePerDueCycle) {
    sim.At<hvsim::Hv16Module>(5).SetTemperature(1234.56);
    const QString file = config.path() + "/record.txt";
    fileAnswer = file;
    w->Statistic1Click();
    EXPECT_TRUE(w->ToolButton16->isEnabled());
    w->ToolButton16Click();
    ASSERT_TRUE(w->Record().IsOpen());
    // The window was not activated here, so the tick length is set explicitly; the number of ticks
    // that make up the record interval is computed from it.
    w->TimerHVChRefresh->SetInterval(60);
    Cycle();  // 16 ticks: 1000 / 60 = 16 reached at the end of the first cycle
    Cycle();
    w->Statistic1Click();  // off: closes the file
    EXPECT_FALSE(w->Record().IsOpen());
    EXPECT_FALSE(w->ToolButton16->isEnabled());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_EQ(lines.size(), 3);  // two lines and the empty rest
    const QList<QByteArray> fields = lines[0].split(';');
    ASSERT_EQ(fields.size(), 67);  // 64 channel fields, temperature, its time, empty rest
    EXPECT_EQ(fields[1], "12:00:00.000");
    EXPECT_EQ(fields[64], "1235.00");  // 1234.6 °C to four significant digits, two decimals
}

// A good file is opened first so that the failing choice has something to replace. After the
// failure the record must be closed altogether: falling back to the earlier file would put data
// where the operator no longer expects it.
TEST_F(Window16, RecordFileThatCannotBeOpenedIsReportedAndNothingRecorded) {
    w->Statistic1Click();
    fileAnswer = config.path() + "/record.txt";
    w->ToolButton16Click();
    ASSERT_TRUE(w->Record().IsOpen());
    const QString missing = config.path() + "/no folder/record.txt";
    fileAnswer = missing;
    boxes.clear();
    w->ToolButton16Click();
    EXPECT_FALSE(w->Record().IsOpen());  // the earlier file is not recorded into either
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QDir::toNativeSeparators(missing))) << boxes[0].text.toStdString();
    Cycle();
    Cycle();
    QFile f(config.path() + "/record.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().isEmpty());
}

// These commands read a word, change a bit and write the word back. If the read fails, the cached
// word may be stale, and writing it would change bits the operator never touched. Each row
// therefore runs twice: silent, where nothing may be written, and answering, where a write must
// appear, so a command that never writes cannot pass.
TEST_F(Window16, NothingIsWrittenBackAfterAReadWithoutAnswer) {
    // A silent module, "Communication error!" answered with Ignore: the read-modify-write commands
    // must not write the model's cached word back.
    messageAnswer = platform::Answer::Ignore;
    struct Row {
        const char* command;
        std::function<void()> run;
    };
    const Row rows[] = {{"channel on", [this] { w->ChannelOn1Click(); }},
                        {"channel emergency set", [this] { w->EMCYSet1Click(); }},
                        {"adjustment", [this] { w->ToolButton5Click(); }},
                        {"EEPROM save", [this] { w->SaveAllClick(); }},
                        {"group status word rewritten", [this] {
                             // The switch is a process-wide argument, so it is set only around
                             // this click; left on, it would also apply to whatever runs next.
                             platform::SetArguments({"hevoran", "wuf"});
                             w->GroupStatusClick(1);
                             platform::SetArguments({"hevoran"});
                         }}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.command);
        sim.At(5).SetSilent(true);
        Clear();
        r.run();
        EXPECT_TRUE(Writes().empty());
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.front().text, "Communication error!");
        // The first box reports the failed communication, the last one names the module concerned,
        // so that an operator with several modules knows which command was not carried out.
        EXPECT_TRUE(boxes.back().text.contains("KPV 05")) << boxes.back().text.toStdString();
        EXPECT_TRUE(modals.empty());  // no progress dialog either
        // The module answering again, the command writes as before.
        sim.At(5).SetSilent(false);
        Clear();
        r.run();
        EXPECT_FALSE(Writes().empty());
        // The answered save opens the progress dialog. Its entry is removed here so that it cannot
        // spoil the check for no dialogs in a following row.
        modals.clear();
    }
}

TEST_F(Window16, RecordFileIsClosedWhenTheProgramEnds) {
    fileAnswer = config.path() + "/record.txt";
    w->Statistic1Click();
    w->ToolButton16Click();
    ASSERT_TRUE(w->Record().IsOpen());
    int code = -1;
    // The hook captures a local variable by reference, so it is cleared again before the test
    // ends. With a hook in place ExitProgram reports the code and throws ExitRequested instead of
    // ending the test process.
    platform::SetExitHook([&code](int c) { code = c; });
    EXPECT_THROW(platform::ExitProgram(1), platform::ExitRequested);
    platform::ClearExitHook();
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(w->Record().IsOpen());
}

// The threshold is a whole-number division of the record interval by the tick length: 5000 / 60 =
// 83, so 82 ticks are not enough and 83 are. An interval of 0 is never due, however high the
// counter stands.
TEST_F(Window16, RecordIntervalZeroWritesNothingAndBadIntervalsAreRefused) {
    // Edge: every sixth cycle with 5000 ms (counter 96 >= 83).
    EXPECT_FALSE(RecordFile::Due(82, 5000, 60));
    EXPECT_TRUE(RecordFile::Due(83, 5000, 60));
    EXPECT_FALSE(RecordFile::Due(1000, 0, 60));

    // Seconds are typed and milliseconds stored in 32 signed bits. 2147483 s gives 2147483000,
    // just below the limit of 2147483647, while 2147484 s exceeds it. 4294968 s would wrap to 704
    // ms in 32 bits, so a check made after the multiplication would let it through.
    struct Row {
        const char* typed;
        bool accepted;
        int32_t interval;
    } rows[] = {{"5", true, 5000}, {"0", true, 0}, {"abc", false, 0}, {"-1", false, 0},
                {"2147484", false, 0}, {"2147483", true, 2147483000}, {"4294968", false, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        // A known value before each entry shows that a refused one leaves the interval alone. It
        // also explains the default text checked below: 7000 ms is offered as 7.
        w->SetRecordInterval(7000);
        boxes.clear();
        typed = {QString(r.typed)};
        w->LooptimeL1Click();
        EXPECT_EQ(w->GetRecordInterval(), r.accepted ? r.interval : 7000);
        EXPECT_EQ(Rejected(), !r.accepted);
    }
    ASSERT_FALSE(inputs.empty());
    EXPECT_EQ(inputs.back().caption, "interval time [s]");
    EXPECT_EQ(inputs.back().defaultText, "7");

    typed = {QString("0")};
    w->LooptimeL1Click();
    fileAnswer = config.path() + "/none.txt";
    w->Statistic1Click();
    w->ToolButton16Click();
    Cycle();
    Cycle();
    // After 32 ticks the counter must still read 0, so with recording off by interval it does not
    // build up a count that would make a line due at once when an interval is set later.
    EXPECT_EQ(w->TickCounter(), 0u);
    QFile f(fileAnswer);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().isEmpty());
}

TEST_F(Window16, GroupStatusDisplayAndButtons) {
    EXPECT_EQ(ModuleControlWindow::GroupCaption(0x0A05), "0x0a05");
    EXPECT_EQ(ModuleControlWindow::GroupHint(0x0A05), " 0000 1010 0000 0101");
    EXPECT_EQ(ModuleControlWindow::GroupHint(0), " 0000 0000 0000 0000");

    // Yes: the mask dialog; items 0 and 15 checked send 0x8001.
    messageAnswer = platform::Answer::Yes;
    // Stands in for showing the dialog. FormActivate has to come before the items are checked, as
    // it would on screen. Item j is bit j of the mask, so items 0 and 15 make 0x0001 + 0x8000 =
    // 0x8001, sent high byte first.
    onModal = [](QDialog* d) {
        auto* mask = static_cast<TGroupStatusMask*>(d);
        mask->FormActivate();  // as showing it would
        for (int j = 0; j < mask->ItemCount(); ++j) mask->SetChecked(j, j == 0 || j == 15);
        return int(QDialog::Accepted);
    };
    Key(Qt::Key_1);
    ASSERT_EQ(modals.size(), 1u);
    EXPECT_EQ(GroupStatusMask->windowTitle(), "Group status error hardware voltage limit!");
    EXPECT_EQ(GroupStatusMask->GetChannelCount(), 16);
    EXPECT_EQ(boxes.at(0).text, "Make a write access?");
    EXPECT_EQ(boxes.at(0).caption, "Status error hardware voltage limit");
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(kModule, {0xC4, 0x80, 0x01})}));

    // No: the word is read back and shown.
    Clear();
    messageAnswer = platform::Answer::No;
    w->GroupStatusClick(1);
    // The simulated module kept the mask written in the first part, so this value proves a real
    // read and not a leftover of the dialog.
    EXPECT_EQ(w->GroupLabels[0]->text(), "0x8001");
    EXPECT_EQ(w->GroupLabels[0]->toolTip(), " 1000 0000 0000 0001");
    EXPECT_TRUE(Writes().empty());

    // The commissioning switch writes the word back without asking.
    Clear();
    platform::SetArguments({"hevoran", "wuf"});
    w->GroupStatusClick(1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(kModule, {0xC4, 0x80, 0x01})}));
}

// Words three and four are not requested from firmware 1.05, and their labels stay at zero. The
// module is set up with 3000 V but the window must show 500 V, which tells the fixed nominal from
// one that was read; 0xF4 must therefore not appear in the traffic.
TEST_F(Window16, OldFirmwareShowsFixedNominalsAndNoWordsThreeAndFour) {
    sim.Add("class=0,addr=7,vnom=3000,inom=1000,fw=1.05");
    auto old = Bind(7);
    Clear();
    for (int n = 3; n <= 4; ++n) w->ShowGroupStatus(n);
    for (const SentFrame& f : driver.Sent(Call::WriteRead)) EXPECT_EQ(f.data[0], 0xE0) << "only the identity";
    EXPECT_EQ(w->GroupLabels[2]->text(), "0x0000");
    w->TimerHVChRefresh->Fire();
    EXPECT_EQ(w->Vmax2->text().trimmed().toDouble(), 500.0);
    for (const SentFrame& f : driver.Sent(Call::WriteRead)) EXPECT_NE(f.data[0], 0xF4);
    EXPECT_EQ(w->StatusLabel3->text(), "KPV 07");
}

// The two modes exclude each other: with hotkeys on the edits are locked, with hotkeys off the
// keys send nothing. The measured voltage stays locked in both, since it is only a display.
TEST_F(Window16, ModeSwitchingAndEditsKeptWhileTyped) {
    EXPECT_TRUE(w->HotkeysOn());
    EXPECT_FALSE(w->Panels[2]->Vset->isEnabled());
    EXPECT_FALSE(w->MBox->isEnabled());
    w->ToolButton3Click();
    EXPECT_FALSE(w->HotkeysOn());
    EXPECT_EQ(w->ToolButton3->toolTip(), "Hotkeys disabled!");
    EXPECT_TRUE(w->Panels[2]->Vset->isEnabled());
    EXPECT_TRUE(w->Panels[2]->ITrip->isEnabled());
    EXPECT_FALSE(w->Panels[2]->Vmeas->isEnabled());
    EXPECT_TRUE(w->MBox->isEnabled());

    // Keys reach no command in edit mode.
    Key(Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(Writes().empty());

    // Typing into Vset3 is not overwritten by the refresh until Enter.
    QLineEdit* vset = w->Panels[2]->Vset;
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(vset, &click);
    // clear and insert are used because setText would reset the modified flag. That flag marks an
    // edit the operator is working on, and the refresh leaves such an edit alone until Enter takes
    // the value and clears the flag.
    vset->clear();
    vset->insert("1500");
    EXPECT_TRUE(vset->isModified());
    // Cursor 3 makes this tick read channel 2, the one being edited; with another channel the
    // check would pass without proving anything. The click before it also selected the channel.
    w->SetRefreshCursor(3);
    w->TimerHVChRefresh->Fire();
    EXPECT_EQ(vset->text(), "1500");
    EXPECT_EQ(w->SelectedChannel(), 2);
    Clear();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(vset, &enter);
    EXPECT_FALSE(vset->isModified());
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(kModule, {0xA2, 0x61, 0xA8})}));

    // The length rule: a full edit takes no more characters.
    vset->setText("1234567890");
    QKeyEvent digit(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, "5");
    QApplication::sendEvent(vset, &digit);
    EXPECT_EQ(vset->text(), "1234567890");

    w->ToolButton3Click();
    EXPECT_TRUE(w->HotkeysOn());
    EXPECT_EQ(w->ToolButton3->toolTip(), "Hotkeys enabled!");
    EXPECT_FALSE(vset->isEnabled());
}

// The order of the rows matters. Single-channel keys change one bit of the mask the module holds,
// and the Ctrl rows end with each of the three masks cleared. So O on channel 2 writes 1 << 2 =
// 0x0004; after a closing Ctrl+O it would write 0xFFFF.
TEST_F(Window16, HotkeysSendTheirCommands) {
    struct Row {
        int key;
        Qt::KeyboardModifiers mods;
        std::vector<uint8_t> data;
    } rows[] = {
        {Qt::Key_O, Qt::ControlModifier, {0xCC, 0xFF, 0xFF}}, {Qt::Key_F, Qt::ControlModifier, {0xCC, 0x00, 0x00}},
        {Qt::Key_E, Qt::ControlModifier, {0xEC, 0xFF, 0xFF}}, {Qt::Key_D, Qt::ControlModifier, {0xEC, 0x00, 0x00}},
        {Qt::Key_Y, Qt::ControlModifier, {0xD4, 0xFF, 0xFF}}, {Qt::Key_M, Qt::ControlModifier, {0xD4, 0x00, 0x00}},
        {Qt::Key_Return, Qt::NoModifier, {0xD4, 0x00, 0x00}},  // Enter acts as Ctrl+M
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        Clear();
        Key(r.key, r.mods);
        EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(kModule, r.data)}));
    }
    // Single-channel keys on the selected channel 2: on, kill enable, emergency set and their opposites.
    w->SelectChannel(2);
    struct One {
        int key;
        std::vector<uint8_t> data;
    } ones[] = {{Qt::Key_O, {0xCC, 0x00, 0x04}}, {Qt::Key_F, {0xCC, 0x00, 0x00}}, {Qt::Key_E, {0xEC, 0x00, 0x04}},
                {Qt::Key_D, {0xEC, 0x00, 0x00}}, {Qt::Key_Y, {0xD4, 0x00, 0x04}}, {Qt::Key_M, {0xD4, 0x00, 0x00}}};
    for (const One& r : ones) {
        SCOPED_TRACE(r.key);
        Clear();
        Key(r.key);
        EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(kModule, r.data)}));
    }
    EXPECT_EQ(model->GetChannel(), 2) << "emergency keeps the cursor on the channel";
}

// Voltages and trips are counts of 50000 for the nominal value: 600 V of 3000 V gives 10000 =
// 0x2710, and 0.1 mA of 1 mA gives 5000 = 0x1388. Ramps use the same scale, rounded: 10 V/s gives
// 166.67, sent as 167 = 0xA7. The filter words in the rows are 19200 divided by the typed number:
// 50 gives 384 = 0x0180. Trips go to kModule | 2.
TEST_F(Window16, ValueEntryConvertsAndRejects) {
    struct Row {
        const char* what;
        std::function<void()> act;
        std::vector<SentFrame> sent;
        bool rejected;
        QString rejectText = QString();
    };
    const std::vector<Row> rows = {
        {"1500 V", [&] { w->SetVoltageFromText("1500", 0); }, {W(kModule, {0xA0, 0x61, 0xA8})}, false},
        {"comma", [&] { w->SetVoltageFromText("1500,0", 1); }, {W(kModule, {0xA1, 0x61, 0xA8})}, false},
        {"3000 V clamps", [&] { w->SetVoltageFromText("3000", 0); }, {W(kModule, {0xA0, 0xC3, 0x50})}, false},
        {"3000.5 V", [&] { w->SetVoltageFromText("3000.5", 0); }, {}, true, "3000.5"},
        {"-1 V", [&] { w->SetVoltageFromText("-1", 0); }, {}, true, "-1"},
        {"not a number", [&] { w->SetVoltageFromText("abc", 0); }, {}, true, "abc"},
        {"trip 500 uA",
         [&] {
             w->SelectChannel(4);
             w->SetCurrentTripFromText("0.5");  // mA, as the class shows it
         },
         {W(kModule | 2, {0x84, 0x61, 0xA8})}, false},
        {"trip 1.0005 mA", [&] { w->SetCurrentTripFromText("1.0005"); }, {}, true, "1.0005"},
        {"ramp 10 V/s",
         [&] {
             typed = {QString("10")};
             w->Ramp1Click();
         },
         {W(kModule, {0xD0, 0x00, 0xA7})}, false},
        {"ramp 0.1 V/s",
         [&] {
             typed = {QString("0.1")};
             w->Ramp1Click();
         },
         {}, true, "0.17"},
        {"filter 50",
         [&] {
             typed = {QString("50")};
             w->Filter1Click();
         },
         {W(kModule, {0xF0, 0x01, 0x80})}, false},
        {"filter 60",
         [&] {
             typed = {QString("60")};
             w->Filter1Click();
         },
         {W(kModule, {0xF0, 0x01, 0x40})}, false},
        {"filter 100",
         [&] {
             typed = {QString("100")};
             w->Filter1Click();
         },
         {W(kModule, {0xF0, 0x00, 0xC0})}, false},
        {"filter 25",
         [&] {
             typed = {QString("25")};
             w->Filter1Click();
         },
         {}, false},
        {"general cancelled",
         [&] {
             // A missing answer stands for a cancelled input box. The rejection then shows the
             // text of the first channel's edit, so a recognisable 12 is put there beforehand.
             w->Panels[0]->Vset->setText("12");
             typed = {std::nullopt};
             w->Vsetgeneral1Click();
         },
         {}, true, "12"},
        {"general 600",
         [&] {
             typed = {QString("600")};
             w->Vsetgeneral1Click();
         },
         {W(kModule, {0xE4, 0x27, 0x10})}, false},
        {"trip general 100",
         [&] {
             typed = {QString("0.1")};
             w->Itripgeneral1Click();
         },
         {W(kModule | 2, {0xE4, 0x13, 0x88})}, false},
        {"menu voltage",
         [&] {
             // The trip row below relies on this selection: it types a value without choosing a
             // channel, and its command byte 0x86 carries channel 6.
             w->SelectChannel(6);
             typed = {QString("750")};
             w->V1Click();
         },
         {W(kModule, {0xA6, 0x30, 0xD4})}, false},
        {"menu trip",
         [&] {
             typed = {QString("0.25")};
             w->I1Click();
         },
         {W(kModule | 2, {0x86, 0x30, 0xD4})}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Clear();
        r.act();
        EXPECT_EQ(Writes(), r.sent);
        EXPECT_EQ(Rejected(), r.rejected);
        if (r.rejected && !r.rejectText.isNull()) {
            EXPECT_EQ(boxes.back().text, r.rejectText);
        }
    }
}

TEST_F(Window16, TypedChannelNumberIsCheckedBeforeUse) {
    w->SelectChannel(5);
    // One past the last channel, a negative number, and one too large for 32 bits. In each case
    // the warning appears and the earlier selection stays, so no out-of-range index reaches the
    // panels.
    for (const char* bad : {"16", "-1", "99999999999"}) {
        SCOPED_TRACE(bad);
        boxes.clear();
        typed = {QString(bad)};
        w->SelectChFMClick();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Wrong channel has been selected!");
        EXPECT_EQ(boxes[0].caption, "Warning");
        EXPECT_EQ(w->SelectedChannel(), 5);
    }
    typed = {QString("12")};
    w->SelectChFMClick();
    EXPECT_EQ(w->SelectedChannel(), 12);
    EXPECT_EQ(w->Panels[12]->ChLabel->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(w->Panels[5]->ChLabel->palette().color(QPalette::WindowText), QColor(Qt::gray));
    w->SelectChannel(16);  // out of range: ignored
    EXPECT_EQ(w->SelectedChannel(), 12);
}

// Each code opens its own group of controls and closes the group of the code before it, so rights
// do not add up. An entry is masked and the box starts empty, which keeps an earlier code from
// being shown to the next operator.
TEST_F(Window16, PasswordBoxMasksAndCodesAreSettings) {
    auto shown = [&](QToolButton* b) { return b->isEnabled(); };
    typed = {QString("Pyrnod")};
    w->ToolButton10Click();
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_TRUE(inputs[0].password);
    EXPECT_TRUE(inputs[0].defaultText.isEmpty());
    EXPECT_EQ(inputs[0].caption, "Please enter password:");
    EXPECT_TRUE(shown(w->ToolButton19));
    EXPECT_TRUE(w->SaveAll->isEnabled());
    EXPECT_FALSE(shown(w->ToolButton17));

    typed = {QString("wiq5tromd")};
    w->ToolButton10Click();
    EXPECT_TRUE(inputs.back().defaultText.isEmpty()) << "no earlier password offered";
    EXPECT_TRUE(shown(w->ToolButton17));
    EXPECT_TRUE(w->Flash1->isEnabled());
    EXPECT_FALSE(shown(w->ToolButton19));
    EXPECT_FALSE(w->SaveAll->isEnabled());

    typed = {QString("ebun")};
    w->ToolButton10Click();
    EXPECT_TRUE(shown(w->ToolButton5));
    EXPECT_FALSE(shown(w->ToolButton17));

    // Replaced by the settings file.
    QDir().mkpath(config.path() + "/tavr Morandik GmbH/Hevoran");
    QFile cfg(config.path() + "/tavr Morandik GmbH/Hevoran/Access.cfg");
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write("WindowSetup\tanother\n");
    cfg.close();
    // The codes are held in memory, so the new file counts only after this call. The fixture
    // reloads them from an empty folder at the start of a test, and the changed code does not
    // reach the next one.
    platform::ReloadAccessCodes();
    typed = {QString("Pyrnod")};
    w->ToolButton10Click();
    EXPECT_FALSE(shown(w->ToolButton19));
    typed = {QString("another")};
    w->ToolButton10Click();
    EXPECT_TRUE(shown(w->ToolButton19));
}

TEST_F(Window16, ChannelNamesNeedTheSetupCodeAndAreCut) {
    typed = {QString("Detector A")};
    w->ChLabelClick(3);
    EXPECT_TRUE(inputs.empty()) << "without the setup code nothing is asked";
    // The answers are used in order: the code for the password box, then the name for the label.
    // The name is cut to 11 characters in both the label and the model.
    typed = {QString("Pyrnod"), QString("A very long channel name")};
    w->ToolButton10Click();
    w->ChLabelClick(3);
    EXPECT_EQ(w->Panels[3]->ChLabel->text(), "A very long");
    EXPECT_STREQ(model->ChannelName(3), "A very long");
    // Activation shows the model's names.
    std::strcpy(model->ChannelName(4), "HV4");
    w->FormActivate();
    EXPECT_EQ(w->Panels[4]->ChLabel->text(), "HV4");
}

// The periodic refresh must rest while the save is under way and run again afterwards. The flag
// starts as true, so the test also fails if the dialog never appears.
TEST_F(Window16, SaveToEepromWithTheProgressDialog) {
    w->TimerHVChRefresh->SetEnabled(true);
    bool refreshDuring = true;
    onModal = [&](QDialog* d) {
        EXPECT_EQ(d, PForm);
        refreshDuring = w->TimerHVChRefresh->Enabled();
        return int(QDialog::Rejected);
    };
    w->SaveAllClick();
    EXPECT_FALSE(refreshDuring);
    EXPECT_TRUE(w->TimerHVChRefresh->Enabled());
    EXPECT_EQ(PForm->GetSteps(), 20);
    const std::vector<SentFrame> writes = Writes();
    ASSERT_GE(writes.size(), 2u);
    // A frame to identifier 4, not to the module's own, goes out ahead of the status byte. Only
    // then is the byte written with bit 0x80 set; a save that finds this bit set already writes it
    // cleared and opens no dialog.
    EXPECT_EQ(writes[0], W(4, {0xC8}));
    EXPECT_EQ(writes[1].id, kModule);
    EXPECT_EQ(writes[1].data.at(0), 0xC0);
    EXPECT_TRUE(writes[1].data.at(1) & 0x80);

    // With the store flag set the save only clears it.
    Clear();
    modals.clear();
    w->SaveAllClick();
    EXPECT_TRUE(modals.empty());
    const std::vector<SentFrame> again = Writes();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].id, kModule);
    EXPECT_FALSE(again[0].data.at(1) & 0x80);
}

TEST_F(Window16, DeviceInformationAndDocumentsOpenedOnlyWhenPresent) {
    w->ToolButton12Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Device information of HV module");
    // The serial number is shown as hexadecimal digits in lower case, 0xABCDE as abcde, and the
    // firmware with its two decimals.
    EXPECT_EQ(boxes[0].text, "Device: abcde    Firmware release: 3.07    Channel number: 16    KPV: 5");

    // The installation folder holds no manual yet: the operator is told, nothing is started.
    const QString install = config.path() + "/install";
    QDir().mkpath(install + "/Manuals");
    QDir().mkpath(config.path() + "/tavr Morandik GmbH/Hevoran");
    QFile cfg(config.path() + "/tavr Morandik GmbH/Hevoran/install.cfg");
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write(install.toLocal8Bit() + "\n");
    cfg.close();
    boxes.clear();
    w->Devicemanual1Click();
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(boxes.size(), 1u);
    QFile manual(install + "/Manuals/kpv_multi_channel_can.pdf");
    ASSERT_TRUE(manual.open(QIODevice::WriteOnly));
    manual.close();
    // The same click succeeds once the file exists, so its presence is checked at each click. The
    // fixture's opener only notes the path, and no viewer is started.
    w->Devicemanual1Click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QFileInfo(manual).absoluteFilePath());
}

// With this argument a thread paces the refresh instead of the timer, so the timer must be off.
// Deactivating ends the thread, whereas in timer mode it only slows the refresh; activating starts
// it again and closing ends it too.
TEST_F(Window16, ThreadModeStopsWithoutHang) {
    platform::SetArguments({"hevoran", "thread"});
    w->FormActivate();
    EXPECT_TRUE(w->RefreshThreadRunning());
    EXPECT_FALSE(w->TimerHVChRefresh->Enabled());
    // Let the thread hand over a few steps, then stop while one may be pending.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The thread's steps are carried out by the window's own thread, so events must be processed
    // or no requests would appear. The 5 s limit keeps a stalled thread from blocking the run.
    while (driver.RequestCount() < 30 && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    w->FormDeactivate();
    EXPECT_FALSE(w->RefreshThreadRunning());
    EXPECT_GT(driver.RequestCount(), 0);
    w->FormActivate();
    EXPECT_TRUE(w->RefreshThreadRunning());
    w->FormClose();
    EXPECT_FALSE(w->RefreshThreadRunning());
}

}  // namespace

namespace {

TEST_F(Window16, ColoursAndPositionFromTheSettingsFiles) {
    const QString folder = config.path() + "/tavr Morandik GmbH/Hevoran";
    QDir().mkpath(folder);
    QFile colours(folder + "/Colors.cfg");
    ASSERT_TRUE(colours.open(QIODevice::WriteOnly));
    // Eleven pairs as the colour dialog writes them; the window takes the 1st, 2nd, 6th, 7th, 11th.
    colours.write("Vset\t255\nVmeas\t65280\nVbound\t1\nVnominal\t2\nIset\t3\nImeas\t16711680\nItrip\t65535\n"
                  "Ibound\t4\nInominal\t5\nRamp\t6\nStatus\t8421504\n");
    colours.close();
    QFile screen(folder + "/Scr.cfg");
    ASSERT_TRUE(screen.open(QIODevice::WriteOnly));
    screen.write("10\n20\n33\n44\n");
    screen.close();

    // A second window is needed because the settings are taken at construction: the fixture's
    // window was built before the files existed and keeps its defaults.
    THV831xxx other;
    // The Disabled colour group is read because a new window starts in hotkey mode with its edits
    // locked, and that is the group then drawn.
    auto base = [](QLineEdit* e) { return e->palette().color(QPalette::Disabled, QPalette::Base); };
    EXPECT_EQ(base(other.Panels[7]->Vset), colors::ToQColor(255));
    EXPECT_EQ(base(other.Panels[7]->Vmeas), colors::ToQColor(65280));
    EXPECT_EQ(base(other.Panels[7]->Imeas), colors::ToQColor(16711680));
    EXPECT_EQ(base(other.Panels[7]->ITrip), colors::ToQColor(65535));
    EXPECT_EQ(other.StatusColour(), colors::ToQColor(8421504));
    EXPECT_EQ(other.pos(), QPoint(44, 33));  // second pair: Top 33, Left 44

    // Without the files: white status, position 1, 1.
    EXPECT_EQ(w->StatusColour(), QColor(Qt::white));
}

// The lost-reply sweep of the 16-channel window: masks, the status byte and the group status
// words it writes back from a read, and every value converted with the module's nominal record.
// Before each row the model holds that record, answered.
TEST_F(Window16, CommandsWriteNothingFromAReadTheModuleDidNotAnswer) {
    // Wraps a menu handler so that channel 3 is selected anew for each run, since a command may
    // leave the model on another channel.
    const auto onChannel3 = [this](void (THV831xxx::*command)()) {
        return [this, command] {
            w->SelectChannel(3);
            (w.get()->*command)();
        };
    };
    // The answer is laid down inside the returned function because an input box uses it up and the
    // sweep may run a row more than once. Rows that pass their value directly to the window give
    // an empty text.
    const auto typing = [this](const char* text, std::function<void()> command) {
        return [this, text, command] {
            typed = {QString::fromLatin1(text)};
            w->SelectChannel(3);
            command();
        };
    };
    const std::vector<LostReplyRow> rows = {
        {"emergency of a channel: emergency mask", {0xD4}, onChannel3(&THV831xxx::EMCYSet1Click)},
        {"emergency reset of a channel: emergency mask", {0xD4}, onChannel3(&THV831xxx::EMCYReset1Click)},
        {"adjustment: status byte", {0xC0}, onChannel3(&THV831xxx::ToolButton5Click)},
        {"save all: status byte", {0xC0}, onChannel3(&THV831xxx::SaveAllClick)},
        {"set voltage: module Vnominal", {0xF4}, typing("100", [this] { w->V1Click(); })},
        {"current trip: module Inominal", {0xF4}, typing("0.1", [this] { w->I1Click(); })},
        {"voltage for all channels: module Vnominal", {0xF4}, typing("100", [this] { w->Vsetgeneral1Click(); })},
        {"trip for all channels: module Inominal", {0xF4}, typing("0.1", [this] { w->Itripgeneral1Click(); })},
        {"ramp: module Vnominal", {0xF4}, typing("10", [this] { w->Ramp1Click(); })},
        {"typed voltage: module Vnominal", {0xF4}, typing("", [this] { w->SetVoltageFromText("100", 3); })},
        {"typed trip: module Inominal", {0xF4}, typing("", [this] { w->SetCurrentTripFromText("0.1"); })},
        {"group status 1 written back (commissioning)", {0xC4}, [this] {
             platform::SetArguments({"hevoran", "wuf"});
             w->GroupStatusClick(1);
             platform::SetArguments({"hevoran"});
         }},
    };
    // The nominal record is read before each row so that a usable value is already cached. A
    // command that ignored the lost reply would then have something to convert with and would
    // write, which is what the sweep has to catch.
    SweepLostReplies(sim, *this, 5, rows, [this] { model->ReadModuleNominal(); });
}

}  // namespace
