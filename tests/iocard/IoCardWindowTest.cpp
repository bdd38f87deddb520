// The I/O card window on its frame, against simulated I/O cards behind the recording driver: the
// refresh cycle and its layout, value commands with their conversions and refusals, switches,
// access codes, channel selection, nominal values inside configuration, the record file, sequence
// download and trigger time.
#include "window16/Window16Fixture.h"

#include "bus/CInit.h"
#include "support/LostReplySweep.h"
#include "dialogs/Polswitch.h"
#include "family_iocard.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "windows/Hvviset16ch.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QToolButton>

#include <cmath>

namespace {

// The address sits three bits up beside the flag 0x200: (5 << 3) | 0x200 = 0x228, the same sum
// Card() gives the model. If one side moves to another address, every expected frame stops
// matching.
constexpr uint16_t kModule = 0x228;  // address 5
// Bit 1 of the identifier selects the second register bank, so the same command byte reaches a
// different register here: 0xA1 on 0x228 and 0xA1 on 0x22A are not the same value.
constexpr uint16_t kBankB = kModule | 2;

// Fixture for the whole suite. A test queues the operator's answers in typed, fileAnswer and
// messageAnswer, calls a handler of the window, then compares the frames sent and the boxes shown.
// No dialog opens, because the installed script answers each request on the spot.
class IoCardWindow : public ::testing::Test, public ScriptedOperator {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        // The settings folder has to point at the empty temporary directory before the access
        // codes are loaded, otherwise a settings file of the machine running the tests could
        // replace the default codes the tests type.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        platform::ReloadAccessCodes();
        platform::SetArguments({"hevoran"});
        models::SetModelEnvironment(&env);
        // Retry, repeat and wait pauses become empty functions, so the tests for silent cards and
        // lost replies run without real delays.
        models::SetRetryPause([] {});
        models::SetServiceRepeatPause([] {});
        platform::SetWaitHook([](int) {});
        ClearKeptMessages();
        platform::Script script;
        // Each message box is recorded and answered with messageAnswer, which a test can change
        // before running a command, as the silent-card test does with Ignore.
        script.onMessage = [this](const platform::MessageRequest& r) {
            boxes.push_back(r);
            return messageAnswer;
        };
        script.onInput = [this](const platform::InputRequest& r) -> std::optional<QString> {
            inputs.push_back(r);
            // An empty queue counts as a cancelled input box, and so does a queued nullopt. A
            // command that asks more often than the test expects therefore meets a cancel and does
            // not hang.
            if (typed.empty()) return std::nullopt;
            std::optional<QString> t = typed.front();
            typed.erase(typed.begin());
            return t;
        };
        script.onFile = [this](const platform::FileRequest& r) {
            files.push_back(r);
            return fileAnswer;
        };
        platform::InstallScript(script);
        platform::SetExitHook([](int) {});
        // The progress dialog is a global that is created once and kept for later tests; TearDown
        // leaves it alone.
        if (!PForm) PForm = new TPForm;
        // Modal dialogs are only noted and reported as rejected. Without this runner a command
        // that opens one would block the test in a nested event loop.
        ModuleControlWindow::ModalRunner() = [this](QDialog* d) {
            modals.push_back(d);
            return int(QDialog::Rejected);
        };
        // The window is built last, after the hooks, the model environment and the script are in
        // place, so whatever its constructor calls already meets the simulated surroundings.
        w = std::make_unique<THV815xxx>();
        HV815xxx = w.get();
    }
    // Undoes SetUp with the window going first. The model is declared after the window and would
    // be destroyed before it, so resetting the window here keeps it from outliving the card it
    // points to. The hooks follow, since they are process-wide and would leak into other suites.
    void TearDown() override {
        HV815xxx = nullptr;
        w.reset();
        ModuleControlWindow::ModalRunner() = nullptr;
        platform::RemoveScript();
        platform::ClearExitHook();
        platform::SetWaitHook(nullptr);
        models::SetServiceRepeatPause(nullptr);
        models::SetRetryPause(nullptr);
        models::SetModelEnvironment(nullptr);
        qunsetenv("XDG_CONFIG_HOME");
    }

