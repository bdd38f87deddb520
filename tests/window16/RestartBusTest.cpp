// A module that logs on again while its control window is open, through the real registry, the
// main window's registry host and the real driver library against a simulated module: after a
// restart the window goes on with the module's new model (refresh, channel names); when a module
// of another family logs on at the address, the window says that its module went away.
#include "bus/CCommunication.h"
#include "bus/Cancom.h"
#include "bus_attachment.h"
#include "models/CHVMod16Std.h"
#include "models/KeptMessages.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "platform/VclTimer.h"
#include "shell/Tavrhvm.h"
#include "windows/Hvvset16ch.h"
#include "support/RealBus.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

using namespace std::chrono_literals;

namespace {

class ModuleLogsOnAgain : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        platform::SetArguments({"hevoran"});
        ClearKeptMessages();
        platform::InstallScript({[](const platform::MessageRequest&) { return platform::Answer::Ignore; }, {}, {}, {}});
        platform::SetExitHook([](int) {});
        ASSERT_TRUE(bus.Open("restart"));
        ASSERT_TRUE(bus.AddModule("class=0,addr=5,vnom=3000,inom=3000,fw=4.02,ramp=10000"));
        form = std::make_unique<THVMainForm>();
        HVMainForm = form.get();
        form->ActivateTimer1->SetEnabled(false);
        w = std::make_unique<THV831xxx>();
        HV831xxx = w.get();
        host = MakeMainFormRegistryHost();
        reg = std::make_unique<TCANComunicator>(host.get());
        RealBus::TakeLogOns(*reg, [this] { return reg->FindByName("KPV 05") != nullptr; });
        form->Registry = reg.get();
    }
    void TearDown() override {
        if (w) {
            w->FormClose();
            w->SetModule(nullptr);
        }
        if (form) form->Registry = nullptr;
        reg.reset();
        HV831xxx = nullptr;
        w.reset();
        HVMainForm = nullptr;
        form.reset();
        bus.Close();
        platform::RemoveScript();
        platform::ClearExitHook();
        qunsetenv("XDG_CONFIG_HOME");
    }
    CHVMod16Std* Registered() const {
        TCANComunicator::ModList* e = reg->FindByName("KPV 05");
        return e ? e->mod16Std : nullptr;
    }
    // Lets the window refresh on real ticks until `done` holds (at most 5 s).
    static bool RefreshUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(10ms);
        }
        return done();
    }

    QTemporaryDir config;
    RealBus bus;
    std::unique_ptr<RegistryHost> host;
    std::unique_ptr<THVMainForm> form;
    std::unique_ptr<THV831xxx> w;
    std::unique_ptr<TCANComunicator> reg;
};

TEST_F(ModuleLogsOnAgain, TheOpenWindowFollowsItOrSaysItWentAway) {
    form->FormMouseDown(Qt::LeftButton, Qt::NoModifier, 70 * 5 + 120, 50);
    ASSERT_EQ(w->GetModule(), Registered());
    // The log-ons are handed to the registry by the test, at the moments it chooses.
    form->LogOnTimer->SetEnabled(false);
    w->FormActivate();
    // Channel 2 is switched on and renamed by the operator.
    w->SelectChannel(2);
    QKeyEvent on(QEvent::KeyPress, Qt::Key_O, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &on);
    ASSERT_TRUE(RefreshUntil([this] { return w->Panels[2]->Status->text() == "On"; }));
    w->Panels[2]->ChLabel->setText("HV left");
    std::strcpy(w->GetModule()->ChannelName(2), "HV left");
    const CHVMod16Std* before = w->GetModule();

    // hvsim's "restart 5": the module comes up with its channels off and logs on again.
    bus.Sim().Run([](hvsim::BusAttachment::Modules& modules, hvsim::TimePoint now, hvsim::Output& out) {
        modules[0]->Restart(now, out);
    });
    RealBus::TakeLogOns(*reg, [&] { return Registered() && Registered() != before; });
    ASSERT_NE(Registered(), before) << "the module logged on again";
    EXPECT_EQ(w->GetModule(), Registered());
    EXPECT_TRUE(w->TimerHVChRefresh->Enabled());
    EXPECT_EQ(w->StatusLabel1->text(), "KPV 05 logged on again");
    EXPECT_STREQ(w->GetModule()->ChannelName(2), "HV left");
    EXPECT_TRUE(RefreshUntil([this] { return w->Panels[2]->Status->text() == "Off"; }))
        << "the window shows the restarted module: " << w->Panels[2]->Status->text().toStdString();
    EXPECT_EQ(w->Panels[2]->ChLabel->text(), "HV left");

    // The module falls silent and an I/O card logs on at its address.
    bus.Sim().Run([](hvsim::BusAttachment::Modules& modules, hvsim::TimePoint, hvsim::Output&) {
        modules[0]->SetSilent(true);
    });
    ASSERT_TRUE(bus.AddModule("class=4,addr=5,channels=8"));
    RealBus::TakeLogOns(*reg, [this] { return reg->FindByName("FJU 05") != nullptr; });
    ASSERT_NE(reg->FindByName("FJU 05"), nullptr);
    EXPECT_EQ(w->GetModule(), nullptr);
    EXPECT_FALSE(w->TimerHVChRefresh->Enabled());
    EXPECT_EQ(w->StatusLabel1->text(), "KPV 05 went away: FJU 05 logged on in its place");
}

}  // namespace
