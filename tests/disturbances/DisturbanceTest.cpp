// A rack that restarts, goes silent or is told to log on again while the program runs: the main
// window with its own registry host, the real driver library and simulated modules of every window
// family on a virtual bus, the operator answering every "Communication error!" with Ignore (or
// Retry). After each disturbance the program takes the modules' log-ons again, every module is on
// the map and every open window follows its module's new model with live values. The program's
// ends without the exit question (Abort, and the signals in a program of its own) log every module
// off, so that the next start finds them all.
#include "bus/CCommunication.h"
#include "bus/Cancom.h"
#include "bus/Startup.h"
#include "models/CommGuard.h"
#include "models/KeptMessages.h"
#include "models/RequestLoop.h"
#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "platform/VclTimer.h"
#include "shell/MapInteraction.h"
#include "shell/Surroundings.h"
#include "shell/Tavrhvm.h"
#include "support/ProgramOnRealBus.h"
#include "windows/Hvviset16ch.h"
#include "windows/Hvvset16ch.h"
#include "windows/Hvvset2chstd.h"
#include "windows/Hvvset8ch.h"
#include "windows/Krlp_hv_channels.h"
#include "windows/Vmecanhviset12ch.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// One module of every window family.
struct RackModule {
    int address;
    const char* spec;
};
const std::vector<RackModule> kRack = {
    {0, "class=0,addr=0,channels=16,vnom=3000,inom=3000,ramp=50000"},  // 16-channel window
    {8, "class=1,addr=8,channels=8,vnom=3000,inom=2000"},              // eight-channel window
    {32, "class=4,addr=32,channels=8"},                                 // I/O card window
    {24, "class=10,addr=24,vnom=3000,inom=3000"},                       // NIM window
    {45, "class=31,addr=45,channels=8,vnom=3000,inom=3000"},            // KRLP panel window
    {5, "class=44,addr=5,channels=24,vnom=3000,inom=3000"},             // channel grid
};


class Rack : public ProgramOnRealBus {
protected:
    void SetUp() override {
        EnterProgram();
        ASSERT_TRUE(bus.Open("disturbances"));
        bus.WatchWrites([](uint32_t id) { return (id & 0x200) != 0; });
        for (const RackModule& m : kRack) ASSERT_TRUE(bus.AddModule(m.spec));
        OpenMainWindow();
        windows.emplace_back(HV831xxx = new THV831xxx);
        windows.emplace_back(HV832xxx = new THV832xxx);
        windows.emplace_back(HV815xxx = new THV815xxx);
        windows.emplace_back(HV861xxx = new THV861xxx);
        windows.emplace_back(HV835xxx = new THV835xxx);
        windows.emplace_back(KrlpChannels = new TKrlpChannels);
        StartRegistry(*mainHost, [this] { return EveryModuleRegistered(); });
        ASSERT_TRUE(EveryModuleRegistered());
        // The program runs: the log-on scan and the general status reading.
        form->LogOnTimer->SetInterval(100);
        form->LogOnTimer->SetEnabled(true);
        form->GesStatTimer->SetEnabled(true);
    }
    void TearDown() override {
        for (auto& w : windows) w->FormClose();
        StopRegistry();
        HV831xxx = nullptr;
        HV832xxx = nullptr;
        HV815xxx = nullptr;
        HV861xxx = nullptr;
        HV835xxx = nullptr;
        KrlpChannels = nullptr;
        windows.clear();
        LeaveProgram();
    }

