// The classic families through the real driver library on a virtual bus of this test process,
// against simulated modules: log-on and list names through the registry, reads and writes,
// a status event in the drain, a silent module with the "Communication error!" question.
#include "ClassicFixture.h"

#include "bus/Cancom.h"
#include "models/CHVMod244SHP.h"
#include "models/CHVMod24SHP.h"
#include "models/CHVMod8Std.h"
#include "models/CHVModNIMHP.h"
#include "models/CHVModNIMStd.h"
#include "models/KeptMessages.h"
#include "platform/Clock.h"

#include "bus_attachment.h"
#include "module_factory.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The registry's view of the main window, reduced to fixed answers: the status timer counts as
// running, no status read is pending, and the requests to close the window or start timers do
// nothing.
struct Host : RegistryHost {
    void SwitchReadStatTimerOn() override {}
    void SetLogOnTimerEnabled(bool) override {}
    bool GesStatTimerRunning() const override { return true; }
    bool StatusReadFlag() const override { return false; }
    QString BusStatusText() const override { return "OK"; }
    void CloseMainWindow() override {}
    uint16_t CanLine() const override { return 0; }
    bool FastCommunication() const override { return false; }
    bool ServiceSwitch() const override { return false; }
    uint16_t KpzFlashModuleId() const override { return 0; }
    void ShowModuleMap(std::vector<MapLabel>) override {}
};

// Swaps the recording driver setup of ClassicTest for a real CCommunication on a virtual bus.
// Requests() still counts the recording driver, so it says nothing about the traffic here.
class ClassicBus : public ClassicTest {
protected:
    void SetUp() override {
        ClassicTest::SetUp();
        ClearKeptMessages();
        // Waits requested through the platform clock return at once. The tests pace themselves
        // with real sleeps and deadlines instead.
        platform::SetWaitHook([](int) {});
        // The process id keeps test programs running side by side on separate virtual buses.
        busName = "classic-" + std::to_string(getpid());
        // The variable has to be in place before the driver library is initialised below, because
        // it routes hardware 16 to the virtual bus that the simulated modules join.
        setenv("HEVORAN_CANAPI", ("16=virtual:" + busName).c_str(), 1);

        // The model classes reach the driver through the global CanDriver, so the old pointer is
        // kept and put back in TearDown.
        previousTable = CanDriver;
        table = std::make_unique<CCommunication>("kovilink.dll");
        CanDriver = table.get();
        char name[128] = "Hevoran";
        ASSERT_TRUE(CanDriver->InitCanEx(0, 125, nullptr, name)) << name;
        CanDriver->SetCanTimeOut(50);

        hvsim::BusOptions options;
        options.bus = busName;
        std::string error;
        bus = hvsim::BusAttachment::Open(options, &error);
        ASSERT_TRUE(bus) << error;
        // Nine modules, and the counts in the test depend on that number. The three of class 7
        // differ in their nominal voltages: a uniform 3000, a low 50, and 3000 with channel 3 at
        // 2000.
        for (const char* text : {"class=1,addr=5,serial=0x01A2B3", "class=7,addr=7,vnom=3000,vnom3=2000",
                                 "class=7,addr=9,vnom=50", "class=7,addr=15,vnom=3000", "class=3,addr=10",
                                 "class=6,addr=11", "class=10,addr=12,ramp=250", "class=12,addr=13,noextramp=1",
                                 "class=11,addr=14,ramp=5"}) {
            auto config = hvsim::ModuleConfig::Parse(text, &error);
            ASSERT_TRUE(config) << error;
            auto module = hvsim::CreateModule(*config, &error);
            ASSERT_TRUE(module) << error;
            bus->AddModule(std::move(module));
        }
    }

    // The order matters: the registry goes before the bus, the driver is reset while its table
    // still exists, and CanDriver points back to the old table before the new one is destroyed.
    void TearDown() override {
        registry.reset();
        bus.reset();
        // GoogleTest calls TearDown even when an ASSERT ended SetUp early, so the pointer and the
        // library entry are checked before the call.
        if (CanDriver && CanDriver->ReInitCanSystem) CanDriver->ReInitCanSystem(0);
        CanDriver = previousTable;
        table.reset();
        platform::SetWaitHook({});
        unsetenv("HEVORAN_CANAPI");
        ClassicTest::TearDown();
    }

