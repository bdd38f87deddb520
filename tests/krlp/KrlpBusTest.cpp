// The KRLP family through the real driver library on a virtual bus of this test process, against
// simulated KRLP modules: log-on with the insertion-mode rule and the list names, reads and writes
// of floats, words, masks and groups, identity with its fallback, a status event and a boot-loader
// announcement met by the drain, and a silent module.
#include "KrlpFixture.h"

#include "bus/Cancom.h"
#include "platform/Clock.h"

#include "bus_attachment.h"
#include "family_krlp.h"
#include "module_factory.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace std::chrono_literals;

namespace {

struct Host : RegistryHost {
    bool fast = true;
    void SwitchReadStatTimerOn() override {}
    void SetLogOnTimerEnabled(bool) override {}
    bool GesStatTimerRunning() const override { return true; }
    bool StatusReadFlag() const override { return false; }
    QString BusStatusText() const override { return "OK"; }
    void CloseMainWindow() override {}
    uint16_t CanLine() const override { return 0; }
    bool FastCommunication() const override { return fast; }
    bool ServiceSwitch() const override { return false; }
    uint16_t KpzFlashModuleId() const override { return 0; }
    void ShowModuleMap(std::vector<MapLabel>) override {}
};

class KrlpBus : public KrlpTest {
protected:
    void SetUp() override {
        KrlpTest::SetUp();
        platform::SetWaitHook([](int) {});
        busName = "krlp-" + std::to_string(getpid());
        setenv("HEVORAN_CANAPI", ("16=virtual:" + busName).c_str(), 1);

        previousTable = CanDriver;
        table = std::make_unique<CCommunication>("kovilink.dll");
        CanDriver = table.get();
        char name[128] = "Hevoran";
        ASSERT_TRUE(CanDriver->InitCanEx(0, 125, nullptr, name)) << name;
        // Generous for a loaded machine; the silent module below costs five of these.
        CanDriver->SetCanTimeOut(150);

        hvsim::BusOptions options;
        options.bus = busName;
        std::string error;
        bus = hvsim::BusAttachment::Open(options, &error);
        ASSERT_TRUE(bus) << error;
        for (const char* text : {
                 "class=20,addr=5",                                 // YFR 05: no service switch given
                 "class=20,addr=63",                                // YFR 63
                 "class=21,addr=10,vnom=3000",                      // KTZ 10
                 "class=24,addr=11,vnom=3000,ramp=20000",           // KPZ 11
                 "class=24,addr=12,vnom=50,noident=1,serial=0x0A1B2C",  // KRZ 12, identity from [E0]
                 "class=24,addr=14,vnom=3000,vnom3=2000",           // KWZ 14
                 "class=29,addr=13",                                // YFT 13, also driven directly below
                 "class=60,addr=20,vnom=500",                       // ZLM20
             }) {
            auto config = hvsim::ModuleConfig::Parse(text, &error);
            ASSERT_TRUE(config) << error;
            auto module = hvsim::CreateModule(*config, &error);
            ASSERT_TRUE(module) << error;
            bus->AddModule(std::move(module));
        }
    }

    void TearDown() override {
        registry.reset();
        bus.reset();
        if (CanDriver && CanDriver->ReInitCanSystem) CanDriver->ReInitCanSystem(0);
        CanDriver = previousTable;
        table.reset();
        platform::SetWaitHook({});
        unsetenv("HEVORAN_CANAPI");
        KrlpTest::TearDown();
    }

    void ScanUntil(int count) {
        registry = std::make_unique<TCANComunicator>(&host);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (registry->Count() < count && std::chrono::steady_clock::now() < deadline) {
            if (!registry->ProcessLogOns()) std::this_thread::sleep_for(10ms);
        }
    }

    CHVMod24f* Model(const char* name) {
        TCANComunicator::ModList* e = registry->FindByName(QString::fromLatin1(name));
        EXPECT_NE(e, nullptr) << name;
        return e ? e->mod24f : nullptr;
    }

