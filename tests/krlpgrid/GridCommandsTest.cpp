// The grid's commands: the single-channel value dialogs and their range rules, channel selection,
// the module menus (general values, ramps, the staircase, switching by device type and the masks
// of modules with more than 16 channels), the bounds chooser, the group status words, the
// firmware update entry with the class-43 preparation, and reads that were not answered.
#include "GridFixture.h"

#include "dialogs/Adcspscommongnd.h"
#include "dialogs/Chnstatctrl.h"
#include "dialogs/Confighvm.h"
#include "dialogs/Delayedtripform.h"
#include "dialogs/Externalinhibitform.h"
#include "dialogs/Groupstatmask.h"
#include "dialogs/Hwcvlimit.h"
#include "dialogs/Modstatctrl.h"
#include "dialogs/Modulehvsource.h"
#include "dialogs/Mongroup.h"
#include "dialogs/Pidparam.h"
#include "dialogs/Setgroup.h"
#include "dialogs/Statgroup.h"
#include "dialogs/Supply.h"
#include "dialogs/Trpgroup.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>

using namespace krlpgrid;

namespace {

// Builds the payload expected for a write to one channel: the bytes 0x41, item and zero-based
// channel, then the value as a float. In the cases below, item 0x00 goes with the set voltage,
// 0x01 with the current trip, 0x04 with the voltage bound and 0x05 with the current bound.
std::vector<uint8_t> Channel(uint8_t item, uint8_t ch, float v) { return Concat({0x41, item, ch}, FloatBytes(v)); }

// One row of the table below. An empty frame can stand for a refusal because an accepted value
// produces a payload that is not empty.
struct ValueCase {
    const char* name;
    // A pointer to a member function, so that one loop can drive the three dialogs and the bounds
    // with the same checks.
    void (TKrlpChannels::*dialog)();
    std::optional<QString> typed;  // nullopt: Cancel
    std::vector<uint8_t> frame;    // empty: refused
};

TEST_F(GridTest, ValueDialogsTakeWhatTheirRulesAccept) {
    // Numbers are typed and shown in kV and µA here, while the frames carry volts and amperes: 2.5
    // goes out as 2500, and 500.4 as 500.4e-6.
    KiloVoltsMicroAmperes(27);
    Bind("class=27,addr=5,channels=4,vnom=3000,inom=500");  // 3 kV, 500 µA
    w->SetSelected(1);
    // The order of the rows matters, since they share one module. The first row leaves 2500 V as
    // the shown value, which the first Cancel row sends again. The -0.5 row leaves -500 V, and a
    // Cancel that returns this same value is refused. For the current trip, 0.1 % of 500 µA is 0.5
    // µA, so 500.4 passes and 500.6 does not; the current bound already refuses 500.4.
    const std::vector<ValueCase> cases = {
        {"2.5 kV", &TKrlpChannels::VSetClick, "2.5", Channel(0x00, 1, 2500)},
        {"Cancel sends the shown value", &TKrlpChannels::VSetClick, std::nullopt, Channel(0x00, 1, 2500)},
        {"above the nominal", &TKrlpChannels::VSetClick, "3.5", {}},
        {"below the shown value", &TKrlpChannels::VSetClick, "-0.5", Channel(0x00, 1, -500)},
        {"Cancel of a value outside the range", &TKrlpChannels::VSetClick, std::nullopt, {}},
        {"current within 0.1 %", &TKrlpChannels::Currenttrip1Click, "500.4", Channel(0x01, 1, 500.4e-6f)},
        {"current beyond 0.1 %", &TKrlpChannels::Currenttrip1Click, "500.6", {}},
        {"current bound without tolerance", &TKrlpChannels::Ibounds2Click, "500.4", {}},
        {"current bound", &TKrlpChannels::Ibounds2Click, "500", Channel(0x05, 1, 500e-6f)},
        {"voltage bound", &TKrlpChannels::Vbounds2Click, "3", Channel(0x04, 1, 3000)},
        {"voltage bound above the nominal", &TKrlpChannels::Vbounds2Click, "3.1", {}},
        {"no number", &TKrlpChannels::VSetClick, "1.2.3", {}},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The refresh brings the value written by the previous row into the grid, where the dialog
        // takes its shown value from. Clear has to follow it, so that the frames and prompts
        // checked below come from the dialog alone.
        Cycle();
        Clear();
        // Beeps are compared as a difference, so the check does not depend on what was counted
        // before this row.
        const int beeps = Beeps();
        // One answer for the one dialog that should open; nullopt in it plays the Cancel button.
        typed = {c.typed};
        (w.get()->*c.dialog)();
        // This has to be an ASSERT, because the next line reads inputs[0].
        ASSERT_EQ(inputs.size(), 1u);
        EXPECT_EQ(inputs[0].prompt, "for channel 1");
        if (c.frame.empty()) {
            EXPECT_TRUE(Writes().empty());
            EXPECT_TRUE(Refused());
            EXPECT_EQ(Beeps() - beeps, 1);
        } else {
            EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(Id(), c.frame)}));
            EXPECT_FALSE(Refused());
        }
    }
    // The accepted value stands in its cell, in volts, until the next refresh.
    Cycle();
    // The dialog works in kV but the cell in volts, so 2.5 typed must read 2500. Channel 1 stands
    // in row 2, because row 0 is not a channel's row. No Cycle follows the dialog, so the text
    // comes from the command itself and not from a refresh.
    typed = {QStringLiteral("2.5")};
    w->VSetClick();
    EXPECT_EQ(inputs.back().caption, "Input a set voltage (kV)");
    EXPECT_EQ(w->Cell(ColVset, 2), "2500");
}

