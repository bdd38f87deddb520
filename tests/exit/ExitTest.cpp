// Program exit on the program's own main window against the recording driver: the exit question
// and its switch-off of every channel, the leave-configuration broadcast, the registry deletion
// and the release of the driver connection by bus status, hardware type and clearing box; the
// Exit button; and the service menu commands around the flash-all and temperature dialogs.
#include "support/RecordingDriver.h"

#include "bus/Cancom.h"
#include "bus/ModelBinding.h"
#include "dialogs/Canhw.h"
#include "dialogs/Modtemp.h"
#include "flash/Flashallkpv.h"
#include "flash/Flashallkpz.h"
#include "flash/Flashkpz.h"
#include "models/CHVModNIMHP.h"
#include "models/CHVModNIMStd.h"
#include "models/KeptMessages.h"
#include "models/RequestLoop.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/VclTimer.h"
#include "shell/Surroundings.h"
#include "shell/Tavrhvm.h"
#include "windows/Hvviset8ch.h"
#include "windows/Hvvset16ch.h"
#include "windows/ModuleControlWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr uint16_t kLine = 2;
// Works out to 0x2004. The leave-configuration frame [C4] is looked for on this identifier.
constexpr uint16_t kServiceId = (kLine << 12) | 4;
const QString kQuestion = QStringLiteral("Program terminate with voltage ramping to zero?");

// Module identifier word of address a on the test's line (bit 0 clear: writes).
uint16_t ModuleId(int address) { return static_cast<uint16_t>((kLine << 12) | 0x200 | (address << 3)); }

// What the release calls of the driver were given.
struct ReleaseLog {
    std::vector<uint32_t> delays;
    std::vector<std::string> clients;  // ReInitCanClient: the name
    std::vector<uint16_t> clientLines;
    std::vector<uint16_t> systems;     // ReInitCanSystem: the line
};
// The Log functions below are free functions without access to the fixture, so they reach the
// running test's log through this pointer. SetUp points it at the fixture's log and TearDown
// clears it; while it is null, calls are dropped.
ReleaseLog* releaseLog = nullptr;
void LogDelay(uint32_t ms) {
    if (releaseLog) releaseLog->delays.push_back(ms);
}
void LogClient(uint16_t line, const char* name) {
    if (!releaseLog) return;
    // A null name is kept as an empty string, because a std::string must not be built from a null
    // pointer.
    releaseLog->clients.emplace_back(name ? name : "");
    // Pushed together with the name, so the same index in both vectors belongs to one call.
    releaseLog->clientLines.push_back(line);
}
void LogSystem(uint16_t line) {
    if (releaseLog) releaseLog->systems.push_back(line);
}

// Builds the main window, the dialogs it uses and an empty registry on the recording driver, and
// publishes them through the program's global pointers. Questions, waits and modal dialogs are
// answered by hooks, so no test blocks on an operator. A test sets exitAnswer and duringModal,
// acts on the form, then reads questions, waits, shown, log and the driver's frames.
class Exit : public ::testing::Test {
protected:
    // Also called in the middle of a test, after TearDown, to get a fresh window. It does not
    // reset log, questions, waits, exitAnswer or the driver's frames; a test that repeats it
    // clears what it counts.
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        InstallProgramSurroundings();
        // Settings found through XDG_CONFIG_HOME land in the temporary directory, so a test
        // neither reads nor changes the user's own.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        ClearKeptMessages();
        InsertionMode = 0;
        platform::SetArguments({"hevoran"});
        // The three release calls go to the log from here on, before the form exists, so none made
        // by the form is missed.
        driver.Table().CanDelay = LogDelay;
        driver.Table().ReInitCanClient = LogClient;
        driver.Table().ReInitCanSystem = LogSystem;
        releaseLog = &log;

        form = std::make_unique<THVMainForm>();
        HVMainForm = form.get();
        // Stopped so that it cannot fire in a test that runs the event loop.
        form->ActivateTimer1->SetEnabled(false);
        hw = std::make_unique<TCAN_HW_Dialog>();
        CAN_HW_Dialog = hw.get();
        hw->SetCanLine(kLine);
        // Type 3 with the box unchecked is the combination that releases the client by name; tests
        // needing the system release set another.
        SetHardware(3, false);
        kpz = std::make_unique<TKPZFlash>();
        KPZFlash = kpz.get();
        allKpv = std::make_unique<TFlashAllKPVs>();
        FlashAllKPVs = allKpv.get();
        allKpz = std::make_unique<TFlashAllKPZs>();
        FlashAllKPZs = allKpz.get();
        temp = std::make_unique<TTempForm>();
        TempForm = temp.get();

