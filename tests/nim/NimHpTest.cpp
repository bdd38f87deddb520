// The high-precision NIM window (classes 11 and 12) against simulated modules behind the recording
// driver: the exponent formats and the trip scaling, the counts the value boxes send, the extended
// ramp and its fallback, the adjustment switch, the record file and the stress test.
#include "NimFixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QToolButton>

#include <chrono>

using namespace std::chrono_literals;

namespace {

using hvsim::NimModule;

// Tests bind a module with Hp() and then drive the window by hand: they fire its refresh timer,
// call its click handlers or send it keys, and compare the panels and the recorded frames.
class NimHp : public NimTest {
protected:
    THV862xxx& win() { return *hp_; }
    // Channels count from 1 as in the model, panels from 0, so P(2) is Panels[1], channel B.
    ChannelPanel* P(int channel) { return win().Panels[channel - 1]; }
    // One refresh cycle takes two ticks, which is why tests call Ticks(2) before they read the
    // panels.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) win().TimerHVChRefresh->Fire();
    }
    // Channel A driven to `counts` and given time to get there.
    void RampTo(uint32_t counts) {
        // The commands go through the model, not the window, so the value boxes and their limits
        // play no part. The counts are sent as they stand; what voltage they mean depends on the
        // module's exponent. Sync stands before Advance so that the start is dealt with before the
        // simulated time moves on.
        hpModel->SelectChannel(1);
        hpModel->SetVramp(255);
        hpModel->SetVset(ValueCell24Exp{counts, 0, ValidMark, ""});
        hpModel->StartVoltageChange();
        sim.Sync();
        sim.Advance(10h);
    }
    // The command byte and then the count, high byte first: 12345 is 0x003039 and gives 0x00,
    // 0x30, 0x39 after the command. Bits above the 24th are dropped.
    static std::vector<uint8_t> Be24(uint8_t command, uint32_t v) {
        return {command, uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    }
};

// ----- formats ------------------------------------------------------------------------------------

TEST_F(NimHp, MeasuredVoltageFollowsTheExponent) {
    struct Row {
        const char* exp;
        const char* shown;
    };
    // The same 12345 counts are shown with a signed power of ten: 0xFD is -3 and gives 12.345,
    // 0xFF is -1 and gives 1234.5, 0x00 leaves 12345.
    for (const Row& r : {Row{"0xFD", "12.345"}, Row{"0xFE", "123.45"}, Row{"0xFF", "1234.5"}, Row{"0x00", "12345"},
                         Row{"0xFC", "1.2345"}}) {
        // The nominal voltage of 20000 leaves room for the largest row, 12345 V at exponent 0.
        Hp(std::string("vnom=20000,inom=500,exp=") + r.exp);
        win().FormActivate();
        RampTo(12345);
        Ticks(2);
        EXPECT_EQ(P(1)->Vmeas->text().toStdString(), r.shown) << r.exp;
        EXPECT_EQ(P(1)->Vset->text().toStdString(), r.shown) << "the set voltage in the same format: " << r.exp;
    }
}

TEST_F(NimHp, CurrentFormatFollowsTheMagnitudeOfItsExponent) {
    struct Row {
        const char* iexp;
        int decimals;  // -1: general format
    };
    // As signed bytes 0xF9 to 0xF6 are -7 to -10, and the decimals are the magnitude less 3: 7
    // gives 4, 10 gives 7. 0x09 is +9 and must look like 0xF7, which is -9, because the sign is
    // ignored.
    for (const Row& r : {Row{"0xF9", 4}, Row{"0xF8", 5}, Row{"0xF7", 6}, Row{"0xF6", 7}, Row{"0x09", 6}}) {
        Hp(std::string("vnom=3000,inom=500,iexp=") + r.iexp);
        win().FormActivate();
        Ticks(2);
        const QString shown = P(1)->Imeas->text();
        const int dot = shown.indexOf('.');
        // Without a decimal point indexOf returns -1 and the count below would be the whole
        // length, so the test ends here in that case.
        ASSERT_GE(dot, 0) << shown.toStdString();
        EXPECT_EQ(shown.size() - dot - 1, r.decimals) << r.iexp << " " << shown.toStdString();
        // Imax and the trip take the current format of the same tick.
        EXPECT_EQ(P(1)->Inom->text().size() - P(1)->Inom->text().indexOf('.') - 1, r.decimals) << r.iexp;
    }
    Hp("vnom=3000,inom=500,iexp=0xF5");  // -11: general format
    win().FormActivate();
    Ticks(2);
    EXPECT_EQ(P(1)->Inom->text(), "0.5");
}

TEST_F(NimHp, TripCountScaledByTheChannelsImax) {
    struct Row {
        const char* inom;
        const char* shown;
    };
    // The nominal current is given in µA and shown in mA. Below 1 mA a trip count is worth 10 nA,
    // so 12345 reads 0.123450; from 1 mA on it is worth 100 nA and reads 1.234500. The row with
    // 1000 pins the border itself to the coarser step.
    for (const Row& r : {Row{"990", "0.123450"}, Row{"1000", "1.234500"}}) {
        Hp(std::string("vnom=3000,inom=") + r.inom);
        // The trip is written to the selected channel, so the selection has to come first.
        hpModel->SelectChannel(1);
        hpModel->SetItrip(ValueCell24Exp{12345, 0, ValidMark, ""});
        win().FormActivate();
        Ticks(2);
        EXPECT_EQ(P(1)->ITrip->text().toStdString(), r.shown) << r.inom;
    }
}

TEST_F(NimHp, CaptionByDeviceClass) {
    // Before a module is bound the window has a general caption; FormActivate then chooses by
    // device class.
    EXPECT_EQ(win().windowTitle(), "CAN Control of tavr JPV high precision modules");
    Hp("vnom=3000,inom=500", 11);
    win().FormActivate();
    EXPECT_EQ(win().windowTitle(), "Control of tavr JPV high precision supplies");
    Hp("vnom=3000,inom=500", 12);
    win().FormActivate();
    EXPECT_EQ(win().windowTitle(), "Control of tavr ZPV high precision supplies");
}

// ----- value boxes --------------------------------------------------------------------------------

TEST_F(NimHp, ValueBoxesSendCountsOfTheExponent) {
    Hp("vnom=3000,inom=500,exp=0xFD");
    win().FormActivate();
    Ticks(2);
    // With channel B selected the commands are 0xA2, 0xAA and 0xB6; for channel A the voltage
    // would go out with 0xA1.
    win().SelectNimChannel(2);
    P(2)->Vset->setText("0.000");
    P(2)->ITrip->setText("0.000000");
    struct Row {
        void (THV862xxx::*command)();
        const char* typed;
        std::vector<uint8_t> sent;  // empty: refused
    };
    // At exponent -3 a count is 1 mV: 3000 gives 3000000 and is still allowed, 3000.001 is one
    // count too many. The extended ramp counts in tenths: 2500 gives 25000, or 0x61A8, while 0.05
    // lies below the smallest step and 2500.1 above the largest. A decimal comma is taken like a
    // point.
    const Row rows[] = {
        {&THV862xxx::V1Click, "12.345", Be24(0xA2, 12345)},
        {&THV862xxx::V1Click, "3000", Be24(0xA2, 3000000)},
        {&THV862xxx::V1Click, "3000.001", {}},
        {&THV862xxx::V1Click, "-1", {}},
        {&THV862xxx::I1Click, "0.12345", Be24(0xAA, 12345)},  // 10 nA steps below 1 mA
        {&THV862xxx::I1Click, "0.5", Be24(0xAA, 50000)},
        {&THV862xxx::I1Click, "0.6", {}},
        {&THV862xxx::ER1Click, "0.1", {0xB6, 0x00, 0x01}},
        {&THV862xxx::ER1Click, "0,5", {0xB6, 0x00, 0x05}},
        {&THV862xxx::ER1Click, "2500", {0xB6, 0x61, 0xA8}},
        {&THV862xxx::ER1Click, "0.05", {}},
        {&THV862xxx::ER1Click, "2500.1", {}},
    };
    for (const Row& r : rows) {
        Clear();
        typed = {QString::fromLatin1(r.typed)};
        (win().*r.command)();
        if (r.sent.empty()) {
            EXPECT_TRUE(Writes().empty()) << r.typed;
            EXPECT_TRUE(Rejected()) << r.typed;
        } else {
            EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(kHp, r.sent)})) << r.typed;
            EXPECT_TRUE(boxes.empty()) << r.typed;
        }
    }
    ASSERT_FALSE(inputs.empty());
    EXPECT_EQ(inputs.back().caption, "Input the extended ramp speed ");
    EXPECT_EQ(inputs.back().prompt, "of modul 14");
}