// Both classes accept values down to minus the nominal. With a nominal of 500 V, the class 41 rows
// show that both ends belong to the range: -500 and 500 are sent, 501 is refused. Values are typed
// in volts here, without a kV scale.
TEST_F(GridTest, BipolarClassesTakeTheirNegativeRange) {
    struct Case {
        const char* spec;
        const char* text;
        // Since 0 marks a refusal, this table cannot hold a row that sends 0 V.
        float sent;  // 0: refused
    };
    for (const Case& c : {Case{"class=28,addr=5,channels=2,vnom=500", "-400", -400},  // -500 V to 500 V
                          Case{"class=28,addr=5,channels=2,vnom=500", "400", 400},
                          Case{"class=28,addr=5,channels=2,vnom=500", "600", 0},
                          Case{"class=41,addr=6,channels=2,vnom=500", "-500", -500},
                          Case{"class=41,addr=6,channels=2,vnom=500", "500", 500},
                          Case{"class=41,addr=6,channels=2,vnom=500", "501", 0}}) {
        SCOPED_TRACE(std::string(c.spec) + " " + c.text);
        Bind(c.spec);
        w->SetSelected(0);
        Cycle();
        Clear();
        typed = {QString::fromLatin1(c.text)};
        w->VSetClick();
        if (c.sent != 0) EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(Id(), Channel(0x00, 0, c.sent))}));
        else EXPECT_TRUE(Refused());
    }
}

TEST_F(GridTest, SelectChannelTakesTheNumberModulo256AndRefusesAChannelTheModuleLacks) {
    Bind("class=27,addr=5,channels=12");
    w->SetSelected(3);
    // 260 modulo 256 is 4, which a module with channels 0 to 11 has, so the selection moves from 3
    // to 4.
    typed = {QStringLiteral("260")};
    w->SelectChn1Click();
    // The dialog offers the channel that was selected before it opened.
    EXPECT_EQ(inputs.back().defaultText, "3");
    EXPECT_EQ(w->Selected(), 4);
    // Channels count from 0, so 12 is the first number that a 12-channel module lacks. The refusal
    // must leave the selection at 4.
    typed = {QStringLiteral("12")};
    w->SelectChn1Click();
    EXPECT_EQ(w->Selected(), 4);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "Wrong channel has been selected!");
    // A channel left from a module with more channels: the commands take channel 0.
    w->SetSelected(11);
    // The selection of 11 outlives the change of module, although the new one ends at channel 3.
    // The third byte of the frame below is the channel, so it proves that the command wrote to
    // channel 0.
    Bind("class=27,addr=6,channels=4");
    Clear();
    w->ChnOnClick();
    EXPECT_EQ(w->Selected(), 0);
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(Id(), {0x40, 0x01, 0, 0x00, 0x08})}));
}