        // The connection has named the client.
        std::strcpy(form->ClientName, "Client Hevoran");
        // The close handler decides by this label's text: with "OK" it sends [C4], waits and
        // releases the connection. Tests of other bus states overwrite it.
        form->StatLabel3->setText("OK");

        platform::SetWaitHook([this](int ms) { waits.push_back(ms); });
        // An empty pause lets request retries run through without real delay.
        models::SetRetryPause([] {});
        platform::Script script;
        script.onMessage = [this](const platform::MessageRequest& r) {
            // The question is recognised by its exact text. With any other wording it would get
            // Ignore and leave the questions vector empty, which the counting tests then report.
            if (r.text == kQuestion) {
                questions.push_back(r);
                return exitAnswer;
            }
            return platform::Answer::Ignore;  // a request without an answer
        };
        platform::InstallScript(script);
        // Replaces the blocking run of a modal dialog: the dialog is noted, duringModal checks the
        // state the program has while it would be open, and the call returns at once as if the
        // operator had dismissed it.
        ModuleControlWindow::ModalRunner() = [this](QDialog* d) {
            shown.push_back(d);
            if (duringModal) duringModal(d);
            return static_cast<int>(QDialog::Rejected);
        };

        host = MakeMainFormRegistryHost();
        // Held by the form through a plain pointer. A confirmed close leaves that pointer null;
        // otherwise TearDown deletes the registry.
        form->Registry = new TCANComunicator(host.get());
        form->show();
    }
    void TearDown() override {
        // The form is already gone in the test that destroys the main window itself.
        if (form) {
            form->hide();
            // Must happen while the host still exists, since the registry was built on it. After a
            // confirmed close the pointer is null and the delete does nothing.
            delete form->Registry;
            // The main window frees the models of a registry it still holds when it is destroyed,
            // so a pointer left here would lead to freed memory.
            form->Registry = nullptr;
        }
        ModuleControlWindow::ModalRunner() = nullptr;
        platform::RemoveScript();
        platform::SetWaitHook({});
        models::SetRetryPause(nullptr);
        releaseLog = nullptr;
        // The windows themselves live until the fixture's members are destroyed or SetUp replaces
        // them; the globals are cleared first so that nothing finds a window through them during
        // that time.
        HVMainForm = nullptr;
        CAN_HW_Dialog = nullptr;
        KPZFlash = nullptr;
        FlashAllKPVs = nullptr;
        FlashAllKPZs = nullptr;
        TempForm = nullptr;
        HV831xxx = nullptr;
        HV833xxx = nullptr;
        RemoveProgramSurroundings();
    }

    void SetHardware(int type, bool clearing) {
        // The list row is the hardware type number, so the rows' order matters.
        hw->HwTypBox->setCurrentRow(type);
        hw->ClrBox->setChecked(clearing);
    }
    // Modules log on: [D8 status class] from each address; the scan takes them all.
    void LogOn(std::initializer_list<std::pair<int, uint8_t>> modules) {
        // Bit 0 set marks the direction from the module: address 1 is written to at 0x2208 and
        // logs on from 0x2209.
        for (const auto& [address, deviceClass] : modules)
            driver.QueueReceived(static_cast<uint16_t>(ModuleId(address) | 1), {0xD8, 0x25, deviceClass});
        // The limit of 100 passes keeps a queue that never drains from hanging the test.
        for (int i = 0; i < 100 && driver.PendingCount() > 0; ++i) form->Registry->ProcessLogOns();
        // With the queue empty, the scan is repeated until it reports nothing more to do.
        while (form->Registry->ProcessLogOns()) {
        }
        // Compares with the registry's total, so LogOn is meant for an empty registry and one call
        // per registry.
        ASSERT_EQ(form->Registry->Count(), static_cast<int>(modules.size()));
        // Drops the frames of the log-on itself, so that a test sees only what its own action
        // sends.
        driver.ClearSent();
    }
    // The data of the frames written to one identifier, in order.
    std::vector<std::vector<uint8_t>> WrittenTo(uint16_t id) const {
        std::vector<std::vector<uint8_t>> out;
        // Only plain writes count here; log-offs are recorded as a different kind of call and are
        // read separately.
        for (const SentFrame& f : driver.Sent(Call::Write))
            if (f.id == id) out.push_back(f.data);
        return out;
    }
    int LeaveConfigurationCount() const {
        int n = 0;
        // Matches a frame of exactly one byte, C4; longer frames that begin with it are not
        // counted.
        for (const auto& d : WrittenTo(kServiceId)) n += d == std::vector<uint8_t>{0xC4};
        return n;
    }
    // Requires the three timers that a cancelled exit restarts. LogOnSlow is left out because it
    // stays stopped then.
    bool StatusTimersRunning() const {
        return form->GesStatTimer->Enabled() && form->LogOnTimer->Enabled() && form->ReadStatTimer->Enabled();
    }
    // Not the opposite of StatusTimersRunning: one running timer is enough, and LogOnSlow counts
    // too. Its negation proves that the four are stopped.
    bool AnyStatusTimerRunning() const {
        return form->GesStatTimer->Enabled() || form->LogOnTimer->Enabled() || form->ReadStatTimer->Enabled() ||
               form->LogOnSlow->Enabled();
    }
    // Starts the four timers first, so that finding one stopped later shows that the program
    // stopped it.
    void RunAllTimers() {
        for (VclTimer* t : {form->GesStatTimer, form->LogOnTimer, form->ReadStatTimer, form->LogOnSlow})
            t->SetEnabled(true);
    }

    // Members are destroyed in reverse order, so the directory and the driver outlive the windows
    // declared after them.
    QTemporaryDir config;
    RecordingDriver driver;
    ReleaseLog log;
    std::unique_ptr<THVMainForm> form;
    std::unique_ptr<TCAN_HW_Dialog> hw;
    std::unique_ptr<TKPZFlash> kpz;
    std::unique_ptr<TFlashAllKPVs> allKpv;
    std::unique_ptr<TFlashAllKPZs> allKpz;
    std::unique_ptr<TTempForm> temp;
    // Destroyed before the form, which is why TearDown has to delete the registry beforehand.
    std::unique_ptr<RegistryHost> host;
    platform::Answer exitAnswer = platform::Answer::No;
    std::vector<platform::MessageRequest> questions;
    std::vector<int> waits;
    std::vector<QDialog*> shown;
    // Runs inside the modal runner; when empty, the dialog is only noted in shown.
    std::function<void(QDialog*)> duringModal;
};

