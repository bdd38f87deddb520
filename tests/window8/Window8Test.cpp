// The four eight-channel windows against simulated modules behind the recording driver: refresh
// cycle, channel display and record file, status tables, set-value entry with its conversions and
// refusals, switching commands, module-wide values and ramp, group status, channel selection and
// names, hotkeys.
#include "Window16Fixture.h"

#include "bus/CInit.h"
#include "support/LostReplySweep.h"
#include "models/CHVMod244SHP.h"
#include "models/CHVMod24SHP.h"
#include "models/CHVMod8Std.h"
#include "dialogs/Color.h"
#include "shell/Tavrhvm.h"
#include "windows/Hvviset8ch.h"
#include "windows/Hvviset8chf.h"
#include "windows/Hvvset8ch.h"
#include "windows/Hvvset8chm.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLayout>
#include <QToolButton>

namespace {

// Owns a window together with the model it shows; a test keeps the result in a local variable, and
// both end with that scope.
template <class Window, class Model>
struct Bound {
    std::unique_ptr<Window> window;
    std::unique_ptr<Model> model;
};

// Opens a window on a model whose requests are answered by a simulated module, without the main
// form or a registry.
class Window8 : public WindowTest {
protected:
    // Sets up one module from end to end. The model gets its identifier and class before the
    // window receives it, so the window never sees a half-described module. For address 9 the
    // identifier is 0x248. The traffic of the setup is cleared at the end, which leaves a test
    // with its own writes.
    template <class Window, class Model>
    Bound<Window, Model> Open(Window*& global, const std::string& spec, int address, int deviceClass) {
        // The simulated module answers requests once its log-on has been answered.
        hvsim::Output out;
        sim.Add(spec).HandleFrame(hvsim::Frame::Make(static_cast<uint32_t>((address << 3) | 0x200), {0xD8, 0x01}),
                                  sim.now, out);
        Bound<Window, Model> b{std::make_unique<Window>(), std::make_unique<Model>()};
        // A plain copy of the pointer. It stays valid when the result is returned, because moving
        // a unique_ptr does not move the window itself.
        global = b.window.get();
        b.model->SetModuleId(static_cast<uint16_t>((address << 3) | 0x200));
        b.model->SetDeviceClass(static_cast<uint8_t>(deviceClass));
        b.window->SetModule(b.model.get());
        Clear();
        return b;
    }
    // Runs after the test body, when the local windows are already destroyed, so the globals are
    // reset before the base class takes down the rest.
    void TearDown() override {
        HV832xxx = nullptr;
        HV833xxx = nullptr;
        HV834xxx = nullptr;
        HV832xx3 = nullptr;
        WindowTest::TearDown();
    }
    // Sends a key press without a release and returns once the window has handled it.
    static void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(w, &press);
    }
    // Writes as (command byte, value) for comparisons independent of the value width.
    std::vector<std::pair<uint8_t, uint32_t>> Written() {
        std::vector<std::pair<uint8_t, uint32_t>> out;
        for (const SentFrame& f : Writes()) {
            uint32_t v = 0;
            // The bytes after the command are joined with the highest first: A2 C3 50 becomes
            // (0xA2, 50000). A 16-bit and a 24-bit write can so be compared in the same form; the
            // frame identifier is dropped.
            for (size_t i = 1; i < f.data.size(); ++i) v = (v << 8) | f.data[i];
            out.push_back({f.data.at(0), v});
        }
        return out;
    }
    using Pairs = std::vector<std::pair<uint8_t, uint32_t>>;
};

// ----- refresh and record file ----------------------------------------------------------------------

TEST_F(Window8, VoltageCurrentWindowRunsThroughTheChannelsItsIdentityReports) {
    auto b = Open<THV833xxx, CHVMod8Std>(HV833xxx, "class=6,addr=6,channels=4,vnom=3000,inom=1000", 6, 6);
    THV833xxx& w = *b.window;
    w.FormActivate();
    EXPECT_TRUE(w.TimerHVChRefresh->Enabled());
    EXPECT_EQ(w.TimerHVChRefresh->Interval(), 120);
    std::vector<int> cursor;
    // The cursor is noted before each tick, so the fifth entry shows the wrap from channel 4 back
    // to 1.
    for (int i = 0; i < 5; ++i) {
        cursor.push_back(w.RefreshCursor());
        w.TimerHVChRefresh->Fire();
    }
    EXPECT_EQ(cursor, (std::vector<int>{1, 2, 3, 4, 1}));
    // isVisibleTo asks whether the panel would be visible if the window were, so this works
    // although the window is never shown.
    for (int p = 0; p < 8; ++p) EXPECT_EQ(w.Panels[p]->isVisibleTo(&w), p < 4) << p;
    EXPECT_EQ(w.Panels[0]->Status->text(), "Off");
    EXPECT_EQ(w.Panels[2]->Vnom->text().trimmed().toDouble(), 3000.0);
    EXPECT_EQ(w.StatusLabel3->text(), "KPV 06");
    EXPECT_EQ(w.SafetyL->text(), "Safety loop is closed");
    EXPECT_FALSE(w.Filter->text().isEmpty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(b.model->GetChannel(), 1);  // the refresh put the model's cursor back
}

TEST_F(Window8, RecordLineAfterTheLastChannelOfTheCycle) {
    auto b = Open<THV833xxx, CHVMod8Std>(HV833xxx, "class=6,addr=6,channels=4,vnom=3000,inom=1000,temp=1234.56", 6, 6);
    THV833xxx& w = *b.window;
    const QString file = config.path() + "/record.txt";
    // The answer to the file dialog has to be in place before the clicks that open the record.
    fileAnswer = file;
    w.Statistic1Click();
    w.ToolButton16Click();
    ASSERT_TRUE(w.Record().IsOpen());
    w.FormActivate();
    // With four channels the cycles end at ticks 4, 8 and 12, that is at 480, 960 and 1440 ms.
    // Just the last lies beyond a second, hence a single line in the file.
    for (int i = 0; i < 12; ++i) w.TimerHVChRefresh->Fire();  // 1 s at 120 ms: the third cycle end
    w.Statistic1Click();  // closes the file
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].count(';'), 4 * 4 + 2);  // four channel fields per channel, temperature and time
    // The sixteen channel fields take the indexes 0 to 15, so the temperature stands at 16.
    EXPECT_EQ(lines[0].split(';').at(16), "1235.00");  // 1234.6 °C to four significant digits, two decimals
}