// General values go out as one frame for the module, with no channel byte: 0x21, the item and the
// float, or 0x11 for a ramp. The kV and µA scale applies to the general values only: -1 becomes
// -1000 V, while a ramp of 1000 stays 1000.
TEST_F(GridTest, GeneralValuesAndRamps) {
    KiloVoltsMicroAmperes(27);
    Bind("class=27,addr=5,channels=4,vnom=3000,inom=500");
    struct Case {
        const char* name;
        void (TKrlpChannels::*command)();
        std::optional<QString> typed;
        std::vector<uint8_t> frame;  // empty: refused
        // Refusals differ in their sound: a general value out of range is refused silently, while
        // a cancelled one and a ramp out of range beep. Accepted values must not beep either, so
        // the flag is checked in both branches.
        bool beep;
    };
    // The ramp rows stand on the edges of the range: 1000 is still taken, while 1000.1 and -0.1
    // are not.
    const std::vector<Case> cases = {
        {"-1 kV for all", &TKrlpChannels::Setvoltagegeneral1Click, "-1", Concat({0x21, 0x00}, FloatBytes(-1000)), false},
        {"3.5 kV for all", &TKrlpChannels::Setvoltagegeneral1Click, "3.5", {}, false},
        {"cancelled", &TKrlpChannels::Setvoltagegeneral1Click, std::nullopt, {}, true},
        {"current for all", &TKrlpChannels::ItripGeneral1Click, "500", Concat({0x21, 0x01}, FloatBytes(500e-6f)), false},
        {"current above a channel's nominal", &TKrlpChannels::ItripGeneral1Click, "501", {}, false},
        {"ramp 1000", &TKrlpChannels::Rampvoltage1Click, "1000", Concat({0x11, 0x00}, FloatBytes(1000)), false},
        {"ramp 1000.1", &TKrlpChannels::Rampvoltage1Click, "1000.1", {}, true},
        {"ramp -0.1", &TKrlpChannels::Rampcurrent1Click, "-0.1", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        const int beeps = Beeps();
        typed = {c.typed};
        (w.get()->*c.command)();
        if (c.frame.empty()) {
            EXPECT_TRUE(Writes().empty());
            EXPECT_TRUE(Refused());
        } else {
            const std::vector<SentFrame> sent = Writes();
            // Stops the test before sent[0] is read from an empty list; only the payload is
            // compared here, not the identifier.
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].data, c.frame);
        }
        EXPECT_EQ(Beeps() - beeps, c.beep ? 1 : 0);
    }
}

// The direction turns over at each run and is kept when another module is bound, so the five rows
// must run in this order: up, down, up, down, up.
TEST_F(GridTest, TheStaircaseRisesAndFallsInTurns) {
    struct Case {
        const char* spec;
        float first, step;
    };
    // The highest step of the staircase is the nominal voltage. For 3000 V and 8 channels the step
    // is 100 V: channel 0 gets 2300 and channel 7 gets 2300 + 7 * 100 = 3000. For 1000 V and 16
    // channels the step is 1000 / 16 = 62.5 V, so the falling run ends at 1000 - 15 * 62.5 = 62.5.
    for (const Case& c : {Case{"class=27,addr=5,channels=8,vnom=3000", 2300, 100},
                          Case{"class=27,addr=5,channels=8,vnom=3000", 3000, -100},
                          Case{"class=27,addr=5,channels=8,vnom=3000", 2300, 100},
                          Case{"class=27,addr=6,channels=16,vnom=1000", 1000, -62.5f},
                          Case{"class=27,addr=6,channels=16,vnom=1000", 62.5f, 62.5f}}) {
        SCOPED_TRACE(c.spec);
        Bind(c.spec);
        // Channel 3 is neither the first nor the last one written, so a cursor left behind by the
        // command would show in the last check of the loop.
        Model()->SelectChannel(3);
        Clear();
        w->Setvoltageincremental1Click();
        std::vector<SentFrame> expected;
        const int n = Model()->GetModuleInfo().channels;
        // Steps of 100 and 62.5 are exact in a float, so whole frames can be compared byte for
        // byte. The comparison also fixes the order, channel 0 first.
        for (int i = 0; i < n; ++i) expected.push_back(W(Id(), Channel(0x00, static_cast<uint8_t>(i), c.first + i * c.step)));
        EXPECT_EQ(Writes(), expected);
        EXPECT_EQ(Model()->GetChannel(), 3) << "the cursor is put back";
    }
    // Alt, Ctrl, V runs it from the keyboard.
    Clear();
    KeyDown(Grid(), Qt::Key_Alt);
    KeyDown(Grid(), Qt::Key_Control);
    Press(Grid(), Qt::Key_V);
    // The module bound last has 16 channels, and each gets one write.
    EXPECT_EQ(Writes().size(), 16u);
}

