// A rack that restarts, goes silent or is told to log on again while the program runs: the main
// window with its own registry host, the real driver library and simulated modules of every window
// family on a virtual bus, the operator answering every "Communication error!" with Ignore (or
// Retry). After each disturbance the program takes the modules' log-ons again, every module is on
// the map and every open window follows its module's new model with live values. The program's
// ends without the exit question (Abort, and the signals in a program of its own) log every module
// off, so that the next start finds them all.
#include "bus/CCommunication.h"
#include "bus/Cancom.h"
#include "bus/CancomFamilies.h"
#include "bus/Startup.h"
#include "dialogs/Canhw.h"
#include "dialogs/Resetcan.h"
#include "models/CHVMod16Std.h"
#include "models/CHVMod24SHP.h"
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
#include "support/SpawnedProgram.h"
#include "windows/Hvviset16ch.h"
#include "windows/Hvvset16ch.h"
#include "windows/Hvvset2chstd.h"
#include "windows/Hvvset8ch.h"
#include "windows/Krlp_hv_channels.h"
#include "windows/ChannelPanel.h"
#include "windows/Vmecanhviset12ch.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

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


// Whether every simulated module on the bus has had its log-on answered.
bool EverySimulatedModuleLoggedOn(RealBus& bus) {
    bool all = true;
    bus.Sim().Run([&all](hvsim::BusAttachment::Modules& modules, hvsim::TimePoint, hvsim::Output&) {
        for (const auto& m : modules)
            if (!m->LoggedOn()) all = false;
    });
    return all;
}

// The CAN hardware settings the start-up connection reads: USB interface, line 0, 125 kbit/s.
bool WriteCanSettings() {
    const QString cfg = THVMainForm::SettingsFilePath(QStringLiteral("can.cfg"));
    QDir().mkpath(QFileInfo(cfg).path());
    QFile file(cfg);
    return file.open(QIODevice::WriteOnly) && file.write("3\n0\n0\n125\n0\n0\n0\n0\n0\n") > 0;
}