TEST_F(Window8, EightChannelWindowHidesChannelsTheModuleLacks) {
    auto b = Open<THV832xxx, CHVMod24SHP>(HV832xxx, "class=1,addr=9,channels=4,vnom=2000,inom=500,fw=3.10,ramp16=1",
                                          9, 1);
    THV832xxx& w = *b.window;
    w.FormActivate();
    EXPECT_EQ(w.TimerHVChRefresh->Interval(), 100);
    // One full pass of eight channels and one step more, so that the values read once per cycle
    // have arrived as well.
    for (int i = 0; i < 9; ++i) w.TimerHVChRefresh->Fire();
    EXPECT_EQ(w.RefreshCursor(), 2);  // the cursor still runs through all eight
    for (int p = 0; p < 8; ++p) EXPECT_EQ(w.Panels[p]->isVisibleTo(&w), p < 4) << p;
    EXPECT_EQ(w.ChAviableP->text(), "4");
    EXPECT_FALSE(w.ChAviable->isVisibleTo(&w));  // shown only with its access code
    EXPECT_TRUE(boxes.empty());  // absent channels were never asked for
    EXPECT_EQ(w.StatusLabel3->text(), "KPV 09");
    EXPECT_DOUBLE_EQ(w.Ramp->text().trimmed().toDouble(), 20.0);  // release 3.10: the 16-bit ramp, 500 × 2000 V / 50000
    EXPECT_EQ(w.Filter->text(), "50");  // the filter register once a cycle, in Hz as the filter command takes it
}

// Checks text and colour for a status word together with the trip flag, which changes the meaning
// of some bits: 0x0480 reads "On" without it and "Sense err" with it.
TEST_F(Window8, StatusTables) {
    struct Row {
        uint16_t status;
        bool trip;
        const char* text;
        int colour;
    };
    // Several rows set more than one bit to fix the precedence. 0x0C00 is 0x0800 and 0x0400
    // together: the text is that of the ramp, the colour that of a channel that is on. In 0x0401
    // the trip wins over "On" in both.
    const Row rows[] = {
        {0x0000, false, "Off", -1},         {0x0400, false, "On", 0x00FF00},        {0x0C00, false, "Ramp", 0x00FF00},
        {0x0800, false, "Ramp", -1},        {0x1000, false, "Emergency", -1},       {0x0401, false, "Current trip", 0x0000FF},
        {0x0480, false, "On", 0x00FF00},    {0x0480, true, "Sense err", 0x0000FF}, {0x0440, true, "don't work", 0x0000FF},
        {0x0401, true, "Current trip", 0x0000FF}, {0x2000, true, "Off, Kill enable", -1},
        {0x2400, true, "On, Kill enable", 0x00FF00}, {0x8002, true, "Fast err", 0x0000FF},
    };
    for (const Row& r : rows) {
        // Starts at a value that no row expects, so a call that leaves the colour unset fails.
        int colour = 0;
        EXPECT_EQ(EightChannelStatusText(r.status, r.trip, &colour), r.text) << std::hex << r.status;
        EXPECT_EQ(colour, r.colour) << std::hex << r.status;
    }
    int colour = 0;
    EightChannelStatusText(0x0001, false, &colour);  // a bit without its own row still shows
    EXPECT_EQ(colour, 0x0000FF);
    EightChannelStatusText(0x0100, false, &colour);  // no row applies: the field keeps its text
    // Differs from the -1 of rows such as "Off", which do have a text, so a caller can tell the
    // two cases apart.
    EXPECT_EQ(colour, -2);
}

// ----- set-value entry --------------------------------------------------------------------------------

TEST_F(Window8, SixteenBitVoltageEntryRoundsToTheNearestCountAndClampsAtTheNominal) {
    auto b = Open<THV833xxx, CHVMod8Std>(HV833xxx, "class=6,addr=6,vnom=3000,inom=1000", 6, 6);
    THV833xxx& w = *b.window;
    // The nominal of 3000 V corresponds to 50000 counts, so 1500 V gives 25000 and 1.5 V gives 25.
    // A comma is taken as the decimal sign. The command byte is 0xA0 plus the channel, here 0xA2.
    const std::pair<const char*, uint32_t> cases[] = {{"3000", 50000}, {"0", 0}, {"1500", 25000}, {"1,5", 25}};
    for (auto [typed, raw] : cases) {
        w.SetVoltageFromText(typed, 2);
        EXPECT_EQ(Written(), (Pairs{{0xA2, raw}})) << typed;
        Clear();
    }
    // A negative value, one just above the nominal, a text that is no number and one with two
    // decimal signs: none of them may reach the module, and the user has to be told.
    for (const char* refused : {"-1", "3000.5", "abc", "1,2,3"}) {
        w.SetVoltageFromText(refused, 2);
        EXPECT_TRUE(Written().empty()) << refused;
        EXPECT_TRUE(Rejected()) << refused;
        Clear();
    }
}

