// The crate monitoring window: activation and its scan, the refresh tick with the lost-crate
// rule, the status edit and status reset, switching off with the pruning of the registry, remote
// module reset, the release box, the access codes and the main window's crate button.
#include "CrateFixture.h"

#include "crate/Systemcrate.h"
#include "platform/CommandLine.h"
#include "platform/VclTimer.h"
#include "shell/Tavrhvm.h"
#include "windows/Hvvset16ch.h"
#include "tests/support/ProgramFormsInstalled.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <functional>
#include <tuple>

namespace {

// Each test gets a new window on the simulated driver of CrateTest. Tests call the window's
// handlers and timer functions directly and then compare the recorded frames, so no event loop or
// waiting is involved.
class CrateWindow : public CrateTest {
protected:
    // As a member it lives from before SetUp until after TearDown, and so outlasts the window,
    // which is created and destroyed between the two.
    ProgramFormsInstalled programForms_;
    void SetUp() override {
        CrateTest::SetUp();
        ASSERT_TRUE(config.isValid());
        // This has to come before the window is built, so that settings looked up through this
        // variable are found in the temporary folder and not in the user's own.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        window = std::make_unique<TCrateContr>();
        window->GetCrate()->SetPowerOnHook([this] { ++powerOnHooks; });
    }
    void TearDown() override {
        // The window goes first, while the driver and the other parts held by the base fixture
        // still exist.
        window.reset();
        CrateTest::TearDown();
    }
    TCrate& Crate() { return *window->GetCrate(); }
    // Counts only the calls that write and wait for an answer. Plain writes and the remote
    // requests of the scan are separate call kinds and do not appear here.
    std::vector<SentFrame> Requests() const { return driver.Sent(Call::WriteRead); }

