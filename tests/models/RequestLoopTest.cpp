// The request discipline shared by all families, shown on the 16-channel and I/O card models:
// silent retries, the "Communication error!" question with Abort, Retry and Ignore, the timers
// it stops, the bus guard, and the drain with its status texts and kept messages.
#include "ModelsFixture.h"

namespace {

class RequestLoop : public ModelsTest {
protected:
    CHVMod16Std Module16() {
        CHVMod16Std m;
        m.SetModuleId(0x228);
        return m;
    }
};

TEST_F(RequestLoop, SilentModuleGetsFiveAttemptsThenIgnoreKeepsTheOldValue) {
    CHVMod16Std m = Module16();
    driver.Answer({0x81, 0x01, 0x02}, "08:00:00.001");
    m.ReadVmeas();
    driver.ClearSent();

    answers = {platform::Answer::Ignore};
    const ValueCell16 cell = m.ReadVmeas();  // nothing scripted: no answer
    EXPECT_EQ(driver.RequestCount(), 5);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Communication error!"}));
    EXPECT_EQ(cell.value, 0x0102);
    EXPECT_EQ(cell.valid, InvalidMark);
    EXPECT_STREQ(cell.time, "08:00:00.001");
    EXPECT_EQ(m.GetCommState(), CommIgnored);
    EXPECT_EQ(m.GetRetryCount(), 0);
    // Ignore leaves the window's and the dialogs' stopped timers stopped; the main window's status
    // reading goes on, so that a module that restarted is found again.
    EXPECT_FALSE(HV831xxx->TimerHVChRefresh->Enabled());
    EXPECT_TRUE(env.statusTimer.Enabled());
    EXPECT_FALSE(env.configTimer.Enabled());
    EXPECT_TRUE(env.statusDialogTimer.Enabled()) << "classic families leave the status dialogs alone";
    EXPECT_EQ(env.busLabel.text(), "OK");
    EXPECT_FALSE(IsRed(&env.busLabel)) << "the bus status takes the colour of what it shows";

    driver.Answer({0x81, 0x00, 0x05});
    EXPECT_EQ(m.ReadVmeas().value, 5);
    EXPECT_EQ(m.GetCommState(), CommOk);
}

TEST_F(RequestLoop, RetryGivesFiveMoreAttemptsAndRestartsTheTimers) {
    CHVMod16Std m = Module16();
    answers = {platform::Answer::Retry, platform::Answer::Ignore};
    std::vector<bool> refreshDuringQuestion;
    onQuestion = [&] { refreshDuringQuestion.push_back(HV831xxx->TimerHVChRefresh->Enabled()); };
    m.ReadVmeas();
    EXPECT_EQ(driver.RequestCount(), 10);
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(refreshDuringQuestion, (std::vector<bool>{false, false}));

    // Retry then an answer: the timers that ran run again, the one that was off stays off. (The
    // module answers once first: after the Ignore it is not asked about until it answers again.)
    driver.Answer({0x81, 0x00, 0x01});
    m.ReadVmeas();
    driver.ClearSent();
    boxes.clear();
    HV831xxx->TimerHVChRefresh->SetEnabled(true);
    env.statusTimer.SetEnabled(true);
    env.configTimer.SetEnabled(true);
    answers = {platform::Answer::Retry};
    driver.NoAnswer(7);
    driver.Answer({0x81, 0x00, 0x09});
    EXPECT_EQ(m.ReadVmeas().value, 9);
    EXPECT_EQ(driver.RequestCount(), 8);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(m.GetCommState(), CommOk);
    EXPECT_TRUE(HV831xxx->TimerHVChRefresh->Enabled());
    EXPECT_TRUE(env.statusTimer.Enabled());
    EXPECT_TRUE(env.configTimer.Enabled());
    EXPECT_FALSE(env.suppliesTimer.Enabled());
}

// A menu operation that stopped the log-on timer does not keep the program from taking log-ons after
// the operator's answer: Retry and Ignore both leave the log-on and status timers running.
TEST_F(RequestLoop, RetryAndIgnoreLeaveTheLogOnAndStatusTimersRunning) {
    for (platform::Answer answer : {platform::Answer::Retry, platform::Answer::Ignore}) {
        CHVMod16Std m = Module16();
        env.logOnTimer.SetEnabled(false);
        env.statusTimer.SetEnabled(false);
        answers = {answer};
        driver.NoAnswer(7);
        driver.Answer({0x81, 0x00, 0x09});
        m.ReadVmeas();
        EXPECT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(env.logOnTimer.Enabled()) << (answer == platform::Answer::Retry ? "Retry" : "Ignore");
        EXPECT_TRUE(env.statusTimer.Enabled()) << (answer == platform::Answer::Retry ? "Retry" : "Ignore");
        boxes.clear();
        driver.ClearSent();
    }
}

// After Ignore the module counts as not answering until it answers again: it is not asked about
// again, one tick tries it once and its further requests in that tick fail without going to the bus,
// a request outside a tick is one attempt, and the window that shows it says so. Its first answer
// brings it back: the refresh the question stopped runs again and the window says that it answers.
TEST_F(RequestLoop, AfterIgnoreTheModuleIsTriedOncePerTickUntilItAnswers) {
    CHVMod16Std m = Module16();
    HV831xxx->SetModule(&m);
    HV831xxx->show();
    driver.Answer({0x81, 0x01, 0x02});
    m.ReadVmeas();
    driver.ClearSent();

    answers = {platform::Answer::Ignore};
    m.ReadVmeas();
    EXPECT_EQ(driver.RequestCount(), 5);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(HV831xxx->TimerHVChRefresh->Enabled());
    EXPECT_EQ(HV831xxx->StatusLabel1->text(), QStringLiteral("KPV 05 does not answer"));
    EXPECT_TRUE(IsRed(HV831xxx->StatusLabel1));

    // Two ticks of three reads each: one attempt per tick, no question.
    VclTimer tick;
    std::vector<ValueCell16> cells;
    tick.SetOnTimer([&] {
        for (int i = 0; i < 3; ++i) cells.push_back(m.ReadVmeas());
    });
    driver.ClearSent();
    tick.Fire();
    EXPECT_EQ(driver.RequestCount(), 1);
    tick.Fire();
    EXPECT_EQ(driver.RequestCount(), 2);
    for (const ValueCell16& cell : cells) EXPECT_EQ(cell.valid, InvalidMark);
    // Outside a tick (an operator's command) every request is one attempt.
    m.ReadVmeas();
    m.ReadVmeas();
    EXPECT_EQ(driver.RequestCount(), 4);
    EXPECT_EQ(boxes.size(), 1u) << "asked once";
    EXPECT_EQ(m.GetCommState(), CommIgnored);
    EXPECT_FALSE(HV831xxx->TimerHVChRefresh->Enabled()) << "the refresh stays stopped meanwhile";

    // It answers again.
    driver.Answer({0x81, 0x00, 0x07});
    tick.SetOnTimer([&] { cells.push_back(m.ReadVmeas()); });
    tick.Fire();
    EXPECT_EQ(cells.back().value, 7);
    EXPECT_EQ(cells.back().valid, ValidMark);
    EXPECT_EQ(m.GetCommState(), CommOk);
    EXPECT_TRUE(HV831xxx->TimerHVChRefresh->Enabled()) << "the window refreshes its module again";
    EXPECT_EQ(HV831xxx->StatusLabel1->text(), QStringLiteral("KPV 05 answers again"));
    EXPECT_FALSE(IsRed(HV831xxx->StatusLabel1));
    // And the next silence is asked about again.
    answers = {platform::Answer::Ignore};
    m.ReadVmeas();
    EXPECT_EQ(boxes.size(), 2u);
    HV831xxx->hide();
    HV831xxx->SetModule(nullptr);
}

// A question about a module that the family's window does not show leaves that window refreshing
// the module it shows.
TEST_F(RequestLoop, AWindowShowingAnotherModuleOfTheFamilyGoesOnRefreshing) {
    CHVMod16Std shown = Module16();
    HV831xxx->SetModule(&shown);
    CHVMod16Std silent;
    silent.SetModuleId(0x230);
    answers = {platform::Answer::Ignore};
    silent.ReadModuleStatus();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(HV831xxx->TimerHVChRefresh->Enabled());
    EXPECT_NE(HV831xxx->StatusLabel1->text(), QStringLiteral("KPV 06 does not answer"));
    HV831xxx->SetModule(nullptr);
}

TEST_F(RequestLoop, AnswerAfterSilentRepetitionsResetsTheCounter) {
    CHVMod16Std m = Module16();
    driver.NoAnswer(3);
    driver.Answer({0x81, 0, 1});
    m.ReadVmeas();
    EXPECT_EQ(m.GetRetryCount(), 0);
    driver.NoAnswer(4);
    driver.Answer({0x81, 0, 2});
    EXPECT_EQ(m.ReadVmeas().value, 2);
    EXPECT_TRUE(boxes.empty()) << "the counter starts again after an answer";
}

TEST_F(RequestLoop, AbortClosesWhatIsOpenAndEndsWithExitCode1) {
    env.line = 3;
    CHVMod16Std m = Module16();
    bool cleanedUp = false;
    platform::AddExitCleanup([&] { cleanedUp = true; });  // as a record file or the logger registers its own
    answers = {platform::Answer::Abort};
    EXPECT_THROW(m.ReadVmeas(), platform::ExitRequested);
    EXPECT_EQ(exitCode, 1);
    EXPECT_TRUE(cleanedUp);
    EXPECT_EQ(driver.ReleasedLines(), (std::vector<uint16_t>{3})) << "the driver connection is released";
    EXPECT_EQ(m.GetCommState(), CommAborted);
    EXPECT_FALSE(BusRequestsHeld()) << "the guard is released on the way out";
}

TEST_F(RequestLoop, NoOtherBusRequestWhileTheQuestionIsOpen) {
    CHVMod16Std failing = Module16();
    CHVModIOStd other;
    other.SetModuleId(0x230);
    size_t framesDuringQuestion = 0;
    bool held = false;
    onQuestion = [&] {
        held = BusRequestsHeld();
        const size_t before = driver.Sent().size();
        // What another window's timer would do while the box is open.
        other.ReadVmeas();
        other.SetVramp(5);
        driver.QueueBuffered(0x028, {0xC0, 0x00, 0x40});
        failing.DrainMessages();
        framesDuringQuestion = driver.Sent().size() - before;
    };
    failing.ReadVmeas();
    EXPECT_TRUE(held);
    EXPECT_EQ(framesDuringQuestion, 0u);
    EXPECT_EQ(driver.PendingCount(), 1u) << "the drain is held too";
    EXPECT_FALSE(BusRequestsHeld());
    EXPECT_EQ(other.GetVmeas().valid, InvalidMark);
}

TEST_F(RequestLoop, DrainShowsTheLastApplyingStatusText) {
    struct Row {
        uint16_t id;
        std::vector<uint8_t> data;
        const char* text;
    };
    const Row rows[] = {
        {0x028, {0xC0, 0x00, 0x40}, "Temperature greater than 55°C at CAN device 5"},
        {0x028, {0xC0, 0xFF, 0x00}, ""},
        {0x028, {0xC0, 0xDF, 0x00}, "Voltage supplies are out of bounds at CAN device 5"},
        {0x028, {0xC0, 0xFE, 0x00}, "Sumbit ErrV, ErrC, ErrT or ErrF is occured at CAN device 5"},
        {0x028, {0xC0, 0xFB, 0x00}, "Savetyloop is not closed at CAN device 5"},
        {0x028, {0xC0, 0xBF, 0x00}, "Hardware voltage limit to low at CAN device 5"},
        {0x1F8, {0xC0, 0xFE, 0x00}, "Sumbit ErrV, ErrC, ErrT or ErrF is occured at CAN device 63"},
        {0x228, {0xC0, 0x00, 0x40}, ""},  // identifier bit 9 set: a reply, not an event
        {0x028, {0xC1, 0x00, 0x40}, ""},
        {0x028, {0xC0, 0x00}, ""},        // too short to test: nothing read past the data
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        HV831xxx->StatusLabel1->clear();
        HV831xxx->StatusLabel1->setPalette(QPalette());
        driver.QueueBuffered(row.id, row.data);
        CHVMod16Std m = Module16();
        m.DrainMessages();
        EXPECT_EQ(HV831xxx->StatusLabel1->text().toStdString(), row.text);
        if (*row.text) {
            EXPECT_TRUE(IsRed(HV831xxx->StatusLabel1));
        }
    }
}

TEST_F(RequestLoop, ChannelRequestDrainsBeforeEverySendOnBothLists) {
    CHVMod16Std m = Module16();
    driver.QueueBuffered(0x028, {0xC0, 0xFB, 0x00});
    driver.QueueReceived(0x030, {0xC0, 0x00, 0x40});
    driver.Answer({0x81, 0, 1});
    m.ReadVmeas();
    EXPECT_EQ(driver.PendingCount(), 0u);
    EXPECT_EQ(HV831xxx->StatusLabel1->text().toStdString(), "Temperature greater than 55°C at CAN device 6");
}

TEST_F(RequestLoop, LogOnsAndBootAnnouncementsMetByTheDrainAreKept) {
    CHVMod16Std m = Module16();
    driver.QueueBuffered(0x230, {0xD8, 0x65, 0x04}, "01:02:03.004");
    driver.QueueBuffered(0x22A, {0xD8, 0x00, 0x64});   // a late bank-B answer, not a log-on
    driver.QueueReceived(0x238, {0xFC, 0x07, 0x01});
    driver.QueueReceived(0x240, {0x15, 0x99});
    driver.QueueReceived(0x248, {0x15, 0x98});         // not an announcement
    m.DrainMessages();
    EXPECT_EQ(KeptLogOnCount(), 1u);
    EXPECT_EQ(KeptBootMessageCount(), 2u);
    KeptMessage kept;
    ASSERT_TRUE(PopKeptLogOn(&kept));
    EXPECT_EQ(kept.id, 0x230);
    EXPECT_EQ(kept.message.length(), 3);
    EXPECT_EQ(kept.message.data()[2], 0x04);
    EXPECT_STREQ(kept.time, "01:02:03.004");
    ASSERT_TRUE(PopKeptBootMessage(&kept));
    EXPECT_EQ(kept.message.data()[0], 0xFC);
    ASSERT_TRUE(PopKeptBootMessage(&kept));
    EXPECT_EQ(kept.message.data()[0], 0x15);
    EXPECT_FALSE(PopKeptBootMessage(&kept));

    // A module repeats its log-on until it is answered: it is kept once; a log-on that says
    // something else is kept beside it.
    for (uint8_t status : {0x65, 0x65, 0x25}) driver.QueueBuffered(0x230, {0xD8, status, 0x04});
    m.DrainMessages();
    EXPECT_EQ(KeptLogOnCount(), 2u);
    ClearKeptMessages();

    for (size_t i = 0; i < KeptMessageLimit + 5; ++i)
        driver.QueueBuffered(static_cast<uint16_t>(0x200 | (i << 3)), {0xD8, 0x65, 0x04});
    m.DrainMessages();
    EXPECT_EQ(KeptLogOnCount(), KeptMessageLimit) << "bounded";
}

// A module that restarted (or was told to log on again) announces itself and answers nothing until
// the registry has answered its log-on; the log-on timer can do so only once the request returned.
TEST_F(RequestLoop, AModuleWaitingForItsLogOnFailsAtOnceWithoutAQuestion) {
    CHVMod16Std m = Module16();
    // Another module's log-on changes nothing: five attempts, then the question.
    driver.QueueBuffered(0x230, {0xD8, 0x65, 0x00});
    m.ReadVmeas();
    EXPECT_EQ(driver.RequestCount(), 5);
    EXPECT_EQ(boxes.size(), 1u);
    ClearKeptMessages();
    driver.Answer({0x81, 0x00, 0x01});
    m.ReadVmeas();
    ASSERT_EQ(m.GetCommState(), CommOk);

    // Its own log-on: one attempt, no question, no timer stopped.
    driver.ClearSent();
    boxes.clear();
    HV831xxx->TimerHVChRefresh->SetEnabled(true);
    env.statusTimer.SetEnabled(true);
    env.configTimer.SetEnabled(true);
    answers = {platform::Answer::Retry};  // were it asked, Retry could never succeed
    driver.QueueBuffered(0x228, {0xD8, 0x65, 0x00});
    const ValueCell16 cell = m.ReadVmeas();
    EXPECT_EQ(driver.RequestCount(), 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(cell.valid, InvalidMark);
    EXPECT_EQ(m.GetCommState(), CommIgnored);
    EXPECT_TRUE(HV831xxx->TimerHVChRefresh->Enabled());
    EXPECT_TRUE(env.statusTimer.Enabled());
    EXPECT_TRUE(env.configTimer.Enabled());
    // While its log-on waits it is not asked again.
    EXPECT_EQ(m.ReadVset().valid, InvalidMark);
    EXPECT_EQ(driver.RequestCount(), 1);
    EXPECT_TRUE(boxes.empty());

    // The registry took the log-on: the module is asked again.
    ASSERT_TRUE(PopKeptLogOn(nullptr));
    driver.Answer({0x81, 0x00, 0x05});
    EXPECT_EQ(m.ReadVmeas().value, 5);
    EXPECT_EQ(m.GetCommState(), CommOk);
}

TEST_F(RequestLoop, IoCardErrorLeavesTheBusLabelColourAndStopsItsOwnWindow) {
    CHVModIOStd io;
    io.SetModuleId(0x228);
    answers = {platform::Answer::Ignore};
    io.SelectChannel(2);
    io.ReadVmeas();
    EXPECT_EQ(driver.RequestCount(), 5);
    EXPECT_FALSE(HV815xxx->TimerHVChRefresh->Enabled());
    EXPECT_TRUE(HV831xxx->TimerHVChRefresh->Enabled());
    EXPECT_EQ(env.busLabel.text(), "OK");
    EXPECT_FALSE(IsRed(&env.busLabel));
}

}  // namespace
