// The standard NIM window (classes 10 and 13) against simulated NIM modules behind the recording
// driver: the refresh alternating A and B with the status texts, the LAM panel, a one-channel
// module, the value boxes and the typed entry with their ranges (frame sent or refused), the
// select-channel box, the access code, renaming and the record list.
#include "NimFixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

namespace {

using hvsim::NimModule;

class NimStd : public NimTest {
protected:
    THV861xxx& win() { return *std_; }
    ChannelPanel* P(int channel) { return win().Panels[channel - 1]; }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) win().TimerHVChRefresh->Fire();
    }
    QColor TextColour(QLineEdit* e) { return e->palette().color(QPalette::Text); }
};

// ----- refresh ------------------------------------------------------------------------------------

TEST_F(NimStd, RefreshAlternatesTheChannelsAndShowsTheirValues) {
    NimModule& m = Std("vnom=3000,inom=3000,vnomb=2000,ramp=20");
    win().FormActivate();
    EXPECT_TRUE(win().TimerHVChRefresh->Enabled());
    EXPECT_EQ(win().TimerHVChRefresh->Interval(), 100);
    std::vector<int> channels;
    for (int tick = 0; tick < 4; ++tick) {
        Clear();
        Ticks(1);
        channels.push_back(stdModel->GetChannel());
        // The set voltage of the channel the tick read.
        const std::vector<uint8_t> asked = Requested();
        EXPECT_NE(std::find(asked.begin(), asked.end(), uint8_t(0xA0 | channels.back())), asked.end());
    }
    EXPECT_EQ(channels, (std::vector<int>{2, 1, 2, 1})) << "activation puts the cursor on A; the ticks alternate";
    EXPECT_EQ(P(1)->Vnom->text(), "3000");
    EXPECT_EQ(P(2)->Vnom->text(), "2000");
    EXPECT_EQ(P(1)->Inom->text(), "3.0000");
    EXPECT_EQ(P(1)->Grad->text(), "20");
    EXPECT_EQ(P(1)->Status->text(), "Remote, Positive, On, Kildis, Stable, ");
    EXPECT_TRUE(P(2)->isVisibleTo(&win()));
    EXPECT_TRUE(win().LAMStat2->isVisibleTo(&win()));
    (void)m;
}

TEST_F(NimStd, StatusTextOfEveryBit) {
    NimModule& m = Std();
    struct Row {
        uint8_t bits;  // what the module keeps (bits 5 and 6 come from the ramp)
        const char* text;
        bool vsetRed, statusRed;
    };
    const Row rows[] = {
        {0x00, "Remote, Negative, On, Kildis, Stable, ", false, false},
        {0x02, "Manual, Negative, On, Kildis, Stable, ", true, false},
        {0x04, "Remote, Positive, On, Kildis, Stable, ", false, false},
        {0x08, "Remote, Negative, Off, Kildis, Stable, ", true, false},
        {0x10, "Remote, Negative, On, Kilena, Stable, ", false, false},
        {0x20, "Remote, Negative, On, Kildis, Stable, ", false, false},  // direction without ramp: not shown
        {0x40, "Remote, Negative, On, Kildis, H2L, Ramp, ", false, false},
        {0x60, "Remote, Negative, On, Kildis, L2H, Ramp, ", false, false},
        {0x1E, "Manual, Positive, Off, Kilena, Stable, ", true, false},
        {0x80, "Error", false, true},
        {0x8A, "Error", true, true},  // the set voltage keeps its colour from bits 1 and 3
    };
    win().FormActivate();
    for (const Row& r : rows) {
        m.SetChannelBits(1, r.bits);  // channel B: the high byte of the status word
        Ticks(2);
        EXPECT_EQ(P(2)->Status->text().toStdString(), r.text) << int(r.bits);
        EXPECT_EQ(P(2)->StatusBackground(), r.statusRed ? QColor(Qt::red) : QColor(Qt::white)) << int(r.bits);
        EXPECT_EQ(TextColour(P(2)->Vset), r.vsetRed ? QColor(Qt::red) : QColor(Qt::black)) << int(r.bits);
    }
    // Channel A keeps its own byte.
    EXPECT_EQ(P(1)->Status->text(), "Remote, Positive, On, Kildis, Stable, ");
}