TEST_F(NimHp, ValuesBeyondTwentyFourBitsAreRefused) {
    // 2000 V in counts of 10^-4 V and 1700 mA in 100 nA steps overflow the 24-bit fields.
    Hp("vnom=20000,inom=2000000,exp=0xFC");
    win().FormActivate();
    Ticks(2);
    win().SelectNimChannel(1);
    P(1)->Vset->setText("0");
    P(1)->ITrip->setText("0");
    // Both values lie within the nominal 20000 V and 2000 mA, so only the width of the field can
    // refuse them: 2000 V would be 20000000 counts and 1700 mA 17000000, above the largest count
    // of 16777215.
    for (auto [command, text] : {std::pair{&THV862xxx::V1Click, "2000"}, std::pair{&THV862xxx::I1Click, "1700"}}) {
        Clear();
        typed = {QString::fromLatin1(text)};
        (win().*command)();
        EXPECT_TRUE(Writes().empty()) << text;
        EXPECT_TRUE(Rejected()) << text;
    }
    Clear();
    // 1677.7215 V is exactly 16777215 counts, 0xFFFFFF, the largest value the field holds, and
    // must still be sent.
    typed = {QStringLiteral("1677.7215")};
    win().V1Click();
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(kHp, Be24(0xA1, 0xFFFFFF))}));
}