// ----- the exit question --------------------------------------------------------------------------

TEST_F(Exit, YesSwitchesEveryChannelOfEveryFamilyOffWithoutWaiting) {
    // Pairs of address and device class, one for each family and three KRLP classes. Address 7 is
    // missing from the table below because its frames are checked separately.
    LogOn({{1, 0}, {2, 1}, {3, 4}, {4, 6}, {5, 7}, {6, 10}, {7, 11}, {8, 43}, {9, 30}, {10, 21}});
    exitAnswer = platform::Answer::Yes;
    RunAllTimers();
    // True means that the program may end; Yes and No both give it, Cancel gives false.
    EXPECT_TRUE(form->AskRampDownOnExit());
    EXPECT_FALSE(AnyStatusTimerRunning());

    const std::vector<uint8_t> short16{0xCC, 0x00, 0x00};
    const std::vector<uint8_t> long32{0x22, 0x00, 0x00, 0x00, 0x00, 0x00};
    const std::map<int, std::vector<std::vector<uint8_t>>> expected{
        {1, {short16}},                                                   // 16-channel
        {2, {short16}},                                                   // 8-channel 24-bit
        {3, {short16}},                                                   // I/O card
        {4, {short16}},                                                   // voltage and current
        {5, {short16}},                                                   // multi-channel
        {6, {{0xA1, 0x00, 0x00}, {0x89}, {0xA2, 0x00, 0x00}, {0x8A}}},  // NIM: A, then B
        {8, {long32, short16}},                                           // KRLP class 43: long first
        {9, {short16}},                                                   // KRLP class 30: short only
        {10, {long32, short16}},                                          // KRLP class 21
    };
    for (const auto& [address, frames] : expected)
        EXPECT_EQ(WrittenTo(ModuleId(address)), frames) << "module " << address;
    // High-precision NIM: set voltage 0 (the exponent byte is not sent) and the start, A then B.
    const auto nimHp = WrittenTo(ModuleId(7));
    // Stops the test here if the count is wrong, since the lines below index the four frames.
    ASSERT_EQ(nimHp.size(), 4u);
    EXPECT_EQ(nimHp[0].at(0), 0xA1);
    EXPECT_EQ(nimHp[1], std::vector<uint8_t>{0x89});
    EXPECT_EQ(nimHp[2].at(0), 0xA2);
    EXPECT_EQ(nimHp[3], std::vector<uint8_t>{0x8A});
    for (size_t i = 1; i < nimHp[2].size(); ++i) EXPECT_EQ(nimHp[2][i], 0) << i;
    EXPECT_EQ(driver.RequestCount(), 0);  // nothing waits for an answer
    // The NIM models' cursors stay on channel B.
    for (int i = 0; i < form->Registry->Count(); ++i) {
        const auto* e = form->Registry->Entry(i);
        if (e->modNIMStd) {
            EXPECT_EQ(e->modNIMStd->GetChannel(), 2);
        }
        if (e->modNIMHP) {
            EXPECT_EQ(e->modNIMHP->GetChannel(), 2);
        }
    }
}