TEST_F(NimStd, LamStatusShowsOnlyOnTheCommand) {
    NimModule& m = Std("vnom=3000,inom=3000,lam=0x1202");
    win().FormActivate();
    Ticks(2);
    EXPECT_EQ(win().LAMStat1->text(), "") << "the refresh leaves the LAM panel alone";
    struct Row {
        uint16_t word;
        const char* a;
        const char* b;
        const char* group;
    };
    for (const Row& r : {Row{0x1202, "ILIM, ", "ILIM, RANGE, ", "0x1202"}, Row{0x0001, "", "", "0x0001"},
                         Row{0xFEFF, "ILIM, EOP, KEY_CHANGED, RANGE, EXTINH, REG1ER, REG2ER, ",
                             "ILIM, EOP, KEY_CHANGED, RANGE, EXTINH, REG1ER, REG2ER, ", "0xfeff"},
                         Row{0x8400, "", "EOP, REG2ER, ", "0x8400"}}) {
        m.SetLamStatus(r.word);
        win().L1Click();
        EXPECT_EQ(win().LAMStat1->text().toStdString(), r.a) << r.word;
        EXPECT_EQ(win().LAMStat2->text().toStdString(), r.b) << r.word;
        EXPECT_EQ(win().LAMStatGr->text().toStdString(), r.group) << r.word;
    }
}

TEST_F(NimStd, OneChannelModuleHidesChannelBAndRecordsEveryTick) {
    Std("vnom=3000,inom=3000,channels=1");
    win().FormActivate();
    win().Stat1Click();
    for (int tick = 0; tick < 3; ++tick) {
        Clear();
        Ticks(1);
        EXPECT_EQ(stdModel->GetChannel(), 1);
        for (uint8_t c : Requested()) EXPECT_NE(c & 0x03, 2) << "no request of channel B";
    }
    EXPECT_FALSE(P(2)->isVisibleTo(&win()));
    EXPECT_FALSE(win().LAMStat2->isVisibleTo(&win()));
    ASSERT_NE(win().RecordList(), nullptr);
    EXPECT_EQ(win().RecordList()->size(), 3);
    // Channel B cannot be chosen on it.
    typed = {QStringLiteral("B")};
    win().C1Click();
    EXPECT_NE(Box("Warning"), nullptr);
    EXPECT_EQ(win().NimChannel(), 1);
}

// ----- value boxes --------------------------------------------------------------------------------

TEST_F(NimStd, ValueBoxesSendInRangeAndRefuseTheRest) {
    Std("vnom=3000,inom=3000");
    win().FormActivate();
    Ticks(1);  // the refresh leaves the cursor on B; the commands act on A
    P(1)->Vset->setText("100");
    P(1)->ITrip->setText("1.0000");
    P(1)->Grad->setText("5");
    struct Row {
        void (THV861xxx::*command)();
        std::optional<QString> typed;  // nullopt: Cancel
        std::vector<uint8_t> sent;     // empty: nothing sent
    };
    const Row rows[] = {
        {&THV861xxx::V1Click, "2500", {0xA1, 0x09, 0xC4}},
        {&THV861xxx::V1Click, "3000", {0xA1, 0x0B, 0xB8}},
        {&THV861xxx::V1Click, "12.9", {0xA1, 0x00, 0x0C}},  // the whole part
        {&THV861xxx::V1Click, "3001", {}},
        {&THV861xxx::V1Click, "-5", {}},  // lower than shown, but below zero
        {&THV861xxx::V1Click, std::nullopt, {0xA1, 0x00, 0x64}},  // Cancel re-sends the value shown
        {&THV861xxx::I1Click, "1,5", {0xA9, 0x05, 0xDC}},         // the other separator
        {&THV861xxx::I1Click, "3", {0xA9, 0x0B, 0xB8}},
        {&THV861xxx::I1Click, "3.001", {}},
        {&THV861xxx::I1Click, "0.5", {0xA9, 0x01, 0xF4}},
        {&THV861xxx::R1Click, "2", {0xB1, 0x02}},
        {&THV861xxx::R1Click, "255", {0xB1, 0xFF}},
        {&THV861xxx::R1Click, "1", {}},
        {&THV861xxx::R1Click, "256", {}},
        {&THV861xxx::R1Click, "12.5", {}},  // whole numbers only: conversion error
        {&THV861xxx::R1Click, "abc", {}},
    };
    for (const Row& r : rows) {
        Clear();
        typed = {r.typed};
        (win().*r.command)();
        const std::vector<SentFrame> writes = Writes();
        if (r.sent.empty()) {
            EXPECT_TRUE(writes.empty()) << r.typed.value_or("(cancel)").toStdString();
            EXPECT_FALSE(boxes.empty()) << "refusal told: " << r.typed.value_or("").toStdString();
        } else {
            EXPECT_EQ(writes, (std::vector<SentFrame>{W(kStd, r.sent)})) << r.typed.value_or("(cancel)").toStdString();
            EXPECT_TRUE(boxes.empty()) << r.typed.value_or("(cancel)").toStdString();
        }
        EXPECT_EQ(stdModel->GetChannel(), 2) << "the cursor is put back";
    }
    // The rejection box shows the typed text.
    Clear();
    typed = {QStringLiteral("3001")};
    win().V1Click();
    ASSERT_TRUE(Rejected());
    EXPECT_EQ(Box("Input value doesn't match!")->text, "3001");
    // Texts of the boxes.
    Clear();
    typed = {QStringLiteral("7")};
    win().R1Click();
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].caption, "Input the ramp speed ");
    EXPECT_EQ(inputs[0].prompt, "of modul 12");
    EXPECT_EQ(inputs[0].defaultText, "5");
}