// ----- extended ramp ------------------------------------------------------------------------------

TEST_F(NimHp, ExtendedRampOrItsFallback) {
    Hp("vnom=3000,inom=500,ramp=7");
    win().FormActivate();
    Ticks(2);
    // The one decimal marks the extended ramp, which is read in tenths; the plain ramp byte
    // further down shows "7".
    EXPECT_EQ(P(1)->Grad->text(), "7.0");
    EXPECT_TRUE(win().ER1->isVisible());
    EXPECT_FALSE(win().R1->isVisible());
    typed = {QStringLiteral("12.5")};
    QKeyEvent r(QEvent::KeyPress, Qt::Key_R, Qt::NoModifier, QStringLiteral("r"));
    // The same R key must open whichever ramp entry the window offers at the moment, so this event
    // is sent again to the second module.
    QApplication::sendEvent(&win(), &r);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].caption, "Input the extended ramp speed ");

    // A module without it: the ramp byte and the plain ramp entries.
    Hp("vnom=3000,inom=500,ramp=7,noextramp=1");
    win().FormActivate();
    Ticks(2);
    EXPECT_EQ(P(1)->Grad->text(), "7");
    EXPECT_EQ(P(2)->Grad->text(), "7");
    EXPECT_TRUE(win().R1->isVisible());
    EXPECT_FALSE(win().ER1->isVisible());
    Clear();
    typed = {QStringLiteral("9")};
    QApplication::sendEvent(&win(), &r);
    // Clear has emptied the recorded inputs, so this is again the first and only one.
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].caption, "Input the ramp speed ");
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(kHp, {0xB1, 0x09})}));
}

TEST_F(NimHp, OneLostExtendedRampReplyKeepsTheExtendedRampOffered) {
    Hp("vnom=3000,inom=500,ramp=7");
    win().FormActivate();
    Ticks(2);
    sim.At(14).DropReplyOnce({0xB6});  // channel B's extended ramp, once
    // Four ticks span two refresh cycles, enough for the lost reply to fall into one of them and
    // for a later request to be answered.
    for (int tick = 0; tick < 4; ++tick) {
        Ticks(1);
        EXPECT_TRUE(win().ER1->isVisible()) << tick;
        EXPECT_FALSE(win().R1->isVisible()) << tick;
    }
    EXPECT_EQ(P(2)->Grad->text(), "7.0");
}