    // A card of the given class at address 5, bound to the window.
    void Card(int cls, const std::string& extra = "channels=8,vnom=500,inom=1000") {
        // The simulated card and the model are set up separately and must agree on class and
        // address. The extra text describes only the card, so the model learns nominal values and
        // channel count by reading them.
        sim.Add("class=" + std::to_string(cls) + ",addr=5," + extra);
        model = std::make_unique<CHVModIOStd>();
        model->SetModuleId(static_cast<uint16_t>((5 << 3) | 0x200));
        model->SetDeviceClass(static_cast<uint8_t>(cls));
        w->SetModule(model.get());
        // Traffic and boxes caused by binding the card are dropped, so a test counts only what its
        // own commands produce.
        Clear();
    }
    std::vector<SentFrame> Writes() { return sim.Writes(); }
    // Leaves typed, files and modals untouched. Tests assign typed anew before each command, while
    // modals keeps counting from the start of the test.
    void Clear() {
        sim.ClearSent();
        boxes.clear();
        inputs.clear();
    }
    // A refusal is recognised by the caption alone, so a communication error or a wrong-channel
    // box does not count. It looks at all boxes since the last Clear(), which is why the loops
    // clear before each row.
    bool Rejected() const {
        for (const auto& b : boxes)
            if (b.caption == QLatin1String("Input value doesn't match!")) return true;
        return false;
    }
    // The text of the first refusal, which carries the limit shown to the operator. An empty
    // string means there was no refusal.
    QString RejectedText() const {
        for (const auto& b : boxes)
            if (b.caption == QLatin1String("Input value doesn't match!")) return b.text;
        return QString();
    }
    // Numbers typed in the window's voltage unit for a value in volts.
    QString VoltsTyped(double volts) const {
        // The exponent depends on the device class, so Card() must have run. With exponent 3, 500
        // V is typed as 0.5; with exponent 0 it stays 500.
        const double e = ModuleControlWindow::Formatter().GetVoltageExponent(model->GetDeviceClass());
        return QString::number(volts / std::pow(10.0, e), 'g', 12);
    }
    QString MicroampsTyped(double microamperes) const {
        const double e = ModuleControlWindow::Formatter().GetCurrentExponent(model->GetDeviceClass());
        // Microamperes are first turned into amperes and then into the window's unit: 500 µA is
        // typed as 500 with exponent -6 and as 0.5 with exponent -3.
        return QString::number(microamperes * 1e-6 / std::pow(10.0, e), 'g', 12);
    }
    QString WriteFile(const QString& name, const QByteArray& bytes) {
        const QString path = QDir(config.path()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // The file is closed when f goes out of scope, so the bytes are on disk before a command
        // opens the returned path.
        return path;
    }
    // The code typed into the box of the password button, as the operator enters it.
    void Password(const QString& text) {
        // Replaces the whole answer queue, so a test that needs another answer must queue it after
        // this call.
        typed = {text};
        w->ToolButton10->click();
    }

    // Holds the settings folder as well as the sequence and record files, and removes them all
    // with the fixture.
    QTemporaryDir config;
    WindowEnvironment env;
    RecordingDriver driver;
    // Built on the driver, so it has to stay declared after it.
    SimulatedModules sim{driver};
    std::unique_ptr<THV815xxx> w;
    std::unique_ptr<CHVModIOStd> model;
    std::vector<platform::FileRequest> files;
};

// ----- refresh and layout ------------------------------------------------------------------------------

TEST_F(IoCardWindow, LayoutFollowsTheChannelCount) {
    // The rows fit straight lines: the form is 100 n + 254 wide, the separator 90 n - 150 and the
    // status bar 110 n + 136. For 8 outputs that gives 1054, 570 and 1016.
    struct Row {
        int n, form, separator, status;
    };
    for (const Row& r : {Row{8, 1054, 570, 1016}, Row{10, 1254, 750, 1236}, Row{3, 554, 120, 466}}) {
        const THV815xxx::Layout l = THV815xxx::LayoutFor(r.n);
        EXPECT_EQ(l.formWidth, r.form) << r.n;
        EXPECT_EQ(l.separatorWidth, r.separator) << r.n;
        EXPECT_EQ(l.statusBarWidth, r.status) << r.n;
    }
}

TEST_F(IoCardWindow, StatusDecodingLaterRulesWin) {
    // Each row adds bits to show which rule has the last word. 0x0400 gives On in green, and
    // adding 0x0800 changes the text to Ramp but keeps the green, while 0x0800 alone is Ramp on
    // white. 0x8401 holds On, voltage error and trip, and the trip wins.
    struct Row {
        uint16_t s;
        const char* text;
        int colour;
    };
    for (const Row& r : {Row{0x0000, "Off", 0xFFFFFF}, Row{0x0400, "On", 0x00FF00}, Row{0x0C00, "Ramp", 0x00FF00},
                         Row{0x0800, "Ramp", 0xFFFFFF}, Row{0x1400, "Emergency", 0xFFFFFF},
                         Row{0x8400, "Voltage err", 0x0000FF}, Row{0x8401, "Current trip", 0x0000FF},
                         Row{0x0001, "Current trip", 0x0000FF}}) {
        QString text;
        // Starts at a value no row expects, so a rule that sets the text but forgets the colour is
        // noticed.
        int colour = -1;
        EXPECT_TRUE(THV815xxx::StatusText(r.s, &text, &colour));
        EXPECT_EQ(text.toStdString(), r.text) << std::hex << r.s;
        EXPECT_EQ(colour, r.colour) << std::hex << r.s;
    }
    QString text = QStringLiteral("kept");
    int colour = 0;
    EXPECT_FALSE(THV815xxx::StatusText(0x0100, &text, &colour));  // no rule: the field keeps its text
    EXPECT_EQ(text.toStdString(), "kept");
}

TEST_F(IoCardWindow, RefreshCyclesTheOutputsAndHidesUnusedPanels) {
    Card(5);
    w->FormActivate();
    EXPECT_TRUE(w->TimerHVChRefresh->Enabled());
    EXPECT_EQ(w->TimerHVChRefresh->Interval(), 125);
    EXPECT_EQ(w->ToolButton11->width(), 570);
    // Nine ticks on eight outputs: the last one must start over at output 0.
    for (int tick = 0; tick < 9; ++tick) {
        Clear();
        w->TimerHVChRefresh->Fire();
        const int ch = tick % 8;
        // The first byte of each query is its command. Tick 3, for example, must contain 0xAB, the
        // set current of output 3, and 0xB3.
        std::vector<uint8_t> commands;
        for (const SentFrame& f : driver.Sent(Call::WriteRead)) commands.push_back(f.data.at(0));
        // The set current of output k is set-value register k + 8.
        EXPECT_NE(std::find(commands.begin(), commands.end(), uint8_t(0xA0 | (ch + 8))), commands.end()) << tick;
        EXPECT_NE(std::find(commands.begin(), commands.end(), uint8_t(0xB0 | ch)), commands.end()) << tick;
    }
    // isVisibleTo asks whether the panel would show if the window did, so the check works without
    // opening the window.
    EXPECT_TRUE(w->Panels[7]->isVisibleTo(w.get()));
    EXPECT_FALSE(w->Panels[8]->isVisibleTo(w.get()));
    EXPECT_FALSE(w->Panels[9]->isVisibleTo(w.get()));
    EXPECT_EQ(w->StatusLabel3->text().toStdString(), "FJU 05");
    EXPECT_FALSE(w->Vnom[0]->text().isEmpty());
    EXPECT_EQ(w->Panels[0]->Status->text().toStdString(), "Off");
    EXPECT_EQ(w->Ramp->text().toStdString(), "1.00");  // raw 500 × 0.002 %
    // The text is 384 here. The same quotient works the other way when the operator types a filter
    // value: 50 is sent as 384.
    EXPECT_EQ(w->Filter->text().toStdString(), QString::number(19200 / 50).toStdString());
}

TEST_F(IoCardWindow, SequenceCardShowsNoSetCurrentAndOffersItsCommands) {
    Card(4);
    w->FormActivate();
    // Eight ticks visit each output once, so a set-current read for any one of them would show up
    // in the list below.
    for (int tick = 0; tick < 8; ++tick) w->TimerHVChRefresh->Fire();
    for (const SentFrame& f : driver.Sent(Call::WriteRead))
        EXPECT_FALSE((f.data.at(0) & 0xF8) == 0xA8) << "set current read on a class-4 card";
    for (QLineEdit* e : w->Iset) EXPECT_EQ(e->text().toStdString(), "no");
    EXPECT_TRUE(w->Downloadtobuffer1->isVisible() && w->Downloadtobuffer1->isEnabled());
    EXPECT_TRUE(w->Settriggertime2->isEnabled());
    EXPECT_FALSE(w->ToolButton1->isEnabled());
    EXPECT_FALSE(w->ToolButton4->isEnabled());

    // Another class hides them again.
    auto other = std::make_unique<CHVModIOStd>();
    other->SetModuleId(static_cast<uint16_t>((5 << 3) | 0x200));
    other->SetDeviceClass(5);
    w->SetModule(other.get());
    w->FormActivate();
    EXPECT_FALSE(w->Downloadtobuffer1->isVisible());
    EXPECT_FALSE(w->Settriggertime1->isEnabled());
    EXPECT_TRUE(w->ToolButton1->isEnabled());
    // The second model is destroyed at the end of this test, before TearDown removes the window,
    // so the window has to be bound back to the fixture's model first.
    w->SetModule(model.get());
}

TEST_F(IoCardWindow, UnitsFollowTheCardOnEveryActivation) {
    // The path does not exist on purpose, so the units come only from the text handed over in the
    // next call.
    CInit classes(QStringLiteral("/nonexistent/res.cfg"));
    // The micro sign is the single Latin-1 byte 0xB5. The literal is split after it because the A
    // would otherwise be read as another digit of the hex escape.
    classes.ReadResolutionText("[voltage]\nclass 5 digits 6 kV\nclass 8 digits 6 V\n[current]\n"
                               "class 5 digits 6 mA\nclass 8 digits 6 \xB5" "A\n[end]\n");
    CInit* previous = Init;
    // The global table points at a local object until the last line of the test. The checks in
    // between are EXPECT and not ASSERT, since an early return would leave the pointer dangling
    // for later tests.
    Init = &classes;
    Card(5);
    w->FormActivate();
    EXPECT_EQ(w->UnitVsetLabel1->text().toStdString(), "kV");
    EXPECT_EQ(w->UnitRampLabel1->text().toStdString(), "kV/sec");
    EXPECT_EQ(w->UnitImeasLabel1->text().toStdString(), "mA");
    // Only the class changes and the window is not bound again, so the labels can be right only if
    // activation works the units out each time.
    model->SetDeviceClass(8);
    w->FormActivate();
    EXPECT_EQ(w->UnitVnomLabel1->text().toStdString(), "V");
    EXPECT_EQ(w->UnitInomLabel1->text(), QString::fromUtf8("µA"));  // back from mA
    Init = previous;
}

TEST_F(IoCardWindow, RefreshRestartsAtOneWhenTheCardShrinksAndKeepsTypedValues) {
    Card(5, "channels=3,vnom=500,inom=1000");
    w->FormActivate();
    w->SetRefreshCursor(7);  // left from a card with more outputs
    w->TimerHVChRefresh->Fire();
    // Cursor 7 does not exist on three outputs, so the tick starts over at output 0 and leaves the
    // cursor on 1.
    EXPECT_EQ(w->RefreshCursor(), 1);

    // Edit mode: a value the operator is typing is not overwritten by the refresh.
    w->ToolButton5Click();
    w->Panels[0]->Vset->setText("12");
    // setText clears the modified flag of a line edit, so the flag has to be set afterwards to
    // look like typing by the operator.
    w->Panels[0]->Vset->setModified(true);
    Clear();
    w->TimerHVChRefresh->Fire();
    EXPECT_EQ(w->Panels[0]->Vset->text().toStdString(), "12");
    for (const SentFrame& f : driver.Sent(Call::WriteRead)) EXPECT_NE(f.data.at(0), 0xA0) << "set value read";
}

TEST_F(IoCardWindow, RecordFileWritesOneLinePerCycle) {
    Card(5, "channels=8,vnom=500,inom=1000,temp=1234.56");
    const QString path = QDir(config.path()).filePath("rec.txt");
    // Switches recording on; the file is chosen by the next button, which takes its path from
    // fileAnswer.
    w->Statistic1Click();
    fileAnswer = path;
    w->ToolButton16Click();
    w->FormActivate();
    // Sixteen ticks are two full rounds of eight outputs, hence two lines.
    for (int tick = 0; tick < 16; ++tick) w->TimerHVChRefresh->Fire();
    w->Statistic1Click();  // off: closes the file
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_EQ(lines.size(), 3);  // two lines and the empty rest
    // Four fields for each of the eight outputs and two more for the card make 34 separators. The
    // output fields take indexes 0 to 31, so the temperature is found at 32.
    EXPECT_EQ(lines[0].count(';'), 8 * 4 + 2);
    EXPECT_EQ(lines[0].split(';').at(32), "1235.00");  // 1234.6 °C to four significant digits, two decimals
    EXPECT_TRUE(lines[2].isEmpty());
}

// ----- value commands --------------------------------------------------------------------------------

TEST_F(IoCardWindow, SetVoltageConvertsAndRefusesOutOfRange) {
    Card(5);
    w->SelectChannel(2);
    struct Row {
        // The nominal value corresponds to raw 50000, so the rest scales with it: 250 / 500 ×
        // 50000 = 25000.
        double volts;
        int raw;  // -1: refused
    };
    for (const Row& r : {Row{500, 50000}, Row{250, 25000}, Row{600, -1}, Row{-5, -1}}) {
        Clear();
        typed = {VoltsTyped(r.volts)};
        w->V1Click();
        const auto writes = Writes();
        if (r.raw < 0) {
            EXPECT_TRUE(Rejected()) << r.volts;
            EXPECT_TRUE(writes.empty()) << r.volts;
        } else {
            EXPECT_FALSE(Rejected()) << r.volts;
            ASSERT_EQ(writes.size(), 1u) << r.volts;
            // The register number is the low half of the command, 0xA0 | 2 for output 2, and the
            // raw value follows with the high byte first: 25000 is 0x61A8.
            EXPECT_EQ(writes[0], W(kModule, {0xA2, uint8_t(r.raw >> 8), uint8_t(r.raw & 0xFF)})) << r.volts;
        }
    }
    // A value above the nominal is refused even while the edit shows a higher one.
    Clear();
    w->Panels[2]->Vset->setText(VoltsTyped(650));
    typed = {VoltsTyped(600)};
    w->V1Click();
    EXPECT_TRUE(Rejected());
    EXPECT_TRUE(Writes().empty());
    Clear();
    // Text that is no number takes the same refusal as a value out of range, and must not be read
    // as 0 and sent.
    typed = {QStringLiteral("abc")};
    w->V1Click();
    EXPECT_TRUE(Rejected());
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(model->GetChannel(), 1);  // the cursor is left as it was
}

TEST_F(IoCardWindow, SetCurrentByMenuAndByTypingReachDifferentRegisters) {
    Card(5, "channels=8,vnom=500,inom=1000");  // 1000 µA
    w->SelectChannel(1);
    // Half of the 1000 µA nominal, so raw is 500 / 1000 × 50000 = 25000, or 0x61A8, on both paths.
    // Only the bank and the register differ.
    typed = {MicroampsTyped(500)};
    w->Iset10Click();
    auto writes = Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], W(kModule, {0xA9, 0x61, 0xA8}));  // register 1 + 8, raw 25000
    Clear();
    w->SetCurrentFromText(MicroampsTyped(500));
    writes = Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], W(kBankB, {0xA1, 0x61, 0xA8}));  // bank B, register 1
    Clear();
    typed = {MicroampsTyped(1500)};
    w->Iset10Click();
    w->SetCurrentFromText(MicroampsTyped(1500));
    // Neither path may write a current above nominal. The empty list covers both calls, while the
    // refusal check is met by a box from either one.
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(Rejected());
    Clear();
    typed = {MicroampsTyped(250)};
    w->I1Click();  // current trip on bank B
    writes = Writes();
    ASSERT_EQ(writes.size(), 1u);
    // The trip limit uses the same scale, 250 / 1000 × 50000 = 12500, which is 0x30D4.
    EXPECT_EQ(writes[0], W(kBankB, {0x81, 0x30, 0xD4}));  // raw 12500
}

