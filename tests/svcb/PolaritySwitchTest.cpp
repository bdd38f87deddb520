// The polarity switch of the I/O cards: when the output is discharged first, what is sent back
// afterwards, and the ways the procedure stops without changing the polarity.
#include "SvcbFixture.h"

#include "dialogs/Polswitch.h"
#include "models/CHVModIOStd.h"
#include "platform/VclTimer.h"
#include "shell/MapInteraction.h"
#include "windows/ModuleControlWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include <deque>

namespace {

// An I/O card of 3000 V behind the recording driver; the measured voltage follows a list of
// raw counts (the last one repeats).
struct IoCard {
    std::deque<uint16_t> measured{600};
    uint16_t vset = 20000;
    uint16_t ramp = 500;
    uint8_t polarity = 0x01;
    bool answersMeasured = true;
    bool answersNominal = true;
    bool answersPolarity = true;
    uint8_t nominalMantissa = 30;  // 30 x 10^2 V
    int measuredReads = 0;

    void Serve(RecordingDriver& driver) {
        driver.SetResponder([this](const SentFrame& f) -> std::optional<ScriptedReply> {
            const int kind = f.id & 3;
            const uint8_t cmd = f.data.at(0);
            if (kind == 3 && (cmd & 0xF0) == 0x90) {
                if (!answersNominal) return std::nullopt;
                return ScriptedReply{{cmd, nominalMantissa, 2, 1, 247}};
            }
            if (kind == 3 && cmd == 0xCC) {
                if (!answersPolarity) return std::nullopt;
                return ScriptedReply{{0xCC, polarity}};
            }
            if (kind == 1 && (cmd & 0xF0) == 0x80) {
                if (!answersMeasured) return std::nullopt;
                ++measuredReads;
                const uint16_t raw = measured.front();
                if (measured.size() > 1) measured.pop_front();
                return ScriptedReply{{cmd, uint8_t(raw >> 8), uint8_t(raw)}};
            }
            if (kind == 1 && (cmd & 0xF0) == 0xA0) return ScriptedReply{{cmd, uint8_t(vset >> 8), uint8_t(vset)}};
            if (kind == 1 && cmd == 0xD0) return ScriptedReply{{0xD0, uint8_t(ramp >> 8), uint8_t(ramp)}};
            return std::nullopt;
        });
    }
};

class PolaritySwitch : public ServiceDialogTest {
protected:
    void SetUp() override {
        ServiceDialogTest::SetUp();
        card.Serve(driver);
        module.SetModuleId(kModule);
        module.SetDeviceClass(4);
        module.SelectChannel(5);  // the window's cursor
        ModuleControlWindow::ModalRunner() = [](QDialog*) { return int(QDialog::Rejected); };
        dialog.SetChannel(2);
        dialog.Execute(&module, &edit);
        driver.ClearSent();
        waits.clear();
    }
    void TearDown() override {
        ModuleControlWindow::ModalRunner() = nullptr;
        ServiceDialogTest::TearDown();
    }
    std::vector<SentFrame> Writes() const { return driver.Sent(Call::Write); }
    // What goes out after the polarity: the saved set voltage and ramp.
    static std::vector<SentFrame> Restore() {
        return {Write(kModule, {0xA2, 0x4E, 0x20}), Write(kModule, {0xD0, 0x01, 0xF4})};
    }

