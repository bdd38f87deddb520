// The main window's Identifier and Bit rate commands: the timers stopped around the dialogs and
// restored afterwards, the modules that qualify for a new identifier, the binding to the I/O card
// window and a whole address change through the menu.
#include "IddlgFixture.h"

#include "dialogs/Bitrate.h"
#include "dialogs/Identcfg.h"
#include "models/CHVMod24f.h"
#include "models/CHVModIOStd.h"
#include "platform/CommandLine.h"
#include "platform/VclTimer.h"
#include "shell/Tavrhvm.h"
#include "support/ProgramFormsInstalled.h"
#include "windows/Hvviset16ch.h"
#include "windows/Hvviset8ch.h"
#include "windows/Krlp_hv_channels.h"
#include "windows/ModuleControlWindow.h"

#include <QAction>
#include <QLineEdit>
#include <QTemporaryDir>

namespace {

// Runs menu commands on real windows, but a replaced ModalRunner takes the place of the modal
// loop: it notes the dialog and four timer states, then lets whileShown act as the operator. A
// test logs modules on with UseRegistry, marks the chosen ones by a cursor of 1 and starts the
// command by its handler or its menu action. Frames, waits and messages come from the base
// fixture. The program's global window pointers are set in SetUp and cleared in TearDown, before
// the members they point to are destroyed.
class MainMenu : public DialogTest {
protected:
    ProgramFormsInstalled programForms_;  // the identifier dialog binds its module through the windows
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_TRUE(config.isValid());
        // Must be set before the main window is built, so that settings looked up under this
        // variable come from the temporary directory and not from the user's own.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        platform::SetArguments({"hevoran"});
        form = std::make_unique<THVMainForm>();
        HVMainForm = form.get();
        // Keeps this timer from firing in the middle of a test.
        form->ActivateTimer1->SetEnabled(false);
        HV815xxx = ioWindow.get();
        HV833xxx = window833.get();
        IDCfg = identifier.get();
        BtrForm = bitRate.get();
        // Returns at once instead of waiting for an operator. The result 0 equals
        // QDialog::Rejected, so what a test changes has to happen in whileShown.
        ModuleControlWindow::ModalRunner() = [this](QDialog* d) {
            shown.push_back(d);
            // Read before whileShown runs, so the values show how the command left the timers when
            // it opened the dialog. The order is log-on, status, I/O card window, 8-channel
            // window.
            timersWhileShown = {form->LogOnTimer->Enabled(), form->GesStatTimer->Enabled(),
                                ioWindow->TimerHVChRefresh->Enabled(), window833->TimerHVChRefresh->Enabled()};
            if (whileShown) whileShown(d);
            return 0;
        };
        // The I/O card window refreshes, the 8-channel window does not.
        ioWindow->TimerHVChRefresh->SetEnabled(true);
        // One refresh timer on and one off: a command that simply started or stopped both
        // afterwards would fail ExpectTimersRestored.
        window833->TimerHVChRefresh->SetEnabled(false);
        // Starts off although ExpectTimersRestored wants it on: the commands start the log-on
        // timer whatever its state was before.
        form->LogOnTimer->SetEnabled(false);
        form->GesStatTimer->SetEnabled(true);
    }
    void TearDown() override {
        // The runner is shared by the program and captures this fixture, so it must not stay
        // behind.
        ModuleControlWindow::ModalRunner() = nullptr;
        ioWindow->TimerHVChRefresh->SetEnabled(false);
        // The form only borrows the registry. The base TearDown frees it while the form still
        // exists, so the pointer has to go first.
        form->Registry = nullptr;
        HVMainForm = nullptr;
        HV815xxx = nullptr;
        HV833xxx = nullptr;
        IDCfg = nullptr;
        BtrForm = nullptr;
        identifier->hide();
        DialogTest::TearDown();
    }
    void UseRegistry(std::initializer_list<std::pair<int, uint8_t>> modules) {
        // Registry replaces the object on each call, so the form's pointer is set anew here.
        form->Registry = &Registry(modules);
    }
    void ExpectTimersRestored() {
        EXPECT_TRUE(form->LogOnTimer->Enabled());
        EXPECT_TRUE(form->GesStatTimer->Enabled());
        EXPECT_TRUE(ioWindow->TimerHVChRefresh->Enabled());
        EXPECT_FALSE(window833->TimerHVChRefresh->Enabled());
    }

    // Declared before form, so the directory is removed only after the main window is gone.
    QTemporaryDir config;
    std::unique_ptr<THVMainForm> form;
    std::unique_ptr<THV815xxx> ioWindow = std::make_unique<THV815xxx>();
    std::unique_ptr<THV833xxx> window833 = std::make_unique<THV833xxx>();
    std::unique_ptr<TIDCfg> identifier = std::make_unique<TIDCfg>();
    std::unique_ptr<TBtrForm> bitRate = std::make_unique<TBtrForm>();
    std::vector<QDialog*> shown;
    std::vector<bool> timersWhileShown;
    // May stay empty; the dialog is then only recorded and closes at once.
    std::function<void(QDialog*)> whileShown;
};

TEST_F(MainMenu, IdentifierWithoutSelectedModuleOpensNothingAndRestartsTheTimers) {
    UseRegistry({{5, 4}});
    registry->Entry(0)->cursor = 0;
    form->Identifier1Click();
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(driver.Sent().empty());
    // The waits around the stopped timers take place even though no dialog opens.
    EXPECT_EQ(waits, (std::vector<int>{10, 100}));
    ExpectTimersRestored();

    // Nor before the first connection.
    form->Registry = nullptr;
    form->Identifier1Click();
    EXPECT_TRUE(shown.empty());
    ExpectTimersRestored();
}

