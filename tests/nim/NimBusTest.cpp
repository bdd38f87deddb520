// The NIM windows through the real driver library on a virtual bus of this test process, against a
// simulated standard module (class 10, address 3), a high-precision one (class 11, address 5) and
// a second standard one (class 13, address 4): a click on the map opens the window of the module's
// family, the module box lists that family only and a typed name of the other family binds
// nothing, the refresh shows the module's values, a set voltage ramps the module, and the set-up
// dialog writes the auto-start mask of the window's module.
#include "bus/CCommunication.h"
#include "bus/Cancom.h"
#include "models/KeptMessages.h"
#include "models/RequestLoop.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "platform/VclTimer.h"
#include "shell/Surroundings.h"
#include "shell/Tavrhvm.h"
#include "support/ProgramOnRealBus.h"
#include "windows/Cfgjpv.h"
#include "windows/Hvvset2chhp.h"
#include "windows/Hvvset2chstd.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

class NimBus : public ProgramOnRealBus {
protected:
    void SetUp() override {
        EnterProgram();
        ASSERT_TRUE(bus.Open("nim"));
        bus.WatchWrites([](uint32_t id) { return id == 0x218 || id == 0x228; });
        ASSERT_TRUE(bus.AddModule("class=10,addr=3,vnom=3000,inom=3000,ramp=250"));
        ASSERT_TRUE(bus.AddModule("class=13,addr=4,vnom=2000,inom=1000"));
        ASSERT_TRUE(bus.AddModule("class=11,addr=5,vnom=4000,inom=500"));
        OpenMainWindow();
        std_ = std::make_unique<THV861xxx>();
        HV861xxx = std_.get();
        hp_ = std::make_unique<THV862xxx>();
        HV862xxx = hp_.get();
        cfg = std::make_unique<TCfgNIM>();
        CfgNIM = cfg.get();
        StartRegistry([this] {
            return reg->FindByName("NIM 03") && reg->FindByName("KPV 04") && reg->FindByName("NIM 05");
        });
    }
    void TearDown() override {
        if (cfg) cfg->hide();
        for (ModuleControlWindow* w : {static_cast<ModuleControlWindow*>(std_.get()), static_cast<ModuleControlWindow*>(hp_.get())})
            if (w) w->FormClose();
        if (std_) std_->SetModule(nullptr);
        if (hp_) hp_->SetModule(nullptr);
        StopRegistry();
        CfgNIM = nullptr;
        cfg.reset();
        HV862xxx = nullptr;
        hp_.reset();
        HV861xxx = nullptr;
        std_.reset();
        LeaveProgram();
    }
    void Click(int address) { form->FormMouseDown(Qt::LeftButton, Qt::NoModifier, 70 * address + 120, 50); }
    // Runs the window's refresh ticks until `done` holds (or two seconds pass).
    template <class Window, class Done>
    bool TickUntil(Window& w, Done done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            w.TimerHVChRefresh->Fire();
            if (done()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    std::unique_ptr<THV861xxx> std_;
    std::unique_ptr<THV862xxx> hp_;
    std::unique_ptr<TCfgNIM> cfg;
};

TEST_F(NimBus, StandardWindowOpenedFromTheMapDrivesItsModule) {
    ASSERT_NE(reg->FindByName("NIM 03"), nullptr) << "the simulated modules logged on";
    Click(3);
    ASSERT_EQ(std_->GetModule(), reg->FindByName("NIM 03")->modNIMStd);
    form->LogOnTimer->SetEnabled(false);
    std_->FormActivate();
    EXPECT_EQ(std_->MBox->currentText(), "NIM 03");
    QStringList listed;
    for (int i = 0; i < std_->MBox->count(); ++i) listed << std_->MBox->itemText(i);
    EXPECT_EQ(listed, (QStringList{"KPV 04", "NIM 03"})) << "the standard modules (classes 10 and 13) only";

    // A typed name of the high-precision family binds nothing.
    std_->ToolButton3Click();  // hot keys off: the module box takes typing
    std_->MBox->setEditText("NIM 05");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(std_->MBox, &enter);
    EXPECT_EQ(std_->GetModule(), reg->FindByName("NIM 03")->modNIMStd);
    std_->ToolButton3Click();

    // 300 V on channel B, started; the refresh shows the module getting there.
    typed = {QStringLiteral("B"), QStringLiteral("300")};
    std_->C1Click();
    std_->V1Click();
    EXPECT_TRUE(bus.SawWriteTo(0x218, {0xA2, 0x01, 0x2C}));
    std_->S1Click();
    EXPECT_TRUE(bus.SawWriteTo(0x218, {0x8A}));
    EXPECT_TRUE(TickUntil(*std_, [&] { return std_->Panels[1]->Vmeas->text() == "300"; }))
        << std_->Panels[1]->Vmeas->text().toStdString();
    EXPECT_EQ(std_->Panels[1]->Status->text(), "Remote, Positive, On, Kildis, Stable, ");
    EXPECT_EQ(std_->Panels[1]->Vset->text(), "300");
    EXPECT_EQ(std_->Panels[0]->Vnom->text(), "3000");
    EXPECT_TRUE(std::none_of(boxes.begin(), boxes.end(),
                             [](const platform::MessageRequest& b) { return b.text == "Communication error!"; }));
}

TEST_F(NimBus, HighPrecisionWindowAndItsSetupDialog) {
    Click(5);
    ASSERT_EQ(hp_->GetModule(), reg->FindByName("NIM 05")->modNIMHP);
    form->LogOnTimer->SetEnabled(false);
    hp_->FormActivate();
    EXPECT_EQ(hp_->windowTitle(), "Control of tavr JPV high precision supplies");
    EXPECT_TRUE(TickUntil(*hp_, [&] { return hp_->Panels[0]->Vnom->text() == "4000"; }));
    EXPECT_TRUE(hp_->ER1->isVisible()) << "the module answers the extended ramp";

    typed = {QStringLiteral("12.5")};
    hp_->ER1Click();
    EXPECT_TRUE(bus.SawWriteTo(0x228, {0xB5, 0x00, 0x7D}));

    // The set-up dialog writes channel A's auto-start mask and lets the window refresh again.
    cfg->SetDeviceClass(11);
    cfg->show();
    cfg->ComboBox1->setCurrentIndex(1);
    cfg->ComboBox1Change();
    EXPECT_FALSE(hp_->TimerHVChRefresh->Enabled()) << "the dialog polls the module";
    cfg->CheckListBox1->item(3)->setCheckState(Qt::Checked);
    cfg->Button2Click();
    EXPECT_TRUE(bus.SawWriteTo(0x228, {0xB9, 0x08}));
    EXPECT_FALSE(cfg->isVisible());
    EXPECT_TRUE(hp_->TimerHVChRefresh->Enabled());
}

}  // namespace