    IoCard card;
    CHVModIOStd module;
    QLineEdit edit;
    TExgPolSwitch dialog;
};

// The card restarts while the dialog is open: the dialog works on the card's new model; a card
// replaced by a module of another class leaves the dialog without one, and it says so.
TEST_F(PolaritySwitch, FollowsACardThatLogsOnAgainAndLetsGoOfOneThatWentAway) {
    CHVModIOStd restarted;
    restarted.SetModuleId(kModule);
    restarted.SetDeviceClass(4);
    mapui::FollowLoggedOnModule(ModuleReplacement{&module, &restarted, QStringLiteral("FJU 05")});
    EXPECT_EQ(dialog.GetModule(), &restarted);
    card.measured = {600};
    dialog.PositiveClick();
    EXPECT_EQ(Writes().at(0), Write(kModule | 2, {0xCC, 0x05}));

    mapui::FollowLoggedOnModule(ModuleReplacement{&restarted, nullptr, QStringLiteral("KPV 05")});
    EXPECT_EQ(dialog.GetModule(), nullptr);
    EXPECT_EQ(dialog.PolLbl->text(), QStringLiteral("module went away"));
    EXPECT_FALSE(dialog.Timer1->Enabled());
    driver.ClearSent();
    dialog.NegativeClick();
    EXPECT_TRUE(driver.Sent().empty());
}

TEST_F(PolaritySwitch, LowVoltageSwitchesAtOnceAndRestores) {
    card.measured = {600};  // 36 V
    dialog.PositiveClick();
    std::vector<SentFrame> expected{Write(kModule | 2, {0xCC, 0x05})};
    for (const SentFrame& f : Restore()) expected.push_back(f);
    EXPECT_EQ(Writes(), expected);
    EXPECT_EQ(waits, (std::vector<int>{1000}));
    EXPECT_EQ(module.GetChannel(), 5);
    EXPECT_TRUE(boxes.empty());

    driver.ClearSent();
    dialog.NegativeClick();
    EXPECT_EQ(Writes().at(0), Write(kModule | 2, {0xCC, 0x01}));  // bit 2 cleared
}

TEST_F(PolaritySwitch, HighVoltageIsDischargedFirst) {
    card.measured = {1000, 6000, 3000, 1666};  // 60 V, 360 V, 180 V, 99.96 V
    dialog.NegativeClick();
    std::vector<SentFrame> expected{Write(kModule, {0xD0, 0x00, 0x0A}), Write(kModule, {0xA2, 0x02, 0xEE}),
                                    Write(kModule | 2, {0xCC, 0x01})};
    for (const SentFrame& f : Restore()) expected.push_back(f);
    EXPECT_EQ(Writes(), expected);
    EXPECT_EQ(card.measuredReads, 4);  // the first reading and three polls
    EXPECT_NEAR(edit.text().toDouble(), 99.96, 1e-9);
    EXPECT_EQ(waits, (std::vector<int>{100, 100, 100, 1000}));
    EXPECT_TRUE(dialog.ProgressBar1->isHidden());
}

TEST_F(PolaritySwitch, ExactlyFiftyVoltsNeedsNoDischarge) {
    card.measured = {833};  // 49.98 V
    dialog.PositiveClick();
    EXPECT_EQ(Writes().size(), 3u);
    card.measured = {834};  // 50.04 V: discharged, and it is already below 100 V after one poll
    driver.ClearSent();
    dialog.PositiveClick();
    EXPECT_EQ(Writes().size(), 5u);
}

TEST_F(PolaritySwitch, VoltageThatStaysHighLeavesThePolarity) {
    card.measured = {6000};
    dialog.PositiveClick();
    EXPECT_EQ(card.measuredReads, 1 + 201);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The measured voltage of the channel could not reduced to a voltage of low than 100V!");
    EXPECT_EQ(boxes[0].caption, "Error");
    std::vector<SentFrame> expected{Write(kModule, {0xD0, 0x00, 0x0A}), Write(kModule, {0xA2, 0x02, 0xEE})};
    for (const SentFrame& f : Restore()) expected.push_back(f);
    EXPECT_EQ(Writes(), expected);
    EXPECT_EQ(module.GetChannel(), 5);
}

TEST_F(PolaritySwitch, NoMeasuredVoltageChangesNothing) {
    card.answersMeasured = false;
    answer = platform::Answer::Ignore;  // to "Communication error!"
    dialog.PositiveClick();
    EXPECT_TRUE(Writes().empty());
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "The measured voltage of the channel could not been evaluated!");
    EXPECT_EQ(module.GetChannel(), 5);
}

// The switch goes ahead only on what the card answered: a nominal voltage above 0 (else every
// reading converts to 0 V and no discharge is waited for) and its present polarity mask. Each case
// starts from the channel's nominal record answered once, so that the model holds a usable value
// when the next reply is lost.
TEST_F(PolaritySwitch, NoSwitchWithoutAValidNominalOrAnAnsweredMask) {
    struct Case {
        const char* name;
        bool nominal;
        uint8_t mantissa;
        bool mask;
        const char* told;
        size_t writes;  // the saved set voltage and ramp, after a discharge was started
    };
    for (const Case c : {Case{"nominal unanswered", false, 30, true, "nominal voltage", 0},
                         Case{"nominal 0", true, 0, true, "nominal voltage", 0},
                         Case{"polarity mask unanswered", true, 30, false, "polarity", 4}}) {
        SCOPED_TRACE(c.name);
        card.answersNominal = true;
        card.nominalMantissa = 30;
        module.SelectChannel(2);
        ASSERT_EQ(module.ReadChannelNominal().voltage, 3000);
        module.SelectChannel(5);
        card.answersNominal = c.nominal;
        card.nominalMantissa = c.mantissa;
        card.answersPolarity = c.mask;
        card.measured = {6000, 600};  // 360 V, discharged to 36 V
        boxes.clear();
        driver.ClearSent();
        dialog.PositiveClick();
        const std::vector<SentFrame> writes = Writes();
        EXPECT_EQ(writes.size(), c.writes);
        for (const SentFrame& f : writes) EXPECT_NE(f.data.at(0), 0xCC) << f;
        ASSERT_FALSE(boxes.empty());
        EXPECT_TRUE(boxes.back().text.contains(c.told)) << boxes.back().text.toStdString();
        EXPECT_EQ(module.GetChannel(), 5);
    }
}

TEST_F(PolaritySwitch, OutputsWithoutAPolarityBitAreRefused) {
    dialog.SetChannel(8);
    dialog.PositiveClick();
    EXPECT_TRUE(driver.Sent().empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    dialog.Timer1->Fire();
    EXPECT_EQ(dialog.ChnLbl->text(), "8");
    EXPECT_EQ(dialog.PolLbl->text(), "negative");
    dialog.SetChannel(0);
    dialog.Timer1->Fire();
    EXPECT_EQ(dialog.PolLbl->text(), "positive");
}

}  // namespace