TEST_F(Window8, TwentyFourBitEntryGivesZeroForZeroAndTheFullScaleAtTheNominal) {
    auto b = Open<THV832xxx, CHVMod24SHP>(HV832xxx, "class=1,addr=9,vnom=2000,inom=500", 9, 1);
    THV832xxx& w = *b.window;
    w.SetVoltageFromText("0", 0);
    w.SetVoltageFromText("2000", 7);
    w.SetVoltageFromText("1000", 3);
    // Full scale is 10000000 here, so 1000 V of 2000 V is 5000000. The low digit of the command
    // byte follows the channels 0, 7 and 3 in the order typed.
    EXPECT_EQ(Written(), (Pairs{{0xA0, 0}, {0xA7, 10000000}, {0xA3, 5000000}}));
    Clear();
    // Current trip in the shown unit (mA for the default class): 0.25 mA of 0.5 mA.
    w.SetCurrentFromText("0.25", 1);
    // The whole frames are needed because Written() leaves out the identifier. The module's own is
    // 0x248 for address 9; the trip goes to that plus 2. The value is 0.25 / 0.5 of 10000000.
    const std::vector<SentFrame> sent = Writes();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 0x24Au);  // second data bank
    EXPECT_EQ(Written(), (Pairs{{0x81, 5000000}}));
    Clear();
    // Above the 0.5 mA nominal, so it is refused without a write.
    w.SetCurrentFromText("0.6", 1);
    EXPECT_TRUE(Rejected());
    EXPECT_TRUE(Written().empty());
}

TEST_F(Window8, MultiVoltageCurrentTripIsTypedInTheUnitShown) {
    // A resolution class that shows currents in µA: 1000 typed is 1 mA of the nominal 2 mA.
    CInit classes(QStringLiteral("/nonexistent/res.cfg"));
    // The micro sign is given as its single Latin-1 byte. The literal is split after it because
    // the following A would otherwise be read as another hexadecimal digit.
    classes.ReadResolutionText("[voltage]\nclass 3 digits 6 V\n[current]\nclass 3 digits 6 \xB5" "A\n[end]\n");
    // Puts the previous settings back on any way out of the test, a failed ASSERT included. It is
    // declared after the local settings and so destroyed before them, which keeps Init from
    // pointing at a dead object.
    struct Restore {
        CInit* previous = Init;
        ~Restore() { Init = previous; }
    } restore;
    // Set before the window is opened, so that the window is built with these units.
    Init = &classes;
    auto b = Open<THV832xx3, CHVMod24SHP>(HV832xx3, "class=3,addr=12,vnom=2000,inom=2000", 12, 3);
    THV832xx3& w = *b.window;
    w.SelectChannel(4);
    w.SetCurrentFromText("1000", 4);
    // One answer for each of the two dialogs that follow, taken in order.
    typed = {QString("1000"), QString("1000")};
    w.I1Click();
    w.Currentgeneral1Click();
    // 1000 µA of 2000 µA is half of 10000000. The same count has to come from the typed entry,
    // from the channel dialog and from the dialog for all channels, so all three convert from the
    // unit shown.
    EXPECT_EQ(Written(), (Pairs{{0x84, 5000000}, {0x84, 5000000}, {0xE4, 5000000}}));
    EXPECT_FALSE(Rejected());
}

TEST_F(Window8, VoltageDialogAcceptsAboveNominalOnlyBelowTheShownValue) {
    auto b = Open<THV833xxx, CHVMod8Std>(HV833xxx, "class=6,addr=6,vnom=3000,inom=1000", 6, 6);
    THV833xxx& w = *b.window;
    w.SelectChannel(1);
    // The shown value of 3100 V lifts the limit for the dialog: 3050 V passes although the nominal
    // is 3000 V, and gives 3050 / 3000 of 50000, rounded to 50833. Further down, 3200 V is above
    // both limits and refused.
    w.Panels[1]->Vset->setText("3100");
    typed = {QString("3050")};
    w.V1Click();
    EXPECT_EQ(Written(), (Pairs{{0xA1, 50833}}));
    EXPECT_EQ(inputs.at(0).caption, "Input a set voltage");
    EXPECT_EQ(inputs.at(0).prompt, "for channel 1");
    Clear();
    typed = {QString("3200")};
    w.V1Click();
    EXPECT_TRUE(Rejected());
    EXPECT_TRUE(Written().empty());
    Clear();
    w.Panels[1]->Vset->setText("4000");
    // 3950 V lies below the shown 4000 V, but would be 65833 counts, beyond the 65535 of a 16-bit
    // value. Being below the shown value is therefore not enough.
    typed = {QString("3950")};  // more counts than the 16-bit value holds
    w.V1Click();
    EXPECT_TRUE(Rejected());
    EXPECT_TRUE(Written().empty());
}

TEST_F(Window8, MultiChannelVoltageDialogRefusesAboveNominal) {
    auto b = Open<THV834xxx, CHVMod244SHP>(HV834xxx, "class=7,addr=7,vnom=1000,inom=1000", 7, 7);
    THV834xxx& w = *b.window;
    // The same situation as in the voltage-current window, with the typed value between the
    // nominal and the shown one, but this window makes no exception.
    w.Panels[0]->Vset->setText("1100");
    typed = {QString("1050")};
    w.V1Click();
    EXPECT_TRUE(Rejected());
    EXPECT_TRUE(Written().empty());
    Clear();
    typed = {QString("")};  // the set-current dialog answered empty: nothing at all
    w.I1Click();
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(Written().empty());
}

// ----- switching ---------------------------------------------------------------------------------------

