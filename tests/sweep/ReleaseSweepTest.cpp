// Every control window of the program, with all forms created as the program creates them and its
// access codes entered: each command that opens a box, question or modal dialog, and each button of
// the service dialogs the commands show, while the module is released, replaced by a module of
// another family, or logs on again as a module of the same family.
#include "models/CHVMod16Std.h"
#include "models/CHVMod244SHP.h"
#include "models/CHVMod24SHP.h"
#include "models/CHVMod24f.h"
#include "models/CHVMod8Std.h"
#include "models/CHVModIOStd.h"
#include "models/CHVModNIMHP.h"
#include "models/CHVModNIMStd.h"
#include "models/KeptMessages.h"
#include "models/RequestLoop.h"
#include "platform/AccessCodes.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "shell/Tavrhvm.h"
#include "support/RecordingDriver.h"
#include "support/ReleaseSweep.h"
#include "support/SimulatedModules.h"
#include "windows/Hvviset16ch.h"
#include "windows/Hvviset8ch.h"
#include "windows/Hvviset8chf.h"
#include "windows/Hvvset16ch.h"
#include "windows/Hvvset16chflt.h"
#include "windows/Hvvset2chhp.h"
#include "windows/Hvvset2chstd.h"
#include "windows/Hvvset8ch.h"
#include "windows/Hvvset8chm.h"
#include "windows/Krlp_hv_channels.h"
#include "windows/Vmecanhviset12ch.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr char kAccessCode[] = "sweep";

class Sweep : public ::testing::Test, public ScriptedOperator {
protected:
    void SetUp() override {
        // One code opens every password-guarded command of the control windows.
        QByteArray codes;
        for (const char* key : {"WindowFlash", "WindowAdjustment", "WindowSetup", "WindowChannels", "WindowNominals"})
            codes += QByteArray(key) + '\t' + kAccessCode + '\n';
        ASSERT_TRUE(platform::WriteFileAtomic(platform::SettingsFilePath(QStringLiteral("Access.cfg")), codes));
        platform::ReloadAccessCodes();
        platform::SetArguments({"hevoran"});
        models::SetRetryPause([] {});
        platform::SetWaitHook([](int) {});
        ClearKeptMessages();
        InstallOperator();
    }
    void TearDown() override {
        QFile::remove(platform::SettingsFilePath(QStringLiteral("Access.cfg")));
        platform::ReloadAccessCodes();
        RemoveOperator();
        platform::SetWaitHook({});
        models::SetRetryPause(nullptr);
        platform::SetArguments({"hevoran"});
    }

    // How many of the window's commands, and of the buttons of the dialogs they show, open a box
    // with the access codes entered: the sweep must reach at least these.
    struct Reached {
        int commands;
        int buttons;
    };

    // Sweeps `window` against the simulated module `spec` (its address and class), a fresh model
    // bound each time; the key target is the window unless given.
    template <class Model, class Window>
    void Run(Window* window, const std::string& spec, Reached floor, QWidget* keyTarget = nullptr,
             std::function<void()> prepare = {}) {
        ASSERT_NE(window, nullptr);
        SCOPED_TRACE(window->objectName().toStdString());
        hvsim::SimModule& s = sim.AddLoggedOn(spec);
        const auto id = static_cast<uint16_t>((s.Address() << 3) | 0x200);
        const auto cls = static_cast<uint8_t>(s.DeviceClass());
        ReleaseSweep<Model> sweep(
            *window, keyTarget ? keyTarget : window, *this, driver, sim,
            [window, id, cls] {
                auto m = std::make_unique<Model>();
                m->SetModuleId(id);
                m->SetDeviceClass(cls);
                window->SetModule(m.get());
                return m;
            },
            std::move(prepare), QString::fromLatin1(kAccessCode));
        const SweepReach reach = sweep.Run();
        EXPECT_GE(reach.commands, floor.commands) << "commands that opened a box";
        EXPECT_GE(reach.buttons, floor.buttons) << "dialog buttons that opened a box";
        window->SetModule(nullptr);
        window->hide();
    }

    RecordingDriver driver;
    SimulatedModules sim{driver};
};

TEST_F(Sweep, SixteenChannelWindow) { Run<CHVMod16Std>(HV831xxx, "class=0,addr=5,vnom=3000,inom=3000", {39, 1}); }

TEST_F(Sweep, EightChannelWindows) {
    Run<CHVMod24SHP>(HV832xxx, "class=1,addr=9,vnom=2000,inom=500", {40, 0});
    Run<CHVMod24SHP>(HV832xx3, "class=3,addr=12,vnom=2000,inom=2000", {40, 0});
    Run<CHVMod8Std>(HV833xxx, "class=6,addr=6,vnom=3000,inom=1000", {37, 1});
    Run<CHVMod244SHP>(HV834xxx, "class=7,addr=7,vnom=1000,inom=1000", {36, 1});
}

TEST_F(Sweep, IoCardWindow) { Run<CHVModIOStd>(HV815xxx, "class=4,addr=5,channels=8,vnom=500,inom=1000", {38, 1}); }

TEST_F(Sweep, NimWindows) {
    Run<CHVModNIMStd>(HV861xxx, "class=10,addr=12,vnom=3000,inom=3000", {17, 1});
    Run<CHVModNIMHP>(HV862xxx, "class=11,addr=14,vnom=3000,inom=500", {19, 1});
}

TEST_F(Sweep, KrlpPanelWindows) {
    Run<CHVMod24f>(HV835xxx, "class=24,addr=5,channels=8,vnom=3000,inom=3000", {47, 19}, nullptr,
                   [] { HV835xxx->SelectChannel(1); });
    Run<CHVMod24f>(HV831xxxf, "class=21,addr=7,channels=16,vnom=3000,inom=3000", {45, 19}, nullptr,
                   [] { HV831xxxf->SelectChannel(1); });
}

TEST_F(Sweep, KrlpChannelGrid) {
    Run<CHVMod24f>(KrlpChannels, "class=27,addr=6,channels=4,vnom=3000,inom=500", {48, 19}, KrlpChannels->ChnStrGrid,
                   [] { KrlpChannels->FormActivate(); });
}

}  // namespace