TEST_F(NimStd, RangeIsThatOfTheChannelTheValueGoesTo) {
    // Channel B takes at most 2000 V; the refresh last read channel A (3000 V).
    Std("vnom=3000,inom=3000,vnomb=2000,channels=2");
    win().FormActivate();
    Ticks(2);
    ASSERT_EQ(stdModel->GetChannel(), 1);
    win().SelectNimChannel(2);
    P(2)->Vset->setText("0");
    typed = {QStringLiteral("2500")};
    win().V1Click();
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(Rejected());
    Clear();
    win().SetVoltageFromText(QStringLiteral("2500"), 2);
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(Rejected());
    // Channel A takes it, whichever channel the refresh read last.
    Ticks(1);
    ASSERT_EQ(stdModel->GetChannel(), 2);
    Clear();
    win().SetVoltageFromText(QStringLiteral("2500"), 1);
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(kStd, {0xA1, 0x09, 0xC4})}));
}

// The check is against the maximum of the channel the value goes to, as the module answered it:
// neither a text offered (with hot keys off it may be typed and never sent) nor the record the
// model keeps from the other channel when the read went unanswered.
TEST_F(NimStd, ValueIsCheckedAgainstTheAnsweredMaximumOnly) {
    Std("vnom=3000,inom=3000,vnomb=2000,channels=2");
    messageAnswer = platform::Answer::Ignore;
    win().FormActivate();
    Ticks(2);
    struct Case {
        const char* name;
        int channel;
        const char* offered;
        const char* typed;
        std::vector<uint8_t> lostReply;
        bool typedEntry;  // Enter in the Vset field instead of the value box
    };
    const Case cases[] = {
        {"below a higher offer, above Vmax", 1, "60000", "59999", {}, false},
        {"channel B's maximum unanswered", 2, "0", "2500", {0x9A}, false},
        {"typed entry, channel B's maximum unanswered", 2, "0", "2500", {0x9A}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ticks(2);  // the refresh read channel A last
        win().SelectNimChannel(c.channel);
        P(c.channel)->Vset->setText(c.offered);
        Clear();
        if (!c.lostReply.empty()) sim.At(12).DropReplyOnce(c.lostReply);
        typed = {QString::fromLatin1(c.typed)};
        if (c.typedEntry) win().SetVoltageFromText(QString::fromLatin1(c.typed), c.channel);
        else win().V1Click();
        EXPECT_TRUE(Writes().empty());
        if (c.lostReply.empty()) {
            EXPECT_TRUE(Rejected());
        } else {
            EXPECT_NE(Box("No answer"), nullptr);
            EXPECT_EQ(boxes.front().text, "Communication error!");
        }
    }
}

TEST_F(NimStd, ValuesThatDoNotFitTheFieldAreRefused) {
    // A trip of 70 mA is 70000 uA, more than the 16-bit field takes: refused instead of wrapped.
    Std("vnom=3000,inom=100000");
    win().FormActivate();
    Ticks(2);
    win().SelectNimChannel(1);
    P(1)->ITrip->setText("1.0000");
    for (const char* text : {"70", "65.536"}) {
        Clear();
        typed = {QString::fromLatin1(text)};
        win().I1Click();
        EXPECT_TRUE(Writes().empty()) << text;
        EXPECT_TRUE(Rejected()) << text;
        Clear();
        win().SetCurrentTripFromText(QString::fromLatin1(text), 1);
        EXPECT_TRUE(Writes().empty()) << text;
        EXPECT_TRUE(Rejected()) << text;
    }
    Clear();
    typed = {QStringLiteral("65.535")};
    win().I1Click();
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(kStd, {0xA9, 0xFF, 0xFF})}));
}