TEST_F(Window8, ChannelCommandsChangeOneBitOfTheModulesMask) {
    auto b = Open<THV832xxx, CHVMod24SHP>(HV832xxx, "class=1,addr=9,vnom=2000,inom=500", 9, 1);
    THV832xxx& w = *b.window;
    // Channels 0 and 2 start switched on. Switching channel 3 on gives 0x000D, then channel 0 off
    // gives 0x000C, so the second command builds on the result of the first. The kill mask is
    // separate and gets bit 2 alone.
    b.model->SetChannelOnMask(0x0005);
    // A channel that none of the commands below uses, so a cursor left on a command's channel
    // would be noticed.
    b.model->SelectChannel(6);
    Clear();
    w.SelectChannel(3);
    w.ChannelOn1Click();
    w.SelectChannel(0);
    w.ChannelOff1Click();
    w.SelectChannel(2);
    w.ChannelKilena1Click();
    EXPECT_EQ(Written(), (Pairs{{0xCC, 0x000D}, {0xCC, 0x000C}, {0xEC, 0x0004}}));
    EXPECT_EQ(b.model->GetChannel(), 6);  // the cursor is back where it was
    Clear();
    // The keys act on all channels at once, so whole masks are written instead of one changed bit:
    // all on, kill enable off, emergency for all, emergency cleared.
    Key(&w, Qt::Key_O, Qt::ControlModifier);
    Key(&w, Qt::Key_D, Qt::ControlModifier);
    Key(&w, Qt::Key_Y, Qt::ControlModifier);
    Key(&w, Qt::Key_Return);
    EXPECT_EQ(Written(), (Pairs{{0xCC, 0xFFFF}, {0xEC, 0x0000}, {0xD4, 0xFFFF}, {0xD4, 0x0000}}));
}

TEST_F(Window8, NothingIsWrittenBackAfterAReadWithoutAnswer) {
    auto b = Open<THV834xxx, CHVMod244SHP>(HV834xxx, "class=7,addr=7,vnom=1000,inom=1000", 7, 7);
    THV834xxx& w = *b.window;
    // The error box is answered with Ignore, so the command itself has to hold back the write once
    // its read has failed.
    messageAnswer = platform::Answer::Ignore;
    struct Row {
        const char* command;
        void (THV834xxx::*run)();
    };
    for (const Row& r : {Row{"channel on", &THV834xxx::ChannelOn1Click}, Row{"kill", &THV834xxx::KillClick},
                         Row{"adjustment", &THV834xxx::AdjustmentClick}, Row{"EEPROM save", &THV834xxx::SaveAllClick}}) {
        SCOPED_TRACE(r.command);
        // The command runs first against a silent module and then against an answering one. The
        // second run has to write something; without it, a command that does nothing at all would
        // pass the first half.
        sim.At(7).SetSilent(true);
        Clear();
        (w.*r.run)();
        EXPECT_TRUE(Writes().empty());
        // Has to hold before the first and last boxes are looked at, since an empty list has
        // neither.
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.front().text, "Communication error!");
        EXPECT_TRUE(boxes.back().text.contains("KPV 07")) << boxes.back().text.toStdString();
        sim.At(7).SetSilent(false);
        Clear();
        (w.*r.run)();
        EXPECT_FALSE(Writes().empty());
        // Dialogs recorded in the answered run are dropped, so the next command starts with an
        // empty list.
        modals.clear();
    }
}

// The lost-reply sweep of the eight-channel windows: masks and group words written back, and every
// value checked against a nominal read just before. The model's nominal record is one for all
// channels: before each row it holds channel 0's, answered.
TEST_F(Window8, CommandsWriteNothingFromAReadTheModuleDidNotAnswer) {
    // Builds the action of a row. The answer and the channel are set inside the returned function,
    // so a repeated run finds the same starting point even though a dialog uses up its answer. The
    // window is held by reference and must outlive the rows; commands that open no dialog pass an
    // empty text.
    const auto typing = [this](auto& w, const char* text, int channel, auto command) {
        return [this, &w, text, channel, command] {
            typed = {QString::fromLatin1(text)};
            w.SelectChannel(channel);
            command();
        };
    };
    const auto nominalsRead = [](auto& model) {
        return [&model] {
            model.ReadModuleNominal();
            // Decided while compiling: for a model type without channel nominals these calls are
            // left out, and the same helper serves the different models.
            if constexpr (requires { model.ReadChannelNominal(); }) {
                model.SelectChannel(0);
                model.ReadChannelNominal();
            }
        };
    };
    {
        auto b = Open<THV832xxx, CHVMod24SHP>(HV832xxx, "class=1,addr=9,vnom=2000,inom=500", 9, 1);
        THV832xxx& w = *b.window;
        // A row holds a description, the command byte of the read whose reply gets lost, and the
        // action. 0xF4 stands for the module nominals, while the masks are read with the same byte
        // they are written with.
        const std::vector<LostReplyRow> rows = {
            {"channel on: on mask", {0xCC}, typing(w, "", 3, [&w] { w.ChannelOn1Click(); })},
            {"kill enable: kill mask", {0xEC}, typing(w, "", 3, [&w] { w.ChannelKilena1Click(); })},
            {"emergency: emergency mask", {0xD4}, typing(w, "", 3, [&w] { w.EMCYSet1Click(); })},
            {"set voltage: module Vnominal", {0xF4}, typing(w, "100", 2, [&w] { w.V1Click(); })},
            {"current trip: module Inominal", {0xF4}, typing(w, "0.25", 2, [&w] { w.I1Click(); })},
            {"typed voltage: module Vnominal", {0xF4}, typing(w, "", 2, [&w] { w.SetVoltageFromText("100", 2); })},
            {"typed trip: module Inominal", {0xF4}, typing(w, "", 2, [&w] { w.SetCurrentFromText("0.25", 2); })},
            {"voltage for all channels: module Vnominal", {0xF4}, typing(w, "100", 0, [&w] { w.Vsetgeneral1Click(); })},
            {"trip for all channels: module Inominal", {0xF4},
             typing(w, "0.25", 0, [&w] { w.Currentgeneral1Click(); })},
            {"ramp: module Vnominal", {0xF4}, typing(w, "1", 0, [&w] { w.Ramp1Click(); })},
            {"group status 1 written back (commissioning)", {0xC4}, [&w] {
                 // The arguments are switched just around this click, because in this mode the
                 // group word is rewritten without a question. They are put back at once so that
                 // the mode does not reach other rows.
                 platform::SetArguments({"hevoran", "wuf"});
                 w.GroupStatusClick(1);
                 platform::SetArguments({"hevoran"});
             }},
        };
        SweepLostReplies(sim, *this, 9, rows, nominalsRead(*b.model));
    }
    {
        auto b = Open<THV833xxx, CHVMod8Std>(HV833xxx, "class=6,addr=6,vnom=3000,inom=1000", 6, 6);
        THV833xxx& w = *b.window;
        // Here a single channel is checked against its own nominal, read with 0x90 plus the
        // channel, so channel 2 gives 0x92. Just the two commands for all channels depend on the
        // module nominals.
        const std::vector<LostReplyRow> rows = {
            {"set voltage: channel 2's Vnominal", {0x92}, typing(w, "100", 2, [&w] { w.V1Click(); })},
            {"set current: channel 2's Inominal", {0x92}, typing(w, "0.1", 2, [&w] { w.I1Click(); })},
            {"typed voltage: channel 2's Vnominal", {0x92}, typing(w, "", 2, [&w] { w.SetVoltageFromText("100", 2); })},
            {"typed current: channel 2's Inominal", {0x92}, typing(w, "", 2, [&w] { w.SetCurrentFromText("0.1", 2); })},
            {"voltage for all channels: module Vnominal", {0xF4}, typing(w, "100", 0, [&w] { w.Vsetgeneral1Click(); })},
            {"current for all channels: module Inominal", {0xF4},
             typing(w, "0.1", 0, [&w] { w.Currentgeneral1Click(); })},
        };
        SweepLostReplies(sim, *this, 6, rows, nominalsRead(*b.model));
    }
    {
        auto b = Open<THV832xx3, CHVMod24SHP>(HV832xx3, "class=3,addr=12,vnom=2000,inom=2000", 12, 3);
        THV832xx3& w = *b.window;
        // In this window even the voltage for all channels is checked against the nominal of one
        // channel, the selected one, hence 0x92 with channel 2 selected.
        const std::vector<LostReplyRow> rows = {
            {"voltage for all channels: the selected channel's Vnominal", {0x92},
             typing(w, "100", 2, [&w] { w.Vsetgeneral1Click(); })},
        };
        SweepLostReplies(sim, *this, 12, rows, nominalsRead(*b.model));
    }
}