    QTemporaryDir config;
    std::unique_ptr<TCrateContr> window;
    int powerOnHooks = 0;
};

// The first-activation mark falls only when a scan finds a crate. With nobody on the line it stays
// 1 and the next activation scans again; once it is 0, a further activation sends no scan request.
TEST_F(CrateWindow, FirstActivationScansUntilACrateAnswersOnLineZero) {
    window->FormActivate();
    EXPECT_EQ(window->FirstActivation(), 1);
    // The order on the line matters: command 2 opens the scan and command 1 ends it, even when
    // nobody answered in between.
    EXPECT_EQ(driver.Sent().front(), Wr(0x000, {0x02}));
    EXPECT_EQ(driver.Sent(Call::WriteReadRTR).size(), 1u);
    EXPECT_TRUE(window->CrateParamRefresh->Enabled());
    EXPECT_EQ(driver.Sent().back(), Wr(0x000, {0x01}));

    crates = {FakeCrate{}};
    window->FormActivate();
    EXPECT_EQ(window->FirstActivation(), 0);
    EXPECT_EQ(Crate().GetCanId(), 0x1E0);
    EXPECT_EQ(window->CrateStatus->text(), QStringLiteral("Crate power supplies are on."));

    // Without clearing, the requests of the two earlier activations would still be in the record
    // and the check for no scan would fail.
    driver.ClearSent();
    window->FormActivate();
    EXPECT_TRUE(driver.Sent(Call::WriteReadRTR).empty());

    window->FormDeactivate();
    EXPECT_FALSE(window->CrateParamRefresh->Enabled());
}

// Only the low byte of the status word is shown, in decimal: 0x0123 gives 0x23, which is 35. The
// 35 in T2 is a separate reading that merely has the same number. The fan set to true reads
// Stage2, the one left at its default Stage1.
TEST_F(CrateWindow, RefreshShowsScaledValuesStatusLowByteAndIdentifier) {
    SetLine(1);
    FakeCrate c;
    c.status = 0x0123;
    c.fanPS = true;
    c.tbp = -3;
    crates = {c};
    Crate().SetCrateId(0x1E0);
    window->CrateParamRefreshTimer();
    EXPECT_EQ(window->Vcc24->text(), QStringLiteral("24.0"));
    EXPECT_EQ(window->Vcc5->text(), QStringLiteral("5.0"));
    EXPECT_EQ(window->Vbat->text(), QStringLiteral("12.0"));
    EXPECT_EQ(window->T1->text(), QStringLiteral("-3"));
    EXPECT_EQ(window->T2->text(), QStringLiteral("35"));
    EXPECT_EQ(window->FanBP->text(), QStringLiteral("Stage1"));
    EXPECT_EQ(window->FanPS->text(), QStringLiteral("Stage2"));
    EXPECT_EQ(window->Status->text(), QStringLiteral("35"));
    EXPECT_EQ(window->CID->text(), QStringLiteral("0x1e0"));
    EXPECT_EQ(window->CrateStatus->text(), QStringLiteral("Crate power supplies are on."));
    // The count covers one whole tick, since choosing the identifier sends nothing. A value added
    // to the refresh changes this number.
    EXPECT_EQ(Requests().size(), 9u);

    // An edit the operator is typing in is left alone.
    window->Status->setText(QStringLiteral("7"));
    // QLineEdit::setText clears the modified flag, so the flag is set after the text to imitate
    // typing. In the other order the tick would take the edit as untouched and overwrite the 7.
    window->Status->setModified(true);
    window->CrateParamRefreshTimer();
    EXPECT_EQ(window->Status->text(), QStringLiteral("7"));
}

// A tick on a lost crate makes one read with 0xA3 and then sends line command 1 twice. The tick
// that gets an answer again still sends just these three frames and only clears the mark; the
// supply values return with the tick after it.
TEST_F(CrateWindow, LostCrateOnlyGetsLineCommandOneUntilItAnswersAgain) {
    crates = {FakeCrate{}};
    Crate().SetCrateId(0x1E0);
    crates[0].silent = true;
    window->CrateParamRefreshTimer();
    EXPECT_EQ(window->CrateLost(), 1);
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Rd(0x1E0, {0xA3}), Wr(0, {0x01}), Wr(0, {0x01})}));
    EXPECT_TRUE(window->Vcc24->text().isEmpty());

    crates[0].silent = false;
    driver.ClearSent();
    window->CrateParamRefreshTimer();
    EXPECT_EQ(window->CrateLost(), 0);
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Rd(0x1E0, {0xA3}), Wr(0, {0x01}), Wr(0, {0x01})}));

    driver.ClearSent();
    window->CrateParamRefreshTimer();
    EXPECT_EQ(window->Vcc24->text(), QStringLiteral("24.0"));
}

TEST_F(CrateWindow, StatusResetSetsBitEightOfTheCratesWord) {
    crates = {FakeCrate{}};
    Crate().SetCrateId(0x1E0);
    // Both words must end as 0x0123: the first already has bit 0x0100 set and stays as it is, the
    // second becomes 0x0023 + 0x0100. The frame carries the high byte before the low one, so both
    // passes expect 0x01, 0x23.
    for (uint16_t status : {uint16_t{0x0123}, uint16_t{0x0023}}) {
        crates[0].status = status;
        driver.ClearSent();
        window->Comment->setText(QStringLiteral("Alarm supply 5V"));
        window->ToolButton11Click();
        EXPECT_EQ(driver.Sent(Call::Write), (std::vector<SentFrame>{Wr(0x1E0, {0x27, 0x01, 0x23})}));
        EXPECT_TRUE(window->Comment->text().isEmpty());
        EXPECT_TRUE(window->CrateParamRefresh->Enabled());
    }
}