// The lost-reply sweep of the I/O card window: masks and status bytes written back, values checked
// against a nominal read just before, and a channel's nominal record written back with one value
// changed. The model's channel nominal record is one for all outputs: before each row it holds
// output 0's, answered.
TEST_F(IoCardWindow, CommandsWriteNothingFromAReadTheModuleDidNotAnswer) {
    Card(5);
    // The two nominal entries at the end of the table need this access level, so it has to be open
    // before the sweep starts.
    Password(QStringLiteral("Zelburin"));  // the nominal entries
    ASSERT_TRUE(w->NominalsAccess());
    const auto on2 = [this](QString text, std::function<void()> command) {
        // The answer is queued and the output selected inside the returned function, because each
        // run uses up the answer and the preparation between rows moves the model back to output
        // 0.
        return [this, text, command] {
            typed = {text};
            w->SelectChannel(2);
            command();
        };
    };
    // Each row names a command, the command byte of the read whose reply it depends on, and the
    // action. 0x92 is 0x90 | 2, the nominal record of output 2, which is why the actions select
    // that output.
    const std::vector<LostReplyRow> rows = {
        {"emergency of an output: emergency mask", {0xD4}, on2({}, [this] { w->EmcySet1Click(); })},
        {"kill: status byte", {0xC0}, on2({}, [this] { w->ToolButton1Click(); })},
        {"ramp bypass: status byte", {0xC0}, on2({}, [this] { w->ToolButton3Click(); })},
        {"general emergency off", {0xD4}, on2({}, [this] { w->ToolButton4Click(); })},
        {"save all: status byte", {0xC0}, on2({}, [this] {
             // Saving needs the setup code, but entering it closes the nominal access. The second
             // entry after the save opens that again for the rows further down.
             Password(QStringLiteral("Pyrnod"));  // the setup code, then the nominal entries again
             w->SaveAllClick();
             Password(QStringLiteral("Zelburin"));
         })},
        {"set voltage: output's Vnominal", {0x92}, on2(VoltsTyped(100), [this] { w->V1Click(); })},
        {"set current: output's Inominal", {0x92}, on2(MicroampsTyped(500), [this] { w->Iset10Click(); })},
        {"current trip: output's Inominal", {0x92}, on2(MicroampsTyped(500), [this] { w->I1Click(); })},
        {"typed voltage: module Vnominal", {0xF4}, on2({}, [this] { w->SetVoltageFromText(VoltsTyped(100), 2); })},
        {"typed current: module Inominal", {0xF4}, on2({}, [this] { w->SetCurrentFromText(MicroampsTyped(500)); })},
        {"voltage for all outputs: output's Vnominal", {0x92}, on2(QStringLiteral("10"), [this] { w->Vsetgeneral1Click(); })},
        {"trip for all outputs: output's Inominal", {0x92},
         on2(MicroampsTyped(500), [this] { w->Setcurrenttripgeneral1Click(); })},
        {"Vnominal: the output's record written back", {0x92}, on2(VoltsTyped(400), [this] { w->Vnominal1Click(); })},
        {"Inominal: the output's record written back", {0x92},
         on2(MicroampsTyped(800), [this] { w->Inominal1Click(); })},
    };
    // The preparation leaves valid but foreign data in the model: the module nominals and the
    // record of output 0. A command that ignored a lost reply would find plausible numbers there
    // and write them, so a missing write shows that it noticed.
    SweepLostReplies(sim, *this, 5, rows, [this] {
        model->ReadModuleNominal();
        // The selection decides whose record the next read fetches, so it has to come first.
        model->SelectChannel(0);
        model->ReadChannelNominal();
    });
}