// Switching uses either a short frame, 0xCC for on and off or 0xD4 for the emergency state, or a
// 32-bit frame that starts with 0x22. Which one is sent depends on class, device type, firmware,
// display mode and number of channels.
TEST_F(GridTest, ModuleSwitchingByDeviceType) {
    struct Case {
        const char* spec;
        void (TKrlpChannels::*command)();
        // Presses ToolButton14 before the command; for an R36M9 this changes the off command from
        // the 32-bit frame to the short one.
        bool percent;
        std::vector<uint8_t> frame;
    };
    // The first two rows stand on either side of the firmware limit: an R71S7 with 4.99 gets the
    // short frame, with 5.00 the 32-bit one. Class 43 takes the value 1 where the others take a
    // full mask. The short mask has two bytes for 4 channels and three for the 24 channels of
    // class 29.
    const std::vector<Case> cases = {
        {"class=27,channels=4,type=R71S7,fw=4.99", &TKrlpChannels::ModOnClick, false, {0xCC, 0xFF, 0xFF}},
        {"class=27,channels=4,type=R71S7,fw=5.00", &TKrlpChannels::ModOnClick, false, {0x22, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"class=43,channels=7", &TKrlpChannels::ModOnClick, false, {0x22, 0x00, 0x00, 0x00, 0x00, 0x01}},
        {"class=43,channels=7", &TKrlpChannels::ModEmcySetClick, false, {0x22, 0x01, 0x00, 0x00, 0x00, 0x01}},
        {"class=43,channels=7", &TKrlpChannels::ModOffClick, false, {0xCC, 0x00, 0x00}},
        {"class=27,channels=4,type=R36M9", &TKrlpChannels::ModOffClick, false, {0x22, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"class=27,channels=4,type=R36M9", &TKrlpChannels::ModOffClick, true, {0xCC, 0x00, 0x00}},
        {"class=27,channels=4,type=Z29M4", &TKrlpChannels::ModEmcyResetClick, false, {0x22, 0x01, 0x00, 0x00, 0x00, 0x00}},
        {"class=27,channels=4,type=Z29M4", &TKrlpChannels::ModEmcySetClick, false, {0xD4, 0xFF, 0xFF}},
        {"class=29,channels=24", &TKrlpChannels::ModOnClick, false, {0xCC, 0xFF, 0xFF, 0xFF}},
        // More than 16 channels: the 32-bit forms, whatever the type.
        {"class=70,channels=24", &TKrlpChannels::ModOnClick, false, {0x22, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"class=70,channels=32", &TKrlpChannels::ModEmcyResetClick, false, {0x22, 0x01, 0x00, 0x00, 0x00, 0x00}},
    };
    platform::SetArguments({"hevoran", "", "", "qax"});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.spec) + (c.percent ? " percent" : ""));
        Bind(std::string(c.spec) + ",addr=5");
        if (c.percent) w->ToolButton14Click();
        // Comes after the mode button, so that only the frames of the switching command itself are
        // compared.
        Clear();
        (w.get()->*c.command)();
        EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(Id(), c.frame)}));
    }
    // Channels 16 to 31 are really switched.
    hvsim::KrlpModule& s = Bind("class=70,addr=6,channels=32");
    w->ModOnClick();
    w->ModEmcySetClick();
    // The simulated module must have worked off the frames before its status is read.
    sim.Sync();
    // 0x0028 joins bit 0x0008, channel on, and bit 0x0020, emergency off; both must be set. The
    // reset below has to clear 0x0020.
    EXPECT_EQ(s.ChannelStatus(31) & 0x0028, 0x0028);
    w->ModEmcyResetClick();
    sim.Sync();
    EXPECT_EQ(s.ChannelStatus(31) & 0x0020, 0);
}