// The text is read as decimal and sent as a word, high byte first: 300 is 0x012C, hence 0x01,
// 0x2C. Clearing the modified flag after the write lets the refresh update the edit again.
TEST_F(CrateWindow, StatusEditWritesOnEnterAndRefusesWhatIsNoWord) {
    Crate().SetCrateId(0x1E0);
    window->Status->setText(QStringLiteral("300"));
    window->Status->setModified(true);
    EXPECT_TRUE(window->StatusKeyDown(Qt::Key_Return));
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Wr(0x1E0, {0x27, 0x01, 0x2C})}));
    EXPECT_FALSE(window->Status->isModified());

    // A fourth digit is not taken.
    EXPECT_TRUE(window->StatusKeyDown(Qt::Key_4));
    // With two digits there is room for a third, so the handler returns false and leaves the key
    // to the edit. True means that the key was used up.
    window->Status->setText(QStringLiteral("30"));
    EXPECT_FALSE(window->StatusKeyDown(Qt::Key_4));

    driver.ClearSent();
    for (const char* text : {"abc", "", "-5"}) {
        SCOPED_TRACE(text);
        window->Status->setText(QString::fromLatin1(text));
        window->StatusKeyDown(Qt::Key_Enter);
    }
    EXPECT_TRUE(driver.Sent().empty());
    EXPECT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages.back().caption, QStringLiteral("Input value doesn't match!"));
    // The count runs over the whole test. Each of the three refused texts brings a message, so a
    // beep for each of them as well would break this; the single beep fits the one refused digit.
    EXPECT_EQ(Beeps(), 1);
}

TEST_F(CrateWindow, RemoteResetNeedsNewFirmwareAndAValidSlot) {
    crates = {FakeCrate{}};
    Crate().SetCrateId(0x1E0);
    // One answer for each click. Slot 0 is accepted and goes out as 0x01; 300 is beyond the slots
    // and x is no number, so each brings a message; the empty text and the missing answer end
    // quietly.
    typed = {QStringLiteral("0"), QStringLiteral(""), std::nullopt, QStringLiteral("300"), QStringLiteral("x")};
    for (int i = 0; i < 5; ++i) window->ToolButton13Click();
    EXPECT_EQ(driver.Sent(Call::Write), (std::vector<SentFrame>{Wr(0x1E0, {0x42, 0x01})}));
    ASSERT_EQ(inputs.size(), 5u);
    EXPECT_EQ(inputs[0].caption, QStringLiteral("Input the slot position for a reset"));
    EXPECT_EQ(inputs[0].prompt, QStringLiteral("Example single KPZ32 -> 32 \nExample doubble KPZ32/KPZ33 -> 16"));
    EXPECT_EQ(messages.size(), 2u);  // the refused slot and the text that is no number

    // With major release 2 the command stops before the slot is asked for, so there is one
    // message, no input box and no write.
    crates[0].major = 2;
    messages.clear();
    inputs.clear();
    driver.ClearSent();
    window->ToolButton13Click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, QStringLiteral("Abort"));
    EXPECT_TRUE(inputs.empty());
    EXPECT_TRUE(driver.Sent(Call::Write).empty());
}

TEST_F(CrateWindow, ReleaseBoxShowsSerialAndRelease) {
    crates = {FakeCrate{}};
    Crate().SetCrateId(0x1E0);
    // The major release in decimal, whole; the minor as two hexadecimal digits.
    const std::vector<std::tuple<uint8_t, uint8_t, const char*>> releases = {
        {3, 0x05, "3.05"}, {2, 0x12, "2.12"}, {100, 0x05, "100.05"}, {255, 0xFF, "255.ff"}};
    for (const auto& [major, minor, text] : releases) {
        crates[0].major = major;
        crates[0].minor = minor;
        messages.clear();
        window->ToolButton10Click();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, QStringLiteral("123456              ") + QString::fromLatin1(text));
        EXPECT_EQ(messages[0].caption, QStringLiteral("device number and firmware release"));
    }
    // The loop leaves the crate at major release 255. Held in a signed byte this would be -1 and
    // count as older than any release.
    EXPECT_TRUE(window->IsNewFirmware()) << "release 255 is no older firmware";
    crates[0].major = 100;
    EXPECT_TRUE(window->IsNewFirmware());
}

