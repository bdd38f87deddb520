// The logger through the real driver library (loaded by the driver binding from the program's
// folder) on a virtual bus of this test process, against simulated modules: a 16-channel module
// with one channel at 1500 V and a 16-channel KRLP module log on, and two scans started from the
// File menu give four lines with the module's real values.
#include "LoggerFixture.h"

#include "bus/CCommunication.h"
#include "bus_attachment.h"
#include "models/CHVMod16Std.h"

#include <QLineEdit>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The fixture builds from the bus upward: driver table, simulated modules, main window with its
// dialog, then the registry that takes the log-ons. The globals CanDriver, HVMainForm, MeasDataLog
// and Init point at these objects during a test, so TearDown has to unhook each one before its
// object goes.
class LoggerBus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        platform::SetArguments({"hevoran"});
        ClearKeptMessages();
        // The process id keeps test processes running side by side off each other's virtual bus.
        // The driver and the simulated modules must get the same name, or the log-ons never meet.
        busName = "logger-" + std::to_string(getpid());
        setenv("HEVORAN_CANAPI", ("16=virtual:" + busName).c_str(), 1);
        platform::Script script;
        script.onMessage = [this](const platform::MessageRequest& r) {
            boxes.push_back(r.text.toStdString());
            return platform::Answer::Ignore;
        };
        script.onFile = [this](const platform::FileRequest&) { return config.filePath("bus.txt"); };
        platform::InstallScript(script);
        platform::SetExitHook([](int) {});
        // An Init that already exists is used as it stands; ownInit makes TearDown delete only one
        // created here.
        if (!Init) {
            Init = new CInit(config.filePath("no-res.cfg"));
            ownInit = true;
        }

        previous = CanDriver;
        table = std::make_unique<CCommunication>("kovilink.dll");
        CanDriver = table.get();
        char name[128] = "Hevoran";
        ASSERT_TRUE(CanDriver->InitCanEx(0, 125, nullptr, name)) << name;
        CanDriver->SetCanTimeOut(100);

        hvsim::BusOptions options;
        options.bus = busName;
        std::string error;
        bus = hvsim::BusAttachment::Open(options, &error);
        ASSERT_TRUE(bus) << error;
        for (const char* spec : {"class=0,addr=5,vnom=3000,inom=3000,fw=4.02,ramp=1000000,temp=27.5",
                                 "class=21,addr=8,vnom=1000,inom=500,type=KT16A"}) {
            auto cfg = hvsim::ModuleConfig::Parse(spec, &error);
            ASSERT_TRUE(cfg) << error;
            bus->AddModule(hvsim::CreateModule(*cfg, &error));
        }

        form = std::make_unique<THVMainForm>();
        HVMainForm = form.get();
        // With this timer off, the log-ons are taken by the loop below.
        form->ActivateTimer1->SetEnabled(false);
        dialog = std::make_unique<TMeasDataLog>();
        MeasDataLog = dialog.get();
        reg = std::make_unique<TCANComunicator>(&host);
        // Polls every 20 ms for at most 5 s. Running out of time raises no failure here; the count
        // check at the start of the test reports it.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while ((!reg->FindByName("KPV 05") || reg->Count() < 2) && std::chrono::steady_clock::now() < deadline) {
            reg->ProcessLogOns();
            std::this_thread::sleep_for(20ms);
        }
        form->Registry = reg.get();
    }
    void TearDown() override {
        // Runs are stopped first because they work with the form, the registry and the driver,
        // which are taken down next.
        THVMainForm::THVRefrMeasDataThread::StopAll();
        if (form) form->Registry = nullptr;
        reg.reset();
        if (MeasDataLog == dialog.get()) MeasDataLog = nullptr;
        dialog.reset();
        if (HVMainForm == form.get()) HVMainForm = nullptr;
        form.reset();
        bus.reset();
        // Needs the test's own table, so it comes before the earlier driver is put back; the table
        // itself lives until the fixture is destroyed.
        if (CanDriver && CanDriver->ReInitCanSystem) CanDriver->ReInitCanSystem(0);
        CanDriver = previous;
        if (ownInit) {
            delete Init;
            Init = nullptr;
        }
        platform::RemoveScript();
        platform::ClearExitHook();
        unsetenv("HEVORAN_CANAPI");
        qunsetenv("XDG_CONFIG_HOME");
    }

    QTemporaryDir config;
    std::string busName;
    CCommunication* previous = nullptr;
    std::unique_ptr<CCommunication> table;
    std::unique_ptr<hvsim::BusAttachment> bus;
    LoggerRegistryHost host;
    std::unique_ptr<THVMainForm> form;
    std::unique_ptr<TMeasDataLog> dialog;
    std::unique_ptr<TCANComunicator> reg;
    std::vector<std::string> boxes;
    bool ownInit = false;
};

TEST_F(LoggerBus, TwoScansOfRealModules) {
    ASSERT_EQ(reg->Count(), 2) << "both simulated modules logged on";
    TCANComunicator::ModList* kpv = reg->FindByName("KPV 05");
    ASSERT_NE(kpv, nullptr);
    ASSERT_NE(kpv->mod16Std, nullptr);
    // Channel 2 of the 16-channel module to 25000 counts (1500 V) and on.
    CHVMod16Std& m = *kpv->mod16Std;
    // The calls below for the set value and the measured value carry no channel number: they act
    // on the channel selected here.
    m.SelectChannel(2);
    ValueCell16 vset;
    // Full scale is 50000 counts, so 25000 / 50000 * 3000 V = 1500 V.
    vset.value = 25000;
    m.SetVset(vset);
    m.SetChannelOnMask(1u << 2);
    // The voltage ramps up, so the scans wait until channel 2 measures its full value. After 3 s
    // the test goes on and the field check below fails instead.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (m.ReadVmeas().value < 25000 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);

    dialog->ScanCnt->setText("2");
    form->O1->trigger();
    // This fixture sets no wait hook, so the logger's pauses take real time; hence 20 s instead of
    // the usual 10.
    ASSERT_TRUE(LoggerTest::AllRunsEndedFor(20));
    // The streamed front() is evaluated only when the check fails, that is when there is at least
    // one box.
    EXPECT_TRUE(boxes.empty()) << boxes.front();

    QList<QByteArray> lines = LoggerTest::LinesOf(config.filePath("bus.txt"));
    ASSERT_EQ(lines.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        const QList<QByteArray> f = LoggerTest::FieldsOf(lines[i]);
        ASSERT_EQ(f.size(), 36) << "sixteen channels each";
        // Lines are told apart by their type name, so the test does not depend on the order of the
        // modules.
        if (f[0] == "Q3M7R") {
            EXPECT_EQ(f[1], "KPV05");
            // Voltages start at field 2, so channel 2 is field 4. Sixteen voltages and sixteen
            // currents put the temperature at 2 + 32 = 34.
            EXPECT_EQ(f[4], "1500.00") << "channel 2";
            EXPECT_EQ(f[34], "27.50");
        } else {
            EXPECT_EQ(f[0], "KT16A");
            EXPECT_EQ(f[1], "KTZ08");
            EXPECT_EQ(f[2], "0.00");
        }
        EXPECT_EQ(f[35].size(), 12) << "time of day hh:mm:ss.mmm";
    }
}

}  // namespace