TEST_F(GridTest, TheBoundsChooserOpensTheBoundDialogOfTheWindowThatOpenedIt) {
    struct Case {
        const char* spec;
        bool voltage;
        std::vector<uint8_t> frame;  // empty: nothing opens
    };
    // The same 0.1 is typed in each row. The class 40 module takes it as 0.1 V, the class 21
    // module as 0.1 mA, which is 0.0001 A in the frame. For classes 90 and 43 the chooser still
    // opens, but its button leads to no input dialog.
    for (const Case& c : {Case{"class=40,addr=5,channels=4,vnom=3000", true, Channel(0x04, 1, 0.1f)},
                          Case{"class=21,addr=5,channels=16,vnom=3000,inom=3000", false, Channel(0x05, 1, 0.0001f)},
                          Case{"class=90,addr=5,channels=4", true, {}}, Case{"class=43,addr=5,channels=7", false, {}}}) {
        SCOPED_TRACE(c.spec);
        Bind(c.spec);
        w->SetSelected(1);
        Cycle();
        Clear();
        // Runs in place of the modal loop, so the click falls within the time the chooser is open.
        // Button2 chooses the voltage bound, Button1 the current bound.
        onModal = [&](QDialog* d) {
            if (d == BoundForm) {
                if (c.voltage) BoundForm->Button2->click();
                else BoundForm->Button1->click();
            }
            // The result is Rejected even after a click, so the bound dialog expected below cannot
            // depend on an accepted result.
            return int(QDialog::Rejected);
        };
        typed = {QStringLiteral("0.1")};
        Press(Grid(), Qt::Key_B);
        ASSERT_EQ(modals.size(), 1u);
        EXPECT_EQ(modals[0], BoundForm);
        EXPECT_EQ(inputs.size(), c.frame.empty() ? 0u : 1u);
        if (!c.frame.empty()) {
            EXPECT_EQ(inputs[0].caption, c.voltage ? "Input a bound voltage" : "Input a bound current");
            EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(Id(), c.frame)}));
        }
    }
    // Its buttons pressed outside an opening window's run open nothing.
    Clear();
    // Class 40 did open a voltage bound in the first row, so the class cannot be the reason that
    // nothing opens here.
    BoundForm->SetDeviceClass(40);
    BoundForm->Button2->click();
    EXPECT_TRUE(inputs.empty());
}

TEST_F(GridTest, GroupStatusWordsInTheirWideFormsAndTheMaskDialog) {
    // Commissioning: read and reset at once, the 32-bit form for class 27.
    platform::SetArguments({"hevoran", "wuf"});
    hvsim::KrlpModule& s = Bind("class=27,addr=5,channels=24");
    // The value 10 is 0x0a, or 1010 in binary, which the label and its tooltip must both show.
    s.RaiseGroupStatus(0, 10);
    s.RaiseGroupStatus(1, 10);
    Clear();
    w->ToolButton7Click();
    w->ToolButton2Click();
    EXPECT_EQ(w->GroupLabels[0]->text(), "0x0000000a");
    // The tooltip has six groups of four digits, 24 bits for the 24 channels, although the word in
    // the label is 32 bits wide.
    EXPECT_EQ(w->GroupLabels[0]->toolTip(), " 0000 0000 0000 0000 0000 1010");
    EXPECT_EQ(w->GroupLabels[1]->text(), "0000000a");
    // The reset writes back the bits that were just read, 10 for each word, and not a full mask.
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(Id(), {0x22, 0x02, 0, 0, 0, 10}), W(Id(), {0x22, 0x03, 0, 0, 0, 10})}));

    // The mask dialog of a 32-channel module: the first item is channel 31, written in the wide form.
    platform::SetArguments({"hevoran"});
    Bind("class=70,addr=6,channels=32");
    messageAnswer = platform::Answer::Yes;
    onModal = [](QDialog* d) {
        if (d != GroupStatusMask) return int(QDialog::Rejected);
        GroupStatusMask->FormActivate();
        // The list runs from the highest channel down. Item 0 is channel 31 and sets 0x80 in the
        // first mask byte; item 31 is channel 0 and sets 0x01 in the last, which gives 0x80000001.
        GroupStatusMask->SetChecked(0, true);
        GroupStatusMask->SetChecked(31, true);
        return int(QDialog::Accepted);
    };
    Clear();
    w->ToolButton3Click();
    EXPECT_EQ(GroupStatusMask->windowTitle(), "Group status error hardware current trip!");
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(Id(), {0x22, 0x04, 0x80, 0, 0, 0x01})}));
}

