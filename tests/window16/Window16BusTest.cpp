// The 16-channel window through the real driver library (loaded by the driver binding from the
// program's folder) on a virtual bus of this test process, against a simulated class-0 module:
// the module logs on, a click on the map opens the window, a set voltage and the switching reach
// the module, and the measured voltage follows the ramp on real timer ticks; the module restarts
// and logs on again while the window is open.
#include "bus/CCommunication.h"
#include "bus/Cancom.h"
#include "bus_attachment.h"
#include "models/CHVMod16Std.h"
#include "models/KeptMessages.h"
#include "models/ModelEnvironment.h"
#include "models/RequestLoop.h"
#include "module_factory.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "platform/VclTimer.h"
#include "shell/Surroundings.h"
#include "shell/Tavrhvm.h"
#include "windows/Hvvset16ch.h"
#include "support/ProgramOnRealBus.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

class Window16Bus : public ProgramOnRealBus {
protected:
    void SetUp() override {
        EnterProgram();
        ASSERT_TRUE(bus.Open("window16"));
        bus.WatchWrites([](uint32_t id) { return id == 0x228; });
        ASSERT_TRUE(bus.AddModule("class=0,addr=5,vnom=3000,inom=3000,fw=4.02,ramp=10000"));
        OpenMainWindow();
        w = std::make_unique<THV831xxx>();
        HV831xxx = w.get();
        StartRegistry(Host(), [this] { return reg->FindByName("KPV 05") != nullptr; });
    }
    void TearDown() override {
        if (w) {
            w->FormClose();
            w->SetModule(nullptr);
        }
        StopRegistry();
        HV831xxx = nullptr;
        w.reset();
        LeaveProgram();
    }

    // The registry's host: a quiet one, or the main window's where the test needs its answers.
    virtual RegistryHost& Host() { return host; }

    std::unique_ptr<THV831xxx> w;
};

TEST_F(Window16Bus, OpenedFromTheMapSetSwitchedAndRamping) {
    ASSERT_NE(reg->FindByName("KPV 05"), nullptr) << "the simulated module logged on";
    form->FormMouseDown(Qt::LeftButton, Qt::NoModifier, 70 * 5 + 120, 50);
    ASSERT_EQ(w->GetModule(), reg->FindByName("KPV 05")->mod16Std);
    EXPECT_EQ(w->MBox->currentText(), "KPV 05");
    EXPECT_TRUE(form->LogOnTimer->Enabled()) << "started again after the opening";
    // The log-on scan would take the module's events off the bus before the window's drain.
    form->LogOnTimer->SetEnabled(false);
    w->FormActivate();

    // Edit mode: 1000 V typed into channel 2 and Enter.
    w->ToolButton3Click();
    QLineEdit* vset = w->Panels[2]->Vset;
    w->SelectChannel(2);
    vset->setText("1000");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(vset, &enter);
    EXPECT_TRUE(bus.SawWrite({0xA2, 0x41, 0x1B}));  // 1000.03 V of 3000 V: 16667 counts

    // Hotkey mode: O switches the selected channel on.
    w->ToolButton3Click();
    QKeyEvent on(QEvent::KeyPress, Qt::Key_O, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &on);
    EXPECT_TRUE(bus.SawWrite({0xCC, 0x00, 0x04}));

    // Real ticks: the window refreshes itself; the measured voltage of channel 2 follows the ramp.
    std::vector<double> seen;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const double v = w->Panels[2]->Vmeas->text().trimmed().toDouble();
        if (seen.empty() || v != seen.back()) seen.push_back(v);
        if (v >= 999.0) break;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(seen.size(), 3u) << "several distinct readings on the way up";
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
    EXPECT_NEAR(seen.back(), 1000.0, 1.0);
    EXPECT_EQ(w->Panels[2]->Status->text(), "On");
    EXPECT_NEAR(w->Panels[2]->Vset->text().trimmed().toDouble(), 1000.0, 0.05);
    EXPECT_EQ(w->StatusLabel3->text(), "KPV 05");

    // A module event reaches the status line through the next refresh.
    bus.Sim().Run([](hvsim::BusAttachment::Modules& modules, hvsim::TimePoint, hvsim::Output& out) {
        modules[0]->SendEvent(0x61, 0x00, out);
    });
    const auto eventDeadline = std::chrono::steady_clock::now() + 3s;
    while (w->StatusLabel1->text().isEmpty() && std::chrono::steady_clock::now() < eventDeadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(w->StatusLabel1->text(), "Savetyloop is not closed at CAN device 5");
}

// A module that logs on again while its window is open, through the main window's registry host:
// after a restart the window goes on with the module's new model (refresh, channel names); when a
// module of another family logs on at the address, the window says that its module went away.
class ModuleLogsOnAgain : public Window16Bus {
protected:
    RegistryHost& Host() override { return *mainHost; }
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

    std::unique_ptr<RegistryHost> mainHost = MakeMainFormRegistryHost();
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