// The address a module description names.
int AddressOf(const std::string& spec) {
    const size_t at = spec.find("addr=");
    return at == std::string::npos ? -1 : std::stoi(spec.substr(at + 5));
}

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
        ASSERT_TRUE(EveryModuleRegistered()) << Missing();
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
        startup::SetHooks({});
        ResetDlg = nullptr;
        resetDialog.reset();
        CAN_HW_Dialog = nullptr;
        hardware.reset();
    }

    TCANComunicator::ModList* EntryAt(int address) const {
        for (const auto& e : reg->Entries())
            if (mapui::AddressOf(*e) == address) return e.get();
        return nullptr;
    }
    std::string Missing() const {
        std::string text = "missing:";
        for (const RackModule& m : kRack)
            if (!EntryAt(m.address)) text += " " + std::to_string(m.address);
        return text;
    }
    bool EveryModuleRegistered() const {
        for (const RackModule& m : kRack)
            if (!EntryAt(m.address)) return false;
        return true;
    }
    bool EveryModuleLoggedOn() { return EverySimulatedModuleLoggedOn(bus); }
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
    // "Reset CAN" → "RESET CAN PC" (or "Reset HV" with "RESET_HV" typed: the modules restart
    // first): the registry goes (every module logged off) and the start-up connection connects the
    // line again with the settings of can.cfg and makes a new registry.
    void PressReset(bool hv = false) {
        platform::SetArguments({"hevoran", "wuf"});  // no start-up wait
        ASSERT_TRUE(WriteCanSettings());
        hardware = std::make_unique<TCAN_HW_Dialog>();
        CAN_HW_Dialog = hardware.get();
        startup::Hooks hooks;
        hooks.bindDriver = [](const QString& name) { return new CCommunication(name.toStdString()); };
        startup::SetHooks(hooks);
        resetDialog = std::make_unique<TResetDlg>();
        ResetDlg = resetDialog.get();
        // The program deletes the registry and the driver table it replaces.
        (void)reg.release();
        bus.ReleaseTable();
        if (hv) {
            typed.push_back(QStringLiteral("RESET_HV"));
            resetDialog->Button2Click();
        } else {
            resetDialog->Button1Click();
        }
        bus.AdoptTable();
        reg.reset(form->Registry);
        ASSERT_NE(form->Registry, nullptr) << "connected again";
    }
    // The module at the address hears and says nothing; when it speaks again it comes back powered
    // up afresh.
    void Silence(int address, bool on) {
        bus.Sim().Run([address, on](hvsim::BusAttachment::Modules& modules, hvsim::TimePoint now, hvsim::Output& out) {
            for (auto& m : modules) {
                if (static_cast<int>((m->Identifier() >> 3) & 0x3F) != address) continue;
                m->SetSilent(on);
                if (!on) m->Restart(now, out);
            }
        });
    }
    // The module at the address answers nothing and sends nothing (on), or answers again where it
    // was (off), as the simulator's "silent" command does.
    void SetSilent(int address, bool on) {
        bus.Sim().Run([address, on](hvsim::BusAttachment::Modules& modules, hvsim::TimePoint, hvsim::Output&) {
            for (auto& m : modules)
                if (static_cast<int>((m->Identifier() >> 3) & 0x3F) == address) m->SetSilent(on);
        });
    }
    // The frames the module at the address received so far (requests and writes).
    size_t FramesTo(int address) {
        size_t n = 0;
        for (const auto& [id, data] : bus.Writes())
            if (static_cast<int>((id >> 3) & 0x3F) == address) ++n;
        return n;
    }
    // Whether the module at the address heard a frame with this command byte, waiting up to 2 s.
    bool HeardCommand(int address, uint8_t command) {
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        do {
            for (const auto& [id, data] : bus.Writes())
                if (static_cast<int>((id >> 3) & 0x3F) == address && !data.empty() && data[0] == command) return true;
            std::this_thread::sleep_for(10ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
    // The colour the map shows the module at the address in (invalid when it is not on the map).
    QColor MapColour(int address) const {
        for (const MapLabel& l : form->MapLabels())
            if (l.pos == QPoint(MapX(address), MapY(address))) return l.colour;
        return QColor();
    }
    // Channel 0 of a classic module switched on with a high set value, through its model.
    void SwitchOnChannel0(int address) {
        const void* model = mapui::ModelOf(*EntryAt(address));
        auto drive = [](auto* m, auto cell) {
            m->SelectChannel(0);
            m->SetVset(cell);
            m->SetChannelOnMask(1);
        };
        if (address == 0) drive(static_cast<CHVMod16Std*>(const_cast<void*>(model)), ValueCell16{0x6000, ValidMark});
        if (address == 8) drive(static_cast<CHVMod24SHP*>(const_cast<void*>(model)), ValueCell24{0x600000, ValidMark});
    }
    // What the window shows of channel 0 (set value and status) after a few refresh ticks.
    std::string ShownChannel0(ModuleControlWindow* w) {
        for (int i = 0; i < 3; ++i) {
            w->TimerHVChRefresh->Fire();
            QCoreApplication::processEvents();
        }
        if (w->Panels.empty()) return std::string();
        const ChannelPanel* p = w->Panels[0];
        return p->Vset->text().toStdString() + " / " + p->Status->text().toStdString();
    }
    // The program runs on real ticks until `done` holds, for at most `limit`; the general status
    // timer (15 s in the program) is fired at once and then 4 s after each of its ticks, as a timer
    // would: a tick that ran late is not made up for by ticks in a row.
    bool RunProgram(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        auto nextStatus = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (std::chrono::steady_clock::now() >= nextStatus) {
                if (form->GesStatTimer->Enabled()) form->GesStatTimer->Fire();
                nextStatus = std::chrono::steady_clock::now() + 4s;
            }
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return done();
    }

    std::unique_ptr<RegistryHost> mainHost = MakeMainFormRegistryHost();
    std::vector<std::unique_ptr<ModuleControlWindow>> windows;
    std::unique_ptr<TCAN_HW_Dialog> hardware;
    std::unique_ptr<TResetDlg> resetDialog;
};

// ----- disturbances ------------------------------------------------------------------------------

enum class Disturbance { RackRestarted, ModuleRestarted, LineCommand1, ResetCanPc, ResetHv };

struct Case {
    Disturbance disturbance;
    int openWindow;  // address of the module whose window is open; -1: the map alone
    platform::Answer answer;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    static const std::map<Disturbance, std::string> names = {{Disturbance::RackRestarted, "RackRestarted"},
                                                             {Disturbance::ModuleRestarted, "ModuleRestarted"},
                                                             {Disturbance::LineCommand1, "LineCommand1"},
                                                             {Disturbance::ResetCanPc, "ResetCanPc"},
                                                             {Disturbance::ResetHv, "ResetHv"}};
    std::string name = names.at(info.param.disturbance);
    name += info.param.openWindow < 0 ? "_Map" : "_Window" + std::to_string(info.param.openWindow);
    name += info.param.answer == platform::Answer::Retry ? "_Retry" : "_Ignore";
    return name;
}

class Disturbed : public Rack, public ::testing::WithParamInterface<Case> {};

TEST_P(Disturbed, EveryModuleIsBackOnTheMapAndEveryWindowFollowsIt) {
    const Case c = GetParam();
    messageAnswer = c.answer;
    // The Retry rows: the rack is switched off, and the operator, asked about a module, switches it
    // on again and answers Retry. An operator who retries a module that does not come back ends up
    // ignoring it.
    const bool retried = c.answer == platform::Answer::Retry;
    if (retried)
        onMessage = [this](const platform::MessageRequest&) {
            if (!bus.SimulatorRunning()) {
                EXPECT_TRUE(bus.StartSimulator());
            }
            if (boxes.size() >= 3) messageAnswer = platform::Answer::Ignore;
        };
    ModuleControlWindow* window = c.openWindow >= 0 ? WindowOf(c.openWindow) : nullptr;
    if (window) Open(c.openWindow);
    // The module the single restart hits: the one whose window is open, else the eight-channel one,
    // which answers nothing until its log-on is answered.
    const int restarted = c.openWindow >= 0 ? c.openWindow : 8;

    // A module that restarts comes back with its channels off: a channel switched on before must
    // not still be shown on after it.
    const bool restarts = c.disturbance == Disturbance::RackRestarted || c.disturbance == Disturbance::ModuleRestarted;
    const bool channelShown =
        restarts && (c.openWindow == 0 || c.openWindow == 8);
    std::string shownBefore;
    if (channelShown) {
        SwitchOnChannel0(c.openWindow);
        shownBefore = ShownChannel0(window);
    }

    RunProgram([] { return false; }, 300ms);
    ForgetBoxes();

    switch (c.disturbance) {
    case Disturbance::RackRestarted:
        if (retried)
            bus.StopSimulator();
        else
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
    case Disturbance::ResetCanPc:
    case Disturbance::ResetHv:
        PressReset(c.disturbance == Disturbance::ResetHv);
        if (HasFatalFailure()) return;
        break;
    }
    // The reset closes the 16-channel, KRLP panel and grid windows before it lets the registry go;
    // the other windows stay open and take their module again from the new registry.
    const bool reset = c.disturbance == Disturbance::ResetCanPc || c.disturbance == Disturbance::ResetHv;
    const bool closedByReset = reset && (c.openWindow == 0 || c.openWindow == 45 || c.openWindow == 5);
    const bool windowStays = window && !closedByReset;

    // Within 10 s every module has logged on again and is on the map with a model of its own.
    auto recovered = [&] {
        if (!bus.SimulatorRunning() || !EveryModuleRegistered() || !EveryModuleLoggedOn()) return false;
        if (!windowStays) return true;
        return BoundModel(c.openWindow) == mapui::ModelOf(*EntryAt(c.openWindow)) &&
               window->TimerHVChRefresh->Enabled();
    };
    EXPECT_TRUE(RunProgram(recovered, 10s)) << "boxes asked: " << boxes.size() << ", registered "
                                            << EveryModuleRegistered() << ", logged on "
                                            << (bus.SimulatorRunning() && EveryModuleLoggedOn())
                                            << ", kept log-ons " << KeptLogOnCount();
    ASSERT_TRUE(bus.SimulatorRunning()) << "the operator was asked while the rack was off";
    // A module that logs on again answers once its log-on is answered: the operator is not asked
    // about it.
    if (retried) {
        EXPECT_EQ(boxes.size(), 1u) << "after Retry the module that came back is not asked about again";
    } else {
        EXPECT_TRUE(boxes.empty()) << boxes.size() << " questions";
    }
    EXPECT_FALSE(BusRequestsHeld());
    EXPECT_TRUE(form->LogOnTimer->Enabled());
    EXPECT_TRUE(form->GesStatTimer->Enabled()) << "the general status is read again";
    EXPECT_EQ(form->StatLabel3->palette().color(QPalette::WindowText), QColor(0, 0, 0))
        << form->StatLabel3->text().toStdString();
    // The map holds every module once, with no entry left over from before.
    EXPECT_EQ(reg->Count(), static_cast<int>(kRack.size()));
    if (window && !windowStays) {
        // A window the reset closed stays closed and holds no model.
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(BoundModel(c.openWindow), nullptr);
    }
    if (windowStays) {
        // The window shows its module's model of now, and its refresh goes on without a question.
        TCANComunicator::ModList* e = EntryAt(c.openWindow);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(BoundModel(c.openWindow), mapui::ModelOf(*e));
        if (reset) {
            EXPECT_EQ(window->StatusLabel1->text(), e->name + QStringLiteral(" logged on again"));
        }
        ForgetBoxes();
        for (int i = 0; i < 3; ++i) window->TimerHVChRefresh->Fire();
        EXPECT_TRUE(boxes.empty()) << "the window reads its module again";
        if (channelShown) {
            EXPECT_NE(ShownChannel0(window), shownBefore) << "channel 0 as before the restart";
        }
    }
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (Disturbance d : {Disturbance::RackRestarted, Disturbance::ModuleRestarted, Disturbance::LineCommand1,
                          Disturbance::ResetCanPc}) {
        cases.push_back({d, -1, platform::Answer::Ignore});
        for (const RackModule& m : kRack) cases.push_back({d, m.address, platform::Answer::Ignore});
    }
    // "Reset HV" restarts the modules and closes more windows; the ones it leaves open follow too.
    for (int address : {8, 32, 24}) cases.push_back({Disturbance::ResetHv, address, platform::Answer::Ignore});
    cases.push_back({Disturbance::RackRestarted, 8, platform::Answer::Retry});
    cases.push_back({Disturbance::RackRestarted, -1, platform::Answer::Retry});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Rack, Disturbed, ::testing::ValuesIn(AllCases()), CaseName);

// A window the reset left open whose module is not in the new registry says so and waits: it takes
// its module when that logs on later, but not a module of another family at its address.
TEST_F(Rack, AWindowLeftOpenByTheResetWaitsForItsOwnModule) {
    messageAnswer = platform::Answer::Ignore;
    Open(8);
    Open(32);
    // Module 8 is silent through the reset; a class-1 module takes the I/O card's address.
    Silence(8, true);
    Silence(32, true);
    ASSERT_TRUE(bus.AddModule("class=1,addr=32,channels=8,vnom=3000,inom=2000"));
    PressReset();
    if (HasFatalFailure()) return;

    auto modelAt = [this](int address) {
        TCANComunicator::ModList* e = EntryAt(address);
        return e ? mapui::ModelOf(*e) : nullptr;
    };
    ASSERT_TRUE(RunProgram([&] { return modelAt(32) && modelAt(24) && modelAt(45); }, 10s));
    EXPECT_EQ(HV832xxx->GetModule(), nullptr);
    EXPECT_EQ(HV832xxx->StatusLabel1->text(), QStringLiteral("KPV 08 went away"));
    EXPECT_EQ(HV815xxx->GetModule(), nullptr);
    EXPECT_EQ(HV815xxx->StatusLabel1->text(), QStringLiteral("FJU 32 went away: KPV 32 logged on in its place"));

    // Module 8 comes back: its window shows it again.
    Silence(8, false);
    ASSERT_TRUE(RunProgram([&] { return modelAt(8) && BoundModel(8) == modelAt(8); }, 10s));
    EXPECT_EQ(HV832xxx->StatusLabel1->text(), QStringLiteral("KPV 08 logged on again"));
    EXPECT_TRUE(HV832xxx->TimerHVChRefresh->Enabled());
    ForgetBoxes();
    for (int i = 0; i < 3; ++i) HV832xxx->TimerHVChRefresh->Fire();
    EXPECT_TRUE(boxes.empty()) << "the window reads its module again";
    EXPECT_EQ(HV815xxx->GetModule(), nullptr);
}

// ----- a module that stops answering ----------------------------------------------------------------

const QColor kGreen(0, 128, 0), kBlue(0, 0, 255), kYellow(255, 255, 0), kRed(255, 0, 0);

struct SilentCase {
    int address;  // the module that stops answering
    bool window;  // its window is open (else the map alone reads it)
};

std::string SilentCaseName(const ::testing::TestParamInfo<SilentCase>& info) {
    return (info.param.window ? "Window" : "Map") + std::to_string(info.param.address);
}

size_t Questions(const std::vector<platform::MessageRequest>& boxes) {
    size_t n = 0;
    for (const platform::MessageRequest& b : boxes)
        if (b.text == QLatin1String("Communication error!")) ++n;
    return n;
}

class SilentModule : public Rack, public ::testing::WithParamInterface<SilentCase> {};

// The operator answers Ignore when the module stops answering: asked once, and then the program stays
// in the operator's hands: the window says that the module does not answer and closes at once, the
// window of another module goes on refreshing and takes a value, the map paints the silent module as
// not good. When the module answers again, its window shows live values and the map its real status,
// without a question.
TEST_P(SilentModule, IsAskedAboutOnceAndTheProgramStaysInTheOperatorsHands) {
    const SilentCase c = GetParam();
    ModuleControlWindow* window = c.window ? WindowOf(c.address) : nullptr;
    if (window) Open(c.address);
    // Another module's window, where the operator sets channel 2 to 1000 V.
    const int other = c.address == 8 ? 0 : 8;
    Open(other);
    auto setValueInOtherWindow = [&] {
        if (other == 8)
            HV832xxx->SetVoltageFromText(QStringLiteral("1000"), 2);
        else
            HV831xxx->SetVoltageFromText(QStringLiteral("1000"), 2);
    };
    RunProgram([] { return false; }, 300ms);
    ForgetBoxes();
    const QString name = EntryAt(c.address)->name;

    SetSilent(c.address, true);
    const size_t otherFrames = FramesTo(other);
    RunProgram([this] { return !boxes.empty(); }, 10s);
    // The window's ticks and the status readings go on trying the module, without asking again.
    RunProgram([] { return false; }, 5s);
    EXPECT_EQ(Questions(boxes), 1u) << "asked once";
    EXPECT_EQ(boxes.size(), Questions(boxes)) << "no other box";
    EXPECT_FALSE(families::ModuleAnswers(*EntryAt(c.address)));
    if (window) {
        EXPECT_EQ(window->StatusLabel1->text(), name + QStringLiteral(" does not answer"));
        // KRLP windows go on refreshing; the others keep their refresh stopped.
        const bool krlp = c.address == 45 || c.address == 5;
        EXPECT_EQ(window->TimerHVChRefresh->Enabled(), krlp);
    }
    const QColor silentColour = MapColour(c.address);
    EXPECT_TRUE(silentColour == kYellow || silentColour == kRed) << silentColour.name().toStdString();

    // Another module's window goes on refreshing, and a value set there reaches its module.
    ModuleControlWindow* otherWindow = WindowOf(other);
    EXPECT_TRUE(otherWindow->TimerHVChRefresh->Enabled());
    EXPECT_GT(FramesTo(other), otherFrames + 10) << "the other window refreshes its module";
    setValueInOtherWindow();
    EXPECT_TRUE(HeardCommand(other, 0xA2)) << "the set value reached module " << other;

    // The silent module's window closes at once, and opens again without a question.
    if (window) {
        QMetaObject::invokeMethod(window, "close", Qt::QueuedConnection);
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_TRUE(RunProgram([window] { return !window->isVisible(); }, 5s));
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s) << "closed within a second";
        Open(c.address);
        RunProgram([] { return false; }, 1s);
    }
    EXPECT_EQ(Questions(boxes), 1u) << "asked once";

    // The module answers again: live values and the map's real colour, without a question.
    SetSilent(c.address, false);
    auto back = [&] {
        if (!families::ModuleAnswers(*EntryAt(c.address))) return false;
        const QColor colour = MapColour(c.address);
        if (colour != kGreen && colour != kBlue) return false;
        return !window || (window->TimerHVChRefresh->Enabled() &&
                           window->StatusLabel1->text() != name + QStringLiteral(" does not answer"));
    };
    EXPECT_TRUE(RunProgram(back, 10s)) << "map colour " << MapColour(c.address).name().toStdString();
    EXPECT_EQ(Questions(boxes), 1u) << "not asked when it answers again";
    if (window) {
        const size_t before = FramesTo(c.address);
        ForgetBoxes();
        for (int i = 0; i < 3; ++i) window->TimerHVChRefresh->Fire();
        EXPECT_TRUE(boxes.empty());
        EXPECT_GT(FramesTo(c.address), before) << "the window reads its module again";
        EXPECT_TRUE(families::ModuleAnswers(*EntryAt(c.address)));
    }
}

INSTANTIATE_TEST_SUITE_P(Rack, SilentModule,
                         ::testing::Values(SilentCase{0, true}, SilentCase{8, true}, SilentCase{32, true},
                                           SilentCase{24, true}, SilentCase{45, true}, SilentCase{5, true},
                                           SilentCase{8, false}, SilentCase{45, false}),
                         SilentCaseName);

// A module let go with Ignore that comes back by logging on again (it restarted): its window, whose
// refresh the question stopped, follows the new model and refreshes it, without a question.
TEST_F(Rack, AWindowStoppedByTheQuestionRefreshesItsModuleThatLoggedOnAgain) {
    Open(8);
    RunProgram([] { return false; }, 300ms);
    ForgetBoxes();
    SetSilent(8, true);
    ASSERT_TRUE(RunProgram([this] { return !boxes.empty(); }, 10s));
    ASSERT_FALSE(HV832xxx->TimerHVChRefresh->Enabled());
    const QString name = EntryAt(8)->name;
    Silence(8, false);  // powered up afresh: it logs on again
    // (A new model may take the freed one's address: the window's status line tells the follow.)
    EXPECT_TRUE(RunProgram(
        [&] {
            return HV832xxx->StatusLabel1->text() == name + QStringLiteral(" logged on again") &&
                   BoundModel(8) == mapui::ModelOf(*EntryAt(8)) && HV832xxx->TimerHVChRefresh->Enabled();
        },
        10s));
    EXPECT_EQ(Questions(boxes), 1u);
    const size_t heard = FramesTo(8);
    for (int i = 0; i < 3; ++i) HV832xxx->TimerHVChRefresh->Fire();
    EXPECT_GT(FramesTo(8), heard);
    EXPECT_EQ(Questions(boxes), 1u);
}

// Retry while the module is still silent: as before, a question after every five failed attempts.
class SilentModuleRetried : public Rack, public ::testing::WithParamInterface<int> {};

TEST_P(SilentModuleRetried, IsAskedAgainAfterEveryFiveAttempts) {
    const int address = GetParam();
    ModuleControlWindow* window = WindowOf(address);
    Open(address);
    form->LogOnTimer->SetEnabled(false);
    form->GesStatTimer->SetEnabled(false);
    window->TimerHVChRefresh->SetEnabled(false);
    RunProgram([] { return false; }, 200ms);
    ForgetBoxes();
    SetSilent(address, true);
    // The requests the module heard before each question.
    std::vector<size_t> heard;
    const size_t start = FramesTo(address);
    messageAnswer = platform::Answer::Retry;
    onMessage = [&](const platform::MessageRequest&) {
        heard.push_back(FramesTo(address) - start);
        if (heard.size() == 3) messageAnswer = platform::Answer::Ignore;
    };
    window->TimerHVChRefresh->Fire();
    // Five attempts of the failing read before each question (a KRLP identity read is three requests).
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0] % 5, 0u) << heard[0];
    EXPECT_GT(heard[0], 0u);
    EXPECT_EQ(heard[1], 2 * heard[0]);
    EXPECT_EQ(heard[2], 3 * heard[0]);
}