    TCANComunicator::ModList* EntryAt(int address) const {
        for (const auto& e : reg->Entries())
            if (mapui::AddressOf(*e) == address) return e.get();
        return nullptr;
    }
    bool EveryModuleRegistered() const {
        for (const RackModule& m : kRack)
            if (!EntryAt(m.address)) return false;
        return true;
    }
    // Whether every simulated module has had its log-on answered.
    bool EveryModuleLoggedOn() {
        bool all = true;
        bus.Sim().Run([&all](hvsim::BusAttachment::Modules& modules, hvsim::TimePoint, hvsim::Output&) {
            for (const auto& m : modules)
                if (!m->LoggedOn()) all = false;
        });
        return all;
    }
    // The window that shows the module at the address.
    ModuleControlWindow* WindowOf(int address) const {
        for (size_t i = 0; i < kRack.size(); ++i)
            if (kRack[i].address == address) return windows[i].get();
        return nullptr;
    }
    // The model the module's window is bound to (null when none).
    const void* BoundModel(int address) const {
        switch (address) {
        case 0: return HV831xxx->GetModule();
        case 8: return HV832xxx->GetModule();
        case 32: return HV815xxx->GetModule();
        case 24: return HV861xxx->GetModule();
        case 45: return HV835xxx->GetModule();
        case 5: return KrlpChannels->GetModule();
        default: return nullptr;
        }
    }
    // A click on the module's label on the map opens its window.
    void Open(int address) {
        form->FormMouseDown(Qt::LeftButton, Qt::NoModifier, MapX(address) + 20, MapY(address) + 10);
        ModuleControlWindow* w = WindowOf(address);
        ASSERT_TRUE(w->HasModule()) << "the window of the module at " << address << " opened";
        w->FormActivate();
    }
    // The program runs on real ticks until `done` holds, for at most `limit`; the general status
    // timer (15 s in the program) is fired at once and then every 4 s.
    bool RunProgram(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        auto nextStatus = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (std::chrono::steady_clock::now() >= nextStatus) {
                if (form->GesStatTimer->Enabled()) form->GesStatTimer->Fire();
                nextStatus += 4s;
            }
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return done();
    }

    std::unique_ptr<RegistryHost> mainHost = MakeMainFormRegistryHost();
    std::vector<std::unique_ptr<ModuleControlWindow>> windows;
};

// ----- disturbances ------------------------------------------------------------------------------

enum class Disturbance { RackRestarted, ModuleRestarted, LineCommand1 };

struct Case {
    Disturbance disturbance;
    int openWindow;  // address of the module whose window is open; -1: the map alone
    platform::Answer answer;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    static const std::map<Disturbance, std::string> names = {{Disturbance::RackRestarted, "RackRestarted"},
                                                             {Disturbance::ModuleRestarted, "ModuleRestarted"},
                                                             {Disturbance::LineCommand1, "LineCommand1"}};
    std::string name = names.at(info.param.disturbance);
    name += info.param.openWindow < 0 ? "_Map" : "_Window" + std::to_string(info.param.openWindow);
    name += info.param.answer == platform::Answer::Retry ? "_Retry" : "_Ignore";
    return name;
}

class Disturbed : public Rack, public ::testing::WithParamInterface<Case> {};