TEST_F(GridTest, FirmwareUpdateOfClass43WaitsForItsUpdateStateAndTellsWhenItNeverComes) {
    // The same command runs against a module that enters its update state and against one that
    // does not. The first must lead to the flash dialog without a box, the second to a box without
    // the dialog.
    for (const bool refuses : {false, true}) {
        SCOPED_TRACE(refuses ? "refuses" : "enters");
        hvsim::KrlpModule& s = Bind(std::string("class=43,addr=5,channels=7") + (refuses ? ",noupdate=1" : ""));
        Password("wiq5tromd");
        Clear();
        w->ToolButton17Click();
        sim.Sync();
        EXPECT_EQ(s.InUpdateState(), !refuses);
        if (refuses) {
            EXPECT_TRUE(modals.empty());
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_TRUE(boxes[0].text.contains("did not enter its update state"));
        } else {
            ASSERT_EQ(modals.size(), 1u);
            EXPECT_EQ(modals[0], KPZFlash);
            EXPECT_TRUE(boxes.empty());
        }
        // Both outcomes must leave the grid working: the refresh timer runs again and the busy
        // flag is down.
        EXPECT_TRUE(w->TimerHVChRefresh->Enabled());
        EXPECT_FALSE(w->FlashBusy());
    }
    // The module let go while the box is open: nothing more is done for it.
    Bind("class=43,addr=7,channels=7,noupdate=1");
    Password("wiq5tromd");
    // Zero serves as a mark: had the command gone on with the module after the box, the dialog
    // would have been given another id.
    KPZFlash->SetModuleId(0);
    // Lets the module go from within the message box, while the command is still waiting for it to
    // close.
    onMessage = [&](const platform::MessageRequest&) { w->SetModule(nullptr); };
    w->ToolButton17Click();
    // Without this, a later box would again take the module away from the grid.
    onMessage = nullptr;
    EXPECT_EQ(KPZFlash->GetModuleId(), 0);
    // Another class offers the module's own files first.
    Bind("class=27,addr=6,channels=4");
    QString filter;
    // The filter is read while the dialog is open, because the command puts the former one back
    // afterwards; the last check compares it with the copy taken before the click.
    onModal = [&](QDialog*) {
        filter = KPZFlash->OpenDialog1.filter;
        return int(QDialog::Rejected);
    };
    const QString kept = KPZFlash->OpenDialog1.filter;
    w->ToolButton17Click();
    EXPECT_TRUE(filter.startsWith("R36M9|R36M9*.hex|"));
    EXPECT_EQ(KPZFlash->OpenDialog1.filter, kept);
}