INSTANTIATE_TEST_SUITE_P(Rack, SilentModuleRetried, ::testing::Values(0, 45));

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
    Silence(address, true);

    int code = -1;
    for (int i = 0; i < 50 && code < 0; ++i) {
        try {
            WindowOf(address)->TimerHVChRefresh->Fire();
        } catch (const platform::ExitRequested& e) {
            code = e.code;
        }
    }
    ASSERT_EQ(code, 1) << "the program ended after Abort";
    // The program's socket goes with its port, which the bus's receiver thread may still hold for a
    // moment after the release returned.
    const auto left = std::chrono::steady_clock::now() + 10s;
    while (bus.Participants() > 1 && std::chrono::steady_clock::now() < left) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(bus.Participants(), 1) << "the program left the bus; the modules stay";
    for (const RackModule& m : kRack) {
        if (m.address == address) continue;  // silent: it hears nothing
        EXPECT_TRUE(bus.SawWriteTo(static_cast<uint32_t>(0x200 | (m.address << 3)), {0xD8, 0x00}))
            << "logged off: module " << m.address;
    }

    // The silent module comes back; the next program finds every module.
    Silence(address, false);
    StopRegistry();
    ASSERT_TRUE(bus.Connect());
    StartRegistry(*mainHost, [this] { return EveryModuleRegistered() && EveryModuleLoggedOn(); });
    EXPECT_TRUE(EveryModuleRegistered());
    EXPECT_TRUE(EveryModuleLoggedOn());
}

