// The flash-all run in its worker thread against a registry of simulated modules: which entries it
// programs, where it stops, and that a bad file touches no module.
#include "HexText.h"
#include "SimBusDriver.h"
#include "boot_loader.h"
#include "bus/Cancom.h"
#include "flash/Flashallkpv.h"
#include "flash/Flashkpv.h"
#include "dialogs/Confighvm.h"
#include "dialogs/Supply.h"
#include "models/KeptMessages.h"
#include "models/RequestLoop.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "platform/VclTimer.h"
#include "windows/Hvviset16ch.h"
#include "windows/Hvviset8ch.h"
#include "windows/Hvviset8chf.h"
#include "windows/Hvvset16ch.h"
#include "windows/Hvvset8ch.h"
#include "windows/Hvvset8chm.h"
#include "windows/Hvvset16chflt.h"
#include "windows/Vmecanhviset12ch.h"
#include "models/CHVMod24f.h"
#include "tests/support/ProgramFormsInstalled.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct Host : RegistryHost {
    void SwitchReadStatTimerOn() override {}
    void SetLogOnTimerEnabled(bool) override {}
    bool GesStatTimerRunning() const override { return false; }
    bool StatusReadFlag() const override { return false; }
    QString BusStatusText() const override { return QStringLiteral("OK"); }
    void CloseMainWindow() override {}
    uint16_t CanLine() const override { return 0; }
    bool FastCommunication() const override { return false; }
    bool ServiceSwitch() const override { return false; }
    uint16_t KpzFlashModuleId() const override { return 0; }
    void ShowModuleMap(std::vector<MapLabel>) override { ++maps; }
    int maps = 0;
};

class FlashAllTest : public ::testing::Test {
protected:
    ProgramFormsInstalled programForms_;
    void SetUp() override {
        if (!HV831xxx) HV831xxx = new THV831xxx;
        if (!HV832xxx) HV832xxx = new THV832xxx;
        if (!HV832xx3) HV832xx3 = new THV832xx3;
        if (!HV833xxx) HV833xxx = new THV833xxx;
        if (!HV834xxx) HV834xxx = new THV834xxx;
        if (!HV815xxx) HV815xxx = new THV815xxx;
        if (!KPVflash) KPVflash = new TKPVflash;
        if (!FlashAllKPVs) FlashAllKPVs = new TFlashAllKPVs;
        ClearKeptMessages();
        platform::SetWaitHook([this](int ms) { waited += ms; });
        platform::Script script;
        script.onFile = [this](const platform::FileRequest&) { return chosen; };
        script.onMessage = [this](const platform::MessageRequest& r) {
            boxes.push_back(r.text);
            return answer;
        };
        platform::InstallScript(script);
    }
    void TearDown() override {
        registry.reset();
        platform::RemoveScript();
        platform::SetWaitHook(nullptr);
    }