TEST_F(IoCardWindow, GeneralValuesAreRefusedForAnOutputWithoutNominal) {
    Card(5, "channels=8,vnom=0,inom=0");
    w->SelectChannel(2);
    for (auto command : {&THV815xxx::Vsetgeneral1Click, &THV815xxx::Setcurrenttripgeneral1Click}) {
        Clear();
        // Zero is not above a nominal of zero, so a plain upper-limit check would let it through.
        // The commands must refuse it all the same and show 0 as the limit.
        typed = {QStringLiteral("0")};
        (w.get()->*command)();
        EXPECT_TRUE(Writes().empty());
        EXPECT_EQ(RejectedText().toStdString(), "0");
    }
}

TEST_F(IoCardWindow, SetCurrentReachesTheRegisterOfEveryOutput) {
    // Up to eight outputs: register output + 8 of bank A; nine or ten: bank B of the output itself
    // (registers 8 and 9 of bank A are then the voltages of outputs 8 and 9).
    struct Row {
        // The boundary lies between eight and nine outputs. Output 8 on a ten-output card must use
        // 0xA8 in bank B, since the same byte in bank A would set its voltage.
        int outputs, output;
        SentFrame frame;
    };
    for (const Row& r : {Row{8, 1, W(kModule, {0xA9, 0x61, 0xA8})}, Row{8, 7, W(kModule, {0xAF, 0x61, 0xA8})},
                         Row{10, 0, W(kBankB, {0xA0, 0x61, 0xA8})}, Row{10, 8, W(kBankB, {0xA8, 0x61, 0xA8})},
                         Row{9, 8, W(kBankB, {0xA8, 0x61, 0xA8})}, Row{10, 9, W(kBankB, {0xA9, 0x61, 0xA8})}}) {
        SCOPED_TRACE(testing::Message() << r.outputs << " outputs, output " << r.output);
        Card(5, "channels=" + std::to_string(r.outputs) + ",vnom=500,inom=1000");
        w->SetSelectedOutput(r.output);
        typed = {MicroampsTyped(500)};
        w->Iset10Click();
        const auto writes = Writes();
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0], r.frame);
        // The simulated card is asked as well as the frame, which shows that the value arrived in
        // the register meant for it.
        auto& card = sim.At<hvsim::IoCardModule>(5);
        if (r.outputs > 8) {
            EXPECT_EQ(card.SetCurrent(r.output), 25000);
            // All sixteen set values of bank A must still be 0, so no current was stored as a
            // voltage.
            for (int cursor = 0; cursor < 16; ++cursor) EXPECT_EQ(card.SetValue(cursor), 0) << cursor;
        } else {
            EXPECT_EQ(card.SetValue(r.output + 8), 25000);
        }
    }
    // An output the card does not have gets nothing.
    Card(5, "channels=8,vnom=500,inom=1000");
    // Outputs count from 0, so 7 is the last one on this card. The output is set directly, past
    // the check the channel box makes, and the command itself has to catch it.
    w->SetSelectedOutput(9);
    typed = {MicroampsTyped(500)};
    w->Iset10Click();
    EXPECT_TRUE(Writes().empty());
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text.toStdString(), "Wrong channel has been selected!");
}

