// The channel grid through the real driver library on a virtual bus of this test process, against
// simulated KRLP modules: opened from the module map it shows live values; the main window's
// Identifier command gives the grid's module a new address, the old entry goes, and the module
// that logs on under its new address opens in the grid again.
#include "bus/CCommunication.h"
#include "bus/Cancom.h"
#include "dialogs/Identcfg.h"
#include "models/CHVMod24f.h"
#include "models/KeptMessages.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "platform/VclTimer.h"
#include "shell/Surroundings.h"
#include "shell/Tavrhvm.h"
#include "support/ProgramOnRealBus.h"
#include "windows/Krlp_hv_channels.h"
#include "windows/ModuleControlWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace krlpgrid;

namespace {

class GridBus : public ProgramOnRealBus {
protected:
    void SetUp() override {
        EnterProgram();
        ASSERT_TRUE(bus.Open("krlpgrid"));
        ASSERT_TRUE(bus.AddModule("class=44,addr=5,channels=24,vnom=3000,inom=3000,addrservice=1"));
        OpenMainWindow();
        w = std::make_unique<TKrlpChannels>();
        KrlpChannels = w.get();
        id = std::make_unique<TIDCfg>();
        IDCfg = id.get();
        StartRegistry([this] { return Entry(5) != nullptr; });
    }
    void TearDown() override {
        if (w) {
            w->FormClose();
            w->SetModule(nullptr);
        }
        StopRegistry();
        IDCfg = nullptr;
        id.reset();
        KrlpChannels = nullptr;
        w.reset();
        LeaveProgram();
    }

    TCANComunicator::ModList* Entry(int address) {
        for (const auto& e : reg->Entries())
            if (e->mod24f && ((e->mod24f->GetModuleCanId() >> 3) & 0x3F) == static_cast<uint32_t>(address)) return e.get();
        return nullptr;
    }
    // A click on the module's label; the window's activation follows (the offscreen platform
    // activates no window by itself).
    void ClickOnMap(int address) {
        form->FormMouseDown(Qt::LeftButton, Qt::NoModifier, MapX(address) + 20, MapY(address) + 10);
        if (w->isVisible()) w->FormActivate();
    }
    // One refresh cycle of the grid on the real bus.
    void Cycle(int channels) {
        form->LogOnTimer->SetEnabled(false);
        for (int i = 0; i < channels; ++i) w->TimerHVChRefresh->Fire();
    }

    std::unique_ptr<TKrlpChannels> w;
    std::unique_ptr<TIDCfg> id;
};

TEST_F(GridBus, OpenedFromTheMapAndReaddressedThroughTheIdentifierCommand) {
    ASSERT_NE(Entry(5), nullptr) << "the simulated module logged on";
    ClickOnMap(5);
    ASSERT_EQ(w->GetModule(), Entry(5)->mod24f);
    EXPECT_TRUE(w->WindowShown());
    EXPECT_EQ(w->Cells()->RowCount(), 25);
    Cycle(24);
    EXPECT_EQ(w->Cell(ColVnominal, 24), "3000.00");
    EXPECT_EQ(w->Cell(ColStatus, 24), "Off");

    // Identifier: the selected entry (the grid's module) gets address 9.
    for (const auto& e : reg->Entries()) e->cursor = e.get() == Entry(5);
    int opened = 0;
    ModuleControlWindow::ModalRunner() = [&](QDialog* d) {
        if (d != IDCfg) return int(QDialog::Rejected);
        ++opened;
        IDCfg->FormActivate();
        EXPECT_EQ(IDCfg->IDset->text(), "5") << "the address the module reports";
        IDCfg->IDset->setText("9");
        IDCfg->ChangeAddress();
        return int(QDialog::Accepted);
    };
    form->Identifier1Click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(Entry(5), nullptr) << "the old entry is gone";
    EXPECT_EQ(w->GetModule(), nullptr) << "the grid let go of the removed model";
    EXPECT_FALSE(w->WindowShown());

    // The module logs on under its new address and opens in the grid with its values.
    RealBus::TakeLogOns(*reg, [this] { return Entry(9) != nullptr; });
    ASSERT_NE(Entry(9), nullptr);
    ClickOnMap(9);
    ASSERT_EQ(w->GetModule(), Entry(9)->mod24f);
    Cycle(24);
    EXPECT_EQ(w->Cell(ColVnominal, 1), "3000.00");
    EXPECT_EQ(w->GetModule()->GetCommState(), CommOk);
}

}  // namespace