    void MakeRegistry(const std::vector<std::string>& modules) {
        registry = driver.Registry(host, modules);
        for (const auto& e : registry->Entries()) e->cursor = 0;  // as the opener does
    }
    hvsim::BootLoader& Boot(int address) {
        for (auto& m : driver.modules_)
            if (m->Address() == address) return *m->Boot();
        throw std::runtime_error("no module");
    }
    TCANComunicator::ModList* EntryAt(int address) {
        for (int i = 0; i < registry->Count(); ++i)
            if (registry->Entry(i)->Address() == address) return registry->Entry(i);
        return nullptr;
    }
    // Chooses the file and the row, starts the run and waits for its end.
    void Run(const QByteArray& file, int row) {
        const QString path = dir.filePath(QStringLiteral("all.hex"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file);
        f.close();
        chosen = path;
        TFlashAllKPVs& d = *FlashAllKPVs;
        d.SetCommunicator(registry.get());
        d.FormActivate();
        d.ModType->setCurrentIndex(row);
        d.OpenBtnClick();
        d.Button1Click();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (d.Running() && std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ASSERT_FALSE(d.Running());
    }
    QString Message() const { return FlashAllKPVs->Message->text(); }

    SimBusDriver driver;
    Host host;
    std::unique_ptr<TCANComunicator> registry;
    QTemporaryDir dir;
    QString chosen;
    std::vector<QString> boxes;
    platform::Answer answer = platform::Answer::Ignore;
    std::atomic<long> waited{0};
};

TEST_F(FlashAllTest, ProgramsOnlyTheModulesOfTheChosenRow) {
    MakeRegistry({"class=0,addr=5,ident=KPV0000", "class=6,addr=7,ident=KPV0006", "class=0,addr=9,ident=KPV0000",
                  "class=10,addr=12"});
    Run(Firmware("KPV0000"), 0);
    EXPECT_EQ(Message(), QStringLiteral("Programmed!"));
    EXPECT_TRUE(Boot(5).Programmed());
    EXPECT_TRUE(Boot(9).Programmed());
    EXPECT_EQ(Boot(7).Frames(), 0);
    EXPECT_EQ(EntryAt(5)->cursor, 0);
    EXPECT_EQ(EntryAt(9)->cursor, 0);
    EXPECT_EQ(EntryAt(7)->cursor, 1);   // passed over: stays marked
    EXPECT_EQ(EntryAt(12)->cursor, 1);  // NIM module: passed over in every row
    EXPECT_FALSE(FlashAllKPVs->Button1->isVisible() && FlashAllKPVs->Button1->isEnabled());
    EXPECT_TRUE(FlashAllKPVs->CloseBtn->isEnabled());
    EXPECT_EQ(FlashAllKPVs->Worker(), nullptr);  // the worker freed itself
}

TEST_F(FlashAllTest, IdentityMismatchAtTheSecondModuleEndsTheRun) {
    MakeRegistry({"class=6,addr=5,ident=KPV0006", "class=6,addr=7,ident=OTHER06"});
    Run(Firmware("KPV0006"), 2);
    EXPECT_EQ(Message(), QStringLiteral("Wrong hex file for selected device!"));
    EXPECT_TRUE(Boot(5).Programmed());
    EXPECT_EQ(Boot(7).Frames(), 0);
    EXPECT_EQ(EntryAt(5)->cursor, 0);
    // A new press starts a new run with a new worker.
    driver.ClearSent();
    Run(Firmware("KPV0006"), 2);
    EXPECT_FALSE(driver.Sent().empty());
    EXPECT_EQ(Message(), QStringLiteral("Wrong hex file for selected device!"));
}

// The link of the dialog serves every run: the second-long pause of the erase must not stay with it
// when the erase fails, or every ready request of the next run waits a second.
TEST_F(FlashAllTest, AFailedEraseLeavesNoLongPauseForTheNextRun) {
    MakeRegistry({"class=0,addr=5,bootfail=noterase"});
    Run(Firmware("KPV0000"), 0);
    ASSERT_EQ(Message(), QStringLiteral("Not erased!   "));
    registry.reset();
    driver.modules_.clear();
    MakeRegistry({"class=0,addr=5"});
    const int before = driver.LongDelays();
    Run(Firmware("KPV0000"), 0);
    EXPECT_EQ(Message(), QStringLiteral("Programmed!"));
    EXPECT_EQ(driver.LongDelays() - before, 1);  // the erase command only
}

// A file the byte-wise boot loader cannot end is refused before any module is erased.
TEST_F(FlashAllTest, AnS28FileTouchesNoModule) {
    MakeRegistry({"class=0,addr=5"});
    Run(Record('2', 0x010000, {1, 2, 3}, 3) + "\n" + Record('8', 0x010000, {}, 3) + "\n", 0);
    EXPECT_TRUE(driver.Sent().empty());
    EXPECT_EQ(Boot(5).Frames(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("all.hex, line 2: the file ends with an S8 record")))
        << boxes[0].toStdString();
}

TEST_F(FlashAllTest, MalformedFileTouchesNoModule) {
    MakeRegistry({"class=0,addr=5,ident=KPV0000"});
    QByteArray file = Firmware("KPV0000");
    file.truncate(file.size() - 5);  // the S9 record cut short
    Run(file, 0);
    EXPECT_TRUE(driver.Sent().empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("all.hex, line 6:"))) << boxes[0].toStdString();
    EXPECT_EQ(Message(), boxes[0]);
    EXPECT_EQ(EntryAt(5)->cursor, 0);
}

TEST_F(FlashAllTest, EmptyRowProgramsNothingButMarksAndBinds) {
    MakeRegistry({"class=0,addr=5", "class=6,addr=7"});
    // The two KRLP windows show a module of their own before the run.
    CHVMod24f krlp;
    THV835xxx panel;
    THV831xxxf panel16;
    HV835xxx = &panel;
    HV831xxxf = &panel16;
    panel.SetModule(&krlp);
    panel16.SetModule(&krlp);
    Run(Firmware("KPV0000"), 5);
    EXPECT_EQ(panel.GetModule(), nullptr);
    EXPECT_EQ(panel16.GetModule(), nullptr);
    HV835xxx = nullptr;
    HV831xxxf = nullptr;
    EXPECT_EQ(Boot(5).Frames(), 0);
    EXPECT_EQ(Boot(7).Frames(), 0);
    EXPECT_EQ(EntryAt(5)->cursor, 1);
    EXPECT_EQ(EntryAt(7)->cursor, 1);
    // The windows are bound as the last entry left them.
    EXPECT_EQ(HV831xxx->GetModule(), nullptr);
    EXPECT_EQ(HV833xxx->GetModule(), EntryAt(7)->mod8Std);
    EXPECT_EQ(static_cast<uint16_t>(KPVflash->GetModuleId()), 0x238);
}

}  // namespace