// The counts of a value box follow the exponent and the Imax scale the module gave for the
// channel just now; after an unanswered read nothing is sent and the operator is told.
TEST_F(NimHp, ValueBoxesSendNothingAfterAnUnansweredScaleRead) {
    Hp("vnom=3000,inom=500,exp=0xFD");
    messageAnswer = platform::Answer::Ignore;
    win().FormActivate();
    Ticks(2);
    win().SelectNimChannel(2);
    struct Case {
        void (THV862xxx::*command)();
        const char* typed;
        std::vector<uint8_t> lostReply;
    };
    // A voltage needs two answers, to 0x82 and to 0x9A, and the loss of either one must be enough
    // to hold back the write. The trip is tried with a lost 0x9A.
    for (const Case& c : {Case{&THV862xxx::V1Click, "12.345", {0x82}}, Case{&THV862xxx::V1Click, "12.345", {0x9A}},
                          Case{&THV862xxx::I1Click, "0.1", {0x9A}}}) {
        SCOPED_TRACE(c.typed);
        Clear();
        // The loss is set up right before the command, with no tick between, so it hits the read
        // the command itself makes and not one of the refresh.
        sim.At(14).DropReplyOnce(c.lostReply);
        typed = {QString::fromLatin1(c.typed)};
        (win().*c.command)();
        EXPECT_TRUE(Writes().empty());
        EXPECT_NE(Box("No answer"), nullptr);
        sim.Sync();
        // A full cycle with answers lets the next case start from a window in normal state.
        Ticks(2);
    }
}

TEST_F(NimHp, MissingExtendedRampRaisesNoCommunicationError) {
    // Each unanswered request spends one of the model's silent retries: asked on every tick, a
    // module without the extended ramp would end in "Communication error!" within a few ticks.
    Hp("vnom=3000,inom=500,noextramp=1");
    win().FormActivate();
    Ticks(20);
    EXPECT_EQ(Box("Communication error!"), nullptr);
    // Box compares captions only, so the texts are searched as well.
    for (const auto& b : boxes) EXPECT_NE(b.text, "Communication error!");
    // A refresh that had stopped would also raise no error, so the timer must still be running for
    // the checks above to mean anything.
    EXPECT_TRUE(win().TimerHVChRefresh->Enabled());
    EXPECT_TRUE(win().R1->isVisible());
}

// ----- adjustment ---------------------------------------------------------------------------------

TEST_F(NimHp, AdjustmentCodeShowsTheSwitchThatTogglesTheModule) {
    Hp();
    EXPECT_FALSE(win().ToolButton5->isEnabled());
    Password(win(), QStringLiteral("ebun"));
    EXPECT_TRUE(win().ToolButton5->isEnabled());
    // Each entry decides anew about both buttons: this code enables ToolButton5 alone, and the
    // other one, given at the end, enables ToolButton2 and takes ToolButton5 away again.
    EXPECT_FALSE(win().ToolButton2->isEnabled()) << "the codes are compared independently";
    win().ToolButton5Click();
    EXPECT_TRUE(sim.At<NimModule>(14).Adjustment());
    // The tool tip is brought up to date by the mouse move, so the handler has to run before the
    // text is read.
    win().ToolButton5MouseMove();
    EXPECT_EQ(win().ToolButton5->toolTip(), "Adjustment is true!");
    win().ToolButton5Click();
    EXPECT_FALSE(sim.At<NimModule>(14).Adjustment());
    win().ToolButton5MouseMove();
    EXPECT_EQ(win().ToolButton5->toolTip(), "Adjustment is false!");
    Password(win(), QStringLiteral("Pyrnod"));
    EXPECT_FALSE(win().ToolButton5->isEnabled());
    EXPECT_TRUE(win().ToolButton2->isEnabled());
}

// ----- record file --------------------------------------------------------------------------------

TEST_F(NimHp, RecordFileAppendedAtTheRecordTime) {
    Hp();
    win().FormActivate();
    typed = {QStringLiteral("50")};
    win().LooptimeL1Click();
    EXPECT_EQ(win().GetRecordInterval(), 100) << "the 100 ms minimum";
    EXPECT_EQ(inputs.back().caption, "interval time [ms]");
    win().Statistic1Click();
    EXPECT_TRUE(win().ToolButton12->isEnabled());
    Ticks(4);  // recording on, but no file chosen: nothing written
    // The name is given without an extension; the window adds ".txt".
    fileAnswer = QDir(config.path()).filePath("hp");
    win().ToolButton12Click();
    const QString path = fileAnswer + ".txt";
    ASSERT_TRUE(QFile::exists(path));
    // Six ticks are three cycles and so three lines. Each ends in a line feed, so split returns a
    // fourth, empty piece after the last.
    Ticks(6);  // a line at the end of each two-tick cycle
    win().Statistic1Click();  // closes the file
    Ticks(2);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_EQ(lines.size(), 4) << "three lines and the end";
    // A's and B's voltage and current, then the answer time.
    EXPECT_EQ(lines[0].count(';'), 5);
}

