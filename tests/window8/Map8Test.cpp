// Opening the eight-channel windows from the module map, and switching a window to another module
// of its family through its module list.
#include "Window16Fixture.h"

#include "bus/Cancom.h"
#include "models/CHVMod24SHP.h"
#include "models/CHVMod8Std.h"
#include "shell/MapInteraction.h"
#include "shell/Tavrhvm.h"
#include "windows/Hvviset8ch.h"
#include "windows/Hvviset8chf.h"
#include "windows/Hvvset8ch.h"
#include "windows/Hvvset8chm.h"
#include "support/ProgramFormsInstalled.h"
#include "support/QuietRegistryHost.h"

#include <QComboBox>
#include <QKeyEvent>

#include <cstring>
#include <QApplication>

namespace {

// The map is a grid of eight columns: the low three address bits give the column, the rest the
// row. Address 14 is column 6 of row 1, so the click goes to x 540, y 80.
int X(int address) { return 70 * (address & 7) + 120; }
int Y(int address) { return 30 * (address >> 3) + 50; }

// Builds the main form, three windows and a registry filled by log-ons, so that a click on the map
// finds real entries.
class Map8 : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Pairs of address and device class. 6 and 14 share class 6 and so one window; classes 1
        // and 3 share a model type but not a window.
        const std::pair<int, int> modules[] = {{6, 6}, {14, 6}, {9, 1}, {12, 3}};
        for (auto [address, cls] : modules) {
            hvsim::Output out;
            sim.Add("class=" + std::to_string(cls) + ",addr=" + std::to_string(address) + ",vnom=2000,inom=1000")
                .HandleFrame(hvsim::Frame::Make(static_cast<uint16_t>((address << 3) | 0x200), {0xD8, 0x01}), sim.now,
                             out);
        }
        form = std::make_unique<THVMainForm>();
        HVMainForm = form.get();
        form->ActivateTimer1->SetEnabled(false);
        w833 = std::make_unique<THV833xxx>();
        HV833xxx = w833.get();
        w832 = std::make_unique<THV832xxx>();
        HV832xxx = w832.get();
        w8323 = std::make_unique<THV832xx3>();
        HV832xx3 = w8323.get();
        reg = std::make_unique<TCANComunicator>(&host);
        // The registry gets its own log-on frames through the driver; the frames above went
        // straight to the simulated modules. The identifier for address 6 is 0x230.
        for (auto [address, cls] : modules)
            driver.QueueReceived(static_cast<uint16_t>((address << 3) | 0x200),
                                 {0xD8, 0x65, static_cast<uint8_t>(cls)});
        // Runs until both the driver queue and the kept log-ons are empty. The limit of 50 rounds
        // keeps a log-on that is never settled from hanging the test.
        for (int i = 0; i < 50 && (driver.PendingCount() > 0 || KeptLogOnCount() > 0); ++i) reg->ProcessLogOns();
        form->Registry = reg.get();
        for (const auto& e : reg->Entries()) e->cursor = 0;
        Clear();
    }
    // The windows hold plain pointers to models reached through the registry, so they are hidden
    // and detached before it goes. The form lets go of the registry first for the same reason.
    void TearDown() override {
        for (QWidget* x : std::initializer_list<QWidget*>{w833.get(), w832.get(), w8323.get()}) x->hide();
        w833->SetModule(nullptr);
        w832->SetModule(nullptr);
        w8323->SetModule(nullptr);
        form->Registry = nullptr;
        reg.reset();
        HV833xxx = nullptr;
        HV832xxx = nullptr;
        HV832xx3 = nullptr;
        HVMainForm = nullptr;
        form.reset();
        WindowTest::TearDown();
    }
    // Returns null for an address without an entry. The pointer belongs to the registry and ends
    // with it.
    TCANComunicator::ModList* At(int address) {
        for (const auto& e : reg->Entries())
            if (mapui::AddressOf(*e) == address) return e.get();
        return nullptr;
    }

    // Declared ahead of the registry, which keeps its address: members are destroyed in reverse
    // order.
    QuietRegistryHost host;
    ProgramFormsInstalled programForms_;  // the module lists take the registry through it
    std::unique_ptr<THVMainForm> form;
    std::unique_ptr<THV833xxx> w833;
    std::unique_ptr<THV832xxx> w832;
    std::unique_ptr<THV832xx3> w8323;
    std::unique_ptr<TCANComunicator> reg;
};

TEST_F(Map8, EachClassOpensItsOwnWindow) {
    ASSERT_TRUE(At(6) && At(6)->mod8Std);
    form->FormMouseDown(Qt::LeftButton, Qt::NoModifier, X(6), Y(6));
    EXPECT_EQ(w833->GetModule(), At(6)->mod8Std);
    EXPECT_TRUE(w833->isVisible());
    EXPECT_EQ(w833->MBox->count(), 2);
    EXPECT_EQ(w833->ErrV1->text(), "0x0000");
    form->FormMouseDown(Qt::LeftButton, Qt::NoModifier, X(12), Y(12));
    EXPECT_EQ(w8323->GetModule(), At(12)->mod24SHP);
    // Address 12 fills the same model member as address 9, so the class has to decide the window;
    // this one is still empty.
    EXPECT_EQ(w832->GetModule(), nullptr);
    form->FormMouseDown(Qt::LeftButton, Qt::NoModifier, X(9), Y(9));
    EXPECT_EQ(w832->GetModule(), At(9)->mod24SHP);
    EXPECT_EQ(w832->MBox->count(), 2);  // every module of the 24-bit model, class 3 included
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Map8, ModuleListSwitchesWithinTheFamilyOnly) {
    form->FormMouseDown(Qt::LeftButton, Qt::NoModifier, X(6), Y(6));
    ASSERT_EQ(w833->GetModule(), At(6)->mod8Std);
    // Written straight into the second module's model, so the label can show this name only if the
    // switch took the names from there.
    std::strcpy(At(14)->mod8Std->ChannelName(1), "Cathode");
    w833->MBox->setCurrentIndex(w833->MBox->findText(At(14)->name));
    EXPECT_EQ(w833->GetModule(), At(14)->mod8Std);
    EXPECT_EQ(w833->Panels[1]->ChLabel->text(), "Cathode");
    // A typed name of another family changes nothing.
    w833->ToolButton3Click();  // typing mode: the list takes keys
    w833->MBox->setEditable(true);
    w833->MBox->setEditText(At(9)->name);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Delivered before the call returns, so the result can be checked at once.
    QApplication::sendEvent(w833->MBox, &enter);
    EXPECT_EQ(w833->GetModule(), At(14)->mod8Std);
}

}  // namespace