TEST_F(IoCardWindow, TenOutputCardIsRefreshedOnAllPanels) {
    Card(5, "channels=10,vnom=500,inom=1000");
    w->FormActivate();
    EXPECT_EQ(w->ToolButton11->width(), 750);
    std::vector<int> handled;
    // One tick more than there are outputs, to see the cycle wrap from 9 to 0.
    for (int tick = 0; tick < 11; ++tick) {
        Clear();
        w->TimerHVChRefresh->Fire();
        for (const SentFrame& f : driver.Sent(Call::WriteRead)) {
            // Set currents of bank A are not read on a card of more than eight outputs.
            if ((f.data.at(0) & 0xF0) == 0xA0) {
                // At tick 8 the byte 0xA8 is the voltage of output 8. The same byte at tick 0
                // would be a set-current read, which this card must not get.
                EXPECT_EQ(f.data.at(0) & 0x0F, tick % 10) << tick;
            }
            if ((f.data.at(0) & 0xF0) == 0xB0) handled.push_back(f.data.at(0) & 0x0F);
        }
    }
    // The 0xB0 reads show which output a tick served. Comparing the whole list also demands
    // exactly one such read per tick.
    EXPECT_EQ(handled, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
    for (ChannelPanel* p : w->Panels) EXPECT_TRUE(p->isVisibleTo(w.get())) << p->objectName().toStdString();
}

TEST_F(IoCardWindow, RampFilterAndGeneralValues) {
    Card(5);
    struct Row {
        // One raw step is 0.002 %, and the command adds two steps: 0.04 / 0.002 = 20 is sent as
        // 22, and 10 / 0.002 = 5000 as 5002. The other two rows lie below and above the accepted
        // range.
        const char* text;
        int raw;  // -1: refused
    };
    for (const Row& r : {Row{"0.04", 22}, Row{"10", 5002}, Row{"0.03", -1}, Row{"12", -1}}) {
        Clear();
        typed = {QString::fromLatin1(r.text)};
        w->Ramp1Click();
        const auto writes = Writes();
        if (r.raw < 0) {
            EXPECT_TRUE(Rejected()) << r.text;
            EXPECT_TRUE(writes.empty()) << r.text;
        } else {
            ASSERT_EQ(writes.size(), 1u) << r.text;
            EXPECT_EQ(writes[0], W(kModule, {0xD0, uint8_t(r.raw >> 8), uint8_t(r.raw & 0xFF)})) << r.text;
        }
    }
    Clear();
    typed = {QStringLiteral("12")};
    w->Ramp1Click();
    EXPECT_EQ(RejectedText().toStdString(), "0");  // 12 × 500 × 0.00002 + 0.05, whole part

    Clear();
    typed = {QStringLiteral("5.5"), QStringLiteral("50")};
    w->Filter1Click();
    EXPECT_EQ(inputs.size(), 2u);  // asked again for the answer with a separator
    auto writes = Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], W(kModule, {0xF0, 0x01, 0x80}));  // 19200 / 50 = 384
    Clear();
    // The queue holds one answer, so a second question would be cancelled. Either way nothing is
    // written, and the refusal box used by the other values does not appear.
    typed = {QStringLiteral("20")};
    w->Filter1Click();
    EXPECT_TRUE(Writes().empty());
    EXPECT_FALSE(Rejected());

    // Set voltage general: clamped to the nominal, cancel refused.
    Clear();
    typed = {VoltsTyped(800)};
    w->Vsetgeneral1Click();
    writes = Writes();
    ASSERT_EQ(writes.size(), 1u);
    // 800 V on a 500 V card is cut down to the nominal, raw 50000 or 0xC350, and is sent in one
    // frame for all outputs.
    EXPECT_EQ(writes[0], W(kModule, {0xE4, 0xC3, 0x50}));
    Clear();
    typed = {std::nullopt};
    w->Vsetgeneral1Click();
    EXPECT_TRUE(Rejected());
    EXPECT_TRUE(Writes().empty());
    Clear();
    // Unlike the general voltage, a general trip above nominal is refused and not clamped.
    typed = {MicroampsTyped(2000)};
    w->Setcurrenttripgeneral1Click();
    EXPECT_TRUE(Rejected());
    EXPECT_TRUE(Writes().empty());
}