TEST_F(NimHp, RecordFileThatCannotBeOpenedIsReported) {
    Hp();
    win().FormActivate();
    win().Statistic1Click();
    // Opening a file for writing does not create missing folders, so this path is bound to fail.
    fileAnswer = QDir(config.path()).filePath("missing/folder/m.txt");
    win().ToolButton12Click();
    EXPECT_NE(Box("Save mesurement"), nullptr);
    Ticks(4);
    EXPECT_FALSE(QFile::exists(fileAnswer));
}

TEST_F(NimHp, RecordTimeRefusesNegativeAndTooLargeTimes) {
    Hp();
    // 4294967296 is 2^32, one more than 32 bits can hold. After each refusal the interval must
    // still be 1000, the value the window starts with.
    for (const char* text : {"-5", "4294967296", "abc"}) {
        Clear();
        typed = {QString::fromLatin1(text)};
        win().LooptimeL1Click();
        EXPECT_EQ(win().GetRecordInterval(), 1000) << text;
        EXPECT_FALSE(boxes.empty()) << text;
    }
}

// ----- stress test --------------------------------------------------------------------------------

TEST_F(NimHp, StressTestTogglesChannelABetweenZeroAndVmax) {
    Hp("vnom=3000,inom=500,exp=0xFD");
    win().FormActivate();
    // The test drives channel A, so the cursor is put on channel B first; otherwise the check that
    // it is restored would prove nothing.
    hpModel->SelectChannel(2);
    win().Strsstest1Click();
    // Starting sends three frames: ramp 10, then Vmax as 3000 V times 1000 counts, then the start
    // of channel A with 0x89.
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(kHp, {0xB1, 0x0A}), W(kHp, Be24(0xA1, 3000000)), W(kHp, {0x89})}));
    EXPECT_TRUE(win().StressTimer->Enabled());
    EXPECT_EQ(win().StressTimer->Interval(), 300000);
    EXPECT_EQ(hpModel->GetChannel(), 2) << "the cursor is put back";
    // The start has already set Vmax, so the first timer step goes to zero and the following ones
    // alternate. Steps send no ramp again.
    for (uint32_t expected : {0u, 3000000u, 0u}) {
        Clear();
        win().StressTimer->Fire();
        EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(kHp, Be24(0xA1, expected)), W(kHp, {0x89})}));
    }
    // Given again, it stops and sends nothing.
    Clear();
    win().Strsstest1Click();
    EXPECT_FALSE(win().StressTimer->Enabled());
    EXPECT_TRUE(Writes().empty());
}

TEST_F(NimHp, StressTestNotStartedWithoutVmax) {
    // With a nominal voltage of 0 there is no upper value to switch to, so the operator gets a
    // message and neither timer nor module is touched.
    Hp("vnom=0,inom=500");
    win().FormActivate();
    win().Strsstest1Click();
    EXPECT_FALSE(win().StressTimer->Enabled());
    EXPECT_TRUE(Writes().empty());
    EXPECT_NE(Box("Strss test"), nullptr);
}

TEST_F(NimHp, StressTestStopsWithTheWindowAndItsModule) {
    Hp("vnom=3000,inom=500");
    win().show();
    win().FormActivate();
    win().Strsstest1Click();
    ASSERT_TRUE(win().StressTimer->Enabled());
    win().hide();
    EXPECT_FALSE(win().StressTimer->Enabled()) << "closing the window stops it";

    win().show();
    win().Strsstest1Click();
    ASSERT_TRUE(win().StressTimer->Enabled());
    // Another module bound: the next step drives nothing.
    CHVModNIMHP other;
    // 0x278 is address 15, one above the bound module, by the fixture's rule of 0x200 plus the
    // address shifted left by 3.
    other.SetModuleId(0x278);
    other.SetDeviceClass(11);
    win().SetModule(&other);
    Clear();
    win().StressTimer->Fire();
    EXPECT_TRUE(Writes().empty());
    EXPECT_FALSE(win().StressTimer->Enabled());
    // The window holds a plain pointer to the local module, so the fixture's model has to be bound
    // again before that local goes out of scope.
    win().SetModule(hpModel.get());
    win().hide();
}

}  // namespace
