// The start-up connection on the program's own main window and CAN hardware dialog, against a
// recording driver table: can.cfg, the driver box, connection attempts with forced bus statuses,
// the commissioning switch, the boot-loader hand-over, the line command and the crate keep-alive.
#include "FakeDriver.h"

#include "bus/Cancom.h"
#include "dialogs/Canhw.h"
#include "bus/Startup.h"
#include "flash/Flashkpv.h"
#include "flash/Flashkpz.h"
#include "models/KeptMessages.h"
#include "models/RequestLoop.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "platform/VclTimer.h"
#include "shell/Surroundings.h"
#include "shell/Tavrhvm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>
#include <thread>

namespace {

// Each test gets a fresh set of program objects, published through the program's global pointers
// while the fixture owns them. Hooks replace the driver library, the modal windows, the waits and
// the exit, so a test normally writes can.cfg, prepares the fake driver, calls Run and then reads
// what the hooks and the fake recorded.
class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        // A failure here leaves SetUp at once with the main window not yet made, but TearDown
        // still runs, which is why it checks form first.
        ASSERT_TRUE(config.isValid());
        InstallProgramSurroundings();
        // Qt on Unix takes its settings directory from this variable, so can.cfg is looked for in
        // the temporary directory and not in the user's own.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        fake::Reset();
        ClearKeptMessages();
        // "wuf" is the default for the tests, so a run records no 3000 ms wait unless a test sets
        // other arguments.
        platform::SetArguments({"hevoran", "wuf"});
        form = std::make_unique<THVMainForm>();
        HVMainForm = form.get();
        // Stopped so that it cannot fire by itself when a test processes events; start-up runs
        // only where a test calls Run.
        form->ActivateTimer1->SetEnabled(false);
        dialog = std::make_unique<TCAN_HW_Dialog>();
        CAN_HW_Dialog = dialog.get();
        kpv = std::make_unique<TKPVflash>();
        KPVflash = kpv.get();
        kpz = std::make_unique<TKPZFlash>();
        KPZFlash = kpz.get();

