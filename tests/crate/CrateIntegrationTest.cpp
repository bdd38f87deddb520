// End to end: hvsim plays a crate controller with two modules in its address block on a virtual bus
// of this test's own; the program connects through the real driver library, the crate monitoring
// window finds the crate by its scan, shows its values, receives an alarm and switches the crate
// off, which takes the crate's modules out of the registry.
#include "bus/CCommunication.h"
#include "bus/Cancom.h"
#include "dialogs/Canhw.h"
#include "bus/Startup.h"
#include "crate/Crate.h"
#include "crate/Systemcrate.h"
#include "flash/Flashkpv.h"
#include "flash/Flashkpz.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/VclTimer.h"
#include "shell/Surroundings.h"
#include "tests/support/ProgramFormsInstalled.h"
#include "tests/support/SpawnedProgram.h"
#include "shell/Tavrhvm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>

#include <algorithm>
#include <unistd.h>

namespace {

// One long scenario, because each step works on the state the previous one left: connection, scan,
// values, alarm, switch-off. The simulator is a separate process, so what it sends arrives at no
// fixed moment and has to be polled for.
TEST(CrateIntegration, ScanMonitorAlarmAndSwitchOffThroughTheDriverLibrary) {
    ProgramFormsInstalled programForms;
    // The process id keeps test runs at the same time on separate buses.
    const QString bus = QStringLiteral("crate-it-%1").arg(getpid());
    qputenv("HEVORAN_CANAPI", ("16=virtual:" + bus).toLocal8Bit());
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // Set before the settings path is asked for, so the file is written to the temporary directory
    // and the user's own settings stay untouched.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // QFile creates the file but not its directories.
    QDir().mkpath(config.path() + "/tavr Morandik GmbH/Hevoran");
    {
        // The inner block closes the file, which writes its content out before the program reads
        // it.
        QFile f(THVMainForm::SettingsFilePath("can.cfg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("3\n0\n0\n125\n0\n1\n0\n0\n0\n");  // USB interface, 125 kbit/s, crate unit, line 0
    }

    // Block 1 covers the addresses from 8 on, so modules 8 and 9 belong to the crate, while 7 lies
    // just below it and has to survive the switch-off.
    SpawnedProgram sim((QCoreApplication::applicationDirPath() + "/hvsim").toStdString(),
                       {"--bus", bus.toStdString(), "--module",
                        "class=crate,addr=1,sub=0x1e0,block=1,v24=24,v5=5,vbat=12,tbp=30,fanps=1", "--module",
                        "class=0,addr=8", "--module", "class=0,addr=9", "--module", "class=0,addr=7"});
    ASSERT_TRUE(sim.Started());

    platform::SetArguments({"hevoran", "wuf"});
    // No box is expected in the whole run, so any message fails the test instead of waiting for an
    // operator.
    platform::InstallScript({[](const platform::MessageRequest& r) {
                                 ADD_FAILURE() << "unexpected box: " << r.text.toStdString();
                                 return platform::Answer::Ignore;
                             },
                             {}, {}, {}});
    auto form = std::make_unique<THVMainForm>();
    HVMainForm = form.get();
    // Startup is called directly further down, so the test itself decides when it runs.
    form->ActivateTimer1->SetEnabled(false);
    auto dialog = std::make_unique<TCAN_HW_Dialog>();
    CAN_HW_Dialog = dialog.get();
    auto kpv = std::make_unique<TKPVflash>();
    KPVflash = kpv.get();
    auto kpz = std::make_unique<TKPZFlash>();
    KPZFlash = kpz.get();
    auto crateWindow = std::make_unique<TCrateContr>();
    CrateContr = crateWindow.get();

    RunStartupConnection(*form);
    ASSERT_NE(CanDriver, nullptr);
    ASSERT_NE(form->Registry, nullptr) << form->StatLabel1->text().toStdString();
    TCANComunicator& reg = *form->Registry;
    QElapsedTimer clock;
    clock.start();
    // No event loop runs here, so the timer's handler is called by hand until the three modules
    // are in or 15 seconds have passed. The crate controller is not counted as a module.
    while (reg.Count() < 3 && clock.elapsed() < 15000) {
        form->LogOnTimerTimer();
        QThread::msleep(2);
    }
    ASSERT_EQ(reg.Count(), 3);
    EXPECT_TRUE(form->ToolButton6->isEnabled());
    // Both timers have done their work. Stopped, they cannot put frames of their own between the
    // crate requests.
    form->LogOnTimer->SetEnabled(false);
    form->GesStatTimer->SetEnabled(false);

    // The crate's waits are shortened; the bus still gets time between the frames.
    platform::SetWaitHook([](int ms) { QThread::msleep(static_cast<unsigned long>(std::min(ms, 20))); });

    crateWindow->SetCommunicator(&reg);
    crateWindow->FormActivate();
    TCrate& crate = *crateWindow->GetCrate();
    EXPECT_EQ(crate.GetCanId(), 0x1E0);
    EXPECT_EQ(crateWindow->FirstActivation(), 0);
    EXPECT_EQ(crateWindow->CrateStatus->text(), QStringLiteral("Crate power supplies are on."));

    crateWindow->CrateParamRefreshTimer();
    EXPECT_EQ(crateWindow->Vcc24->text(), QStringLiteral("24.0"));
    EXPECT_EQ(crateWindow->Vcc5->text(), QStringLiteral("5.0"));
    EXPECT_EQ(crateWindow->Vbat->text(), QStringLiteral("12.0"));
    EXPECT_EQ(crateWindow->T1->text(), QStringLiteral("30"));
    // The simulator's fan value 1 is shown as the second stage.
    EXPECT_EQ(crateWindow->FanPS->text(), QStringLiteral("Stage2"));
    EXPECT_EQ(crateWindow->CID->text(), QStringLiteral("0x1e0"));
    EXPECT_TRUE(crateWindow->IsNewFirmware());

    // Addresses the crate with address 1 and has it raise alarm code 7, which the window shows as
    // the AC line text.
    ASSERT_TRUE(sim.Say("alarm 1 7"));
    clock.restart();
    while (crateWindow->Comment->text().isEmpty() && clock.elapsed() < 5000) {
        crate.DrainAlarms();
        QThread::msleep(5);
    }
    EXPECT_EQ(crateWindow->Comment->text(), QStringLiteral("Alarm AC line power"));
    crateWindow->ToolButton11Click();
    // Read back from the simulator, so the zero is the crate's own status word and not just a
    // cleared display.
    EXPECT_EQ(crate.ReadStatusWord().value, 0);

    // Takes out modules 8 and 9 with their crate, so three entries become one.
    crateWindow->ToolButton2Click();
    ASSERT_EQ(reg.Count(), 1);
    EXPECT_EQ(reg.Entry(0)->Address(), 7);  // below the crate's block
    EXPECT_EQ(crate.ReadStatus().on, 0);
    EXPECT_EQ(crateWindow->CrateStatus->text(), QStringLiteral("Crate power supplies are off."));

    // Cleared by hand while the form and the driver still exist, and set to null so that the form
    // keeps no dangling pointer.
    delete form->Registry;
    form->Registry = nullptr;
    platform::SetWaitHook({});
    CanDriver->ReInitCanSystem(0);

    sim.Say("quit");
    sim.CloseInput();
    // The simulator is asked to quit first and gets a signal only if it is still running after
    // three seconds, so no process is left behind on the bus.
    if (!sim.WaitForEnd(std::chrono::seconds(3))) {
        sim.Signal(SIGTERM);
        sim.WaitForEnd(std::chrono::seconds(3));
    }
    platform::RemoveScript();
    crateWindow.reset();
    // The windows are owned by this function, so the global pointers are cleared before their
    // owners go out of scope.
    CrateContr = nullptr;
    HVMainForm = nullptr;
    CAN_HW_Dialog = nullptr;
    KPVflash = nullptr;
    KPZFlash = nullptr;
}

}  // namespace

// Widgets need a QApplication, so this test brings its own main.
int main(int argc, char** argv) {
    // Must come before the QApplication, which chooses its platform plugin when it is constructed.
    // This way no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