    template <class F>
    void OnModule(int address, F f) {
        bus->Run([&](hvsim::BusAttachment::Modules& modules, hvsim::TimePoint, hvsim::Output& out) {
            for (auto& m : modules)
                if (m->Address() == address) f(static_cast<hvsim::KrlpModule&>(*m), out);
        });
    }

    std::string busName;
    Host host;
    std::unique_ptr<CCommunication> table;
    CCommunication* previousTable = nullptr;
    std::unique_ptr<hvsim::BusAttachment> bus;
    std::unique_ptr<TCANComunicator> registry;
};

TEST_F(KrlpBus, LogOnNamesReadsAndWrites) {
    ScanUntil(8);
    std::vector<std::string> names;
    for (const auto& e : registry->Entries()) names.push_back(e->name.toStdString());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"KPZ 11", "KRZ 12", "KTZ 10", "KWZ 14", "YFR 05", "YFR 63", "YFT 13", "ZLM20"}));

    // Without the service switch no module was sent into service mode.
    OnModule(5, [](hvsim::KrlpModule& m, hvsim::Output&) { EXPECT_NE(m.LastServiceMode(), 4); });
    // Fast communication was switched on for the classes that take it.
    OnModule(11, [](hvsim::KrlpModule& m, hvsim::Output&) { EXPECT_EQ(m.FastComm(), 1); });
    OnModule(63, [](hvsim::KrlpModule& m, hvsim::Output&) { EXPECT_EQ(m.FastComm(), 0); });

    // The class-21 module's device type was read once, at binding.
    CHVMod24f* ktz = Model("KTZ 10");
    ASSERT_NE(ktz, nullptr);
    EXPECT_EQ(ktz->GetDeviceType(), "Q3M7R");
    EXPECT_EQ(ktz->GetModuleNominal().voltage, 3000);

    // Floats and words of a class-24 module.
    CHVMod24f* kpz = Model("KPZ 11");
    ASSERT_NE(kpz, nullptr);
    ModuleInfoRecord info = kpz->ReadModuleInfo();
    EXPECT_STREQ(info.serial, "100077");
    EXPECT_STREQ(info.firmware, "04.02");
    EXPECT_EQ(info.channels, 16);
    kpz->SelectChannel(2);
    kpz->SetVset({1000.0f, ValidMark, "00:00:00.000"});
    kpz->SetIset({0.001f, ValidMark, "00:00:00.000"});
    EXPECT_EQ(kpz->ReadVset().value, 1000.0f);
    EXPECT_FLOAT_EQ(kpz->ReadIset().value, 0.001f);
    kpz->SetChannelOnMask(0x0004);
    float vmeas = 0;
    for (auto deadline = std::chrono::steady_clock::now() + 2s;
         vmeas != 1000.0f && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms))
        vmeas = kpz->ReadVmeas().value;
    EXPECT_EQ(vmeas, 1000.0f);
    EXPECT_EQ(kpz->ReadChannelStatus().value & 0x0008, 0x0008);  // isON
    EXPECT_EQ(kpz->ReadChannelOnMask() & 0xFFFF, 0x0004u);
    kpz->SetVramp({20.0f, ValidMark, "00:00:00.000"});
    EXPECT_EQ(kpz->ReadVramp().value, 20.0f);
    kpz->SetModuleEventMask(0x1234);
    EXPECT_EQ(kpz->ReadModuleEventMask(), 0x1234);
    EXPECT_EQ(kpz->ReadModuleStatus() & 0x2500, 0x2500);
    kpz->SetGroupStatus1Long(0x00010003);
    EXPECT_EQ(kpz->ReadGroupStatus1Long(), 0x00010003u);
    const SuppliesRecord supplies = kpz->ReadSupplies();
    EXPECT_EQ(supplies.valid, ValidMark);
    EXPECT_FLOAT_EQ(supplies.krlp[1], 24.1f);
    EXPECT_FLOAT_EQ(supplies.krlp[5], 3.3f);  // release 4.02 of class 24 keeps entry 6

    // Groups.
    GroupRecord g;
    g.members = 0x000C;
    g.config = 0xD1F4;
    kpz->WriteGroup(g, 5);
    kpz->WriteGroup(g, 64);  // refused
    const GroupRecord back = kpz->ReadGroup(5);
    EXPECT_EQ(back.members, 0x000C);
    EXPECT_EQ(back.config, 0xD1F4);
    EXPECT_EQ(back.valid, ValidMark);

    // Identity from [E0] when [12 00] and [12 01] stay unanswered; the low nominal gives KRZ.
    CHVMod24f* krz = Model("KRZ 12");
    ASSERT_NE(krz, nullptr);
    info = krz->ReadModuleInfo();
    EXPECT_STREQ(info.serial, "a1b2c");
    EXPECT_STREQ(info.firmware, "4.02");
    EXPECT_EQ(krz->GetSerialNumber(), 0x0A1B2Cu);

    // The negative range of class 60.
    CHVMod24f* zlm = Model("ZLM20");
    ASSERT_NE(zlm, nullptr);
    zlm->SelectChannel(1);
    EXPECT_EQ(zlm->ReadVnominalNeg().first, -500.0f);

    // Class 29 driven directly: 24 channels, 24-bit on mask.
    CHVMod24f yft;
    yft.SetModuleId(13 << 3);
    yft.SetDeviceClass(29);
    EXPECT_EQ(yft.ReadModuleInfo().channels, 24);
    yft.SetChannelOnMask(0x00FFFFFF);
    yft.SelectChannel(23);
    yft.SetVset({5.0f, ValidMark, "00:00:00.000"});
    EXPECT_EQ(yft.ReadVset().value, 5.0f);
    OnModule(13, [](hvsim::KrlpModule& m, hvsim::Output&) {
        EXPECT_EQ(m.OnMask(), 0x00FFFFFFu);
        EXPECT_EQ(m.SetVoltage(23), 5.0f);
    });
    EXPECT_TRUE(boxes.empty());
}