        startup::Hooks hooks;
        // No library is loaded. The file name is recorded and each call returns a new table filled
        // with the fake functions; TearDown deletes the one CanDriver holds at the end.
        hooks.bindDriver = [this](const QString& file) {
            bound.push_back(file);
            auto* table = new CCommunication;
            fake::Fill(*table);
            return table;
        };
        // Nothing is shown. The count goes up first, then the optional callback plays the operator
        // by setting widgets of the dialog.
        hooks.showHardwareDialog = [this] {
            ++hardwareDialogs;
            if (onHardwareDialog) onHardwareDialog();
        };
        // Identifier and boot-loader flag are read at the moment the window would open, so the
        // record keeps the values each hand-over had set.
        hooks.showKpvFlash = [this] { kpvShown.push_back({KPVflash->GetModuleId(), KPVflash->GetInBootLoader()}); };
        hooks.showKpzFlash = [this] {
            kpzShown.push_back({static_cast<int>(KPZFlash->GetModuleId()), KPZFlash->GetInBootLoader()});
        };
        startup::SetHooks(hooks);
        // Waits are recorded instead of slept through, which keeps the tests fast and lets them
        // count the pauses by length.
        platform::SetWaitHook([this](int ms) { waits.push_back(ms); });
        platform::SetExitHook([this](int code) { exitCode = code; });
        // The answer is read from the fixture at each message box, so a test can change it between
        // two runs without installing a new script.
        platform::InstallScript({[this](const platform::MessageRequest&) { return answer; }, {}, {}, {}});
        platform::ClearRecorded();
        models::SetRetryPause([] {});
        // Every request of the models gets an answer: status 0x25, release 2.05.
        fake::S().responder = [](uint16_t, const std::vector<uint8_t>& d) -> std::optional<std::vector<uint8_t>> {
            if (d[0] == 0xC0) return std::vector<uint8_t>{0xC0, 0x25};
            if (d[0] == 0xE0) return std::vector<uint8_t>{0xE0, 0, 0, 1, 0x02, 0x05};
            // Any other request stays unanswered.
            return std::nullopt;
        };
    }
    void TearDown() override {
        if (form) {
            // The registry is deleted while the driver table and the main window still exist, and
            // the pointer is cleared because the window outlives it for a few steps.
            delete form->Registry;
            form->Registry = nullptr;
        }
        // The hooks capture this fixture, so they have to be gone before it is destroyed; the next
        // test installs its own.
        startup::SetHooks({});
        platform::SetWaitHook({});
        platform::ClearExitHook();
        platform::RemoveScript();
        models::SetRetryPause(nullptr);
        delete CanDriver;
        CanDriver = nullptr;
        HVMainForm = nullptr;
        CAN_HW_Dialog = nullptr;
        KPVflash = nullptr;
        KPZFlash = nullptr;
        // The window is destroyed here, before the surroundings are removed. The dialog and the
        // flash windows go later with the fixture's members, when the global pointers to them are
        // already null.
        form.reset();
        RemoveProgramSurroundings();
    }

    // The file has nine lines. The first is the hardware type, the second the port, the fourth the
    // bit rate and the ninth the CAN line. The directory made here must be the one
    // SettingsFilePath points into, or the open fails. That assertion ends only this helper, not
    // the calling test.
    void WriteCanCfg(const QByteArray& text) {
        QDir().mkpath(config.path() + "/tavr Morandik GmbH/Hevoran");
        QFile f(THVMainForm::SettingsFilePath("can.cfg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is flushed and closed when f goes out of scope, so the text is on disk before
        // Run reads it.
        f.write(text);
    }
    // Runs the start-up connection; returns the exit code when the program was told to end.
    std::optional<int> Run() {
        // An empty result means only that no exit was requested: a run that gave up and returned
        // looks the same as one that connected, so tests also check the registry or the timers. An
        // exit with code 0 is still a filled optional, and EXPECT_FALSE(Run()) would fail on it.
        try {
            RunStartupConnection(*form);
        } catch (const platform::ExitRequested& e) {
            return e.code;
        }
        return std::nullopt;
    }
    // Counts the waits of exactly this length; it does not add them up. With waits of 10, 10 and
    // 1000, Sum(10) is 2 and Sum(1000) is 1.
    int Sum(int ms) {
        int n = 0;
        for (int w : waits) n += (w == ms);
        return n;
    }

    // Declared first and therefore destroyed last, so the directory outlasts the window and the
    // dialogs.
    QTemporaryDir config;
    std::unique_ptr<THVMainForm> form;
    std::unique_ptr<TCAN_HW_Dialog> dialog;
    std::unique_ptr<TKPVflash> kpv;
    std::unique_ptr<TKPZFlash> kpz;
    std::vector<QString> bound;
    int hardwareDialogs = 0;
    // Empty unless a test sets it; the dialog then counts as opened and closed without a change.
    std::function<void()> onHardwareDialog;
    std::vector<std::pair<int, int>> kpvShown, kpzShown;
    std::vector<int> waits;
    int exitCode = -1;
    platform::Answer answer = platform::Answer::Ok;
};

TEST_F(Startup, ReadsCanCfgAndConnectsAUsbLine) {
    WriteCanCfg("3\n0\n0\n125\n0\n0\n1\n0\n2\n");
    fake::S().driverQueue = {fake::LogOn(5, 0)};
    EXPECT_FALSE(Run());
    EXPECT_EQ(hardwareDialogs, 0);
    EXPECT_EQ(bound, (std::vector<QString>{"kovilink.dll"}));
    EXPECT_EQ(dialog->HardwareType(), 3);
    EXPECT_EQ(dialog->GetCanLine(), 2);
    EXPECT_TRUE(dialog->FastCommCheckBox->isChecked());
    EXPECT_TRUE(dialog->ClrBox->isChecked());  // "0" checks the clearing box
    auto inits = fake::CallsNamed("InitCanEx");
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_EQ(inits[0].id, 2);       // line
    EXPECT_EQ(inits[0].value, 125);  // kbit/s
    EXPECT_EQ(fake::CallsNamed("SetCanTimeOut").at(0).value, 100);
    EXPECT_EQ(fake::CallsNamed("ReInitCanSystem").size(), 1u);  // type 3 clears first
    EXPECT_EQ(form->StatLabel1->text(), "Hevoran is connected to tavrnet2 125 kbit/s on PEAK USB CAN!");
    ASSERT_NE(form->Registry, nullptr);
    ASSERT_EQ(form->Registry->Count(), 1);
    // The name comes from the log-on of address 5, written with two digits.
    EXPECT_EQ(form->Registry->Entry(0)->name, "KPV 05");
    EXPECT_TRUE(form->LogOnTimer->Enabled());
    EXPECT_TRUE(form->ReadStatTimer->Enabled());
    EXPECT_EQ(form->MapPaintFlag, 1);
    EXPECT_EQ(Sum(3000), 0);  // "wuf" skips the start-up wait
    EXPECT_GE(Sum(10), 10);   // ten empty scan steps, 10 ms apart
    EXPECT_EQ(Sum(1000), 1);  // the boot-loader wait
}

TEST_F(Startup, WithoutTheCommissioningSwitchTheRunWaitsThreeSeconds) {
    // "WUFX" begins with the switch but is not equal to it, so the wait must still happen.
    platform::SetArguments({"hevoran", "WUFX"});
    WriteCanCfg("3\n0\n0\n125\n0\n0\n0\n0\n0\n");
    EXPECT_FALSE(Run());
    EXPECT_EQ(Sum(3000), 1);
    platform::SetArguments({"hevoran", "WUF"});  // compared in lower case
    // Without this the 3000 ms wait of the first run would be counted again below.
    waits.clear();
    EXPECT_FALSE(Run());
    EXPECT_EQ(Sum(3000), 0);
}

TEST_F(Startup, LegacyHardwareUsesInitCanSystemAndTheLongScanPause) {
    // Type 1 takes the older path: the port text and the third line, 7, matter here, while the
    // type 3 tests leave both at 0.
    WriteCanCfg("1\n0x378\n7\n125\n1\n1\n0\n0\n0\n");
    EXPECT_FALSE(Run());
    auto inits = fake::CallsNamed("InitCanSystem");
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_EQ(inits[0].value, 2);      // type + 1
    EXPECT_EQ(inits[0].id, 0x378);     // port, hexadecimal
    EXPECT_EQ(inits[0].data, (std::vector<uint8_t>{7, 125}));
    EXPECT_EQ(form->StatLabel1->text(), "Hevoran has been connected to tavrnet!");
    // No log-on is queued, so the scan is just its ten empty steps, here 200 ms apart instead of
    // 10; the boot-loader wait is 500 ms instead of 1000.
    EXPECT_EQ(Sum(200), 10);
    EXPECT_EQ(Sum(500), 1);
    EXPECT_TRUE(form->ToolButton6->isEnabled());  // crate unit checked
}

TEST_F(Startup, WithoutCanCfgTheHardwareDialogOpensBeforeAnyBusActivity) {
    onHardwareDialog = [this] {
        // Checked inside the callback, because after Run the list is filled and could no longer
        // show that the dialog came first.
        EXPECT_TRUE(bound.empty());
        // The row number is the hardware type, so this selects type 4.
        dialog->HwTypBox->setCurrentRow(4);
        dialog->BtrRate->setEditText("250");
        dialog->CANline->setText("3");
    };
    EXPECT_FALSE(Run());
    EXPECT_EQ(hardwareDialogs, 1);
    EXPECT_EQ(fake::CallsNamed("InitCanEx").at(0).id, 3);  // the connection uses the dialog's line
    EXPECT_EQ(dialog->GetCanLine(), 0);                     // the registry keeps line 0
}

TEST_F(Startup, DamagedCanCfgIsReportedAndTheDialogOpens) {
    // Two of the nine lines. These are four bytes, since the file is written without newline
    // translation, and the size check below relies on that.
    WriteCanCfg("3\n0\n");
    EXPECT_FALSE(Run());
    ASSERT_FALSE(platform::Recorded().empty());
    EXPECT_TRUE(platform::Recorded()[0].text.contains("can.cfg"));
    EXPECT_EQ(hardwareDialogs, 1);
    EXPECT_EQ(QFile(THVMainForm::SettingsFilePath("can.cfg")).size(), 4);  // left as it was
}

TEST_F(Startup, DriverBox) {
    WriteCanCfg("5\n0\n0\n125\n0\n0\n0\n0\n0\n");
    fake::S().driverPresent = false;
    answer = platform::Answer::Cancel;
    // Compares against a filled optional: the run must request an exit with code 0, and a plain
    // return would fail.
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(platform::Recorded().size(), 1u);
    EXPECT_EQ(platform::Recorded()[0].caption, "No driver found for CAN device!");
    EXPECT_EQ(bound, (std::vector<QString>{"kovisys.dll"}));

    // OK opens the dialog and binds the file chosen first again, whatever type was chosen there.
    answer = platform::Answer::Ok;
    bound.clear();
    // Type 3 alone would bind kovilink.dll, as in the first test, so a second kovisys.dll proves
    // that the file is not chosen anew.
    onHardwareDialog = [this] { dialog->HwTypBox->setCurrentRow(3); };
    EXPECT_FALSE(Run());
    EXPECT_EQ(bound, (std::vector<QString>{"kovisys.dll", "kovisys.dll"}));
    // Without the driver no line is cleared before InitCanEx (type 3 now).
    EXPECT_EQ(fake::CallsNamed("ReInitCanSystem").size(), 0u);
}

TEST_F(Startup, FourFailedAttemptsEndTheProgramWithAReason) {
    WriteCanCfg("3\n0\n0\n125\n0\n0\n0\n0\n0\n");
    // Each attempt fails, so the run ends only through its own limit of four.
    fake::S().connect = [](int) { return false; };
    fake::S().status = "BUSOFF";
    EXPECT_EQ(Run(), startup::ConnectionFailedExitCode);
    EXPECT_EQ(fake::CallsNamed("InitCanEx").size(), 4u);
    EXPECT_EQ(hardwareDialogs, 0);  // BUSOFF is retried at once, without a box
    // The single box is the closing message; the retries before it showed none.
    ASSERT_EQ(platform::Recorded().size(), 1u);
    EXPECT_TRUE(platform::Recorded()[0].text.contains("four attempts"));
    EXPECT_TRUE(platform::Recorded()[0].text.contains("BUSOFF"));
    EXPECT_EQ(form->StatLabel3->text(), "BUSOFF");
    EXPECT_EQ(form->Registry, nullptr);
}

TEST_F(Startup, ThirdFailureThenConnected) {
    WriteCanCfg("3\n0\n0\n125\n0\n0\n0\n0\n0\n");
    // The call number starts at 0, so 3 is the fourth and last attempt allowed.
    fake::S().connect = [](int call) { return call == 3; };
    fake::S().status = "BUSOFF";
    EXPECT_FALSE(Run());
    EXPECT_EQ(fake::CallsNamed("InitCanEx").size(), 4u);
    EXPECT_NE(form->Registry, nullptr);
}

TEST_F(Startup, IllegalHardwareBox) {
    WriteCanCfg("3\n0\n0\n125\n0\n0\n0\n0\n0\n");
    // Only the second attempt succeeds, the one made after the dialog.
    fake::S().connect = [](int call) { return call == 1; };
    // Unlike BUSOFF, this status brings up a box before the next attempt.
    fake::S().status = "ILLHW";
    // OK: the dialog opens, the library is bound again, the next attempt connects.
    EXPECT_FALSE(Run());
    EXPECT_EQ(hardwareDialogs, 1);
    EXPECT_EQ(bound.size(), 2u);
    ASSERT_EQ(platform::Recorded().size(), 1u);
    EXPECT_TRUE(platform::Recorded()[0].text.contains("Please check that an existing CAN channel has been selected!"));
    EXPECT_NE(form->Registry, nullptr);

    // Cancel closes the main window and ends the run.
    fake::S().connectCalls = 0;
    fake::S().connect = [](int) { return false; };
    fake::S().status = "NOVXD";
    answer = platform::Answer::Cancel;
    // The first run left this timer on. It is switched off so that the check at the end speaks for
    // the second run only.
    form->LogOnTimer->SetEnabled(false);
    EXPECT_FALSE(Run());
    // One attempt and no retry after Cancel. The run returns normally, without an exit request.
    EXPECT_EQ(fake::S().connectCalls, 1);
    EXPECT_FALSE(form->LogOnTimer->Enabled());
}

TEST_F(Startup, BadPortTextStopsTheRunBeforeTheTimers) {
    // The port text is converted before the driver is called, so the bad digits end the run with
    // InitCanSystem never reached.
    WriteCanCfg("0\n0xZZ\n7\n125\n0\n0\n0\n0\n0\n");
    EXPECT_FALSE(Run());
    ASSERT_EQ(platform::Recorded().size(), 1u);
    EXPECT_EQ(platform::Recorded()[0].text, "'0xZZ' is not a valid integer value");
    EXPECT_TRUE(fake::CallsNamed("InitCanSystem").empty());
    EXPECT_FALSE(form->LogOnTimer->Enabled());
    EXPECT_EQ(form->Registry, nullptr);
}

TEST_F(Startup, BootLoaderHandOver) {
    WriteCanCfg("3\n0\n0\n125\n0\n0\n0\n0\n0\n");
    // A KPV module in its boot loader at address 1, a KPZ-family module at address 6 (odd identifier).
    fake::S().driverQueue = {fake::LogOn(5, 0), {0x208, {0xFC, 0x07, 0x11, 0x22}}, {0x231, {0x15, 0x99, 0x33}}};
    EXPECT_FALSE(Run());
    ASSERT_EQ(kpvShown.size(), 1u);
    // Bits 3 to 8 of the identifier hold the address: 0x208 >> 3 is 0x41, and masked with 0x3F
    // that leaves 1.
    EXPECT_EQ(kpvShown[0], (std::pair<int, int>{0x208, 1}));
    ASSERT_EQ(kpzShown.size(), 1u);
    // The module sent 0x231; its lowest bit is cleared to give 0x230, both here and in the echo.
    // 0x230 >> 3 is 0x46, which gives address 6.
    EXPECT_EQ(kpzShown[0], (std::pair<int, int>{0x230, 1}));
    EXPECT_EQ(KPZFlash->GetCommunicator(), form->Registry);
    std::vector<fake::Call> echoes;
    // Write2Can carries other frames too, so only those starting with one of the two boot-loader
    // codes are kept.
    for (const auto& w : fake::CallsNamed("Write2Can"))
        if (w.data.size() >= 2 && (w.data[0] == 0xFC || w.data[0] == 0x15)) echoes.push_back(w);
    ASSERT_EQ(echoes.size(), 2u);
    EXPECT_EQ(echoes[0].id, 0x208);
    // The echo repeats the received frame with its second byte set to 0: FC 07 11 22 goes back as
    // FC 00 11 22.
    EXPECT_EQ(echoes[0].data, (std::vector<uint8_t>{0xFC, 0x00, 0x11, 0x22}));
    EXPECT_EQ(echoes[1].id, 0x230);
    EXPECT_EQ(echoes[1].data, (std::vector<uint8_t>{0x15, 0x00, 0x33}));
    EXPECT_TRUE(form->LogOnTimer->Enabled());
}

TEST_F(Startup, LogOnMetByTheHandOverIsKeptForTheLogOnTimer) {
    WriteCanCfg("3\n0\n0\n125\n0\n0\n0\n0\n0\n");
    // The log-on arrives during the boot-loader wait, after the scan ended.
    platform::SetWaitHook([this](int ms) {
        // This hook replaces the one from SetUp, so it has to do the recording itself.
        waits.push_back(ms);
        if (ms == 1000) fake::S().driverQueue.push_back(fake::LogOn(17, 0));
    });
    EXPECT_FALSE(Run());
    // The hand-over took the message off the driver queue without registering the module; the
    // timer's handler, called directly, does that next.
    EXPECT_EQ(form->Registry->Count(), 0);
    form->LogOnTimerTimer();
    ASSERT_EQ(form->Registry->Count(), 1);
    EXPECT_EQ(form->Registry->Entry(0)->name, "KPV 17");
}

TEST_F(Startup, LineCommandAndCrateKeepAlive) {
    // There is no start-up run here, so the test makes the driver table itself; TearDown deletes
    // it.
    CanDriver = new CCommunication;
    fake::Fill(*CanDriver);
    dialog->CANline->setText("4");
    form->SendLineCommand(1);
    auto writes = fake::CallsNamed("Write2Can");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].id, 0x4000);
    EXPECT_EQ(writes[0].data, (std::vector<uint8_t>{1}));
    EXPECT_EQ(fake::CallsNamed("CanDelay").at(0).value, 20);

    form->CrateControl58KTimerTimer();
    EXPECT_TRUE(fake::CallsNamed("Write2CanEx").empty());  // unchecked: nothing
    dialog->CrateControl58KBox->setChecked(true);
    form->CrateControl58KTimerTimer();
    auto ex = fake::CallsNamed("Write2CanEx");
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_EQ(ex[0].id, 0x1E01);
    EXPECT_EQ(ex[0].value, 0);  // line 0
    EXPECT_EQ(ex[0].data.size(), 6u);
}