// The default button depends on the first argument after the program name: "WUF" gives Yes, while
// an empty argument and "wufx" give Cancel.
TEST_F(Exit, QuestionDefaultsToCancelUnlessCommissioning) {
    struct Case {
        const char* first;
        platform::Answer expected;
    };
    for (const Case& c : {Case{"", platform::Answer::Cancel}, Case{"WUF", platform::Answer::Yes},
                          Case{"wufx", platform::Answer::Cancel}}) {
        // Set after the form was built, so the test also shows that the arguments are read when
        // the question is asked.
        platform::SetArguments({"hevoran", c.first});
        questions.clear();
        form->AskRampDownOnExit();
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].caption, " ");
        EXPECT_EQ(questions[0].buttons, platform::Buttons::YesNoCancel);
        EXPECT_EQ(questions[0].defaultAnswer, c.expected) << c.first;
    }
}

TEST_F(Exit, NoLeavesTheModulesAlone) {
    LogOn({{1, 0}, {8, 43}});
    exitAnswer = platform::Answer::No;
    EXPECT_TRUE(form->AskRampDownOnExit());
    // Not a single driver call, in contrast to Yes, although both answers let the program end.
    EXPECT_TRUE(driver.Sent().empty());
}

TEST_F(Exit, CancelRestartsTheStatusTimersOnlyWithModules) {
    exitAnswer = platform::Answer::Cancel;
    RunAllTimers();
    EXPECT_FALSE(form->AskRampDownOnExit());
    EXPECT_FALSE(AnyStatusTimerRunning());  // empty registry: the timers stay stopped

    LogOn({{1, 0}});
    // The first question stopped the timers, so they are started again before the second one.
    RunAllTimers();
    EXPECT_FALSE(form->AskRampDownOnExit());
    EXPECT_TRUE(StatusTimersRunning());
    // It was running before the question, so the restart covers three of the four stopped timers.
    EXPECT_FALSE(form->LogOnSlow->Enabled());
    EXPECT_TRUE(driver.Sent().empty());
}

// ----- the close handler --------------------------------------------------------------------------

TEST_F(Exit, CancelInTheCloseHandlerStillSendsLeaveConfigurationOnceAndKeepsRunning) {
    LogOn({{1, 0}});
    exitAnswer = platform::Answer::Cancel;
    RunAllTimers();
    form->close();
    EXPECT_TRUE(form->isVisible());
    // The close handler broadcasts [C4] even when the answer is Cancel; only the log-off and the
    // release depend on the answer.
    EXPECT_EQ(LeaveConfigurationCount(), 1);
    EXPECT_EQ(WrittenTo(kServiceId).size(), 1u);
    ASSERT_NE(form->Registry, nullptr);
    EXPECT_EQ(form->Registry->Count(), 1);
    EXPECT_TRUE(StatusTimersRunning());
    // Still 0, so the next close request asks again instead of ending the program straight away.
    EXPECT_EQ(form->CloseConfirmed, 0);
    EXPECT_TRUE(log.delays.empty());
    EXPECT_TRUE(log.clients.empty() && log.systems.empty());

    // A second close request asks again; No now ends the program.
    exitAnswer = platform::Answer::No;
    form->close();
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->CloseConfirmed, 1);
    // The frames were not cleared in between: one broadcast from the cancelled close and one from
    // this one.
    EXPECT_EQ(LeaveConfigurationCount(), 2);
    EXPECT_EQ(form->Registry, nullptr);
}