// Identifier 0 is where every crate controller of the line listens: with no crate found, the
// window sends nothing there but its line commands, and offers no command that addresses a crate.
TEST_F(CrateWindow, WithoutACrateNothingButLineCommandsIsSentAndNoCrateCommandIsOffered) {
    const auto crateCommands = [&] {
        return std::vector<QWidget*>{window->ToolButton1,  window->ToolButton2,  window->ToolButton11, window->ToolButton10,
                                     window->ToolButton13, window->ToolButton7, window->Status};
    };
    // The codes are entered before the actions so that ToolButton13 is found disabled for want of
    // a crate, not for want of its code. The second code replaces the first, which is why
    // ToolButton7 is the exception further down.
    typed = {QStringLiteral("wiq5tromd"), QStringLiteral("bravoqen")};
    window->ToolButton8Click();
    window->ToolButton8Click();
    window->FormActivate();  // nobody answers the scan
    const std::vector<std::pair<const char*, std::function<void()>>> actions = {
        {"activation", [&] { window->FormActivate(); }},
        {"refresh tick", [&] { window->CrateParamRefreshTimer(); }},
        {"switch on", [&] { window->ToolButton1Click(); }},
        {"switch off", [&] { window->ToolButton2Click(); }},
        {"reset status", [&] { window->ToolButton11Click(); }},
        {"release", [&] { window->ToolButton10Click(); }},
        {"remote reset", [&] { window->ToolButton13Click(); }},
        {"status edit", [&] {
             window->Status->setText(QStringLiteral("5"));
             window->StatusKeyDown(Qt::Key_Return);
         }},
    };
    for (const auto& [what, action] : actions) {
        SCOPED_TRACE(what);
        driver.ClearSent();
        action();
        for (const SentFrame& f : driver.Sent()) {
            // A line command is recognised by its single data byte. The commands to a crate carry
            // at least two: 0x42 with the slot, 0x41 and 0x27 with two more bytes.
            const bool lineCommand = f.call == Call::Write && f.data.size() == 1;
            // Only the low 11 bits, the length of a standard CAN identifier, are compared, so
            // marks kept above them do not matter.
            const bool scan = f.call == Call::WriteReadRTR && (f.id & 0x7FF) == TCrate::kScanId;
            EXPECT_TRUE(lineCommand || scan) << "frame to " << std::hex << f.id;
        }
        for (QWidget* w : crateCommands()) EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    }
    EXPECT_EQ(window->CrateStatus->text(), QStringLiteral("No crate found."));
    EXPECT_EQ(window->CID->text(), QStringLiteral("-"));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(powerOnHooks, 0);

    // Once the crate list has chosen a crate, the next tick offers the commands again (flash
    // programming with its own code: each password replaces the last).
    crates = {FakeCrate{}};
    Crate().SetCrateId(0x1E0);
    // Choosing an identifier does not by itself update the buttons in this test; the tick does,
    // and it also fills in the identifier shown.
    window->CrateParamRefreshTimer();
    for (QWidget* w : crateCommands())
        EXPECT_EQ(w->isEnabled(), w != window->ToolButton7) << w->objectName().toStdString();
    EXPECT_EQ(window->CID->text(), QStringLiteral("0x1e0"));
    typed = {QStringLiteral("wiq5tromd")};
    window->ToolButton8Click();
    EXPECT_TRUE(window->ToolButton7->isEnabled());
}

TEST_F(CrateWindow, PasswordShowsFlashAndEnablesResetByTheirCodes) {
    Crate().SetCrateId(0x1E0);
    // Each entry decides both buttons anew: the first code enables one, the second swaps them, and
    // a text that is neither code disables both. A chosen identifier is enough for this, since no
    // fake crate is on the line.
    typed = {QStringLiteral("wiq5tromd"), QStringLiteral("bravoqen"), QStringLiteral("nothing")};
    window->ToolButton8Click();
    EXPECT_TRUE(window->ToolButton7->isEnabled());
    EXPECT_FALSE(window->ToolButton13->isEnabled());
    window->ToolButton8Click();
    EXPECT_FALSE(window->ToolButton7->isEnabled());
    EXPECT_TRUE(window->ToolButton13->isEnabled());
    window->ToolButton8Click();
    EXPECT_FALSE(window->ToolButton7->isEnabled());
    EXPECT_FALSE(window->ToolButton13->isEnabled());
    EXPECT_TRUE(inputs[0].password);
    EXPECT_EQ(inputs[0].caption, QStringLiteral("Please enter password:"));
}