    // Scan steps until every simulated module is listed (or 5 s have passed).
    void ScanUntil(int count) {
        registry = std::make_unique<TCANComunicator>(&host);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (registry->Count() < count && std::chrono::steady_clock::now() < deadline) {
            // Sleeps only when a step found nothing to do, so queued log-ons are worked off
            // without delay. Reaching the deadline is no failure here; the caller has to check
            // Count().
            if (!registry->ProcessLogOns()) std::this_thread::sleep_for(10ms);
        }
    }

    // A missing name is recorded as a failure, but EXPECT does not end the test and null is still
    // returned. ScanUntil must have run first, since it creates the registry.
    TCANComunicator::ModList* Entry(const char* name) {
        TCANComunicator::ModList* e = registry->FindByName(QString::fromLatin1(name));
        EXPECT_NE(e, nullptr) << name;
        return e;
    }

    // The modules were moved into the bus, so they are changed through Run. An address that
    // matches none changes nothing.
    void Silence(int address, bool silent) {
        bus->Run([&](hvsim::BusAttachment::Modules& modules, hvsim::TimePoint, hvsim::Output&) {
            for (auto& m : modules)
                if (m->Address() == address) m->SetSilent(silent);
        });
    }

    std::string busName;
    Host host;
    std::unique_ptr<CCommunication> table;
    CCommunication* previousTable = nullptr;
    std::unique_ptr<hvsim::BusAttachment> bus;
    std::unique_ptr<TCANComunicator> registry;
};