TEST_F(Exit, ConfirmedCloseLogsEveryModuleOffAndReleasesTheClientByItsRegisteredName) {
    LogOn({{1, 0}, {3, 4}});
    exitAnswer = platform::Answer::No;
    RunAllTimers();
    // Set so that the close can be seen to clear it.
    form->MapPaintFlag = 1;
    form->close();

    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->Registry, nullptr);
    EXPECT_EQ(form->MapPaintFlag, 0);
    EXPECT_FALSE(AnyStatusTimerRunning());
    // [C4] goes out before the modules are logged off.
    const std::vector<SentFrame> sent = driver.Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), (SentFrame{Call::Write, kServiceId, {0xC4}, ""}));
    EXPECT_EQ(driver.Sent(Call::LogOnOff).size(), 2u);
    // Exactly one wait, of 1000 ms.
    EXPECT_EQ(log.delays, std::vector<uint32_t>{1000});
    // Type 3 with the clearing box unchecked releases the client the connection registered.
    EXPECT_EQ(log.clients, std::vector<std::string>{"Hevoran"});
    EXPECT_EQ(log.clientLines, std::vector<uint16_t>{kLine});
    EXPECT_TRUE(log.systems.empty());

    // Nothing is sent or released twice when the window is asked to close once more.
    driver.ClearSent();
    // The first close has confirmed the end and cleared the registry, so this call finds nothing
    // left to log off or release.
    form->close();
    EXPECT_TRUE(driver.Sent().empty());
    EXPECT_EQ(log.delays.size(), 1u);
    EXPECT_EQ(log.clients.size(), 1u);
}

// The end on a signal logs every module off and keeps the models (one of them may be inside the
// request that led there); the main window frees them when it goes, without a second log-off.
TEST_F(Exit, TheMainWindowFreesTheModelsItKeptAtTheEndOnASignal) {
    LogOn({{1, 0}, {3, 4}});
    // Unlike a confirmed close, this logs the modules off but leaves the registry and its models
    // in place.
    form->ReleaseForExit();
    EXPECT_EQ(driver.Sent(Call::LogOnOff).size(), 2u);
    ASSERT_NE(form->Registry, nullptr);
    std::vector<const void*> kept;
    // The addresses are kept only for comparison; the models are gone when they are compared.
    for (const auto& entry : form->Registry->Entries()) kept.push_back(entry->Model());

    std::vector<const void*> freed;
    // The callback is told the address of a model as it is freed.
    const ModelHolderId holder = RegisterModelHolder([&freed](const void* model) { freed.push_back(model); });
    driver.ClearSent();
    // Cleared before the window goes, so that code run during its destruction does not reach it
    // through the global.
    HVMainForm = nullptr;
    form.reset();
    // Unregistered while freed still exists, because the callback writes into it.
    UnregisterModelHolder(holder);
    // Compares the order too: the models are freed in registry order, with none missing and none
    // freed twice.
    EXPECT_EQ(freed, kept);
    EXPECT_TRUE(driver.Sent().empty());
}

TEST_F(Exit, ReleaseFollowsBusStatusHardwareTypeAndClearingBox) {
    struct Case {
        const char* status;
        int type;
        bool clearing;
        bool leaveConfiguration;
        bool wait;
        const char* release;  // "client", "system" or "none"
    };
    // In these rows types above 2 with the box unchecked release the client; type 4 with the box
    // checked and types 1 and 2 release the whole system. "OK" is matched with its case: "ok"
    // still waits and releases but sends no [C4]. NOVXD and ILLHW skip the wait and the release.
    const Case cases[] = {
        {"OK", 3, false, true, true, "client"},
        {"OK", 5, false, true, true, "client"},
        {"OK", 4, true, true, true, "system"},
        {"OK", 2, false, true, true, "system"},
        {"BUSHEAVY", 4, false, false, true, "client"},
        {"ok", 1, false, false, true, "system"},
        {"NOVXD", 3, false, false, false, "none"},
        {"ILLHW", 0, true, false, false, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " type " + std::to_string(c.type));
        // A confirmed close uses up the window, so a row gets a new fixture. The first TearDown
        // here ends the SetUp made by the framework, and the framework's own TearDown ends the
        // last row.
        TearDown();
        // The log and the driver outlive TearDown, so the counts of the previous row have to be
        // cleared by hand.
        log = ReleaseLog{};
        questions.clear();
        driver.ClearSent();
        SetUp();
        SetHardware(c.type, c.clearing);
        LogOn({{1, 0}});
        form->StatLabel3->setText(c.status);
        exitAnswer = platform::Answer::No;
        form->close();

        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(form->Registry, nullptr);  // every module logged off in any case
        EXPECT_EQ(driver.Sent(Call::LogOnOff).size(), 1u);
        EXPECT_EQ(LeaveConfigurationCount(), c.leaveConfiguration ? 1 : 0);
        EXPECT_EQ(log.delays.size(), c.wait ? 1u : 0u);
        const std::string release = c.release;
        EXPECT_EQ(log.clients.size(), release == "client" ? 1u : 0u);
        EXPECT_EQ(log.systems, release == "system" ? std::vector<uint16_t>{kLine} : std::vector<uint16_t>{});
    }
}