TEST_F(CrateWindow, SwitchOnSendsTheCommandAndLetsTheMainTimersRun) {
    Crate().SetCrateId(0x1E0);
    window->ToolButton1Click();
    // Exactly one frame is sent and nothing is read back, so the text about the supplies follows
    // from the command. Switching off uses the same 0x41 with 0x01 as its second byte.
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Wr(0x1E0, {0x41, 0x00, 0x01})}));
    EXPECT_EQ(powerOnHooks, 1);
    EXPECT_EQ(window->CrateStatus->text(), QStringLiteral("Crate power supplies are on."));
}

// Three crates share the line. A block number times 8 is the first module address of a crate, so
// the chosen crate starts at 8, the switched-off one at 16 and the other switched-on one at 24.
class CrateSwitchOff : public CrateWindow {
protected:
    void SetUp() override {
        CrateWindow::SetUp();
        FakeCrate self, above, off;
        self.sub = 0x100;
        self.block = 1;  // modules from address 8
        above.sub = 0x120;
        above.block = 3;  // from 24, on
        off.sub = 0x140;
        off.block = 2;  // from 16, switched off
        off.on = false;
        crates = {self, above, off};
        Crate().SetCrateId(0x100);
    }
};

// The range runs from 8 to 23: the crate at 16 is off and sets no limit, the one at 24 does. So 8,
// 15 and 23 go, 12 stays as an I/O card, and 7, 24 and 30 lie outside.
TEST_F(CrateSwitchOff, RemovesTheModulesUpToTheNextSwitchedOnCrateButNotIoCards) {
    Registry({{7, 0}, {8, 0}, {12, 4}, {15, 0}, {23, 0}, {24, 0}, {30, 0}});
    THV831xxx w16;
    HV831xxx = &w16;
    w16.TimerHVChRefresh->SetEnabled(true);
    // The module address is the six bits above the lowest three of the identifier: 0x78 >> 3 is
    // 15. Entries of other families have no 16-channel model, so the pointer is tested first.
    for (const auto& e : registry->Entries())  // the window shows module 15
        if (e->mod16Std && ((e->mod16Std->GetModuleCanId() >> 3) & 0x3F) == 15) w16.SetModule(e->mod16Std);
    window->SetCommunicator(registry.get());

    window->ToolButton2Click();
    // The window is local to the test, so the global pointer must be cleared before it goes out of
    // scope.
    HV831xxx = nullptr;

    EXPECT_EQ(Addresses(), (std::vector<int>{7, 12, 24, 30}));
    EXPECT_EQ(window->RemovedEntries().size(), 3u);
    EXPECT_FALSE(w16.TimerHVChRefresh->Enabled());
    EXPECT_EQ(driver.Sent(Call::Write).back(), Wr(0x100, {0x41, 0x01, 0x01}));
    EXPECT_EQ(window->CrateStatus->text(), QStringLiteral("Crate power supplies are off."));
    // The scan meets all three crates, yet the window must still address the one it switched off,
    // not the last one found.
    EXPECT_EQ(Crate().GetCanId(), 0x100);
    EXPECT_EQ(window->CrateLBox->count(), 3);
    EXPECT_EQ(window->CrateLBox->item(0)->text(), QStringLiteral(" 100"));
    EXPECT_EQ(powerOnHooks, 0);
}

