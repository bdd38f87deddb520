// The models through the real driver library (loaded by the driver binding from the program's
// folder) on a virtual bus, against simulated modules in this process: a read, a write, a status
// event in the drain, a silent module with the "Communication error!" question, the address read.
#include "ModelsFixture.h"

#include "bus_attachment.h"
#include "module_factory.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace std::chrono_literals;

namespace {

class BusIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        CreateModelWindows();
        HV831xxx->StatusLabel1->clear();
        HV831xxx->SetModule(nullptr);
        HV815xxx->SetModule(nullptr);
        ClearKeptMessages();
        busName = "models-" + std::to_string(getpid());
        // The driver library's CAN-API reads its configuration when it first needs it.
        setenv("HEVORAN_CANAPI", ("16=virtual:" + busName).c_str(), 1);
        models::SetModelEnvironment(&env);
        platform::Script script;
        script.onMessage = [this](const platform::MessageRequest& r) {
            boxes.push_back(r.text.toStdString());
            if (answers.empty()) return platform::Answer::Ignore;
            platform::Answer a = answers.front();
            answers.erase(answers.begin());
            return a;
        };
        platform::InstallScript(script);
        platform::SetExitHook([](int) {});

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
        bus->SetMonitor([this](const hvsim::Frame& f, bool sent) {
            if (!sent && f.id == 0x229) ++requestsTo5;
        });
        for (const char* text : {"class=0,addr=5,serial=0xABCDE", "class=4,addr=6,channels=8,addrservice=1"}) {
            auto config = hvsim::ModuleConfig::Parse(text, &error);
            ASSERT_TRUE(config) << error;
            auto module = hvsim::CreateModule(*config, &error);
            ASSERT_TRUE(module) << error;
            bus->AddModule(std::move(module));
        }
    }

    void TearDown() override {
        bus.reset();
        if (CanDriver && CanDriver->ReInitCanSystem) CanDriver->ReInitCanSystem(0);
        CanDriver = previous;
        platform::RemoveScript();
        platform::ClearExitHook();
        models::SetModelEnvironment(nullptr);
        unsetenv("HEVORAN_CANAPI");
    }

    // Drains through a model until both log-ons were kept (the drain keeps them for the scan).
    std::vector<KeptMessage> WaitForLogOns(CHVModIOStd& drainer, size_t count) {
        std::vector<KeptMessage> logOns;
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (logOns.size() < count && std::chrono::steady_clock::now() < deadline) {
            drainer.DrainMessages();
            KeptMessage kept;
            while (PopKeptLogOn(&kept)) logOns.push_back(kept);
            std::this_thread::sleep_for(20ms);
        }
        return logOns;
    }

    std::string busName;
    ModelsEnvironment env;
    std::unique_ptr<CCommunication> table;
    CCommunication* previous = nullptr;
    std::unique_ptr<hvsim::BusAttachment> bus;
    std::atomic<int> requestsTo5{0};
    std::vector<std::string> boxes;
    std::vector<platform::Answer> answers;
};

TEST_F(BusIntegration, ModelsTalkToSimulatedModulesThroughTheDriverLibrary) {
    CHVMod16Std hv;
    CHVModIOStd io;
    std::vector<KeptMessage> logOns = WaitForLogOns(io, 2);
    ASSERT_GE(logOns.size(), 2u);
    for (const KeptMessage& m : logOns) {
        if ((m.id & 0x7FF) == 0x228) {
            hv.SetModuleId(m.id);
            hv.SetDeviceClass(m.message.data()[2]);
            hv.StoreModuleStatus(m.message.data()[1]);
        } else if ((m.id & 0x7FF) == 0x230) {
            io.SetModuleId(m.id);
            io.SetDeviceClass(m.message.data()[2]);
        }
    }
    ASSERT_EQ(hv.GetModuleCanId(), 0x228);
    ASSERT_EQ(io.GetDeviceClass(), 4);
    hv.SetLogOn(1);
    io.SetLogOn(1);
    HV831xxx->SetModule(&hv);
    HV815xxx->SetModule(&io);

    // A read and a write.
    EXPECT_STREQ(hv.ReadModuleInfo().serial, "abcde");
    EXPECT_EQ(hv.GetModuleInfo().valid, ValidMark);
    hv.SelectChannel(3);
    ValueCell16 set;
    set.value = 12345;
    set.valid = ValidMark;
    hv.SetVset(set);
    EXPECT_EQ(hv.ReadVset().value, 12345);
    EXPECT_EQ(hv.GetCommState(), CommOk);

    NominalRecord nominal;
    nominal.voltage = 3000;
    nominal.current = 1234;
    io.SelectChannel(2);
    io.SetChannelNominal(nominal);
    const NominalRecord back = io.ReadChannelNominal();
    EXPECT_EQ(back.voltage, 3000);
    EXPECT_EQ(back.current, 1230);
    EXPECT_EQ(io.ReadModuleInfo().channels, 8);

    // A status event is drained before the next request and shown with its text.
    bus->Run([](hvsim::BusAttachment::Modules& modules, hvsim::TimePoint, hvsim::Output& out) {
        modules[0]->SendEvent(0x00, 0x40, out);
    });
    std::this_thread::sleep_for(100ms);
    hv.ReadVmeas();
    EXPECT_EQ(HV831xxx->StatusLabel1->text().toStdString(), "Temperature greater than 55°C at CAN device 5");

    // The address service of the I/O card.
    TNmt nmt;
    EXPECT_EQ(nmt.ReadModuleAddress(), 6);

    // A silent module: five attempts, the question, Retry gives five more, Ignore keeps the
    // old value with the valid mark 0.
    const ValueCell16 before = hv.ReadVset();
    bus->Run([](hvsim::BusAttachment::Modules& modules, hvsim::TimePoint, hvsim::Output&) {
        modules[0]->SetSilent(true);
    });
    std::this_thread::sleep_for(50ms);
    requestsTo5 = 0;
    answers = {platform::Answer::Retry, platform::Answer::Ignore};
    const ValueCell16 after = hv.ReadVset();
    EXPECT_EQ(boxes, (std::vector<std::string>{"Communication error!", "Communication error!"}));
    EXPECT_EQ(requestsTo5.load(), 10);
    EXPECT_EQ(after.value, before.value);
    EXPECT_EQ(after.valid, InvalidMark);
    EXPECT_STREQ(after.time, before.time);
    EXPECT_EQ(hv.GetCommState(), CommIgnored);

    HV831xxx->SetModule(nullptr);
    HV815xxx->SetModule(nullptr);
}

}  // namespace