TEST_F(Window8, VoltageCurrentWindowHasNoKillHotkeys) {
    auto b = Open<THV833xxx, CHVMod8Std>(HV833xxx, "class=6,addr=6,vnom=3000,inom=1000", 6, 6);
    THV833xxx& w = *b.window;
    Key(&w, Qt::Key_E, Qt::ControlModifier);
    Key(&w, Qt::Key_D);
    EXPECT_TRUE(Written().empty());
    // The menu action does not exist in this window at all, which is more than being disabled.
    EXPECT_EQ(w.findChild<QAction*>("ChannelKilena1"), nullptr);
    Key(&w, Qt::Key_4);  // kill only in the multi-channel window
    EXPECT_TRUE(Written().empty());
}

TEST_F(Window8, MultiChannelKillButtonTogglesTheModulesKillEnable) {
    // The simulated status 0x25 has bit 0x40 clear, so the toggle has to send it set.
    auto b = Open<THV834xxx, CHVMod244SHP>(HV834xxx, "class=7,addr=7,vnom=1000,inom=1000,status=0x25", 7, 7);
    THV834xxx& w = *b.window;
    Key(&w, Qt::Key_4);
    EXPECT_EQ(w.KillButton->property("ImageIndex").toInt(), 19);
    EXPECT_EQ(w.findChild<QLabel*>("GroupTitle3")->text(), "Status&3 software current trip");
    const std::vector<SentFrame> sent = Writes();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data.at(0), 0xC0);
    EXPECT_TRUE(sent[0].data.at(1) & 0x40);
}

// ----- module-wide values and ramp ------------------------------------------------------------------

TEST_F(Window8, GeneralVoltageAndRamp) {
    auto b = Open<THV833xxx, CHVMod8Std>(HV833xxx, "class=6,addr=6,vnom=2000,inom=1000", 6, 6);
    THV833xxx& w = *b.window;
    typed = {QString("2000"), QString("0.5"), QString("2100"), QString("11")};
    w.Vsetgeneral1Click();
    w.Ramp1Click();
    // 2000 V is the nominal and gives the full 50000 counts. The ramp is typed in percent: 0.5 %
    // of 50000 is 250.
    EXPECT_EQ(Written(), (Pairs{{0xE4, 50000}, {0xD0, 250}}));
    EXPECT_EQ(inputs.at(0).caption, "Input the setvoltage for all channels ");
    EXPECT_EQ(inputs.at(0).prompt, "of module 6");
    Clear();
    typed = {QString("2100"), QString("11")};
    w.Vsetgeneral1Click();  // above the nominal: refused
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "2100");
    // 11 % would be 5500 counts; it is refused with a box of its own, the second one.
    w.Ramp1Click();
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(Written().empty());
    Clear();
    // Both answers are used up by now, so this dialog gets none and counts as cancelled.
    w.Vsetgeneral1Click();  // cancelled: the box with the offered text
    EXPECT_TRUE(Rejected());
    EXPECT_TRUE(Written().empty());
}

