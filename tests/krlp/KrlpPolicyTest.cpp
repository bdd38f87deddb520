// The KRLP drain (status texts, parked boot-loader messages, log-ons in service mode) and the KRLP
// communication-error policy (retry limits, timers, Retry/Ignore/Abort and their service messages).
#include "KrlpFixture.h"

#include <QCoreApplication>

#include <thread>

namespace {

using W = ProgramWindow;

// One frame put into the drain and the status texts expected from it. An empty list means the
// frame must be passed over in silence.
struct DrainCase {
    const char* name;
    // The device number sits in bits 3 to 8: 0x128 shifted right by three is 37, and 0x1F8 gives
    // 63.
    uint16_t id;
    std::vector<uint8_t> data;
    std::vector<std::string> texts;  // written into every window, in order
};

// In the first status byte a cleared bit reports a fault. 0x20 lacks bits 0 and 2 and gives the
// sum and safety loop texts, 0x25 has both, and 0x05 lacks bit 5 and reports the supplies. Bit 6
// of the second byte is the opposite: set, it reports the temperature.
TEST_F(KrlpTest, DrainStatusTexts) {
    const DrainCase cases[] = {
        {"sum, safety loop, temperature", 0x128, {0xC0, 0x20, 0x40},
         {"Sum error flag is occured at CAN device 37", "Savetyloop is not closed at CAN device 37",
          "Temperature greater than 55\u00B0C at CAN device 37"}},
        {"ECC", 0x128, {0xC0, 0x25, 0x00}, {"ECC at CAN device 37"}},
        {"all good with s2 set", 0x128, {0xC0, 0x25, 0x01}, {}},
        {"supplies and temperature both", 0x1F8, {0xC0, 0x05, 0x40},
         {"Temperature greater than 55\u00B0C at CAN device 63", "Voltage supplies are out of bounds at CAN device 63"}},
        {"identifier bit 9 set: a reply, not an event", 0x328, {0xC0, 0x00, 0x00}, {}},
        {"another first byte", 0x128, {0xC4, 0x00, 0x00}, {}},
        {"one byte: no status event", 0x128, {0xC0}, {}},
        {"two bytes: no status event", 0x128, {0xC0, 0x20}, {}},
    };
    auto m = Module(24);
    for (const DrainCase& c : cases) {
        SCOPED_TRACE(c.name);
        env.statuses.clear();
        driver.QueueBuffered(c.id, c.data);
        m->DrainMessages(nullptr, nullptr);
        std::vector<std::pair<W, std::string>> expected;
        // A text goes to all three windows before the next one starts, and the comparison below
        // depends on that order.
        for (const std::string& t : c.texts)
            for (W w : {W::KrlpPanel, W::KrlpPanel16, W::KrlpGrid}) expected.emplace_back(w, t);
        EXPECT_EQ(env.statuses, expected);
    }
    // Draining works on frames that have already arrived; a request made from inside it would show
    // up here.
    EXPECT_EQ(Requests(), 0);
}

TEST_F(KrlpTest, DrainHardwareLimitTextUsesTheKeptDeviceTypeAndNeverAsks) {
    auto q = Module(21);
    // The limit text is expected in this window alone, so the module has to be the one the window
    // shows.
    env.windows[static_cast<int>(W::KrlpPanel16)] = q.get();
    driver.Answer({0x12, 0x03, 'Q', '3', 'M', '7', 'R'});
    ASSERT_EQ(q->ReadDeviceType(), "Q3M7R");  // read once, when the module is bound
    driver.ClearSent();

    // A flood of events: every one is shown, none makes a request.
    for (int i = 0; i < 50; ++i) driver.QueueBuffered(0x028, {0xC0, 0x65, 0x01});
    // This one goes in through the received queue, not the buffered one. Its second status byte is
    // 0x00, which yields the ECC text checked below, so the drain must have handled both queues.
    driver.QueueReceived(0x028, {0xC0, 0x65, 0x00});
    q->DrainMessages(nullptr, nullptr);
    EXPECT_EQ(Requests(), 0);
    EXPECT_EQ(driver.PendingCount(), 0u);
    EXPECT_EQ(env.LastStatus(W::KrlpPanel16), "ECC at CAN device 5");

    env.statuses.clear();
    driver.QueueBuffered(0x028, {0xC0, 0x05, 0x00});  // bit 6 clear, safety loop closed, supplies out
    q->DrainMessages(nullptr, nullptr);
    // The limit text comes first and once, for the window showing the module. The supplies text
    // follows in all three windows.
    const std::vector<std::pair<W, std::string>> expected = {
        {W::KrlpPanel16, "Hardware voltage limit to low at CAN device 5"},
        {W::KrlpPanel, "Voltage supplies are out of bounds at CAN device 5"},
        {W::KrlpPanel16, "Voltage supplies are out of bounds at CAN device 5"},
        {W::KrlpGrid, "Voltage supplies are out of bounds at CAN device 5"},
    };
    EXPECT_EQ(env.statuses, expected);
    EXPECT_EQ(Requests(), 0);
}

// The slots are shared by the whole program, and the test counts on finding them free: message i
// must land in slot i.
TEST_F(KrlpTest, BootLoaderMessagesAreParkedAndTheEleventhIsLost) {
    auto m = Module(24);
    // The identifiers step by 8, one device address at a time from 5 to 15, and the last data byte
    // carries the sequence number, so a mixed-up slot can be recognised.
    for (int i = 0; i < 11; ++i) driver.QueueBuffered(static_cast<uint16_t>(0x229 + 8 * i), {0x15, 0x99, static_cast<uint8_t>(i)});
    m->DrainMessages(nullptr, nullptr);
    for (int i = 0; i < PendingBootMessageSlots; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(PendingBootMessages[i].used, 1);
        EXPECT_EQ(PendingBootMessages[i].identifier, 0x229 + 8 * i);
        // Entry 0 holds the data length and the bytes follow from entry 1, which puts the third
        // data byte, the sequence number, in entry 3.
        EXPECT_EQ(PendingBootMessages[i].message[0], 3);
        EXPECT_EQ(PendingBootMessages[i].message[3], i);
    }
    // The message that found no slot is still taken from the queue, so it cannot hold up later
    // drains.
    EXPECT_EQ(driver.PendingCount(), 0u);
}

// A log-on carries the class in its third byte. Classes 24 and 90 are answered with the mode and
// the grid's serial, class 21 with the mode alone.
TEST_F(KrlpTest, LogOnsInServiceMode) {
    env.service = true;
    auto grid = Module(24);
    grid->SetServiceMode(1);
    // The message has room for the low three bytes, so 0x12ABCDEF is sent as 00 AB CD EF and the
    // leading 0x12 does not appear.
    env.gridSerial = 0x12ABCDEF;
    env.windows[static_cast<int>(W::KrlpGrid)] = grid.get();

    struct Case {
        uint16_t id;
        std::vector<uint8_t> logOn;
        uint8_t insertion;
        std::vector<std::vector<uint8_t>> sent;
    } cases[] = {
        {0x228, {0xD8, 0x01, 24}, 4, {{0xE0, 0x04, 0x00, 0xAB, 0xCD, 0xEF}}},
        {0x228, {0xD8, 0x01, 90}, 4, {{0xE0, 0x04, 0x00, 0xAB, 0xCD, 0xEF}}},
        {0x228, {0xD8, 0x01, 21}, 4, {{0xE0, 0x04}}},
        {0x3F8, {0xD8, 0x01, 24}, 0, {}},  // address 63 never changes the mode
    };
    for (const Case& c : cases) {
        // Set back before each case, so that a 4 afterwards must come from this log-on and not
        // from the previous one.
        env.insertion = 0;
        env.serviceMessages.clear();
        driver.QueueBuffered(c.id, c.logOn);
        grid->DrainMessages(nullptr, nullptr);
        EXPECT_EQ(env.insertion, c.insertion);
        EXPECT_EQ(env.serviceMessages, c.sent);
    }

    // Without a grid module in service mode only the mode changes.
    grid->SetServiceMode(0);
    env.serviceMessages.clear();
    driver.QueueBuffered(0x228, {0xD8, 0x01, 24});
    grid->DrainMessages(nullptr, nullptr);
    EXPECT_EQ(env.insertion, 4);
    EXPECT_TRUE(env.serviceMessages.empty());

    // Without the service switch a log-on changes nothing here.
    env.service = false;
    env.insertion = 0;
    driver.QueueBuffered(0x228, {0xD8, 0x01, 24});
    grid->DrainMessages(nullptr, nullptr);
    EXPECT_EQ(env.insertion, 0);
}

// ----- communication-error policy ------------------------------------------------------------------

TEST_F(KrlpTest, RetryLimits) {
    // The limit follows the class of the module shown in the grid, not of the module being read:
    // the reader is class 24 throughout, yet a class 60 grid raises its attempts from 5 to 12.
    struct Case {
        const char* name;
        uint8_t gridClass;  // 0: no grid module
        int attempts;
    } cases[] = {{"no grid module", 0, 5}, {"grid shows class 24", 24, 5}, {"grid shows class 60", 60, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = Module(24);
        // The grid module is built even when the case has none, with class 24 standing in for 0.
        // Whether it counts is decided by the window entry on the next line.
        auto grid = Module(c.gridClass ? c.gridClass : 24, 9);
        env.windows[static_cast<int>(W::KrlpGrid)] = c.gridClass ? grid.get() : nullptr;
        driver.ClearSent();
        boxes.clear();
        answer = platform::Answer::Ignore;
        const ValueCellF v = m->ReadVset();
        EXPECT_EQ(Requests(), c.attempts);
        EXPECT_EQ(boxes, std::vector<std::string>{"Communication error!"});
        EXPECT_EQ(v.valid, 0);
        EXPECT_EQ(m->GetCommState(), CommIgnored);

        // After Retry the same count again; an answer then resets everything. (The module answers
        // once first: after the Ignore it is not asked about until it answers again.)
        driver.Answer({0x41, 0x00, 0x01, 0x3F, 0x80, 0x00, 0x00});
        m->ReadVset();
        // Leaves out the request that brought the module back, so the total below covers the two
        // rounds alone.
        driver.ClearSent();
        boxes.clear();
        int shown = 0;
        platform::Script script;
        script.onMessage = [&](const platform::MessageRequest&) {
            ++shown;
            if (shown == 1) {
                // Queued while the question is open, so the first round finds nothing scripted and
                // fails completely. The second round then succeeds on its very last permitted
                // attempt.
                driver.NoAnswer(c.attempts - 1);
                driver.Answer({0x41, 0x00, 0x01, 0x3F, 0x80, 0x00, 0x00});
                return platform::Answer::Retry;
            }
            return platform::Answer::Ignore;
        };
        platform::InstallScript(script);
        const ValueCellF w = m->ReadVset();
        EXPECT_EQ(shown, 1);
        // Retry starts a complete new count: 5 and 5 make 10 requests, and 12 and 12 make 24.
        EXPECT_EQ(Requests(), 2 * c.attempts);
        EXPECT_EQ(w.valid, ValidMark);
        EXPECT_EQ(m->GetCommState(), CommOk);
        // The script installed above refers to variables of this loop pass, so it must be replaced
        // before they go out of scope.
        SetUp();  // the fixture's own script again
    }
}

// Four failures stay one below the limit. If the count were carried over the success, the first
// failure of the second read would be the fifth and would open the question.
TEST_F(KrlpTest, SuccessResetsTheRetryCount) {
    auto m = Module(24);
    driver.NoAnswer(4);
    driver.Answer({0x41, 0x00, 0x01, 0x3F, 0x80, 0x00, 0x00});
    m->ReadVset();
    EXPECT_TRUE(boxes.empty());
    driver.NoAnswer(4);
    driver.Answer({0x41, 0x00, 0x01, 0x3F, 0x80, 0x00, 0x00});
    m->ReadVset();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Requests(), 10);
}

// Adds running timers to the fixture. The last constructor argument is the starting state: panel16
// and logOn begin stopped, to tell timers that are put back as they were from timers that are
// started regardless.
class KrlpTimers : public KrlpTest {
protected:
    VclTimer panel{nullptr, 100, true}, panel16{nullptr, 100, false}, gridTimer{nullptr, 30, true};
    VclTimer supplies{nullptr, 1000, true}, gesStat{nullptr, 15000, true}, logOn{nullptr, 500, false};
    void SetUp() override {
        // The base set-up comes first, so that the entries made below are added to a prepared
        // environment.
        KrlpTest::SetUp();
        // These four get back the state they had before the error. The two in mainTimers below are
        // started whatever their state was.
        env.commTimers = {&panel, &panel16, &gridTimer, &supplies};
        env.gridTimer = &gridTimer;
        env.mainTimers = {&gesStat, &logOn};
        driver.SetBusStatus("BUSHEAVY");
    }
};

TEST_F(KrlpTimers, IgnoreRestartsTheTimersAndSendsTheInsertionMode) {
    auto m = Module(24);
    auto yfr = Module(20, 63);
    auto yft = Module(29, 62);
    env.registered = {yfr.get(), m.get(), yft.get()};
    // Set from inside the question, the one moment when the timers must all be stopped. Looking
    // after the read would be too late, as they run again by then.
    bool seenStopped = false;
    platform::Script script;
    script.onMessage = [&](const platform::MessageRequest& r) {
        EXPECT_EQ(r.text.toStdString(), "Communication error!");
        EXPECT_TRUE(r.caption.isEmpty());
        EXPECT_EQ(r.buttons, platform::Buttons::AbortRetryIgnore);
        seenStopped = !panel.Enabled() && !gridTimer.Enabled() && !supplies.Enabled() && !gesStat.Enabled() &&
                      !logOn.Enabled();
        return platform::Answer::Ignore;
    };
    platform::InstallScript(script);
    m->ReadVmeas();
    EXPECT_TRUE(seenStopped);
    EXPECT_EQ(env.busStatus, "BUSHEAVY");
    EXPECT_TRUE(panel.Enabled());
    EXPECT_FALSE(panel16.Enabled());  // was not running
    EXPECT_TRUE(gridTimer.Enabled());
    EXPECT_TRUE(supplies.Enabled());
    EXPECT_TRUE(gesStat.Enabled());
    EXPECT_TRUE(logOn.Enabled());  // main window timers start in any case
    EXPECT_EQ(env.insertion, 4);
    // Three modules are registered, but after an Ignore the mode goes to the class 20 one and not
    // to classes 24 and 29.
    EXPECT_EQ(env.serviceMessages, (std::vector<std::vector<uint8_t>>{{0xE0, 0x04}}));  // class 20 only
    EXPECT_EQ(env.formActivations, 1);  // the grid's refresh runs
}

// Retry with the grid in percent sends mode 3 with each module's own serial, while Ignore sends
// mode 4 without one. Both kinds are provoked by a single read that fails in two rounds.
TEST_F(KrlpTimers, RetryInPercentModeUsesTheSerialNumberOfEachModule) {
    env.service = true;
    env.percent[static_cast<int>(W::KrlpGrid)] = true;
    // Stopped beforehand, so the error handling must not start it or run the grid's refresh at the
    // end.
    gridTimer.SetEnabled(false);
    auto yfr = Module(20, 63);
    auto yft = Module(29, 62);
    auto other = Module(24, 3);
    // A ten-digit decimal serial and a serial that came as hexadecimal text.
    driver.Answer({0x12, 0x00, 0xEE, 0x6B, 0x28, 0x00});  // 4000000000
    driver.Answer({0x12, 0x01, 0x00, 0x02, 0x01, 0x05});
    driver.Answer({0xE0, 0x00, 0x00, 0x00, 0x02, 0x05, 0x08});
    yfr->ReadModuleInfo();
    driver.NoAnswer(2);
    driver.Answer({0xE0, 0x0A, 0x1B, 0x2C, 0x02, 0x34, 0x18});
    yft->ReadModuleInfo();
    // Makes sure the fallback gave hexadecimal text. With a decimal serial the second expected
    // message would prove nothing about the conversion.
    ASSERT_STREQ(yft->GetModuleInfo().serial, "a1b2c");
    env.registered = {yfr.get(), other.get(), yft.get()};

    int shown = 0;
    platform::Script script;
    script.onMessage = [&](const platform::MessageRequest&) {
        return ++shown == 1 ? platform::Answer::Retry : platform::Answer::Ignore;
    };
    platform::InstallScript(script);
    // More silent replies than the two rounds can use, so no attempt succeeds by chance.
    driver.NoAnswer(100);
    other->ReadVmeas();
    const uint32_t big = 4000000000u;
    // The low three bytes of each serial are sent: 4000000000 is 0xEE6B2800 and goes out as 6B 28
    // 00. The text a1b2c must be read as hexadecimal to give 0A 1B 2C. The class 24 module gets no
    // message.
    const std::vector<std::vector<uint8_t>> expected = {
        {0xE0, 0x03, 0x00, uint8_t(big >> 16), uint8_t(big >> 8), uint8_t(big)},
        {0xE0, 0x03, 0x00, 0x0A, 0x1B, 0x2C},
        {0xE0, 0x04},  // after the Ignore of the second round: class 20 only
    };
    EXPECT_EQ(env.serviceMessages, expected);
    EXPECT_EQ(env.insertion, 4);
    EXPECT_EQ(env.formActivations, 0);  // the grid's refresh was not running
}

TEST_F(KrlpTimers, AbortEndsTheProgram) {
    auto m = Module(24);
    answer = platform::Answer::Abort;
    // Abort does not return to the caller: the read leaves by an exception, and the state, exit
    // code and status text are already set when it arrives.
    EXPECT_THROW(m->ReadVmeas(), platform::ExitRequested);
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(m->GetCommState(), CommAborted);
    EXPECT_EQ(env.mainStatus, "CAN Communication interrupted, please push button reset CAN!");
}

TEST_F(KrlpTest, StatusReadDuringFlashAllReturnsTheCachedWord) {
    auto m = Module(24);
    driver.Answer({0x10, 0x00, 0x25, 0x00});
    EXPECT_EQ(m->ReadModuleStatus(), 0x2500);
    env.busy = true;
    // One silent reply, because while the program is busy a status read makes a single attempt and
    // then falls back on the cached word without a question.
    driver.NoAnswer(1);
    driver.ClearSent();
    EXPECT_EQ(m->ReadModuleStatus(), 0x2500);
    // This word was never read before, so its cached value is still 0. Nothing is scripted for the
    // request, which also counts as no answer.
    EXPECT_EQ(m->ReadModuleStatus2(), 0);
    EXPECT_EQ(Requests(), 2);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(m->GetCommState(), CommOk);
}

}  // namespace

namespace {

TEST_F(KrlpTimers, AFailureOnAWorkerThreadSwitchesTheTimersOnTheirOwnThread) {
    auto m = Module(24);
    std::thread worker([&] { m->ReadVmeas(); });
    // Waiting for the worker first means the read and its question are over before the checks, and
    // the shared test data is not touched by two threads at once.
    worker.join();
    EXPECT_EQ(boxes.size(), 1u);
    // The switches were handed to this (the timers') thread and run with its events.
    EXPECT_FALSE(logOn.Enabled());
    // Delivers the queued timer switches. Without an event loop running in the test, they would
    // otherwise stay pending and the timers would remain stopped.
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel.Enabled());
    EXPECT_FALSE(panel16.Enabled());
    EXPECT_TRUE(gridTimer.Enabled());
    EXPECT_TRUE(gesStat.Enabled());
    EXPECT_TRUE(logOn.Enabled());
    EXPECT_EQ(env.formActivations, 0);  // never from a worker
}

}  // namespace