TEST_P(Disturbed, EveryModuleIsBackOnTheMapAndEveryWindowFollowsIt) {
    const Case c = GetParam();
    messageAnswer = c.answer;
    // An operator who retries a module that does not come back ends up ignoring it.
    if (c.answer == platform::Answer::Retry)
        onMessage = [this](const platform::MessageRequest&) {
            if (boxes.size() >= 3) messageAnswer = platform::Answer::Ignore;
        };
    ModuleControlWindow* window = c.openWindow >= 0 ? WindowOf(c.openWindow) : nullptr;
    if (window) Open(c.openWindow);
    // The module the single restart hits: the one whose window is open, else the eight-channel one,
    // which answers nothing until its log-on is answered.
    const int restarted = c.openWindow >= 0 ? c.openWindow : 8;

    RunProgram([] { return false; }, 300ms);
    ForgetBoxes();

    switch (c.disturbance) {
    case Disturbance::RackRestarted:
        ASSERT_TRUE(bus.RestartSimulator());
        break;
    case Disturbance::ModuleRestarted:
        bus.Sim().Run([restarted](hvsim::BusAttachment::Modules& modules, hvsim::TimePoint now, hvsim::Output& out) {
            for (auto& m : modules)
                if (static_cast<int>((m->Identifier() >> 3) & 0x3F) == restarted) m->Restart(now, out);
        });
        break;
    case Disturbance::LineCommand1:
        SendLineCommand(0, 1);
        break;
    }

    // Within 10 s every module has logged on again and is on the map with a model of its own.
    auto recovered = [&] {
        if (!EveryModuleRegistered() || !EveryModuleLoggedOn()) return false;
        if (!window) return true;
        return BoundModel(c.openWindow) == mapui::ModelOf(*EntryAt(c.openWindow)) &&
               window->TimerHVChRefresh->Enabled();
    };
    EXPECT_TRUE(RunProgram(recovered, 10s)) << "boxes asked: " << boxes.size() << ", registered "
                                            << EveryModuleRegistered() << ", logged on " << EveryModuleLoggedOn()
                                            << ", kept log-ons " << KeptLogOnCount();
    EXPECT_FALSE(BusRequestsHeld());
    EXPECT_TRUE(form->LogOnTimer->Enabled());
    EXPECT_TRUE(form->GesStatTimer->Enabled()) << "the general status is read again";
    EXPECT_EQ(form->StatLabel3->palette().color(QPalette::WindowText), QColor(0, 0, 0))
        << form->StatLabel3->text().toStdString();
    if (window) {
        // The window shows its module's model of now, and its refresh goes on without a question.
        TCANComunicator::ModList* e = EntryAt(c.openWindow);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(BoundModel(c.openWindow), mapui::ModelOf(*e));
        ForgetBoxes();
        for (int i = 0; i < 3; ++i) window->TimerHVChRefresh->Fire();
        EXPECT_TRUE(boxes.empty()) << "the window reads its module again";
    }
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (Disturbance d : {Disturbance::RackRestarted, Disturbance::ModuleRestarted, Disturbance::LineCommand1}) {
        cases.push_back({d, -1, platform::Answer::Ignore});
        for (const RackModule& m : kRack) cases.push_back({d, m.address, platform::Answer::Ignore});
    }
    cases.push_back({Disturbance::RackRestarted, 8, platform::Answer::Retry});
    cases.push_back({Disturbance::RackRestarted, -1, platform::Answer::Retry});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Rack, Disturbed, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace

// ----- Abort ------------------------------------------------------------------------------------

namespace {

// Abort in the "Communication error!" question of a classic window and of a KRLP window: the
// program ends with code 1 after logging every module off, so that a program started next finds
// them all.
class Aborted : public Rack, public ::testing::WithParamInterface<int> {};

TEST_P(Aborted, EveryModuleIsLoggedOffAndTheNextProgramFindsThemAll) {
    const int address = GetParam();
    Open(address);
    form->LogOnTimer->SetEnabled(false);
    messageAnswer = platform::Answer::Abort;
    auto silence = [address](bool on) {
        return [address, on](hvsim::BusAttachment::Modules& modules, hvsim::TimePoint now, hvsim::Output& out) {
            for (auto& m : modules) {
                if (static_cast<int>((m->Identifier() >> 3) & 0x3F) != address) continue;
                m->SetSilent(on);
                if (!on) m->Restart(now, out);  // it comes back powered up afresh
            }
        };
    };
    bus.Sim().Run(silence(true));

    int code = -1;
    for (int i = 0; i < 50 && code < 0; ++i) {
        try {
            WindowOf(address)->TimerHVChRefresh->Fire();
        } catch (const platform::ExitRequested& e) {
            code = e.code;
        }
    }
    ASSERT_EQ(code, 1) << "the program ended after Abort";
    for (const RackModule& m : kRack) {
        if (m.address == address) continue;  // silent: it hears nothing
        EXPECT_TRUE(bus.SawWriteTo(static_cast<uint32_t>(0x200 | (m.address << 3)), {0xD8, 0x00}))
            << "logged off: module " << m.address;
    }

    // The silent module comes back; the next program finds every module.
    bus.Sim().Run(silence(false));
    StopRegistry();
    ASSERT_TRUE(bus.Connect());
    StartRegistry(*mainHost, [this] { return EveryModuleRegistered() && EveryModuleLoggedOn(); });
    EXPECT_TRUE(EveryModuleRegistered());
    EXPECT_TRUE(EveryModuleLoggedOn());
}

INSTANTIATE_TEST_SUITE_P(Rack, Aborted, ::testing::Values(8, 45));

}  // namespace