TEST_F(MainMenu, IdentifierChangesTheSelectedIoCardAndStopsAtAModuleThatCannot) {
    UseRegistry({{5, 4}, {7, 0}, {9, 4}});
    // Entries are sorted by name, not by address or log-on order, so the class 0 module at address
    // 7 comes last.
    ASSERT_EQ(Names(), (std::vector<QString>{"FJU 05", "FJU 09", "KPV 07"}));
    // All three are chosen. The command takes them in this order: a dialog for each of the first
    // two, then the message at the third.
    for (int i : {0, 1, 2}) registry->Entry(i)->cursor = 1;
    CHVModIOStd* card = registry->Entry(0)->modIOStd;
    CHVModIOStd* second = registry->Entry(1)->modIOStd;
    std::vector<CHVModIOStd*> bound, passed;
    // The first dialog reads three times: 5 on opening, 5 before the change and 12 as read-back.
    // The 9s are for the second module, whose dialog is only opened and rejected.
    addressReplies = {5, 5, 12, 9, 9, 9};
    whileShown = [&](QDialog* d) {
        // Noted while the dialog is open, because the command lets the module go afterwards.
        bound.push_back(HV815xxx->GetModule());
        passed.push_back(identifier->Module().ModIOStd());
        // The replaced runner does not show the dialog, and it is the showing that reads the
        // address.
        d->show();
        if (bound.size() == 1) {
            identifier->IDset->setText("12");
            PressKey(identifier->IDset, Qt::Key_Return);
        } else {
            d->reject();
        }
    };
    form->Identifier1Click();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], identifier.get());
    EXPECT_EQ(bound, (std::vector<CHVModIOStd*>{card, second}));
    EXPECT_EQ(timersWhileShown, (std::vector<bool>{false, false, false, false}));
    // Address 12 gives 0x200 | 12 << 3 = 0x260; it was 0x228 for address 5.
    EXPECT_EQ(card->GetModuleCanId(), 0x260);
    EXPECT_EQ(Names(), (std::vector<QString>{"FJU 12", "FJU 09", "KPV 07"}));
    EXPECT_EQ(identifier->GetCommunicator(), registry.get());
    EXPECT_EQ(passed, (std::vector<CHVModIOStd*>{card, second}));
    EXPECT_EQ(identifier->Module().ModIOStd(), nullptr);  // let go after the command
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "No module has been found with properety to set a new identifier by software");
    EXPECT_EQ(messages[0].caption, " ");
    ExpectTimersRestored();
}

// The KRLP module chosen in the list gets the new address, not the one the grid window shows: the
// grid is bound to the chosen module while the dialog is open, and the chosen module's entry goes.
TEST_F(MainMenu, IdentifierChangesTheChosenKrlpModuleWhileTheGridShowsAnother) {
    TKrlpChannels grid;
    KrlpChannels = &grid;
    UseRegistry({{5, 40}, {6, 40}});
    ASSERT_EQ(Names(), (std::vector<QString>{"DORN 05", "DORN 06"}));
    CHVMod24f* chosen = registry->Entry(0)->mod24f;
    CHVMod24f* other = registry->Entry(1)->mod24f;
    registry->Entry(0)->cursor = 1;
    registry->Entry(1)->cursor = 0;
    grid.SetModule(other);
    CHVMod24f* bound = nullptr;
    CHVMod24f* passed = nullptr;
    // One answer each for opening, the check before the change and the read-back. With the last
    // one missing, the entry would stay.
    addressReplies = {5, 5, 9};
    whileShown = [&](QDialog* d) {
        // Read during the dialog, since the test is about the binding at that moment and not after
        // the command.
        bound = grid.GetModule();
        passed = identifier->Module().Mod24f();
        d->show();
        identifier->IDset->setText("9");
        PressKey(identifier->IDset, Qt::Key_Return);
    };
    form->Identifier1Click();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(bound, chosen);
    EXPECT_EQ(passed, chosen);
    // The chosen module logs on again under its new address; the other keeps its entry and address.
    EXPECT_EQ(Names(), (std::vector<QString>{"DORN 06"}));
    // The mask drops the line bits and bit 0, which leaves 0x200 | 6 << 3 = 0x230.
    EXPECT_EQ(other->GetModuleCanId() & 0x7FE, 0x230);
    ExpectTimersRestored();
    // The grid ends with this test body, before TearDown runs, so the global pointer must be
    // cleared here.
    KrlpChannels = nullptr;
}

TEST_F(MainMenu, BitRateRunsTheDialogInModeZeroWithTheTimersStopped) {
    // Starts from mode 1, so the 0 found afterwards can only come from the command.
    bitRate->SetMode(1);
    // trigger does nothing on a disabled action.
    form->Bitrate1->setEnabled(true);
    form->Bitrate1->trigger();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], bitRate.get());
    EXPECT_EQ(bitRate->GetMode(), 0);
    EXPECT_EQ(timersWhileShown, (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(waits, (std::vector<int>{50, 100}));
    ExpectTimersRestored();
}

TEST_F(MainMenu, IdentifierItemRunsTheCommand) {
    // Class 0 is the kind that gets the message instead of the dialog, which shows that the menu
    // item reached the command without any address answers.
    UseRegistry({{5, 0}});
    registry->Entry(0)->cursor = 1;
    form->Identifier1->setEnabled(true);
    form->Identifier1->trigger();
    EXPECT_TRUE(shown.empty());
    ASSERT_EQ(messages.size(), 1u);  // a 16-channel module cannot get an identifier by software
    ExpectTimersRestored();
}

}  // namespace