TEST_F(NimStd, NominalOfZeroRefusesInsteadOfDividing) {
    Std("vnom=0,inom=0");
    win().FormActivate();
    Ticks(2);
    P(1)->Vset->setText("0");
    for (auto command : {&THV861xxx::V1Click, &THV861xxx::I1Click}) {
        Clear();
        typed = {QStringLiteral("10")};
        (win().*command)();
        EXPECT_TRUE(Writes().empty());
        EXPECT_TRUE(Rejected());
    }
    Clear();
    win().SetVoltageFromText(QStringLiteral("0"), 1);
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(Rejected());
}

TEST_F(NimStd, TypedEntryGoesToItsChannel) {
    Std("vnom=3000,inom=3000");
    win().FormActivate();
    Ticks(1);  // the cursor rests on B
    win().ToolButton3Click();  // hot keys off: the edits take typing
    EXPECT_TRUE(P(2)->Vset->isEnabled());
    EXPECT_EQ(win().ToolButton3->toolTip(), "Hotkeys disabled!");
    struct Row {
        int channel;
        bool trip;
        const char* text;
        std::vector<uint8_t> sent;
    };
    const Row rows[] = {
        {2, false, "1500", {0xA2, 0x05, 0xDC}},
        {1, false, "1500", {0xA1, 0x05, 0xDC}},
        {1, false, "12.5", {}},  // in range, but no whole number
        {1, false, "3001", {}},
        {2, true, "2.5", {0xAA, 0x09, 0xC4}},
        {2, true, "1.0005", {}},  // no whole microampere
        {2, true, "3.5", {}},     // above Imax
    };
    for (const Row& r : rows) {
        Clear();
        QLineEdit* e = r.trip ? P(r.channel)->ITrip : P(r.channel)->Vset;
        e->setText(QString::fromLatin1(r.text));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(e, &enter);
        if (r.sent.empty()) {
            EXPECT_TRUE(Writes().empty()) << r.text;
            EXPECT_FALSE(boxes.empty()) << r.text;
        } else {
            EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(kStd, r.sent)})) << r.text;
        }
        EXPECT_FALSE(e->isModified()) << "the next tick refreshes the edit";
    }
}

TEST_F(NimStd, TypedEntryOnOneChannelModuleStaysOnChannelA) {
    Std("vnom=3000,inom=3000,channels=1");
    win().FormActivate();
    Ticks(1);
    Clear();
    win().SetVoltageFromText(QStringLiteral("200"), 2);
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(kStd, {0xA1, 0x00, 0xC8})}));
}

TEST_F(NimStd, SelectChannelBoxTakesTheLetters) {
    Std();
    win().FormActivate();
    struct Row {
        std::optional<QString> typed;
        int channel;
        bool warned;
    };
    const Row rows[] = {{"B", 2, false}, {"a", 1, false}, {"b", 2, false}, {"C", 2, true},
                        {"", 2, true},   {std::nullopt, 2, false}, {"A", 1, false}};
    for (const Row& r : rows) {
        Clear();
        typed = {r.typed};
        win().C1Click();
        EXPECT_EQ(win().NimChannel(), r.channel) << r.typed.value_or("(cancel)").toStdString();
        const platform::MessageRequest* warning = Box("Warning");
        EXPECT_EQ(warning != nullptr, r.warned) << r.typed.value_or("(cancel)").toStdString();
        if (warning) {
            EXPECT_EQ(warning->text, "Wrong channel has been selected!");
        }
        ASSERT_EQ(inputs.size(), 1u);
        EXPECT_EQ(inputs[0].caption, "Select a new channel of modul");
    }
    // The hot key C opens the same box; S starts the voltage change of the selected channel.
    Clear();
    typed = {QStringLiteral("B")};
    QKeyEvent c(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    QApplication::sendEvent(&win(), &c);
    EXPECT_EQ(win().NimChannel(), 2);
    QKeyEvent s(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, QStringLiteral("s"));
    QApplication::sendEvent(&win(), &s);
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(kStd, {0x8A})}));
}