TEST_F(IoCardWindow, NothingIsWrittenBackAfterAReadWithoutAnswer) {
    // A silent card, "Communication error!" answered with Ignore: the switches and masks that read
    // a word and write it changed must not write the model's cached word back.
    Card(5);
    // Ramp bypass and EEPROM save need the setup code. Without it they would write nothing for the
    // wrong reason.
    Password(QStringLiteral("Pyrnod"));
    messageAnswer = platform::Answer::Ignore;
    struct Row {
        const char* command;
        void (THV815xxx::*run)();
    };
    for (const Row& r : {Row{"output on", &THV815xxx::ChannelOn1Click}, Row{"kill", &THV815xxx::ToolButton1Click},
                         Row{"ramp bypass", &THV815xxx::ToolButton3Click},
                         Row{"general EMCY off", &THV815xxx::ToolButton4Click},
                         Row{"EEPROM save", &THV815xxx::SaveAllClick}}) {
        SCOPED_TRACE(r.command);
        sim.At(5).SetSilent(true);
        Clear();
        (w.get()->*r.run)();
        EXPECT_TRUE(Writes().empty());
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.front().text.toStdString(), "Communication error!");
        // The last box must name the card, so the operator learns which module did not carry out
        // the command.
        EXPECT_TRUE(boxes.back().text.contains(QStringLiteral("FJU 05"))) << boxes.back().text.toStdString();
        // The same command runs again with the card answering and must write this time. This rules
        // out that the silent run stayed empty only because the command was locked.
        sim.At(5).SetSilent(false);
        Clear();
        (w.get()->*r.run)();
        EXPECT_FALSE(Writes().empty());
    }
}

TEST_F(IoCardWindow, SwitchingAndHotkeys) {
    Card(5);
    w->SelectChannel(3);
    w->ChannelOn1Click();
    auto writes = Writes();
    ASSERT_EQ(writes.size(), 1u);
    // Output 3 is bit 3 of the 16-bit mask, so the low byte is 1 << 3 = 0x08.
    EXPECT_EQ(writes[0], W(kModule, {0xCC, 0x00, 0x08}));  // the on mask with output 3's bit
    EXPECT_EQ(model->GetChannel(), 0);
    Clear();
    w->EmcySet1Click();
    writes = Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], W(kModule, {0xD4, 0x00, 0x08}));  // the emergency mask
    // The emergency command leaves the model on output 3, whereas switching on left it on 0. Code
    // that reads through the model afterwards sees this difference.
    EXPECT_EQ(model->GetChannel(), 3);

    // Kill toggles bit 0x40 of the control byte.
    Clear();
    w->ToolButton1Click();
    writes = Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(writes[0].data.at(1) & 0x40);
    EXPECT_EQ(w->KillImage(), 20);

    // Hotkeys: Ctrl-O all on, O the selected output, 1 group status.
    auto key = [&](int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        // sendEvent delivers the key at once, so the frames it causes are recorded when the call
        // returns.
        QKeyEvent press(QEvent::KeyPress, k, m);
        QApplication::sendEvent(w.get(), &press);
    };
    Clear();
    key(Qt::Key_O, Qt::ControlModifier);
    writes = Writes();
    ASSERT_EQ(writes.size(), 1u);
    // The hotkey sends the full mask 0xFFFF, not just the bits of the eight outputs the card has.
    EXPECT_EQ(writes[0].data.at(1), 0xFF);
    EXPECT_EQ(writes[0].data.at(2), 0xFF);
    Clear();
    key(Qt::Key_1);
    EXPECT_EQ(w->GroupLabels[0]->text().toStdString(), "0x0000");
    // Showing a group status only reads; it must not change anything on the card.
    EXPECT_TRUE(Writes().empty());

    // Edit mode unlocks the set-value edits, the set current of panels 9 and 10 stays locked.
    w->ToolButton5Click();
    EXPECT_TRUE(w->Panels[0]->Vset->isEnabled());
    EXPECT_TRUE(w->Iset[7]->isEnabled());
    EXPECT_FALSE(w->Iset[8]->isEnabled());
    EXPECT_EQ(w->ToolButton5->toolTip().toStdString(), "Hotkeys disabled!");
    w->ToolButton5Click();
    EXPECT_FALSE(w->Panels[0]->Vset->isEnabled());
}

TEST_F(IoCardWindow, SelectChannelIsCheckedAgainstTheOutputs) {
    Card(5);
    w->SelectChannel(2);
    // Eight outputs are numbered 0 to 7, which makes 8 the first invalid entry. Each bad entry
    // must show one box and leave the earlier selection in place.
    for (const char* bad : {"9", "8", "300", "-1"}) {
        Clear();
        typed = {QString::fromLatin1(bad)};
        w->SelectChFMClick();
        ASSERT_EQ(boxes.size(), 1u) << bad;
        EXPECT_EQ(boxes[0].text.toStdString(), "Wrong channel has been selected!");
        EXPECT_EQ(w->SelectedChannel(), 2) << bad;
    }
    Clear();
    typed = {QStringLiteral("7")};
    w->SelectChFMClick();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(w->SelectedChannel(), 7);
    // Sequences belong to pairs of outputs named by their even member, so output 7 falls into
    // group 6.
    EXPECT_EQ(w->GetSequenceGroup(), 6);
}