TEST_F(Window8, RampFormByFirmwareReleaseAndItsRange) {
    // Release 3.10 takes the 16-bit form (20 to 5000 counts of 50000), 3.20 the 24-bit form. The
    // range is checked on the whole count: 1312 V/s of 1000 V would be 65600 counts.
    struct Row {
        const char* fw;
        int vnom;
        const char* typed;
        int64_t raw;  // -1: refused
    };
    int address = 9;
    // 100 V/s of 2000 V is 5 %: 2500 of 50000, or 500000 of 10000000 in the wider form. With 1000
    // V the rows sit on the limits, 5000 and 20 counts, and just outside them, 5001 and 15. Cut to
    // 16 bits, the 65600 counts of 1312 V/s would turn into 64, which lies within the range; the
    // check therefore has to come before the narrowing.
    for (const Row& r : {Row{"3.10", 2000, "100", 2500}, Row{"3.20", 2000, "100", 500000}, Row{"3.10", 1000, "100", 5000},
                         Row{"3.10", 1000, "0.4", 20}, Row{"3.10", 1000, "1312", -1}, Row{"3.10", 1000, "100.02", -1},
                         Row{"3.10", 1000, "0.3", -1}}) {
        SCOPED_TRACE(testing::Message() << r.fw << " " << r.typed << " V/s of " << r.vnom << " V");
        // Rows get addresses 10 to 16, so none of them talks to a simulated module with the
        // firmware or nominal of an earlier row.
        ++address;
        auto b = Open<THV832xxx, CHVMod24SHP>(HV832xxx,
                                              "class=1,addr=" + std::to_string(address) + ",vnom=" +
                                                  std::to_string(r.vnom) + ",inom=500,fw=" + r.fw,
                                              address, 1);
        typed = {QString::fromLatin1(r.typed)};
        b.window->Ramp1Click();
        if (r.raw < 0) {
            EXPECT_TRUE(Rejected());
            EXPECT_TRUE(Written().empty());
        } else {
            EXPECT_EQ(Written(), (Pairs{{0xD0, static_cast<uint32_t>(r.raw)}}));
        }
        Clear();
    }
}

TEST_F(Window8, MultiChannelRampInPercent) {
    auto b = Open<THV834xxx, CHVMod244SHP>(HV834xxx, "class=7,addr=7,vnom=1000,inom=1000", 7, 7);
    typed = {QString("0.04"), QString("0.03")};
    b.window->Ramp1Click();
    // 0.04 % of 10000000 is 4000, the smallest ramp accepted in this test; 0.03 % would be 3000.
    EXPECT_EQ(Written(), (Pairs{{0xD0, 4000}}));
    Clear();
    // Clear() empties the records but not the queued answers, so this click receives the 0.03.
    b.window->Ramp1Click();
    EXPECT_TRUE(Rejected());
    EXPECT_EQ(boxes.at(0).text, "0.03");
    EXPECT_TRUE(Written().empty());
}

TEST_F(Window8, FilterNotchInTheWindowsUnit) {
    auto b = Open<THV833xxx, CHVMod8Std>(HV833xxx, "class=6,addr=6,vnom=2000,inom=1000", 6, 6);
    auto c = Open<THV832xx3, CHVMod24SHP>(HV832xx3, "class=3,addr=12,vnom=2000,inom=2000", 12, 3);
    // The first two answers go to the voltage-current window, the last two to the multi-voltage
    // window, where the decimal one only makes the dialog come back.
    typed = {QString("40"), QString("20"), QString("4,5"), QString("40")};
    b.window->Filter1Click();
    b.window->Filter1Click();  // below 30 Hz: refused
    EXPECT_TRUE(Rejected());
    c.window->Filter1Click();  // asked again after a decimal answer
    // The same 40 Hz is sent as 480 by one window, twelve counts per hertz, and as plain 40 by the
    // other. Nothing was cleared in between, so the list also proves that the refused 20 wrote
    // nothing.
    EXPECT_EQ(Written(), (Pairs{{0xF0, 480}, {0xF0, 40}}));
}

// ----- group status -----------------------------------------------------------------------------------

TEST_F(Window8, GroupStatusButtonsWriteTheCheckedChannels) {
    auto b = Open<THV832xx3, CHVMod24SHP>(HV832xx3, "class=3,addr=12,vnom=2000,inom=2000", 12, 3);
    THV832xx3& w = *b.window;
    // Yes to the question leads on to the dialog in which the channels are ticked.
    messageAnswer = platform::Answer::Yes;
    // Plays the user's part in the dialog: activates it, ticks two boxes and accepts. The cast is
    // unchecked, so the handler fits only while the mask dialog is the one that opens.
    onModal = [](QDialog* d) {
        auto* mask = static_cast<TGroupStatusMask*>(d);
        mask->FormActivate();
        // The boxes run from the highest channel down: index 0 is bit 7 and index 7 is bit 0,
        // which gives 0x80 + 0x01 = 0x0081.
        mask->SetChecked(0, true);  // chn7
        mask->SetChecked(7, true);  // chn0
        return int(QDialog::Accepted);
    };
    Key(&w, Qt::Key_3);
    EXPECT_EQ(Written(), (Pairs{{0xF8, 0x0081}}));
    EXPECT_EQ(GroupStatusMask->windowTitle(), "Group Status error current trip (GroupStatITrip)!");
    Clear();
    // With No the word is just shown. It reads 0x0081 because the module kept what was written
    // above; the tool tip has the same word in groups of four bits.
    messageAnswer = platform::Answer::No;
    w.ShowGroupStatus(3);
    EXPECT_EQ(w.ErrT1->text(), "0x0081");
    EXPECT_EQ(w.ErrT1->toolTip(), " 0000 0000 1000 0001");
}

TEST_F(Window8, CommissioningRewritesGroupWordsWithoutAskingExceptTheRegulationWord) {
    // Set before the window is opened, so that the whole test runs in this mode.
    platform::SetArguments({"hevoran", "wuf"});
    auto b = Open<THV832xxx, CHVMod24SHP>(HV832xxx, "class=1,addr=9,vnom=2000,inom=500", 9, 1);
    THV832xxx& w = *b.window;
    Key(&w, Qt::Key_1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Written(), (Pairs{{0xC4, 0}}));
    // The fourth group word still asks, and Cancel ends the command at its question.
    messageAnswer = platform::Answer::Cancel;
    Key(&w, Qt::Key_4);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Status fast regulation error");
}