// These commands read a value from the module before they write. With no answer there is nothing
// to build the write on, so no frame may go out and a box has to tell the operator.
TEST_F(GridTest, AnUnansweredReadIsNeverFollowedByItsWrite) {
    hvsim::KrlpModule& s = Bind("class=27,addr=5,channels=4");
    w->SetSelected(1);
    // The module falls silent only after it has been bound and selected, so the missing answers
    // concern the commands and not the opening.
    s.SetSilent(true);
    messageAnswer = platform::Answer::Ignore;
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Step> steps = {
        {"channel on", [&] { w->ChnOnClick(); }},
        {"emergency off", [&] { w->ChnEmcySetClick(); }},
        {"keypad +", [&] { Press(Grid(), Qt::Key_Plus, Qt::KeypadModifier, QStringLiteral("+")); }},
        {"F10", [&] { Press(Grid(), Qt::Key_F10); }},
        {"kill", [&] { w->ToolButton1Click(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Clear();
        step.run();
        EXPECT_TRUE(Writes().empty());
        // Searches all the boxes, since a command may show others besides this one.
        EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(),
                                [](const platform::MessageRequest& b) { return b.text.contains("did not answer"); }));
    }
}

TEST_F(GridTest, ToolbarButtonsAndTheirAccessCodes) {
    Bind("class=27,addr=5,channels=4,reportchannels=4");
    // Access codes show their buttons; a wrong one hides them again.
    Password("wiq5tromd");
    EXPECT_TRUE(w->ToolButton17->isEnabled());
    // A new code replaces the access given by the one before: ToolButton17 goes as ToolButton19
    // comes.
    Password("Pyrnod");
    EXPECT_FALSE(w->ToolButton17->isEnabled());
    EXPECT_TRUE(w->ToolButton19->isEnabled());
    Password("ebun");
    EXPECT_TRUE(w->ToolButton5->isEnabled());
    Password("wrong");
    EXPECT_FALSE(w->ToolButton5->isEnabled());
    EXPECT_FALSE(w->ToolButton19->isEnabled());

    // Device information.
    Clear();
    w->ToolButton12Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Device information of HV module");
    EXPECT_TRUE(boxes[0].text.contains("    Channel number: 4    KPZ: 5")) << boxes[0].text.toStdString();

    // Hotkeys off enables the module list.
    EXPECT_FALSE(w->MBox->isEnabled());
    w->ToolButton8Click();
    EXPECT_TRUE(w->MBox->isEnabled());

    // Current range.
    Clear();
    w->ToolButton15Click();
    EXPECT_EQ(w->ToolButton15->toolTip(), "LRC");
    ASSERT_EQ(Writes().size(), 1u);

    // Frequency synchronisation, offered while the final-calibration display is on.
    platform::SetArguments({"hevoran", "", "", "qax"});
    Bind("class=70,addr=6,channels=8");
    EXPECT_FALSE(w->ToolButton20->isEnabled());
    // ToolButton14 is a toggle. The first click turns the display on and offers ToolButton20; the
    // second, at the end, turns it off and withdraws it.
    w->ToolButton14Click();
    EXPECT_TRUE(w->ToolButton20->isEnabled());
    w->ToolButton20Click();
    // The tooltip is brought up to date by the mouse-move handler, so the handler has to run
    // between the click and the check.
    w->ToolButton20MouseMove();
    EXPECT_EQ(w->ToolButton20->toolTip(), "Frequency Syncronisation disabled.");
    w->ToolButton20Click();
    w->ToolButton20MouseMove();
    EXPECT_EQ(w->ToolButton20->toolTip(), "Frequency Syncronisation enabled.");
    w->ToolButton14Click();
    EXPECT_FALSE(w->ToolButton20->isEnabled());
}

// Every dialog of the grid's menus, keys and tool bar is reached, bound to the grid's module.
TEST_F(GridTest, MenusKeysAndToolsReachTheirDialogs) {
    // The dialogs belong to this test and live until its body ends. The globals set below only
    // point at them and must be filled before the table is built, because its rows copy the
    // pointers.
    auto setGrp = std::make_unique<TSetGrp>();
    auto statGrp = std::make_unique<TStatGrp>();
    auto monGrp = std::make_unique<TMonGrp>();
    auto trpGrp = std::make_unique<TTrpGrp>();
    auto hwLim = std::make_unique<THWLim>();
    auto adc = std::make_unique<TADCSPS>();
    auto modStat = std::make_unique<TModStatCtrlInfo>();
    auto chnStat = std::make_unique<TChnStatCtrlInfo>();
    auto source = std::make_unique<THVSource>();
    auto pid = std::make_unique<TPidParamForm>();
    auto inhibit = std::make_unique<TexternalInhibit>();
    auto delayed = std::make_unique<TdelayedTrip>();
    auto supplies = std::make_unique<TSupplies>();
    auto config = std::make_unique<TConfig>();
    SetGrp = setGrp.get();
    StatGrp = statGrp.get();
    MonGrp = monGrp.get();
    TrpGrp = trpGrp.get();
    HWLim = hwLim.get();
    ADCSPS = adc.get();
    ModStatCtrlInfo = modStat.get();
    ChnStatCtrlInfo = chnStat.get();
    HVSource = source.get();
    PidParamForm = pid.get();
    externalInhibit = inhibit.get();
    delayedTrip = delayed.get();
    Supplies = supplies.get();
    Config = config.get();

    platform::SetArguments({"hevoran", "", "", "qax"});
    Bind("class=53,addr=5,channels=4");
    w->SetSelected(2);
    // This access code enables ToolButton19. The module setup row needs it, since click() does
    // nothing on a disabled button.
    Password("Pyrnod");
    struct Way {
        const char* name;
        std::function<void()> take;
        QDialog* dialog;
        // Modal dialogs are caught by the runner and recorded in modals; the others are really
        // shown, so the loop checks their visibility and hides them again.
        bool modal;
    };
    auto item = [this](const char* name) {
        return [this, name] {
            QAction* a = w->findChild<QAction*>(QString::fromLatin1(name));
            // On failure this leaves only the lambda, and the loop goes on to its own checks for
            // the row.
            ASSERT_NE(a, nullptr) << name;
            // An entry that the operator could not see or choose fails here, whatever its trigger
            // would do.
            EXPECT_TRUE(a->isVisible() && a->isEnabled()) << name;
            a->trigger();
        };
    };
    auto tool = [](QToolButton* b) { return [b] { b->click(); }; };
    const std::vector<Way> ways = {
        {"Set group", item("Setgoup1"), SetGrp, false},
        {"Status group", item("Statusgroup1"), StatGrp, false},
        {"Monitoring group", item("Monitoringgroup1"), MonGrp, false},
        {"Trip group", item("Tripgroup1"), TrpGrp, false},
        {"Hardware limits", item("Hardwarelimits1"), HWLim, true},
        {"ADC", item("ADCsamplesanddigitalfilter1"), ADCSPS, true},
        {"module status and control", item("StatusControl1"), ModStatCtrlInfo, false},
        {"channel status and control", item("StatusControl2"), ChnStatCtrlInfo, false},
        {"HV converter", item("I1"), HVSource, false},
        {"PID parameters", item("PidParam"), PidParamForm, false},
        {"external inhibit (N)", [this] { Press(Grid(), Qt::Key_N); }, externalInhibit, true},
        {"delayed trip (D)", [this] { Press(Grid(), Qt::Key_D); }, delayedTrip, true},
        {"supplies", tool(w->ToolButton9), Supplies, false},
        {"module setup", tool(w->ToolButton19), Config, false},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        modals.clear();
        way.take();
        if (way.modal) {
            ASSERT_EQ(modals.size(), 1u);
            EXPECT_EQ(modals[0], way.dialog);
        } else {
            EXPECT_TRUE(way.dialog->isVisible());
            way.dialog->hide();
        }
    }
    // The dialog must have taken over the selected channel, which counts from 0.
    EXPECT_EQ(ChnStatCtrlInfo->GetChannel(), 2);

    // With no channel selected (255, "the whole module" to these dialogs) D and N open nothing;
    // Ctrl+D and Ctrl+N mean the whole module.
    w->SetSelected(255);
    for (const auto& [key, dialog] : {std::pair<int, QDialog*>{Qt::Key_D, delayedTrip}, {Qt::Key_N, externalInhibit}}) {
        SCOPED_TRACE(key);
        modals.clear();
        // Sets the beep count back, so that exactly one beep can be expected for the refused key.
        platform::ClearRecorded();
        Press(Grid(), key);
        EXPECT_TRUE(modals.empty());
        EXPECT_EQ(Beeps(), 1);
        KeyDown(Grid(), Qt::Key_Control);
        Press(Grid(), key);
        // Ctrl has to be released, or the plain key of the next round would also mean the whole
        // module.
        KeyUp(Grid(), Qt::Key_Control);
        EXPECT_EQ(modals, (std::vector<QDialog*>{dialog}));
    }

    // The dialogs are destroyed with their unique_ptrs when the body ends; a global still set
    // after that would point at a destroyed object.
    SetGrp = nullptr;
    StatGrp = nullptr;
    MonGrp = nullptr;
    TrpGrp = nullptr;
    HWLim = nullptr;
    ADCSPS = nullptr;
    ModStatCtrlInfo = nullptr;
    ChnStatCtrlInfo = nullptr;
    HVSource = nullptr;
    PidParamForm = nullptr;
    externalInhibit = nullptr;
    delayedTrip = nullptr;
    Supplies = nullptr;
    Config = nullptr;
}

}  // namespace

namespace {

// Without an installation the manual is missing: the box names the file the family's item opens.
TEST_F(GridTest, TheDeviceManualOfTheModulesFamily) {
    // One menu item serves both families, and the file follows from the class of the bound module.
    // Only the end of the message is compared, because the folder in front of the file name
    // depends on where the test runs.
    for (const auto& [spec, file] : {std::pair<const char*, const char*>{"class=28,addr=5,channels=4", "kgz_multi_channel_can.pdf"},
                                     {"class=70,addr=5,channels=8", "kpz_ktz_multi_channel_can.pdf"}}) {
        SCOPED_TRACE(spec);
        Bind(spec);
        Clear();
        QAction* item = w->findChild<QAction*>(QStringLiteral("Devicemanual1"));
        ASSERT_NE(item, nullptr);
        item->trigger();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.endsWith(QString::fromLatin1(file))) << boxes[0].text.toStdString();
    }
}

}  // namespace