TEST_F(Exit, ExitButtonAsksOnceAndCancelChangesNothing) {
    LogOn({{1, 0}});
    exitAnswer = platform::Answer::Cancel;
    // The button asks before it closes anything. After Cancel the close handler is not reached,
    // which is why [C4] is missing here but not after a cancelled window close.
    form->ToolButton4Click();
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(driver.Sent().empty());  // no close, so no broadcast either
    EXPECT_NE(form->Registry, nullptr);

    questions.clear();
    exitAnswer = platform::Answer::Yes;
    form->exit2->trigger();  // File > Exit runs the same handler
    // The button's question stands for the close that follows; the close handler must not ask a
    // second time.
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(form->CloseConfirmed, 1);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(WrittenTo(ModuleId(1)), (std::vector<std::vector<uint8_t>>{{0xCC, 0x00, 0x00}}));
    EXPECT_EQ(LeaveConfigurationCount(), 1);
    EXPECT_EQ(form->Registry, nullptr);
    EXPECT_EQ(log.clients.size(), 1u);
}

TEST_F(Exit, CloseBeforeAnyConnectionNeitherSendsNorReleases) {
    // Brings the form back to its state before a connection, when no registry exists.
    delete form->Registry;
    form->Registry = nullptr;
    driver.ClearSent();
    form->StatLabel3->setText("-");
    exitAnswer = platform::Answer::Yes;
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(driver.Sent().empty());
}

// ----- service menus ------------------------------------------------------------------------------

TEST_F(Exit, FlashAllKpvMarksTheRegistryBusyOnlyWhileTheDialogRuns) {
    form->KPV1Click();  // (a registry exists, with no modules)
    ASSERT_EQ(shown.size(), 1u);

    LogOn({{1, 0}, {2, 0}});
    // Gives both modules the cursor, so that the check in the dialog can see it taken away.
    for (const auto& e : form->Registry->Entries()) e->cursor = 1;
    RunAllTimers();
    shown.clear();
    duringModal = [this](QDialog* d) {
        EXPECT_EQ(d, allKpv.get());
        EXPECT_EQ(allKpv->GetCommunicator(), form->Registry);
        EXPECT_EQ(form->Registry->busy, 1);
        // Cleared while the dialog runs and set again afterwards, together with the restart of the
        // two timers.
        EXPECT_EQ(form->MapPaintFlag, 0);
        EXPECT_FALSE(form->LogOnTimer->Enabled());
        EXPECT_FALSE(form->GesStatTimer->Enabled());
        for (const auto& e : form->Registry->Entries()) EXPECT_EQ(e->cursor, 0);
    };
    form->KPV1Click();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(form->Registry->busy, 0);
    EXPECT_EQ(form->MapPaintFlag, 1);
    EXPECT_TRUE(form->LogOnTimer->Enabled());
    EXPECT_TRUE(form->GesStatTimer->Enabled());

    // Without a registry nothing happens.
    delete form->Registry;
    form->Registry = nullptr;
    shown.clear();
    form->KPV1Click();
    form->KPZ1Click();
    EXPECT_TRUE(shown.empty());
}

