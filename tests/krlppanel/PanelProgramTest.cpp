// The KRLP panel windows in the running program: modules of classes 20 and 21 log on to the
// registry of the main window, the map's cursor and Enter open their panel windows, and a
// communication error answered with Retry while percent mode is on puts the class-20 module of the
// registry into final calibration (the program's KRLP surroundings read the windows' percent mode
// and the registry).
#include "PanelFixture.h"

#include "bus/Cancom.h"
#include "shell/Tavrhvm.h"
#include "support/QuietRegistryHost.h"

#include <QComboBox>

namespace {

class PanelProgram : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        // A class-20 module is registered where the service messages put it: at address 63.
        sim.Add("class=20,addr=63,vnom=3000,inom=3000");
        sim.Add("class=21,addr=6,channels=16,vnom=3000,inom=3000");
        form = std::make_unique<THVMainForm>();
        HVMainForm = form.get();
        form->ActivateTimer1->SetEnabled(false);
        reg = std::make_unique<TCANComunicator>(&host);
        driver.QueueReceived(static_cast<uint16_t>((6 << 3) | 0x200), {0xD8, 0x65, 21});
        driver.QueueReceived(static_cast<uint16_t>((63 << 3) | 0x200), {0xD8, 0x65, 20});
        for (int i = 0; i < 50 && (driver.PendingCount() > 0 || KeptLogOnCount() > 0); ++i) reg->ProcessLogOns();
        form->Registry = reg.get();
        ASSERT_EQ(reg->Count(), 2);
    }
    void TearDown() override {
        w8->SetModule(nullptr);
        w16->SetModule(nullptr);
        form->Registry = nullptr;
        reg.reset();
        HVMainForm = nullptr;
        form.reset();
        InsertionMode = 0;
        PanelTest::TearDown();
    }
    CHVMod24f* ModelOfClass(int cls) {
        for (const auto& e : reg->Entries())
            if (e->mod24f && e->mod24f->GetDeviceClass() == cls) return e->mod24f;
        return nullptr;
    }
    // The map's cursor on the module of a class, then Enter.
    void Open(int cls) {
        for (const auto& e : reg->Entries()) e->cursor = e->mod24f && e->mod24f->GetDeviceClass() == cls;
        form->FormKeyDown(Qt::Key_Return, Qt::NoModifier);
    }

    QuietRegistryHost host;
    std::unique_ptr<THVMainForm> form;
    std::unique_ptr<TCANComunicator> reg;
};

TEST_F(PanelProgram, EnterOnTheMapOpensThePanelWindowOfTheModulesClassWithLiveValues) {
    Open(20);
    w8->FormActivate();  // as the window manager does when the window comes up
    EXPECT_EQ(w8->GetModule(), ModelOfClass(20));
    EXPECT_EQ(w8->MBox->count(), 2);  // every KRLP module of the registry
    EXPECT_TRUE(w8->N15->isVisible());  // the view switch for class 20
    Ticks(*w8, 1);
    EXPECT_EQ(w8->StatusLabel3->text(), w8->MBox->currentText());
    EXPECT_FALSE(w8->Panels[0]->Vmeas->text().isEmpty());

    Open(21);
    EXPECT_EQ(w16->GetModule(), ModelOfClass(21));
    EXPECT_EQ(Krlp().WindowModule(ProgramWindow::KrlpPanel16), ModelOfClass(21));
    Ticks(*w16, 16);
    EXPECT_FALSE(w16->Panels[15]->isHidden());
    EXPECT_FALSE(w16->Panels[15]->Status->text().isEmpty());
}

TEST_F(PanelProgram, RetryInPercentModePutsTheClass20ModuleIntoFinalCalibration) {
    Arguments({"", "", "qax"});
    Open(20);
    w8->ToolButton14Click();
    ASSERT_TRUE(w8->PercentMode());
    CHVMod24f* class20 = ModelOfClass(20);
    const uint32_t serial = class20->GetSerialNumber();

    // A module that does not answer is bound; the operator answers Retry, then Ignore.
    CHVMod24f* silent = AddModule("class=24,addr=9,channels=8,vnom=3000,inom=3000");
    silent->SetModuleId(static_cast<uint16_t>(11 << 3));
    w8->SetModule(silent);
    messageAnswer = platform::Answer::Retry;
    int asked = 0;
    onMessage = [&](const platform::MessageRequest&) {
        if (++asked > 1) messageAnswer = platform::Answer::Ignore;
    };
    ClearSent();
    Ticks(*w8, 1);
    const SentFrame calibration{Call::Write, 0x004,
                                {0xE0, 0x03, 0x00, uint8_t(serial >> 16), uint8_t(serial >> 8), uint8_t(serial)}, ""};
    const std::vector<SentFrame> sent = driver.Sent(Call::Write);
    EXPECT_NE(std::find(sent.begin(), sent.end(), calibration), sent.end());
    // (The Ignore that follows puts the class-20 module back into normal mode, [E0 04].)
    EXPECT_EQ(sent.back(), (SentFrame{Call::Write, 0x004, {0xE0, 0x04}, ""}));
}

}  // namespace