TEST_F(Window8, MultiChannelThreadModeKeepsOneThreadAndStopsOnClose) {
    platform::SetArguments({"hevoran", "thread"});
    auto b = Open<THV834xxx, CHVMod244SHP>(HV834xxx, "class=7,addr=7,vnom=1000,inom=1000", 7, 7);
    THV834xxx& w = *b.window;
    w.FormActivate();
    w.FormActivate();  // the earlier thread is stopped first
    EXPECT_TRUE(w.RefreshThreadRunning());
    // Gives work queued for the main thread a chance to run while the refresh thread is alive.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    w.FormDeactivate();
    EXPECT_FALSE(w.RefreshThreadRunning());
    // Started once more, because deactivating has already stopped the thread and closing has to do
    // so by itself.
    w.FormActivate();
    w.FormClose();
    EXPECT_FALSE(w.RefreshThreadRunning());
    EXPECT_FALSE(w.TimerHVChRefresh->Enabled());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Window8, DeviceInformationNamesTheFamilyByTheProbe) {
    auto b = Open<THV833xxx, CHVMod8Std>(HV833xxx, "class=6,addr=6,vnom=2000,inom=1000", 6, 6);
    b.window->ToolButton12Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Device information of HV module");
    // The module description names neither a release nor a channel count, so both numbers here
    // come from the simulated module's defaults.
    EXPECT_TRUE(boxes[0].text.contains("    Firmware release: 4.02    Channel number: 8    KPV: 6")) << boxes[0].text.toStdString();
}

// ----- selection, names, access codes -----------------------------------------------------------------

