// What the operator does in the KRLP panel windows, with the frames that reach the simulated
// module or do not: typed values, the value menus and their checks, the channel switches, the
// group status words, the toggles, renaming, recording, the 16-channel window's service modes and
// every handler while no module is bound.
#include "PanelFixture.h"

#include "bus/CInit.h"
#include "support/LostReplySweep.h"
#include "windows/ChannelPanel.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest-spi.h>

#include <cmath>

namespace {

// Factor from a class's display unit to volts: an exponent of 3 gives 1000, so a typed 1.5 means
// 1500 V. Multiplying turns typed text into the value in the frame; dividing gives the text to
// type for a value in volts.
double VoltageUnit(int cls) { return std::pow(10.0, ModuleControlWindow::Formatter().GetVoltageExponent(cls)); }
double CurrentUnit(int cls) { return std::pow(10.0, ModuleControlWindow::Formatter().GetCurrentExponent(cls)); }
// A number in the display unit of a class, as the operator types it.
QString Typed(double value) { return QString::number(value, 'g', 10); }

// Values entered in a panel field go straight to the bus: 99999 is sent although the nominal
// current is far lower. Only text that is no number is dropped. The panel index, not the model's
// selected channel, decides the target.
TEST_F(PanelTest, TypedPanelValuesAreSentWithoutRangeCheckToTheChannelThePanelShows) {
    CHVMod24f* m = AddModule("class=20,addr=5,vnom=3000,inom=3000");
    w8->SetModule(m);
    const double v = VoltageUnit(20), i = CurrentUnit(20);
    struct Case {
        const char* text;
        int panel;
        bool view;
        bool current;
        std::vector<SentFrame> sent;
    };
    // The last two rows type the same text into panel 5 and differ only in the view. With the view
    // flag set, panels 4 to 7 stand for channels 8 to 11, so panel 5 sends to channel 9; otherwise
    // it sends to channel 5. The comma in "1,5" is read as a decimal point, giving 1.5.
    const Case cases[] = {
        {"1,5", 2, false, false, {ChannelFloat(0x228, 0x00, 2, float(1.5 * v))}},
        {"-5", 0, false, false, {ChannelFloat(0x228, 0x00, 0, float(-5 * v))}},
        {"99999", 1, false, true, {ChannelFloat(0x228, 0x01, 1, float(99999 * i))}},
        {"1,000.5", 0, false, false, {}},  // two separators after the exchange: no number
        {"", 0, false, false, {}},
        {"7", 5, true, false, {ChannelFloat(0x228, 0x00, 9, float(7 * v))}},  // Vset6 in the 0-3/8-11 view
        {"7", 5, false, false, {ChannelFloat(0x228, 0x00, 5, float(7 * v))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // N15Click toggles the view, and the view carries over from the row before, so it is
        // clicked only when the flag differs from what the row wants.
        if (w8->ViewFlag() != c.view) w8->N15Click();
        // No row targets channel 3, so the check at the end of the loop shows that sending moves
        // the model's selection only for a moment and puts it back.
        m->SelectChannel(3);
        ClearSent();
        if (c.current) w8->SetCurrentFromText(QString::fromLatin1(c.text), c.panel);
        else w8->SetVoltageFromText(QString::fromLatin1(c.text), c.panel);
        EXPECT_EQ(Writes(), c.sent);
        EXPECT_EQ(m->GetChannel(), 3);
    }
}

// The menu commands ask for a value in an input dialog and, unlike typing in a panel field, check
// it before sending. The limits differ between the two windows and, in w8, between voltage and
// current.
TEST_F(PanelTest, ValueMenusCheckAgainstTheNominalRangeOrWhatTheFieldShowed) {
    CHVMod24f* m20 = AddModule("class=20,addr=5,vnom=3000,inom=3000");
    CHVMod24f* m28 = AddModule("class=28,addr=6,channels=8,vnom=1000,inom=3000");
    CHVMod24f* m21 = AddModule("class=21,addr=7,channels=16,vnom=3000,inom=3000");
    struct Case {
        const char* what;
        KrlpPanelWindow* window;
        CHVMod24f* model;
        bool current;
        double shown;   // the field's text, in volts or amperes (NaN: empty)
        double typed;   // volts or amperes
        bool sent;
    };
    const double none = std::nan("");
    // The rows pin these rules. In w8 a voltage must lie in the nominal range whatever the field
    // shows: 3200 is refused at 3000 nominal even with 3500 in the field. A current above the
    // nominal passes in w8 if it is below the field, but a negative one does not. In w16 a value
    // below the field passes even when negative, so -1 is sent with 100 shown.
    const Case cases[] = {
        {"class 28 takes its negative range", w8.get(), m28, false, 0, -500, true},
        {"below the negative end", w8.get(), m28, false, 0, -1500, false},
        {"class 20 has no negative range", w8.get(), m20, false, 0, -500, false},
        {"within the nominal voltage", w8.get(), m20, false, none, 2000, true},
        {"835: above the nominal, though below the field", w8.get(), m20, false, 3500, 3200, false},
        {"831: above the nominal, not below the field", w16.get(), m21, false, 100, 5000, false},
        {"831: negative below the field", w16.get(), m21, false, 100, -1, true},
        {"835: current above the nominal, below the field", w8.get(), m20, true, 0.004, 0.0035, true},
        {"835: negative current", w8.get(), m20, true, 0.004, -0.000001, false},
        {"831: negative trip below the field", w16.get(), m21, true, 0.001, -0.000001, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.window->SetModule(c.model);
        c.window->SelectChannel(1);
        const int cls = c.model->GetDeviceClass();
        const double unit = c.current ? CurrentUnit(cls) : VoltageUnit(cls);
        ChannelPanel* p = c.window->Panels[1];
        QLineEdit* field = c.current ? p->ITrip : p->Vset;
        // The field's text is an input to the check, so it is set after the module and channel are
        // selected and before the command runs. It is in display units, like the typed value.
        field->setText(std::isnan(c.shown) ? QString() : Typed(c.shown / unit));
        // The window works on channel 1 while the model points at channel 4, so a command that
        // relied on the model's selection would send to the wrong channel and fail the frame
        // comparison.
        c.model->SelectChannel(4);
        // ClearSent empties the recorded inputs as well as the frames; the check for exactly one
        // input per row depends on it.
        ClearSent();
        typed = {Typed(c.typed / unit)};
        if (c.current) {
            if (c.window == w8.get()) w8->Iset1Click();
            else w16->Itrip1Click();
        } else {
            c.window->Vset1Click();
        }
        // Write frames carry the module's CAN id with bit 0 cleared, so the expected id is masked
        // the same way.
        const uint16_t id = static_cast<uint16_t>(c.model->GetModuleCanId() & 0x7FE);
        const std::vector<SentFrame> expected{ChannelFloat(id, c.current ? 0x01 : 0x00, 1, float(c.typed))};
        EXPECT_EQ(Writes(), c.sent ? expected : std::vector<SentFrame>{});
        // A value that is not sent must also be reported as refused, and a sent one must not be.
        // Silence in either direction fails the row.
        EXPECT_EQ(InputRefused(), !c.sent);
        EXPECT_EQ(c.model->GetChannel(), 4);  // put back on every way out
        ASSERT_EQ(inputs.size(), 1u);
        EXPECT_EQ(inputs[0].prompt, QStringLiteral("for channel 1"));
    }
}

// A value for all channels checks every channel's nominal values; the channel count comes from
// one identity read (three requests), not from one per channel.
TEST_F(PanelTest, AValueForAllChannelsReadsTheIdentityOnce) {
    CHVMod24f* m16 = AddModule("class=21,addr=6,vnom=3000,inom=3000");
    CHVMod24f* m8 = AddModule("class=30,addr=3,channels=8,vnom=3000,inom=3000");
    w16->SetModule(m16);
    w8->SetModule(m8);
    // Counts the three requests that make up one identity read: 0x12 0x00, 0x12 0x01 and a lone
    // 0xE0. On the eight-channel module a read for each channel would count 24 instead of 3.
    const auto identityRequests = [this] {
        int n = 0;
        for (const SentFrame& f : driver.Sent(Call::WriteRead)) {
            const std::vector<uint8_t>& d = f.data;
            if ((d.size() >= 2 && d[0] == 0x12 && d[1] <= 0x01) || (d.size() == 1 && d[0] == 0xE0)) ++n;
        }
        return n;
    };
    struct Case {
        const char* what;
        std::function<void()> command;
    };
    const Case cases[] = {
        {"831: voltage for all channels", [this] { w16->VsetGeneralClick(); }},
        {"831: trip for all channels", [this] { w16->ItripGeneral1Click(); }},
        {"835: current for all channels", [this] { w8->IsetGeneralClick(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearSent();
        // Each input dialog takes the next entry of typed, so it is filled again for every row.
        // The value is small enough to pass both the voltage and the current limits.
        typed = {QStringLiteral("0.001")};
        c.command();
        EXPECT_EQ(identityRequests(), 3);
        // One frame serves all channels; a loop that wrote to each channel would show up here as a
        // larger count.
        EXPECT_EQ(Writes().size(), 1u);  // every channel passed the check
        EXPECT_TRUE(boxes.empty());
    }
}

// The switches read the channel's control word, change their own bit and write the whole word
// back. Bits set by an earlier command must therefore survive a later one, which the sequence of
// emergency, on and reset checks.
TEST_F(PanelTest, ChannelSwitchesRewriteTheReadControlWordOfTheChannelShown) {
    CHVMod24f* m = AddModule("class=20,addr=5,vnom=3000,inom=3000");
    w8->SetModule(m);
    w8->N15Click();
    typed = {QStringLiteral("9")};  // channel 9 is shown in panel 6 in this view
    w8->SelectChFMClick();
    // Typing 9 selects panel index 5, the sixth panel, because the view toggled above shows
    // channels 8 to 11 in the second half. The selected panel's label is drawn in black.
    EXPECT_EQ(w8->SelectedChannel(), 5);
    EXPECT_EQ(w8->Panels[5]->ChLabel->palette().color(QPalette::WindowText), QColor(Qt::black));
    ClearSent();
    w8->EMCYSetClick();
    w8->ChannelOn1Click();
    // Emergency sets 0x20 in a word that was zero. Switching on then adds 0x08 and keeps 0x20,
    // giving 0x28. The reset further down clears only 0x20 and leaves 0x08.
    const std::vector<SentFrame> expected{SentFrame{Call::Write, 0x228, {0x40, 0x01, 9, 0x00, 0x20}, ""},
                                          SentFrame{Call::Write, 0x228, {0x40, 0x01, 9, 0x00, 0x28}, ""}};
    EXPECT_EQ(Writes(), expected);
    ClearSent();
    w8->EMCYResetClick();
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{SentFrame{Call::Write, 0x228, {0x40, 0x01, 9, 0x00, 0x08}, ""}}));
    // The simulated module's own word is compared too, so the test covers what the module took and
    // not just what was sent.
    EXPECT_EQ(Simulated(5).ChannelControl(9), 0x0008);
}

TEST_F(PanelTest, NothingIsWrittenAfterAnIgnoredReadOrWithoutASelectedChannel) {
    // A module that does not answer: the cached word is not written back, the operator is told.
    CHVMod24f* silent = AddModule("class=24,addr=5,channels=8,vnom=3000,inom=3000");
    // The module was added at address 5; the model is pointed at address 9, where none was added,
    // so its reads get no reply.
    silent->SetModuleId(static_cast<uint16_t>(9 << 3));
    messageAnswer = platform::Answer::Ignore;
    w16->SetModule(silent);
    for (auto action : {&THV831xxxf::ChnOn1Click, &THV831xxxf::ToolButton4Click, &THV831xxxf::ToolButton5Click}) {
        ClearSent();
        (w16.get()->*action)();
        EXPECT_TRUE(Writes().empty());
        ASSERT_FALSE(boxes.empty());
        // The operator must get a box, and the last one must be something other than the general
        // communication error text.
        EXPECT_NE(boxes.back().text, QStringLiteral("Communication error!"));
    }
    Arguments({"wuf"});
    ClearSent();
    // With this argument the button reads the group word and writes the same value back. If the
    // read got no reply there is no value to write back, so nothing may go out.
    w16->ToolButton7->click();  // group word 1 read and written back at once
    EXPECT_TRUE(Writes().empty());

    // A six-channel module with the seventh panel selected: no channel, nothing sent.
    Arguments({});
    messageAnswer = platform::Answer::Ok;
    CHVMod24f* six = AddModule("class=24,addr=6,channels=6,vnom=3000,inom=3000");
    w8->SetModule(six);
    Ticks(*w8, 6);
    // Channels run from 0 to 5 on this module, so panel index 6 is the first one without a channel
    // behind it.
    w8->SelectChannel(6);
    ClearSent();
    w8->ChannelOn1Click();
    w8->Vset1Click();
    EXPECT_TRUE(Writes().empty());
    // The channel is checked before the value is asked for, so Vset1Click opens no input dialog.
    // Each of the two commands tells the operator with its own box.
    EXPECT_TRUE(inputs.empty());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Select a channel"));
}

// A module exists on the simulated bus but no window is given it through SetModule. Every frame,
// box, input or dialog seen here therefore comes from a handler that did not check for a bound
// module first.
TEST_F(PanelTest, WithoutABoundModuleNoKeyMenuOrTickReachesTheBus) {
    AddModule("class=24,addr=5,channels=8,vnom=3000,inom=3000");
    for (KrlpPanelWindow* w : {static_cast<KrlpPanelWindow*>(w8.get()), static_cast<KrlpPanelWindow*>(w16.get())}) {
        ClearSent();
        modals.clear();
        for (int key : {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5, Qt::Key_B, Qt::Key_C, Qt::Key_F,
                        Qt::Key_G, Qt::Key_I, Qt::Key_M, Qt::Key_O, Qt::Key_P, Qt::Key_R, Qt::Key_S, Qt::Key_T,
                        Qt::Key_V, Qt::Key_Y, Qt::Key_Return}) {
            for (Qt::KeyboardModifiers mod :
                 {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
                QKeyEvent press(QEvent::KeyPress, key, mod);
                QApplication::sendEvent(w, &press);
            }
        }
        // Triggers the leaf entries of the menus. Those left out by name include commands that
        // work without a module: the record test calls Statistic1Click and LooptimeL1Click with
        // none bound, and they open a box or an input, which would fail the checks below.
        for (QAction* a : w->findChildren<QAction*>())
            if (a->isEnabled() && !a->menu() && !a->isSeparator() && a->objectName() != QLatin1String("Exit1") &&
                a->objectName() != QLatin1String("exit1") && !a->objectName().startsWith(QLatin1String("Statistic")) &&
                a->objectName() != QLatin1String("LooptimeL1") && !a->objectName().startsWith(QLatin1String("help")))
                a->trigger();
        // Clicks the buttons by name prefix, so a new ToolButton is covered without a change here.
        // One that may open a dialog without a module has to be added to the exceptions.
        for (QToolButton* b : w->findChildren<QToolButton*>())
            if (b->objectName().startsWith(QLatin1String("ToolButton")) &&
                b->objectName() != QLatin1String("ToolButton6") &&
                b->objectName() != QLatin1String("ToolButton10") &&
                b->objectName() != QLatin1String("ToolButton18") &&
                b->objectName() != QLatin1String("ToolButton16"))
                b->click();
        // These entry points are not reached by the keys, menus and buttons above, so they are
        // called directly: a label click, a typed value, Enter in the module list and a refresh
        // tick.
        w->Panels[0]->onLabelClick(0);
        w->SetVoltageFromText(QStringLiteral("5"), 0);
        w->MBoxKeyDown(Qt::Key_Return);
        w->TimerHVChRefresh->Fire();
        // Sent without a filter includes reads, so even a harmless status request without a module
        // fails the test.
        EXPECT_TRUE(driver.Sent().empty()) << w->objectName().toStdString();
        EXPECT_TRUE(boxes.empty()) << w->objectName().toStdString();
        EXPECT_TRUE(inputs.empty()) << w->objectName().toStdString();
        EXPECT_TRUE(modals.empty()) << w->objectName().toStdString();
    }
}

// The answer to the message box picks the action: Yes opens the mask dialog and writes the ticked
// bits, No reads the word and shows it.
TEST_F(PanelTest, GroupStatusWordsAreShownOrResetBitByBit) {
    CHVMod24f* m = AddModule("class=21,addr=5,channels=16,vnom=3000,inom=3000");
    w16->SetModule(m);
    // Yes: the mask dialog's ticked items reset their bits (item j stands for bit count - 1 - j).
    messageAnswer = platform::Answer::Yes;
    // Stands in for the operator while the mask dialog is open. Item 0 of 16 is bit 15, so the
    // mask is 0x8000 and goes out high byte first as 0x80 0x00.
    onModal = [](QDialog* d) {
        if (d == GroupStatusMask) {
            GroupStatusMask->FormActivate();
            GroupStatusMask->SetChecked(0, true);
        }
        return int(QDialog::Accepted);
    };
    ClearSent();
    w16->ToolButton15->click();
    EXPECT_EQ(GroupStatusMask->windowTitle(), QStringLiteral("Group status fast regulation error!"));
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{SentFrame{Call::Write, 0x22A, {0xE0, 0x80, 0x00}, ""}}));
    // No: the word is read and shown.
    messageAnswer = platform::Answer::No;
    w16->ToolButton7->click();
    // The label shows the word in hexadecimal and its tooltip shows the same word in binary, in
    // groups of four bits, each with a space in front.
    EXPECT_EQ(w16->GroupLabels[0]->text(), QStringLiteral("0x0000"));
    EXPECT_EQ(w16->GroupLabels[0]->toolTip(), QStringLiteral(" 0000 0000 0000 0000"));
}

// Both toggles report the state the module holds after the command, not the one asked for. The
// option pwmlocked=1 makes the simulated module keep its calibration flag, which forces the
// failing path.
TEST_F(PanelTest, KillAndPwmCalibrationTogglesSayWhatTheModuleTook) {
    Arguments({"KXR_TOLVENATRIS"});
    CHVMod24f* m = AddModule("class=21,addr=5,channels=16,vnom=3000,inom=3000,pwmlocked=1");
    w16->SetModule(m);
    w16->ToolButton4Click();
    EXPECT_TRUE(Simulated(5).ModuleControl() & 0x4000);
    w16->ToolButton4Click();
    EXPECT_FALSE(Simulated(5).ModuleControl() & 0x4000);

    ClearSent();
    w16->ToolButton20Click();  // the module keeps its flag: ten tries, then it says so
    int tries = 0;
    // Only frames with exactly these two bytes count as a try, so other writes made by the command
    // do not disturb the number.
    for (const SentFrame& f : Writes()) tries += f.data == std::vector<uint8_t>{0xDC, 0x01};
    EXPECT_EQ(tries, 10);
    EXPECT_EQ(w16->ToolButton20->toolTip(), QStringLiteral("Calibration PWM false"));
    // The box comes once, after the last try, and not for each failed one.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Calibration PWM false"));
}

// A click on a channel label asks for a name only after the setup code was entered through
// ToolButton10. The first click, before the code, must open no input.
TEST_F(PanelTest, RenamingNeedsTheSetupCodeAndKeepsElevenCharacters) {
    CHVMod24f* m = AddModule("class=24,addr=5,channels=8,vnom=3000,inom=3000");
    w8->SetModule(m);
    w8->ChLabelClick(2);
    EXPECT_TRUE(inputs.empty());
    // Answers are used in order: the first goes to the code input, the second to the name input.
    // The name has 17 characters and is cut to its first 11.
    typed = {QStringLiteral("Pyrnod"), QStringLiteral("Photomultiplier 7")};
    w8->ToolButton10->click();
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_TRUE(inputs[0].password);           // masked
    EXPECT_TRUE(inputs[0].defaultText.isEmpty());  // no earlier password offered
    w8->ChLabelClick(2);
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[1].caption, QStringLiteral("Input a new text for channel"));
    EXPECT_EQ(inputs[1].prompt, QStringLiteral("2"));
    EXPECT_STREQ(m->ChannelName[2], "Photomultip");
}

// The path lies in a folder that does not exist, so opening the file fails. The record must stay
// closed, and the two commands together raise one box.
TEST_F(PanelTest, RecordFilesThatCannotBeOpenedAndOddRecordTimesAreRefused) {
    fileAnswer = config.filePath(QStringLiteral("missing/folder/record.txt"));
    w8->Statistic1Click();
    w8->ToolButton16Click();
    EXPECT_FALSE(w8->Record().IsOpen());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Save mesurement"));
    // A negative time, one too large for a 32-bit integer and a text that is no number all leave
    // the interval at 1000. The operator types seconds and the window keeps milliseconds, so 5
    // becomes 5000.
    for (const char* text : {"-5", "99999999999", "x"}) {
        typed = {QString::fromLatin1(text)};
        w8->LooptimeL1Click();
        EXPECT_EQ(w8->GetRecordInterval(), 1000) << text;
    }
    typed = {QStringLiteral("5")};
    w8->LooptimeL1Click();
    EXPECT_EQ(w8->GetRecordInterval(), 5000);
}

// Activation sends a frame that depends on the program arguments and speeds up the refresh;
// deactivation slows it down; closing sends the normal frame and stops the timer.
TEST_F(PanelTest, SixteenChannelWindowPutsTheLineIntoItsServiceModeAndBack) {
    struct Case {
        QStringList arguments;
        std::vector<SentFrame> atActivation;
    };
    const SentFrame pwm{Call::Write, 0x004, {0xE0, 0x01}, ""};
    const SentFrame normal{Call::Write, 0x004, {0xE0, 0x00}, ""};
    const SentFrame final{Call::Write, 0x004, {0xE0, 0x03}, ""};
    // The first service word is accepted in lower case, whereas QAX counts only in capitals: the
    // same arguments with qax send nothing. The empty second argument keeps QAX in third place.
    const Case cases[] = {
        {{}, {}},
        {{"kxr_tolvenatris"}, {pwm}},
        {{"GROSK_VENTAMILORU"}, {final}},
        {{"x", "", "qax"}, {}},
        {{"x", "", "QAX"}, {normal}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        Arguments(c.arguments);
        ClearSent();
        w16->FormActivate();
        EXPECT_EQ(driver.Sent(Call::Write), c.atActivation);
        EXPECT_EQ(w16->TimerHVChRefresh->Interval(), 30);
        w16->FormDeactivate();
        EXPECT_EQ(w16->TimerHVChRefresh->Interval(), 300);
        ClearSent();
        w16->FormClose();
        // Closing sends the normal frame in every row, also where activation sent nothing, so the
        // line does not stay in a service mode after the window is gone.
        EXPECT_EQ(driver.Sent(Call::Write), (std::vector<SentFrame>{normal}));
        EXPECT_FALSE(w16->TimerHVChRefresh->Enabled());
    }
}

}  // namespace

// ----- the lost-reply sweep and the entry fields that keep a text which sent nothing -----

namespace {

// Before each row the model holds the nominal values of the channel the row works on, answered,
// so that a limit check on the cached values would let the value through.
TEST_F(PanelTest, CommandsWriteNothingFromAReadTheModuleDidNotAnswer) {
    CHVMod24f* m8 = AddModule("class=30,addr=3,channels=8,vnom=3000,inom=3000");
    CHVMod24f* m16 = AddModule("class=21,addr=6,vnom=3000,inom=3000");
    w8->SetModule(m8);
    w16->SetModule(m16);
    // The names the module list shows (no registry here).
    w8->MBox->addItem(QStringLiteral("KPZ 03"));
    w16->MBox->addItem(QStringLiteral("KTZ 06"));
    // Builds the step run before each row. It reads both nominal values for the given channel and
    // restores the model's selection, so the row starts from the same channel as without it. The
    // captures are copies because the function outlives this call.
    const auto nominalsOf = [](CHVMod24f* m, uint8_t channel) {
        return [m, channel] {
            const uint8_t saved = m->GetChannel();
            m->SelectChannel(channel);
            m->ReadVnominal();
            m->ReadInominal();
            m->SelectChannel(saved);
        };
    };
    // Builds a row's command: queue the text for an input dialog, select channel 1, call the
    // handler. Channel 1 matches the last byte of the channel requests in the rows. An empty text
    // is used for commands that need no value.
    const auto typing = [this](const char* text, void (THV835xxx::*command)()) {
        return [this, text, command] {
            typed = {QString::fromLatin1(text)};
            w8->SelectChannel(1);
            (w8.get()->*command)();
        };
    };
    // Each row names the request whose reply is lost, given by its first bytes, and the command
    // that depends on it. The row for the current of all channels loses channel 2, whose nominal
    // value the preparation for channel 1 does not read.
    const std::vector<LostReplyRow> eight = {
        {"channel on: control word", {0x40, 0x01, 1}, typing("", &THV835xxx::ChannelOn1Click)},
        {"channel off: control word", {0x40, 0x01, 1}, typing("", &THV835xxx::ChannelOff1Click)},
        {"emergency: control word", {0x40, 0x01, 1}, typing("", &THV835xxx::EMCYSetClick)},
        {"kill: module control word", {0x10, 0x01}, typing("", &THV835xxx::ToolButton1Click)},
        {"adjustment: module control word", {0x10, 0x01}, typing("", &THV835xxx::ToolButton5Click)},
        {"set voltage: channel's Vmax", {0x41, 0x06, 1}, typing("10", &THV835xxx::Vset1Click)},
        {"set current: channel's Imax", {0x41, 0x07, 1}, typing("0.1", &THV835xxx::Iset1Click)},
        {"voltage bound: channel's Vmax", {0x41, 0x06, 1}, typing("10", &THV835xxx::Vbounds2Click)},
        {"current bound: channel's Imax", {0x41, 0x07, 1}, typing("0.1", &THV835xxx::Ibounds2Click)},
        {"set current for all channels: Imax", {0x41, 0x07, 2}, typing("0.1", &THV835xxx::IsetGeneralClick)},
        {"set voltage for all channels: module Vmax", {0xF4}, typing("10", &THV835xxx::VsetGenealClick)},
        {"group status 1 written back (commissioning)", {0xC4}, [this] {
             // The argument is set only around the click and taken back afterwards, so that it
             // does not change the behaviour of other rows.
             Arguments({"wuf"});
             w8->ToolButton7->click();
             Arguments({});
         }},
    };
    // The number is the bus address of the module under test, 3 for m8 and 6 for m16 below. It
    // must match the addr given to AddModule.
    SweepLostReplies(sim, *this, 3, eight, nominalsOf(m8, 1));

    const std::vector<LostReplyRow> sixteen = {
        {"channel on: control word", {0x40, 0x01, 4}, [this] { w16->SelectChannel(4); w16->ChnOn1Click(); }},
        {"set voltage for all channels: channel 9's Vmax", {0x41, 0x06, 9},
         [this] { typed = {QStringLiteral("10")}; w16->VsetGeneralClick(); }},
        {"set current: channel's Imax", {0x41, 0x07, 4},
         [this] { typed = {QStringLiteral("0.1")}; w16->SelectChannel(4); w16->Itrip1Click(); }},
    };
    SweepLostReplies(sim, *this, 6, sixteen, nominalsOf(m16, 4));
}

// The sweep takes only the box that says that this module did not answer as telling the operator:
// a refusal of the value, or any other box, leaves the operator without the reason.
TEST_F(PanelTest, TheSweepTakesOnlyTheNoAnswerBoxAsTellingTheOperator) {
    CHVMod24f* m = AddModule("class=30,addr=3,channels=8,vnom=3000,inom=3000");
    struct Case {
        const char* what;
        const char* caption;
        const char* text;
        bool told;
    };
    const Case cases[] = {
        {"a window's box", "No answer", "KPZ 03 did not answer the read; nothing was written to it.", true},
        {"a status dialog's box", "No answer",
         "The module did not answer the read of the control word shown; nothing was written to it.", true},
        {"a refusal of the value", "Input value doesn't match!", "10", false},
        {"another module named", "No answer", "KPZ 04 did not answer the read; nothing was written to it.", false},
        {"a box of another kind", "Error", "The nominal voltage of the channel could not been evaluated!", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The command reads a value whose reply is lost, writes nothing and shows the case's box
        // itself. The box is then the one thing that decides whether the sweep passes.
        const std::vector<LostReplyRow> rows = {{c.what, {0x41, 0x06, 1}, [m, &c] {
                                                     m->SelectChannel(1);
                                                     m->ReadVnominal();
                                                     platform::MessageBox(platform::MessageRequest{
                                                         QString::fromUtf8(c.text), QString::fromUtf8(c.caption)});
                                                 }}};
        // The module answers before each case, as at the window's next refresh: a module let go with
        // Ignore is not asked about again until it answers.
        const auto answers = [m] { m->ReadModuleStatus(); };
        // EXPECT_NONFATAL_FAILURE passes only if the sweep reports exactly one nonfatal failure
        // containing this text, so rewording the sweep's message means changing it here too.
        if (c.told) SweepLostReplies(sim, *this, 3, rows, answers);
        else EXPECT_NONFATAL_FAILURE(SweepLostReplies(sim, *this, 3, rows, answers), "the operator was not told");
    }
}

// Enter sends the typed number; a text that is no number is told and stays typed in, so that the
// refresh does not overwrite it.
TEST_F(PanelTest, EnterClearsTheModifiedMarkOnlyWhenSomethingWasSent) {
    CHVMod24f* m = AddModule("class=30,addr=3,channels=8");
    w8->SetModule(m);
    QLineEdit* field = w8->Panels[2]->Vset;
    // Qt drops key events sent to a disabled widget, so the field has to be enabled for Enter to
    // arrive.
    field->setEnabled(true);
    const auto enter = [field](const char* text) {
        field->setText(QString::fromLatin1(text));
        // setText clears the modified mark, so the mark is set after it, as if the operator had
        // typed the text.
        field->setModified(true);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(field, &key);
    };
    for (const char* text : {"abc", "", "1,000.5"}) {
        SCOPED_TRACE(text);
        ClearSent();
        enter(text);
        EXPECT_TRUE(Writes().empty());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Error");
        // The mark is what keeps the refused text in the field. After a successful send it is
        // cleared, and the refresh may show the module's value again.
        EXPECT_TRUE(field->isModified());
    }
    ClearSent();
    enter("12");
    EXPECT_EQ(Writes().size(), 1u);
    EXPECT_FALSE(field->isModified());
}

}  // namespace