// ----- access, names, module box ------------------------------------------------------------------

TEST_F(NimStd, SetupCodeShowsTheSetupButtonAndAllowsRenaming) {
    Std();
    win().FormActivate();
    EXPECT_FALSE(win().ToolButton2->isEnabled());
    // Renaming without the code does nothing.
    typed = {QStringLiteral("Detector")};
    win().ChLabel01Click();
    EXPECT_EQ(P(1)->ChLabel->text(), "Channel A");
    EXPECT_TRUE(inputs.empty());

    Password(win(), QStringLiteral("Pyrnod"));
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_TRUE(inputs[0].password) << "masked";
    EXPECT_TRUE(inputs[0].defaultText.isEmpty()) << "no earlier password offered";
    EXPECT_EQ(inputs[0].caption, "Please enter password:");
    EXPECT_TRUE(win().ToolButton2->isEnabled());

    // A name longer than the model's slot is cut to 11 characters.
    Clear();
    typed = {QStringLiteral("A very long channel name")};
    win().ChLabel02Click();
    EXPECT_EQ(P(2)->ChLabel->text(), "A very long");
    EXPECT_STREQ(stdModel->ChannelName(2), "A very long");

    // A wrong entry locks again; the code compares case-sensitively.
    Clear();
    Password(win(), QStringLiteral("pyrnod"));
    EXPECT_FALSE(win().ToolButton2->isEnabled());
    EXPECT_FALSE(win().SetupAccess());
}

// ----- recording ----------------------------------------------------------------------------------

TEST_F(NimStd, RecordListCollectsCyclesAndIsSavedWhole) {
    Std();
    win().FormActivate();
    EXPECT_FALSE(win().ToolButton12->isEnabled());
    win().Stat1Click();
    EXPECT_TRUE(win().ToolButton12->isEnabled());
    Ticks(4);  // two complete cycles
    ASSERT_NE(win().RecordList(), nullptr);
    ASSERT_EQ(win().RecordList()->size(), 2);
    // Channel A's then B's measured voltage and current, each with its answer time.
    EXPECT_EQ(win().RecordList()->at(1).count(';'), 8);

    // A file that cannot be written is reported; the lines stay for another try.
    fileAnswer = QDir(config.path()).filePath("taken.txt");
    ASSERT_TRUE(QDir().mkpath(fileAnswer));  // a folder of that name
    win().ToolButton12Click();
    EXPECT_NE(Box("Save mesurement"), nullptr);
    EXPECT_EQ(win().RecordList()->size(), 2);
    fileAnswer = QDir(config.path()).filePath("m.txt");
    win().ToolButton12Click();
    QFile saved(fileAnswer);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_EQ(bytes.count("\r\n"), 2);
    EXPECT_TRUE(bytes.startsWith(win().RecordList()->at(0).toLatin1()));

    // Off lets the lines go; on again starts empty.
    win().Stat1Click();
    EXPECT_EQ(win().RecordList(), nullptr);
    EXPECT_FALSE(win().ToolButton12->isEnabled());
    win().Stat1Click();
    ASSERT_NE(win().RecordList(), nullptr);
    EXPECT_TRUE(win().RecordList()->isEmpty());
}

TEST_F(NimStd, RecordTimeRefusesNegativeAndOversizedTimes) {
    Std();
    for (const char* text : {"-1", "2147484", "1.5"}) {
        Clear();
        const int32_t before = win().GetRecordInterval();
        typed = {QString::fromLatin1(text)};
        win().LooptimeL1Click();
        EXPECT_EQ(win().GetRecordInterval(), before) << text;
        EXPECT_TRUE(Rejected()) << text;
    }
    typed = {QStringLiteral("3")};
    win().LooptimeL1Click();
    EXPECT_EQ(win().GetRecordInterval(), 3000);
    ASSERT_FALSE(inputs.empty());
    EXPECT_EQ(inputs.back().caption, "interval time [s]");
}

TEST_F(NimStd, DeviceInformation) {
    Std();
    win().ToolButton10Click();
    const platform::MessageRequest* info = Box("Device information of HV module");
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->text.startsWith("Device: ")) << info->text.toStdString();
    EXPECT_TRUE(info->text.contains("    Channel number: 2")) << info->text.toStdString();
    EXPECT_TRUE(info->text.endsWith("    JPV: 12")) << info->text.toStdString();
}

}  // namespace