// The updates of all modules move the map's cursor over every module they take; afterwards the
// one module that carried it before carries it again (and only that one).
TEST_F(Exit, FlashAllLeavesTheCursorOnTheModuleThatHadIt) {
    LogOn({{1, 0}, {2, 0}, {3, 0}});
    // Exactly one module, the one at address 2, starts with the cursor.
    for (const auto& e : form->Registry->Entries()) e->cursor = e->name == "KPV 02" ? 1 : 0;
    duringModal = [this](QDialog*) {
        // Plays the part of the updates, which leave the cursor on the modules they have taken.
        for (const auto& e : form->Registry->Entries()) e->cursor = 1;
    };
    // The second handler starts from what the first restored, so both have to put the cursor back.
    for (auto click : {&THVMainForm::KPV1Click, &THVMainForm::KPZ1Click}) {
        (form.get()->*click)();
        std::vector<std::string> carrying;
        for (const auto& e : form->Registry->Entries())
            if (e->cursor) carrying.push_back(e->name.toStdString());
        EXPECT_EQ(carrying, std::vector<std::string>{"KPV 02"});
    }
}

// A type that is a prefix of another must still get its own filter entry: looking for the bare
// text "Q5T2" in the filter would find it inside "Q5T2W" and skip it.
TEST_F(Exit, FlashAllKpzFilterGainsEachDeviceTypeOnce) {
    // Three KRLP modules: two of type "Q5T2W", one of type "Q5T2" (a prefix of the other).
    driver.SetResponder([](const SentFrame& f) -> std::optional<ScriptedReply> {
        // The two-byte request [12 03] asks for the device type; the reply repeats both bytes and
        // adds five characters.
        if (f.data.size() == 2 && f.data[0] == 0x12 && f.data[1] == 0x03) {
            // Undoes ModuleId: for address 9 the identifier is 0x2248, shifted right by three it
            // is 0x449, and the low six bits give 9.
            const int address = (f.id >> 3) & 0x3F;
            // The shorter type is filled up to five characters with a zero byte, which must not
            // end up in the filter.
            if (address == 9) return ScriptedReply{{0x12, 0x03, 'Q', '5', 'T', '2', 0x00}};
            return ScriptedReply{{0x12, 0x03, 'Q', '5', 'T', '2', 'W'}};
        }
        return std::nullopt;
    });
    LogOn({{1, 0}, {7, 30}, {8, 43}, {9, 43}});
    const QString original = allKpz->OpenDialog1.filter;
    duringModal = [this](QDialog* d) {
        EXPECT_EQ(d, allKpz.get());
        EXPECT_EQ(allKpz->GetCommunicator(), form->Registry);
        EXPECT_EQ(form->Registry->busy, 1);
        EXPECT_EQ(kpz->GetInBootLoader(), 0);
        EXPECT_FALSE(form->LogOnTimer->Enabled());
        EXPECT_FALSE(form->GesStatTimer->Enabled());
    };
    // Set to 1 so that the check in the dialog shows the handler resetting it before the dialog
    // opens.
    kpz->SetInBootLoader(1);
    form->KPZ1Click();
    // The second run meets the types already in the filter and must add nothing.
    form->KPZ1Click();
    // New entries stand in front of the original filter. Modules 7 and 8 share one entry, and
    // module 1 (class 0) adds none.
    EXPECT_EQ(allKpz->OpenDialog1.filter, "Q5T2|Q5T2*.hex|Q5T2W|Q5T2W*.hex|" + original);
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_EQ(form->Registry->busy, 0);
    EXPECT_EQ(form->MapPaintFlag, 1);
    EXPECT_TRUE(form->LogOnTimer->Enabled());
    EXPECT_TRUE(form->GesStatTimer->Enabled());
}

TEST_F(Exit, TemperatureRestartsExactlyTheWindowTimersThatRan) {
    auto w831 = std::make_unique<THV831xxx>();
    HV831xxx = w831.get();
    auto w833 = std::make_unique<THV833xxx>();
    HV833xxx = w833.get();
    w831->TimerHVChRefresh->SetEnabled(true);
    // One window refreshes and the other does not, which separates restoring the earlier state
    // from simply starting both timers.
    w833->TimerHVChRefresh->SetEnabled(false);
    duringModal = [&](QDialog* d) {
        EXPECT_EQ(d, temp.get());
        EXPECT_FALSE(w831->TimerHVChRefresh->Enabled());
        EXPECT_FALSE(form->LogOnTimer->Enabled());
        EXPECT_FALSE(form->GesStatTimer->Enabled());
        // The timers are stopped and 50 ms have passed before the dialog opens; the 100 ms wait
        // follows once it has closed.
        EXPECT_EQ(waits, std::vector<int>{50});
    };
    form->Temperature1Click();
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(waits, (std::vector<int>{50, 100}));
    EXPECT_TRUE(w831->TimerHVChRefresh->Enabled());
    EXPECT_FALSE(w833->TimerHVChRefresh->Enabled());
    EXPECT_TRUE(form->LogOnTimer->Enabled());
    EXPECT_TRUE(form->GesStatTimer->Enabled());
    w831->TimerHVChRefresh->SetEnabled(false);
}