TEST_F(IoCardWindow, AccessCodesAreSettingsAndAWrongEntryLocksAgain) {
    Card(5);
    Password(QStringLiteral("Pyrnod"));
    // The request must be marked as a password so that the typed code is not shown.
    EXPECT_TRUE(inputs.back().password);
    EXPECT_TRUE(w->ToolButton19->isEnabled());
    EXPECT_TRUE(w->ToolButton3->isEnabled());
    EXPECT_TRUE(w->SaveAll->isEnabled());
    EXPECT_FALSE(w->Vnominal1->isEnabled());
    Password(QStringLiteral("Zelburin"));
    // The levels do not add up: entering the nominal code closes what the setup code had opened. A
    // third code below closes the nominal entries in the same way.
    EXPECT_FALSE(w->ToolButton19->isEnabled());
    EXPECT_FALSE(w->ToolButton3->isEnabled());
    EXPECT_TRUE(w->Vnominal1->isEnabled());
    EXPECT_TRUE(w->Inom11->isEnabled());
    Password(QStringLiteral("wiq5tromd"));
    EXPECT_TRUE(w->ToolButton17->isEnabled());
    EXPECT_TRUE(w->Flash1->isEnabled());
    EXPECT_FALSE(w->Vnominal1->isEnabled());

    // Channel names need the setup code.
    typed = {QStringLiteral("Anode")};
    w->ChLabelClick(0);
    EXPECT_EQ(w->Panels[0]->ChLabel->text().toStdString(), "Channel 0");

    // The codes come from the settings file.
    const QString folder = QFileInfo(platform::SettingsFilePath(QStringLiteral("Access.cfg"))).absolutePath();
    // The settings folder lies in the fresh temporary directory and does not exist yet, so opening
    // the file would fail without this.
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile access(platform::SettingsFilePath(QStringLiteral("Access.cfg")));
    ASSERT_TRUE(access.open(QIODevice::WriteOnly));
    access.write("WindowNominals\tOtherCode\n");
    // The file must be closed before the codes are reloaded, or the reader might miss text still
    // held in the buffer.
    access.close();
    platform::ReloadAccessCodes();
    // The former nominal code is now just a wrong entry and must not open anything.
    Password(QStringLiteral("Zelburin"));
    EXPECT_FALSE(w->NominalsAccess());
    Password(QStringLiteral("OtherCode"));
    EXPECT_TRUE(w->NominalsAccess());
    Password(QStringLiteral("Pyrnod"));  // keys not in the file keep their defaults
    EXPECT_TRUE(w->SetupAccess());
}

TEST_F(IoCardWindow, NominalVoltageIsWrittenInsideConfiguration) {
    Card(5);
    Password(QStringLiteral("Zelburin"));
    const double e = ModuleControlWindow::Formatter().GetVoltageExponent(5);
    // The texts below are plain volts. In another unit they would mean other voltages and the
    // expected bytes would not hold.
    if (e != 0) GTEST_SKIP() << "the card's voltage unit is not volts";
    // The timer is switched on so the test can see it running again after each outcome, refusals
    // included.
    w->TimerHVChRefresh->SetEnabled(true);
    for (const char* bad : {"99", "30001", "12.5"}) {
        Clear();
        typed = {QString::fromLatin1(bad)};
        w->Vnominal1Click();
        EXPECT_TRUE(Rejected()) << bad;
        EXPECT_TRUE(Writes().empty()) << bad;
        EXPECT_TRUE(w->TimerHVChRefresh->Enabled()) << bad;
    }
    Clear();
    w->SelectChannel(1);
    typed = {QStringLiteral("3000")};
    w->Vnominal1Click();
    const auto writes = Writes();
    // The write is framed by two commands to identifier 0x004: 0xC8 enters configuration and 0xC4
    // leaves it. The order matters, because the nominal record is to be written in between.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0], W(0x004, {0xC8}));
    EXPECT_EQ(writes[1].id, kBankB);
    // 0x91 is the nominal record of output 1, 0x90 | 1. The voltage travels as a mantissa and a
    // power of ten.
    EXPECT_EQ(writes[1].data.at(0), 0x91);
    EXPECT_EQ(writes[1].data.at(1), 30);  // 30 × 10^2
    EXPECT_EQ(writes[1].data.at(2), 2);
    EXPECT_EQ(writes[2], W(0x004, {0xC4}));
    EXPECT_TRUE(w->TimerHVChRefresh->Enabled());

    // A nominal current that does not fit 32 bits of nanoamperes never enters configuration.
    Clear();
    typed = {QStringLiteral("1e12")};
    w->Inominal1Click();
    EXPECT_TRUE(Rejected());
    // An empty list also means that 0xC8 was not sent, so the refusal comes before the card is put
    // into configuration.
    EXPECT_TRUE(Writes().empty());
}

// ----- sequences and trigger time -----------------------------------------------------------------

TEST_F(IoCardWindow, SequenceDownloadSendsStepsOfTheSelectedPair) {
    Card(4);
    w->FormActivate();
    w->SelectChannel(3);
    Clear();
    // A line is one step of three numbers: a byte, a signed 16-bit word and another byte.
    fileAnswer = WriteFile("seq.txt", "1 1000 5\n2 -1 10\n");
    w->Downloadtobuffer2Click();
    auto writes = Writes();
    ASSERT_EQ(writes.size(), 3u);
    // Output 3 belongs to pair 2, hence 0xA2. The step 1 1000 5 becomes 01, then 0x03E8 as 03 E8,
    // then 05; in the next step -1 is sent as FF FF.
    EXPECT_EQ(writes[0], W(kBankB, {0xA2, 0x01, 0x03, 0xE8, 0x05}));
    EXPECT_EQ(writes[1], W(kBankB, {0xA2, 0x02, 0xFF, 0xFF, 0x0A}));
    // 0xB0 | 2 closes the sequence of the pair.
    EXPECT_EQ(writes[2], W(kBankB, {0xB2}));
    EXPECT_EQ(files.back().filter.toStdString(), "text|*.txt|all|*.*");

    // An empty file and a cancelled dialog send only the end; output 7 takes pair 6.
    w->SelectChannel(7);
    for (const QString& answer : {WriteFile("empty.txt", ""), QString()}) {
        Clear();
        fileAnswer = answer;
        w->Downloadtobuffer2Click();
        writes = Writes();
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0], W(kBankB, {0xB6}));
    }
    // The ends of the ranges: bytes 0 to 255, the second number a signed 16-bit word.
    Clear();
    fileAnswer = WriteFile("ends.txt", "255 -32768 0\n0 32767 255\n");
    w->Downloadtobuffer2Click();
    writes = Writes();
    ASSERT_EQ(writes.size(), 3u);
    // Pair 6 gives 0xA6, and the lowest word, -32768, is sent as 80 00.
    EXPECT_EQ(writes[0], W(kBankB, {0xA6, 0xFF, 0x80, 0x00, 0x00}));
    EXPECT_EQ(writes[1], W(kBankB, {0xA6, 0x00, 0x7F, 0xFF, 0xFF}));
}