TEST_F(ClassicBus, FamiliesLogOnTalkAndFail) {
    ScanUntil(9);
    ASSERT_EQ(registry->Count(), 9);
    std::vector<std::string> names;
    for (const auto& e : registry->Entries()) names.push_back(e->name.toStdString());
    // The list is sorted by name, not by address or order of log-on: KRV 09 follows KPV 15. The
    // class 7 modules appear under three prefixes according to their voltages: KPV 15 for the
    // uniform 3000, KRV 09 for 50 and KWV 07 for the mixed one.
    EXPECT_EQ(names, (std::vector<std::string>{"KPV 05", "KPV 10", "KPV 11", "KPV 15", "KRV 09", "KWV 07", "NIM 12",
                                               "NIM 14", "ZPV 13"}));

    // 8-channel 24-bit: identity, a write and its read-back, a channel switched on.
    CHVMod24SHP* m24 = Entry("KPV 05")->mod24SHP;
    ASSERT_NE(m24, nullptr);
    // The configured serial 0x01A2B3 is shown in hex without its leading zero.
    EXPECT_STREQ(m24->ReadModuleInfo().serial, "1a2b3");
    EXPECT_EQ(m24->GetModuleInfo().channels, 8);
    m24->SelectChannel(2);
    m24->SetVset({2500000, ValidMark, "00:00:00.000"});
    // Bit 2 stands for channel 2, the one selected above. Once it is on, the measured value is
    // expected to equal the set value on the next read.
    m24->SetChannelOnMask(0x0004);
    EXPECT_EQ(m24->ReadVset().value, 2500000u);
    EXPECT_EQ(m24->ReadVmeas().value, 2500000u);
    EXPECT_EQ(m24->ReadVmeas().valid, ValidMark);
    EXPECT_EQ(m24->ReadVramp24(), 100000u);
    EXPECT_EQ(m24->GetCommState(), CommOk);

    // Multi-channel: nominal values, 24-bit current set value for all channels.
    CHVMod244SHP* m7 = Entry("KWV 07")->mod244SHP;
    ASSERT_NE(m7, nullptr);
    EXPECT_EQ(m7->GetModuleNominal().voltage, 3000);
    m7->SelectChannel(3);
    // Channel 3 was configured with vnom3=2000, so the channel's own nominal value differs from
    // the 3000 of the module.
    EXPECT_EQ(m7->ReadChannelNominal().voltage, 2000);
    m7->SetIsetGeneral(123456);
    // The general write was sent with channel 3 selected; reading channel 6 shows that it reached
    // a channel other than the selected one.
    m7->SelectChannel(6);
    EXPECT_EQ(m7->ReadIset().value, 123456u);
    EXPECT_EQ(m7->ReadGroupStatus4(), 0);
    EXPECT_EQ(m7->ReadSupplies().valid, ValidMark);

    // Voltage and current.
    CHVMod8Std* m6 = Entry("KPV 11")->mod8Std;
    ASSERT_NE(m6, nullptr);
    m6->SelectChannel(1);
    // 40000 lies above 32767, so a signed 16-bit cell on the way would turn it negative.
    m6->SetIset({40000, ValidMark, ""});
    EXPECT_EQ(m6->ReadIset().value, 40000);

    // Standard NIM: set value, start of the voltage change, measured value, status word.
    CHVModNIMStd* nim = Entry("NIM 12")->modNIMStd;
    ASSERT_NE(nim, nullptr);
    nim->SelectChannel(2);
    nim->SetVset({25, ValidMark, ""});
    // The set value alone does not move the output of this family; the change has to be started.
    // The loop then polls for up to two seconds.
    nim->StartVoltageChange();
    const auto ramped = std::chrono::steady_clock::now() + 2s;
    while (nim->ReadVmeas().value != 25 && std::chrono::steady_clock::now() < ramped) std::this_thread::sleep_for(10ms);
    // Uses the value kept by the last ReadVmeas, so no further request is sent.
    EXPECT_EQ(nim->GetVmeas().value, 25);
    EXPECT_EQ(nim->ReadChannelStatus(), 0x0404);  // both channels positive, stable, without error
    EXPECT_EQ(nim->GetModuleStatus(), 1);

    // High-precision NIM: identity and adjustment on the write identifier, the extended ramp.
    CHVModNIMHP* hp = Entry("ZPV 13")->modNIMHP;
    CHVModNIMHP* hp14 = Entry("NIM 14")->modNIMHP;
    ASSERT_NE(hp, nullptr);
    ASSERT_NE(hp14, nullptr);
    EXPECT_EQ(hp->ReadModuleInfo().valid, ValidMark);
    hp->SetAdjustment(1);
    EXPECT_EQ(hp->ReadAdjustment(), 1);
    // The exponent travels with the value as a byte of its own and must come back unchanged, so
    // both are compared.
    hp->SetVset({100000, 0xFD, ValidMark, ""});
    const ValueCell24Exp vset = hp->ReadVset();
    EXPECT_EQ(vset.value, 100000u);
    EXPECT_EQ(vset.exponent, 0xFD);
    // The ramp=5 of the configuration is read back as 50, that is in tenths.
    EXPECT_EQ(hp14->ReadExtendedRamp(), 50);
    EXPECT_EQ(hp->ReadExtendedRamp(), CHVChnNIMHP::NoExtendedRamp);
    // The module configured with noextramp=1 has just reported NoExtendedRamp. No box was opened,
    // so a missing extended ramp does not count as a communication error.
    EXPECT_TRUE(boxes.empty());

    // A status event of module 7 lands in the multi-channel window's status line.
    HV834xxx->SetModule(m7);
    bus->Run([](hvsim::BusAttachment::Modules& modules, hvsim::TimePoint, hvsim::Output& out) {
        for (auto& m : modules)
            if (m->Address() == 7) m->SendEvent(0xFB, 0x00, out);
    });
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (HV834xxx->StatusLabel1->text().isEmpty() && std::chrono::steady_clock::now() < deadline) {
        // Events are picked up when a request drains the receive buffer, so the loop must keep
        // reading; waiting alone would show nothing.
        m7->ReadVmeas();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(HV834xxx->StatusLabel1->text().toStdString(), "Savetyloop is not closed at CAN device 7");

    // A silent module: silent retries, then the question; Ignore leaves the cell invalid.
    Silence(11, true);
    // The timer is switched on first so that its stop by the communication error can be seen.
    HV833xxx->TimerHVChRefresh->SetEnabled(true);
    answer = platform::Answer::Ignore;
    EXPECT_EQ(m6->ReadVmeas().valid, 0);
    EXPECT_EQ(boxes, std::vector<std::string>{"Communication error!"});
    EXPECT_EQ(m6->GetCommState(), CommIgnored);
    EXPECT_FALSE(HV833xxx->TimerHVChRefresh->Enabled());
    Silence(11, false);
    // One answered request is enough to lead from CommIgnored back to CommOk, and the set value
    // written before the silence is still there.
    EXPECT_EQ(m6->ReadIset().value, 40000);
    EXPECT_EQ(m6->GetCommState(), CommOk);
}

}  // namespace