TEST_F(KrlpBus, DrainEventsBootMessagesAndASilentModule) {
    ScanUntil(8);
    CHVMod24f* kpz = Model("KPZ 11");
    ASSERT_NE(kpz, nullptr);

    OnModule(11, [](hvsim::KrlpModule& m, hvsim::Output& out) {
        m.SetSafetyLoopOpen(true, out);
        m.SendBootAnnouncement(out);
    });
    for (auto deadline = std::chrono::steady_clock::now() + 2s;
         PendingBootMessages[0].used == 0 && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(20ms))
        kpz->ReadModuleStatus();
    EXPECT_EQ(env.LastStatus(ProgramWindow::KrlpGrid), "Savetyloop is not closed at CAN device 11");
    ASSERT_EQ(PendingBootMessages[0].used, 1);
    EXPECT_EQ(PendingBootMessages[0].identifier & 0x7FF, 0x259);
    EXPECT_EQ(PendingBootMessages[0].message[0], 2);
    EXPECT_EQ(PendingBootMessages[0].message[1], 0x15);
    EXPECT_EQ(PendingBootMessages[0].message[2], 0x99);

    // A module that stops answering: five attempts, the question, then the cell without its mark.
    boxes.clear();
    OnModule(11, [](hvsim::KrlpModule& m, hvsim::Output&) { m.SetSilent(true); });
    kpz->SelectChannel(0);
    const ValueCellF v = kpz->ReadVset();
    EXPECT_EQ(boxes, std::vector<std::string>{"Communication error!"});
    EXPECT_EQ(v.valid, 0);
    EXPECT_EQ(kpz->GetCommState(), CommIgnored);
}

}  // namespace