INSTANTIATE_TEST_SUITE_P(Rack, Aborted, ::testing::Values(8, 45));

}  // namespace

// ----- the demo rack ------------------------------------------------------------------------------

namespace {

// The modules ./run.sh starts, from the list it reads.
std::vector<std::string> DemoModules() {
    std::vector<std::string> specs;
    std::ifstream in(HEVORAN_DEMO_MODULES);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') specs.push_back(line);
    return specs;
}

class DemoRack : public ProgramOnRealBus {
protected:
    void TearDown() override {
        StopRegistry();
        LeaveProgram();
    }
    std::unique_ptr<RegistryHost> mainHost = MakeMainFormRegistryHost();
};

TEST_F(DemoRack, EveryModuleReachesTheMapAfterTheStartUpScan) {
    EnterProgram();
    ASSERT_TRUE(bus.Open("disturbances"));
    std::vector<int> addresses;
    for (const std::string& spec : DemoModules()) {
        if (spec.starts_with("class=crate")) continue;  // the crate controller is no module of the map
        ASSERT_TRUE(bus.AddModule(spec));
        addresses.push_back(AddressOf(spec));
    }
    ASSERT_GE(addresses.size(), 10u) << "the demo's list was read";
    OpenMainWindow();
    auto missing = [&] {
        std::vector<int> left;
        for (int a : addresses) {
            bool found = false;
            for (const auto& e : reg->Entries())
                if (mapui::AddressOf(*e) == a) found = true;
            if (!found) left.push_back(a);
        }
        return left;
    };
    reg = std::make_unique<TCANComunicator>(mainHost.get());
    form->Registry = reg.get();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!missing().empty() && std::chrono::steady_clock::now() < deadline)
        RealBus::TakeLogOns(*reg, [&] { return missing().empty(); });
    EXPECT_EQ(missing(), std::vector<int>{});
    EXPECT_EQ(reg->Count(), static_cast<int>(addresses.size()));
    EXPECT_TRUE(EverySimulatedModuleLoggedOn(bus));
    // No module is told over and over to go into service mode.
    EXPECT_FALSE(bus.SawWriteTo(4, {0xE0, 0x04}));