// ----- the main window's timers ------------------------------------------------------------------

TEST_F(Startup, LogOnIntervalFollowsTheLogOns) {
    WriteCanCfg("3\n0\n0\n125\n0\n0\n0\n0\n0\n");
    EXPECT_FALSE(Run());
    // A value different from 20 and 500, so the changes below can only come from the handlers.
    form->LogOnTimer->SetInterval(1000);
    fake::S().driverQueue = {fake::LogOn(9, 0)};
    form->LogOnTimerTimer();
    EXPECT_EQ(form->LogOnTimer->Interval(), 20);
    EXPECT_TRUE(form->LogOnSlow->Enabled());
    // The slow-down handler sets the longer interval and stops its own timer, so it acts once
    // after a log-on.
    form->LogOnSlowTimer();
    EXPECT_EQ(form->LogOnTimer->Interval(), 500);
    EXPECT_FALSE(form->LogOnSlow->Enabled());
    form->LogOnTimerTimer();  // nothing handled: unchanged
    EXPECT_EQ(form->LogOnTimer->Interval(), 500);
}

TEST_F(Startup, StatusReadingsPaintTheMapAndShowTheBusStatus) {
    WriteCanCfg("3\n0\n0\n125\n0\n0\n0\n0\n0\n");
    // The lowest and the highest six-bit address, which checks the map positions at both ends.
    fake::S().driverQueue = {fake::LogOn(0, 0), fake::LogOn(63, 0)};
    EXPECT_FALSE(Run());
    EXPECT_TRUE(form->MapLabels().empty());  // nothing drawn while the status timer is stopped
    form->ReadStatTimerTimer();
    EXPECT_EQ(form->StatusReadFlag, 1);
    // The first reading stops its own timer and starts the general status timer, which carries on
    // from there.
    EXPECT_FALSE(form->ReadStatTimer->Enabled());
    EXPECT_TRUE(form->GesStatTimer->Enabled());
    EXPECT_EQ(form->StatLabel2->text(), "Bus status: ");
    EXPECT_EQ(form->StatLabel3->text(), "OK");
    ASSERT_EQ(form->MapLabels().size(), 2u);
    EXPECT_EQ(form->MapLabels()[0].pos, QPoint(100, 40));
    EXPECT_EQ(form->MapLabels()[0].colour, QColor(0, 0, 255));  // the cursor entry, good
    EXPECT_EQ(form->MapLabels()[1].pos, QPoint(590, 250));
    EXPECT_EQ(form->MapLabels()[1].colour, QColor(0, 128, 0));

    // The general status tick: 15 s from now on, status shown in red unless exactly "OK".
    fake::S().status = "ok";
    form->GesStatTimerTimer();
    EXPECT_EQ(form->GesStatTimer->Interval(), 15000);
    // The same tick also slows down the log-on timer.
    EXPECT_EQ(form->LogOnTimer->Interval(), 1000);
    EXPECT_EQ(form->StatLabel3->palette().color(QPalette::WindowText), QColor(255, 0, 0));
}