TEST_F(IoCardWindow, MalformedSequenceFileIsNamedAndNothingIsSent) {
    Card(4);
    w->FormActivate();
    struct Row {
        const char* text;
        int line;
    };
    // Not numbers, a step without all its numbers, numbers that do not fit their bytes.
    for (const Row& r : {Row{"1 2 3\n4 x 6\n", 2}, Row{"1 2 3\n\n4 5\n", 3}, Row{"1 2 3.5", 1}, Row{"- 1 2", 1},
                         Row{"257 70000 -2", 1}, Row{"1 2 3\n4 70000 6\n", 2}, Row{"1 2 3\n\n4 5 -1", 3},
                         Row{"256 0 0", 1}, Row{"0 -32769 0", 1}, Row{"0 1 99999999999999999999", 1}}) {
        Clear();
        fileAnswer = WriteFile("bad.txt", r.text);
        w->Downloadtobuffer2Click();
        // Some files start with a valid step, yet nothing at all may go out. The whole file has to
        // be parsed before the first frame is sent, or the card would be left with half a
        // sequence.
        EXPECT_TRUE(Writes().empty()) << r.text;
        ASSERT_EQ(boxes.size(), 1u) << r.text;
        EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("bad.txt"))) << boxes[0].text.toStdString();
        EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("line %1").arg(r.line))) << boxes[0].text.toStdString();
    }
    Clear();
    // A path that cannot be opened is reported by name. This differs from a cancelled dialog,
    // which still sends the end command.
    fileAnswer = QDir(config.path()).filePath("missing.txt");
    w->Downloadtobuffer2Click();
    EXPECT_TRUE(Writes().empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("missing.txt")));
}

TEST_F(IoCardWindow, TriggerTimeInFourMicrosecondSteps) {
    Card(4);
    struct Row {
        // Microseconds are divided by 4 and the rest is dropped: 10 becomes 2 and 65535 becomes
        // 16383. Below 4 the result would be 0, so 3 is refused.
        const char* text;
        int raw;  // -1: refused
    };
    for (const Row& r : {Row{"4", 1}, Row{"10", 2}, Row{"65535", 16383}, Row{"3", -1}, Row{"65536", -1},
                         Row{"abc", -1}}) {
        Clear();
        typed = {QString::fromLatin1(r.text)};
        w->Settriggertime2Click();
        const auto writes = Writes();
        if (r.raw < 0) {
            EXPECT_TRUE(Rejected()) << r.text;
            EXPECT_TRUE(writes.empty()) << r.text;
        } else {
            ASSERT_EQ(writes.size(), 1u) << r.text;
            EXPECT_EQ(writes[0], W(kBankB, {0xC4, uint8_t(r.raw >> 8), uint8_t(r.raw & 0xFF)})) << r.text;
        }
    }
    model->SetTriggerTime(250);
    Clear();
    typed = {std::nullopt};
    w->Settriggertime2Click();
    ASSERT_EQ(inputs.size(), 1u);
    // The stored 250 steps are offered as 250 × 4 = 1000 µs, so the box shows the same unit the
    // operator types.
    EXPECT_EQ(inputs[0].defaultText.toStdString(), "1000");
}

}  // namespace

namespace {

TEST_F(IoCardWindow, EepromSaveNeedsTheSetupCodeAndRunsTheProgressDialog) {
    Card(5);
    w->SaveAllClick();  // without the setup code nothing happens
    EXPECT_TRUE(Writes().empty());
    Password(QStringLiteral("Pyrnod"));
    // As with the nominal values, the refresh is running beforehand so its restart can be checked
    // at the end.
    w->TimerHVChRefresh->SetEnabled(true);
    Clear();
    w->SaveAllClick();
    const auto writes = Writes();
    // Two frames only: entering configuration and the control byte with the store bit. Unlike the
    // nominal write, no 0xC4 follows here.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], W(0x004, {0xC8}));
    EXPECT_EQ(writes[1].id, kModule);
    EXPECT_TRUE(writes[1].data.at(1) & 0x80);  // the store bit of the control byte
    ASSERT_EQ(modals.size(), 1u);
    EXPECT_EQ(modals[0], PForm);
    // The refresh resumes even though the modal runner reports the progress dialog as rejected.
    EXPECT_TRUE(w->TimerHVChRefresh->Enabled());
}

TEST_F(IoCardWindow, DeviceInformationAndSwitchHints) {
    Card(5, "channels=8,vnom=500,inom=1000,serial=0xABCDE");
    w->ToolButton12Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption.toStdString(), "Device information of HV module");
    // The serial number appears as hexadecimal digits in lower case, without the 0x prefix.
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Device: abcde")));
    EXPECT_TRUE(boxes[0].text.endsWith(QStringLiteral("    Channel number: 8    KPV: 5")));

    w->ToolButton4Click();
    EXPECT_EQ(w->EmcyOffImage(), 18);
    EXPECT_EQ(w->ToolButton4->toolTip().toStdString(), "General EMCY off is set!");
    // The second click switches back, and the picture number has to follow each state: 18 while
    // set, 17 after it is cleared.
    w->ToolButton4Click();
    EXPECT_EQ(w->EmcyOffImage(), 17);
    // Polarity: the dialog takes the selected output, the card and the output's measured voltage.
    if (!ExgPolSwitch) ExgPolSwitch = new TExgPolSwitch;
    w->SelectChannel(4);
    w->P1Click();
    ASSERT_EQ(modals.size(), 1u);
    EXPECT_EQ(modals[0], ExgPolSwitch);
    // The runner returns at once, so these values show what the window handed over before it ran
    // the dialog.
    EXPECT_EQ(ExgPolSwitch->GetChannel(), 4);
    EXPECT_EQ(ExgPolSwitch->GetModule(), model.get());

    QEvent enter(QEvent::Enter);
    // The hint is checked after an enter event sent to the button, which stands for the mouse
    // moving over it.
    QApplication::sendEvent(w->ToolButton1, &enter);
    EXPECT_EQ(w->ToolButton1->toolTip().toStdString(), "Kill disable!");
}

}  // namespace