namespace {

TEST_F(FlashAllTest, RestartWaitFollowsTheDeviceClass) {
    // Pauses of one module: 1000 before the enter frame, 100 after it, 10 before the ready request,
    // 2000 after the erase, 1000 before the second ready request, then the restart wait, and 2000
    // at the end of the run.
    struct Row {
        const char* module;
        int row;
        const char* ident;
        long restart;
    } rows[] = {
        {"class=7,addr=5", 3, "KPV0007", 9000},
        {"class=0,addr=5", 0, "KPV0000", 5000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.module);
        registry.reset();
        driver.modules_.clear();
        MakeRegistry({r.module});
        waited = 0;
        Run(Firmware(r.ident), r.row);
        EXPECT_EQ(Message(), QStringLiteral("Programmed!"));
        EXPECT_EQ(waited.load(), 1000 + 100 + 10 + 2000 + 1000 + r.restart + 2000);
    }
}

}  // namespace

namespace {

TEST_F(FlashAllTest, EveryTimerOfTheProgramStaysStoppedForTheRun) {
    // The modeless configuration and supplies dialogs poll their module with their own timers.
    TConfig config;
    TSupplies supplies;
    config.Timer1->SetEnabled(true);
    supplies.SupplyTimer->SetEnabled(true);
    MakeRegistry({"class=0,addr=5,ident=KPV0000"});
    std::atomic<int> pollingDuringRun{0};
    platform::SetWaitHook([&](int) {
        pollingDuringRun += config.Timer1->Enabled() + supplies.SupplyTimer->Enabled();
    });
    Run(Firmware("KPV0000"), 0);
    EXPECT_EQ(Message(), QStringLiteral("Programmed!"));
    EXPECT_EQ(pollingDuringRun.load(), 0);
    FlashAllKPVs->reject();
    EXPECT_TRUE(config.Timer1->Enabled());
    EXPECT_TRUE(supplies.SupplyTimer->Enabled());
    config.Timer1->SetEnabled(false);
    supplies.SupplyTimer->SetEnabled(false);
    platform::SetWaitHook([](int) {});
}

TEST_F(FlashAllTest, AbortOfACommunicationErrorJoinsTheWorkerBeforeTheProgramEnds) {
    MakeRegistry({"class=0,addr=5,ident=KPV0000"});
    driver.modules_.front()->SetSilent(true);  // the release read goes unanswered
    models::SetRetryPause([] {});
    answer = platform::Answer::Abort;
    int code = -1;
    bool workerEnded = false;
    platform::SetExitHook([&](int c) {
        code = c;
        TAKPVPrThread* worker = FlashAllKPVs->Worker();
        workerEnded = worker && worker->isFinished();
    });
    Run(Firmware("KPV0000"), 0);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(workerEnded);
    EXPECT_EQ(boxes, std::vector<QString>{QStringLiteral("Communication error!")});
    EXPECT_EQ(Boot(5).Frames(), 0);
    platform::ClearExitHook();
    models::SetRetryPause(nullptr);
}

}  // namespace