TEST_F(Startup, GeneralStatusShowsTheSafetyLoopOfTheLastModuleOfTheFamily) {
    WriteCanCfg("3\n0\n0\n125\n0\n0\n0\n0\n0\n");
    fake::S().driverQueue = {fake::LogOn(3, 0), fake::LogOn(4, 0)};
    EXPECT_FALSE(Run());
    QWidget window;  // stands for the 16-channel window's form object
    // No pointer to the window is handed over; the object names are what ties this widget and its
    // label to the status display.
    window.setObjectName("HV831xxx");
    auto* safety = new QLabel(&window);
    safety->setObjectName("SafetyL");
    // Module 3 has its safety loop closed (bit 2), module 4 (later in the list) open.
    fake::S().responder = [](uint16_t id, const std::vector<uint8_t>& d) -> std::optional<std::vector<uint8_t>> {
        const int address = (id >> 3) & 0x3F;
        // 0x25 is 100101 in binary with bit 2 set, 0x21 is 100001 with it clear. Both modules
        // answer, so the text "open" shows that the later one, address 4, decides.
        if (d[0] == 0xC0) return std::vector<uint8_t>{0xC0, static_cast<uint8_t>(address == 3 ? 0x25 : 0x21)};
        if (d[0] == 0xE0) return std::vector<uint8_t>{0xE0, 0, 0, 1, 0x02, 0x05};
        return std::nullopt;
    };
    form->GesStatTimerTimer();
    EXPECT_EQ(safety->text(), "Safety loop is open");
    // With the registry busy nothing is read; the map is repainted from the cache.
    fake::S().calls.clear();
    // The calls were cleared just before, so a single read in this second tick would show up
    // below.
    form->Registry->busy = 1;
    form->GesStatTimerTimer();
    EXPECT_TRUE(fake::CallsNamed("WriteReadfCan").empty());
    EXPECT_EQ(form->MapLabels().size(), 2u);
}

TEST_F(Startup, MapFromAWorkerThreadReachesTheWindowThroughTheGuiThread) {
    WriteCanCfg("3\n0\n0\n125\n0\n0\n0\n0\n0\n");
    fake::S().driverQueue = {fake::LogOn(3, 0), fake::LogOn(4, 0)};
    EXPECT_FALSE(Run());
    // Busy makes the repaint use cached values, so the worker sends no requests to the modules.
    form->Registry->busy = 1;
    std::thread worker([this] { form->Registry->RepaintModuleMap(); });
    worker.join();
    EXPECT_TRUE(form->MapLabels().empty());  // nothing touched from the worker
    // Runs the drawing that the worker left queued for this thread; without it the map would stay
    // empty.
    QCoreApplication::processEvents();
    ASSERT_EQ(form->MapLabels().size(), 2u);
    EXPECT_EQ(form->MapLabels()[0].colour, QColor(128, 0, 0));  // the cursor entry, cached: maroon
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin on construction; the tests
    // then need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to exist before the first widget, and the fixtures create theirs inside RUN_ALL_TESTS.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