TEST_F(Window8, SelectChannelDialog) {
    auto b = Open<THV833xxx, CHVMod8Std>(HV833xxx, "class=6,addr=6,vnom=3000,inom=1000", 6, 6);
    THV833xxx& w = *b.window;
    w.SelectChannel(7);
    // 9 is out of range: a box appears and channel 7 stays selected. 2 is taken over. A text that
    // is no number selects channel 0 without a box.
    typed = {QString("9"), QString("2"), QString("x")};
    w.SelectChFMClick();
    EXPECT_EQ(w.SelectedChannel(), 7);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Wrong channel has been selected!");
    w.SelectChFMClick();
    EXPECT_EQ(w.SelectedChannel(), 2);
    w.SelectChFMClick();
    EXPECT_EQ(w.SelectedChannel(), 0);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(Window8, RenamingNeedsTheSetupCodeAndLivesInTheModel) {
    auto b = Open<THV834xxx, CHVMod244SHP>(HV834xxx, "class=7,addr=7,vnom=1000,inom=1000", 7, 7);
    THV834xxx& w = *b.window;
    w.ChLabelClick(2);  // no code typed yet: nothing happens
    EXPECT_TRUE(inputs.empty());
    // The first answer goes to the code dialog, the second to the dialog for the name.
    typed = {QString("Pyrnod"), QString("Anode")};
    w.ToolButton10Click();
    EXPECT_TRUE(w.SaveAll->isEnabled());
    w.ChLabelClick(2);
    EXPECT_EQ(inputs.back().prompt, "2");
    EXPECT_STREQ(b.model->ChannelName(2), "Anode");
    // The label is spoilt on purpose; activating the window has to bring the name back from the
    // model.
    w.Panels[2]->ChLabel->setText("Channel 2");
    w.FormActivate();
    EXPECT_EQ(w.Panels[2]->ChLabel->text(), "Anode");
}

TEST_F(Window8, ChannelsAvailableCodeShowsTheDisplay) {
    auto b = Open<THV832xxx, CHVMod24SHP>(HV832xxx, "class=1,addr=9,vnom=2000,inom=500", 9, 1);
    THV832xxx& w = *b.window;
    // The second answer is not the code, and entering it hides the display again.
    typed = {QString("DuLo"), QString("other")};
    w.ToolButton10Click();
    EXPECT_TRUE(w.ChAviable->isVisibleTo(&w));
    w.ToolButton10Click();
    EXPECT_FALSE(w.ChAviable->isVisibleTo(&w));
}

// The caption of a named label of the window (a marker when there is none).
QString LabelText(const QWidget& w, const char* name) {
    const QLabel* l = w.findChild<QLabel*>(QString::fromLatin1(name));
    // The marker makes a comparison fail with the missing name in the message, where a null
    // pointer would end the test run.
    return l ? l->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

// Left to right, the titles stand in the order of the edits of a channel's panel.
void ExpectTitlesOverTheirColumns(QWidget& w, const std::vector<const char*>& titles,
                                  const std::vector<QWidget*>& edits) {
    // The window is never shown, so no layout pass happens by itself. It gets a size with room for
    // the columns, then the outer layout is activated before those of the children, which depend
    // on the space it hands them.
    w.resize(1400, 700);
    w.layout()->activate();
    for (QWidget* child : w.findChildren<QWidget*>())
        if (child->layout()) child->layout()->activate();
    ASSERT_EQ(titles.size(), edits.size());
    for (size_t i = 1; i < titles.size(); ++i) {
        const QLabel* before = w.findChild<QLabel*>(titles[i - 1]);
        const QLabel* title = w.findChild<QLabel*>(titles[i]);
        ASSERT_TRUE(before && title) << titles[i];
        // Titles and edits may have different parents, so the positions are compared in the
        // window's coordinates. Each pair of neighbours is checked, which fixes the order of the
        // whole row.
        EXPECT_LT(before->mapTo(&w, QPoint()).x(), title->mapTo(&w, QPoint()).x()) << titles[i];
        EXPECT_LT(edits[i - 1]->mapTo(&w, QPoint()).x(), edits[i]->mapTo(&w, QPoint()).x()) << titles[i];
    }
}

TEST_F(Window8, NominalWindowsTitleTheirColumnsAndLabelTheirUnits) {
    // Class 6 shown in kV and mA, class 7 in kV and µA.
    CInit classes(QStringLiteral("/nonexistent/res.cfg"));
    // Gives classes 6 and 7 units that differ from each other; class 3 has no entry.
    classes.ReadResolutionText("[voltage]\nclass 6 digits 6 kV\nclass 7 digits 6 kV\n[current]\n"
                               "class 6 digits 6 mA\nclass 7 digits 6 \xB5" "A\n[end]\n");
    struct Restore {
        CInit* previous = Init;
        ~Restore() { Init = previous; }
    } restore;
    Init = &classes;
    const QString micro = QString::fromUtf8("\u00b5A");
    struct Unit {
        const char* name;
        QString text;
    };
    // Compares as standard strings so that a failure prints readable text, and names the label
    // concerned.
    auto check = [&](QWidget& w, const std::vector<Unit>& units) {
        for (const Unit& u : units) EXPECT_EQ(LabelText(w, u.name).toStdString(), u.text.toStdString()) << u.name;
        // The module ramp is shown in percent.
        EXPECT_EQ(LabelText(w, "RampLabel8").toStdString(), "% of Vnominal / sec");
    };
    const std::vector<const char*> titles = {"ChLabel1", "ChLabel2", "ChLabel3", "ChLabel4",
                                             "ChLabel5", "ChLabel6", "ChLabel8", "ChLabel9"};
    // The edits of a panel from left to right, one for each title above.
    auto edits = [](ChannelPanel* p) {
        return std::vector<QWidget*>{p->Vset, p->Vmeas, p->Vnom, p->ITrip, p->Imeas, p->Inom, p->Grad, p->Status};
    };
    {
        auto b = Open<THV833xxx, CHVMod8Std>(HV833xxx, "class=6,addr=6,vnom=3000,inom=1000", 6, 6);
        b.window->FormActivate();
        check(*b.window, {{"UnitVsetLabel", "kV"}, {"UnitVmeasLabel", "kV"}, {"UnitVnomLabel", "kV"},
                          {"UnitRampLabel", "kV/sec"}, {"UnitIsetLabel", "mA"}, {"UnitImeasLabel", "mA"},
                          {"UnitInominalLabel", "mA"}, {"UnitVmax3", "kV"}, {"UnitCmax3", "mA"}});
        EXPECT_EQ(LabelText(*b.window, "ChLabel3").toStdString(), "V nominal");
        // This window sets a current where the multi-voltage window below sets a trip, so the
        // fourth title differs although the label has the same name.
        EXPECT_EQ(LabelText(*b.window, "ChLabel4").toStdString(), "I set");
        ExpectTitlesOverTheirColumns(*b.window, titles, edits(b.window->Panels[0]));
    }
    {
        auto b = Open<THV834xxx, CHVMod244SHP>(HV834xxx, "class=7,addr=7,vnom=1000,inom=1000", 7, 7);
        b.window->FormActivate();
        check(*b.window, {{"UnitVnomLabel", "kV"}, {"UnitRampLabel", "kV/sec"}, {"UnitIsetLabel", micro},
                          {"UnitInominalLabel", micro}, {"UnitCmax3", micro}});
        ExpectTitlesOverTheirColumns(*b.window, titles, edits(b.window->Panels[0]));
    }
    {
        // The multi-voltage window keeps its designed units.
        auto b = Open<THV832xx3, CHVMod24SHP>(HV832xx3, "class=3,addr=12,vnom=2000,inom=2000", 12, 3);
        b.window->FormActivate();
        check(*b.window, {{"Label1", "V"}, {"Label2", "V"}, {"Label3", "V"}, {"Label4", "mA"}, {"Label5", "mA"},
                          {"Label6", "mA"}, {"Label7", "V/sec"}, {"Vmax3", "V"}, {"Cmax3", "mA"}});
        EXPECT_EQ(LabelText(*b.window, "ChLabel4").toStdString(), "I trip");
        ExpectTitlesOverTheirColumns(*b.window, titles, edits(b.window->Panels[0]));
    }
}

TEST_F(Window8, ColoursOfTheSettingsFileGoToTheWindowsRows) {
    // QFile creates the file but not its folder, so the folder has to exist first.
    QDir().mkpath(QFileInfo(THVMainForm::SettingsFilePath("Colors.cfg")).path());
    QFile f(THVMainForm::SettingsFilePath("Colors.cfg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Vset 255 Vmeas 1 Vbound 2 Vnominal 65280 Iset 16711680 Imeas 3 Itrip 4 Ibound 5 Inominal 6 Ramp 7 "
            "Status 8\n");
    // Closed before the window is opened, so that the text is on disk when the colours are read.
    f.close();
    auto b = Open<THV833xxx, CHVMod8Std>(HV833xxx, "class=6,addr=6,vnom=3000,inom=1000", 6, 6);
    THV833xxx& w = *b.window;
    EXPECT_EQ(w.Panels[0]->Vset->palette().color(QPalette::Base), colors::ToQColor(255));
    EXPECT_EQ(w.Panels[4]->Vnom->palette().color(QPalette::Base), colors::ToQColor(65280));
    // The fourth column is a set current here and takes the Iset colour. In the multi-voltage
    // window below, the same field is a trip and takes the Itrip colour, 4. As the names all have
    // different numbers, a mix-up would show.
    EXPECT_EQ(w.Panels[4]->ITrip->palette().color(QPalette::Base), colors::ToQColor(16711680));
    EXPECT_EQ(w.StatusColour(), colors::ToQColor(8));
    auto c = Open<THV832xx3, CHVMod24SHP>(HV832xx3, "class=3,addr=12,vnom=2000,inom=2000", 12, 3);
    EXPECT_EQ(c.window->Panels[1]->ITrip->palette().color(QPalette::Base), colors::ToQColor(4));
}

}  // namespace