TEST_F(Exit, MenuItemsReachTheirHandlers) {
    // A disabled action ignores trigger(), so the items are enabled first.
    form->Temperature1->setEnabled(true);
    form->Temperature1->trigger();
    form->KPV1->setEnabled(true);
    form->KPV1->trigger();
    form->KPZ1->setEnabled(true);
    form->KPZ1->trigger();
    EXPECT_EQ(shown, (std::vector<QDialog*>{temp.get(), allKpv.get(), allKpz.get()}));
}

TEST_F(Exit, DriverVersionBoxNamesTheLibraryByHardwareType) {
    for (int type : {4, 5}) {
        SetHardware(type, false);
        // Empties the recorded messages, so that index 0 is the box of this pass.
        platform::ClearRecorded();
        form->ToolButton2Click();
        ASSERT_EQ(platform::Recorded().size(), 1u);
        EXPECT_EQ(platform::Recorded()[0].caption,
                  type > 4 ? "Version number of the kovisys.dll" : "Version number of the kovilink.dll");
        EXPECT_EQ(platform::Recorded()[0].text, "recording");
    }
}

}  // namespace

namespace {

TEST_F(Exit, ConfirmedExitEndsTheRefreshThreadOfThe16ChannelWindow) {
    // With this argument the activation below starts a refresh thread, so it has to be set
    // beforehand.
    platform::SetArguments({"hevoran", "thread"});
    auto w831 = std::make_unique<THV831xxx>();
    HV831xxx = w831.get();
    w831->FormActivate();
    ASSERT_TRUE(w831->RefreshThreadRunning());
    exitAnswer = platform::Answer::Cancel;
    form->ToolButton4Click();
    EXPECT_TRUE(w831->RefreshThreadRunning());  // Cancel: the window goes on refreshing

    exitAnswer = platform::Answer::No;
    form->close();
    // Checked directly after close() returns: the thread must have ended by then, not some time
    // later.
    EXPECT_FALSE(w831->RefreshThreadRunning());
    EXPECT_FALSE(form->isVisible());
}

}  // namespace

namespace {

TEST_F(Exit, PasswordBoxMasksTheCodeAndOffersNoEarlierOne) {
    std::vector<platform::InputRequest> boxes;
    platform::Script script;
    script.onInput = [&](const platform::InputRequest& r) -> std::optional<QString> {
        boxes.push_back(r);
        // The box has already been stored, so a size of 1 means the first one; it gets a code, and
        // the second is cancelled by returning no text.
        return boxes.size() == 1 ? std::optional<QString>("Pyrnodaskel") : std::nullopt;
    };
    platform::InstallScript(script);
    form->ToolButton7Click();
    form->Password->trigger();  // the Option menu's item: cancelled
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[0].password);
    EXPECT_TRUE(boxes[0].caption.isEmpty());
    EXPECT_TRUE(boxes[0].defaultText.isEmpty());
    EXPECT_TRUE(boxes[1].password);
    EXPECT_TRUE(boxes[1].defaultText.isEmpty()) << "the last code is not offered again";
    EXPECT_TRUE(form->Temperature1->isEnabled()) << "cancel keeps what the last code enabled";
    form->LastPassword.clear();
}

}  // namespace

namespace {

TEST_F(Exit, ClosingTheMainWindowEndsTheMessageLoopWithOtherWindowsOpen) {
    // Qt's own quit on the last closed window cannot happen while this one is open, so the main
    // window has to end the loop itself.
    temp->show();  // a window of the program that stays open
    exitAnswer = platform::Answer::No;
    // Delayed until the loop runs, because a request to quit made before exec() would have no
    // effect.
    QTimer::singleShot(0, form.get(), [this] { form->exit2->trigger(); });
    QTimer guard;
    guard.setSingleShot(true);
    // If the loop does not end by itself, the guard ends it after five seconds with a code other
    // than 0, so the test fails instead of hanging.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->Registry, nullptr);
    temp->hide();
}

}  // namespace
