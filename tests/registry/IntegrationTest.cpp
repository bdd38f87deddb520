// The main road, end to end: hvsim plays 64 class-0 modules on a virtual bus of this test's own;
// the program's start-up connection binds the real driver library, connects line 0 of that bus and
// collects the log-ons; the log-on timer takes the stragglers; a module that restarts replaces its
// entry; the first status reading paints all 64 on the map.
#include "bus/CCommunication.h"
#include "bus/Cancom.h"
#include "bus/Startup.h"
#include "dialogs/Canhw.h"
#include "flash/Flashkpv.h"
#include "flash/Flashkpz.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/VclTimer.h"
#include "shell/Surroundings.h"
#include "shell/Tavrhvm.h"
#include "tests/support/ProgramFormsInstalled.h"
#include "tests/support/SpawnedProgram.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

namespace {

TEST(RegistryIntegration, SixtyFourModulesLogOnThroughTheDriverLibrary) {
    const QString bus = QStringLiteral("registry-it-%1").arg(getpid());
    qputenv("HEVORAN_CANAPI", ("16=virtual:" + bus).toLocal8Bit());
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QDir().mkpath(config.path() + "/tavr Morandik GmbH/Hevoran");
    {
        QFile f(THVMainForm::SettingsFilePath("can.cfg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("3\n0\n0\n125\n0\n0\n0\n0\n0\n");  // USB interface, 125 kbit/s, line 0
    }

    std::vector<std::string> args{"--bus", bus.toStdString()};
    for (int a = 0; a < 64; ++a) {
        args.push_back("--module");
        args.push_back("class=0,addr=" + std::to_string(a) + ",vnom=3000,inom=3000");
    }
    SpawnedProgram sim((QCoreApplication::applicationDirPath() + "/hvsim").toStdString(), args);
    ASSERT_TRUE(sim.Started());

    platform::SetArguments({"hevoran", "wuf"});
    const ProgramFormsInstalled programForms;  // the CAN hardware dialog enables the main window's crate button
    platform::InstallScript({[](const platform::MessageRequest& r) {
                                 ADD_FAILURE() << "unexpected box: " << r.text.toStdString();
                                 return platform::Answer::Ignore;
                             },
                             {}, {}, {}});
    auto form = std::make_unique<THVMainForm>();
    HVMainForm = form.get();
    form->ActivateTimer1->SetEnabled(false);
    auto dialog = std::make_unique<TCAN_HW_Dialog>();
    CAN_HW_Dialog = dialog.get();
    auto kpv = std::make_unique<TKPVflash>();
    KPVflash = kpv.get();
    auto kpz = std::make_unique<TKPZFlash>();
    KPZFlash = kpz.get();

    RunStartupConnection(*form);
    ASSERT_NE(CanDriver, nullptr);
    ASSERT_NE(form->Registry, nullptr) << form->StatLabel1->text().toStdString();
    TCANComunicator& reg = *form->Registry;

    // Modules that logged on after the start-up scan come in through the log-on timer.
    QElapsedTimer clock;
    clock.start();
    while (reg.Count() < 64 && clock.elapsed() < 15000) {
        form->LogOnTimerTimer();
        QThread::msleep(2);
    }
    ASSERT_EQ(reg.Count(), 64);
    int cursors = 0;
    for (int a = 0; a < 64; ++a) {
        EXPECT_EQ(reg.Entry(a)->name, QStringLiteral("KPV %1").arg(a, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(reg.Entry(a)->Address(), a);
        cursors += reg.Entry(a)->cursor;
    }
    EXPECT_EQ(cursors, 1);  // the entry that came first

    // The first status reading paints all of them, good (status 0x65, release 4.02).
    form->ReadStatTimerTimer();
    ASSERT_EQ(form->MapLabels().size(), 64u);
    for (const MapLabel& l : form->MapLabels()) {
        EXPECT_TRUE(l.colour == QColor(0, 128, 0) || l.colour == QColor(0, 0, 255)) << l.text.toStdString();
    }
    EXPECT_EQ(form->StatLabel3->text(), "OK");

    // A module restarting mid-run replaces its entry.
    const void* before = reg.FindByName("KPV 05")->Model();
    ASSERT_TRUE(sim.Say("restart 5"));
    clock.restart();
    while (reg.FindByName("KPV 05") && reg.FindByName("KPV 05")->Model() == before && clock.elapsed() < 10000) {
        form->LogOnTimerTimer();
        QThread::msleep(2);
    }
    ASSERT_NE(reg.FindByName("KPV 05"), nullptr);
    EXPECT_NE(reg.FindByName("KPV 05")->Model(), before);
    EXPECT_EQ(reg.Count(), 64);

    // Deleting the registry logs every module off (its waits are not needed here).
    platform::SetWaitHook([](int) {});
    delete form->Registry;
    form->Registry = nullptr;
    platform::SetWaitHook({});
    CanDriver->ReInitCanSystem(0);

    sim.Say("quit");
    sim.CloseInput();
    if (!sim.WaitForEnd(std::chrono::seconds(3))) {
        sim.Signal(SIGTERM);
        sim.WaitForEnd(std::chrono::seconds(3));
    }
    platform::RemoveScript();
    HVMainForm = nullptr;
    CAN_HW_Dialog = nullptr;
    KPVflash = nullptr;
    KPZFlash = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