    // The right arrow visits every module of the rack in address order, whatever its series word.
    std::sort(addresses.begin(), addresses.end());
    for (const auto& e : reg->Entries()) e->cursor = mapui::AddressOf(*e) == addresses.front();
    std::vector<int> visited{addresses.front()};
    for (size_t i = 1; i < addresses.size(); ++i) {
        form->FormKeyDown(Qt::Key_Right, Qt::NoModifier);
        for (const auto& e : reg->Entries())
            if (e->cursor) visited.push_back(mapui::AddressOf(*e));
    }
    EXPECT_EQ(visited, addresses);
}

}  // namespace

// ----- signals ------------------------------------------------------------------------------------

namespace {

// The program in a process of its own is told to end (SIGTERM, SIGINT, SIGHUP): it logs every
// module off and leaves the bus, so that a program started after it finds every module.
class Signalled : public ProgramOnRealBus, public ::testing::WithParamInterface<int> {
protected:
    void TearDown() override {
        program.reset();  // killed when still running
        registry.reset();
        LeaveProgram();
    }
    std::unique_ptr<SpawnedProgram> program;
    QuietRegistryHost quiet;
    std::unique_ptr<TCANComunicator> registry;
};

TEST_P(Signalled, EveryModuleIsLoggedOffAndTheNextProgramFindsThemAll) {
    const int signal = GetParam();
    EnterProgram();
    ASSERT_TRUE(bus.OpenModulesOnly("disturbances"));
    bus.WatchWrites([](uint32_t id) { return (id & 0x200) != 0; });
    for (const RackModule& m : kRack) ASSERT_TRUE(bus.AddModule(m.spec));
    ASSERT_TRUE(WriteCanSettings());

    program = std::make_unique<SpawnedProgram>(HEVORAN_PROGRAM, std::vector<std::string>{"wuf"},  // no start-up wait
                                               std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(program->Started());
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!EverySimulatedModuleLoggedOn(bus) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(EverySimulatedModuleLoggedOn(bus)) << "the program took every module's log-on";
    ASSERT_EQ(bus.Participants(), 2);

    program->Signal(signal);
    ASSERT_TRUE(program->WaitForEnd(30s));
    EXPECT_TRUE(program->ExitedNormally()) << "ended in order, not by the signal";
    EXPECT_EQ(program->ExitCode(), 128 + signal);
    for (const RackModule& m : kRack)
        EXPECT_TRUE(bus.SawWriteTo(static_cast<uint32_t>(0x200 | (m.address << 3)), {0xD8, 0x00}))
            << "logged off: module " << m.address;
    EXPECT_EQ(bus.Participants(), 1) << "the program's socket is gone from the bus folder";

    // The next program finds every module.
    ASSERT_TRUE(bus.BindDriver());
    registry = std::make_unique<TCANComunicator>(&quiet);
    auto all = [&] {
        for (const RackModule& m : kRack) {
            bool found = false;
            for (const auto& e : registry->Entries())
                if (mapui::AddressOf(*e) == m.address) found = true;
            if (!found) return false;
        }
        return EverySimulatedModuleLoggedOn(bus);
    };
    const auto second = std::chrono::steady_clock::now() + 30s;
    while (!all() && std::chrono::steady_clock::now() < second) RealBus::TakeLogOns(*registry, all);
    EXPECT_TRUE(all());
}

INSTANTIATE_TEST_SUITE_P(Program, Signalled, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

}  // namespace