TEST_F(CrateSwitchOff, WithoutASwitchedOnCrateAboveEveryBlockFromTheCratesOwnGoes) {
    // With the only switched-on crate above now off, the range has no upper limit and reaches 63,
    // the highest six-bit address. Only 7, below the crate's own start, remains.
    crates[1].on = false;
    Registry({{7, 0}, {8, 0}, {40, 0}, {63, 0}});
    THV831xxx w16;
    HV831xxx = &w16;
    // Another module in the window, and a window that does not refresh: both stay as they are.
    w16.TimerHVChRefresh->SetEnabled(true);
    w16.StatusLabel3->setText(QStringLiteral("KPV 07"));
    window->SetCommunicator(registry.get());
    window->ToolButton2Click();
    HV831xxx = nullptr;
    EXPECT_EQ(Addresses(), (std::vector<int>{7}));
    EXPECT_TRUE(w16.TimerHVChRefresh->Enabled());
}

TEST_F(CrateSwitchOff, AnUnansweredScanOrASwitchedOffCrateRemovesNothing) {
    Registry({{8, 0}});
    window->SetCommunicator(registry.get());
    // When the scan gets no answer, the switch-off command itself is not sent either: the only
    // writes are two line commands 2.
    for (FakeCrate& c : crates) c.silent = true;
    window->ToolButton2Click();
    EXPECT_EQ(driver.Sent(Call::WriteReadRTR).size(), 10u);
    EXPECT_TRUE(driver.Sent(Call::WriteRead).empty());
    EXPECT_EQ(driver.Sent(Call::Write), (std::vector<SentFrame>{Wr(0, {0x02}), Wr(0, {0x02})}));

    for (FakeCrate& c : crates) c.silent = false;
    // Here the scan is answered but the chosen crate is already off. The command is still sent,
    // while the registry keeps module 8 although it lies in the crate's range.
    crates[0].on = false;
    window->ToolButton2Click();
    EXPECT_EQ(Addresses(), (std::vector<int>{8}));
    EXPECT_EQ(driver.Sent(Call::Write).back(), Wr(0x100, {0x41, 0x01, 0x01}));
}

TEST_F(CrateSwitchOff, FollowsTheMainWindowsRegistryAfterAReconnection) {
    platform::SetArguments({"hevoran"});
    auto form = std::make_unique<THVMainForm>();
    HVMainForm = form.get();
    form->ActivateTimer1->SetEnabled(false);
    Registry({{8, 0}});
    window->SetCommunicator(registry.get());
    // A reconnection frees the registry the window was given and makes a new one.
    std::unique_ptr<TCANComunicator> old = std::move(registry);
    // From here the pointer given to the window is dangling. The click must therefore take the
    // registry from the main window; it keeps 7 and removes 9, an address the old registry did not
    // hold.
    old.reset();
    Registry({{7, 0}, {9, 0}});
    form->Registry = registry.get();
    window->ToolButton2Click();
    EXPECT_EQ(Addresses(), (std::vector<int>{7}));
    EXPECT_FALSE(form->LogOnTimer->Enabled());
    EXPECT_FALSE(form->GesStatTimer->Enabled());
    // The fixture owns the registry and the form is local, so both pointers are cleared before
    // either object goes.
    form->Registry = nullptr;
    HVMainForm = nullptr;
}

TEST_F(CrateWindow, MainWindowButtonHandsOverTheRegistryAndShowsTheWindow) {
    platform::SetArguments({"hevoran"});
    auto form = std::make_unique<THVMainForm>();
    HVMainForm = form.get();
    form->ActivateTimer1->SetEnabled(false);
    // The button reaches the crate window through this global pointer, so it must be set before
    // the click. The click passes on the main window's registry as well as showing the window.
    CrateContr = window.get();
    Registry({});
    form->Registry = registry.get();
    form->ToolButton6Click();
    EXPECT_EQ(window->GetCommunicator(), registry.get());
    EXPECT_TRUE(window->isVisible());
    window->hide();
    form->Registry = nullptr;
    CrateContr = nullptr;
    HVMainForm = nullptr;
}

}  // namespace
