// Working inside the channel grid: cell editing with and without Enter, the key table (key to the
// frames it sends, or none), keys typed into an open cell editor, and the mouse.
#include "GridFixture.h"

#include <QMouseEvent>

using namespace krlpgrid;

namespace {

class GridEntry : public GridTest {
protected:
    // A four-channel class-27 module, shown, every channel refreshed once, channel 2 selected.
    hvsim::KrlpModule& Shown(const std::string& spec = "class=27,addr=5,channels=4,vnom=3000,inom=3000,type=T83M4") {
        hvsim::KrlpModule& s = Bind(spec);
        // The test moves the refresh itself; the window's own timer would fire while the view's
        // queued editor commits are let through.
        w->TimerHVChRefresh->SetEnabled(false);
        w->show();
        Cycle();
        w->SetSelected(2);
        Clear();
        return s;
    }
    // Types `text` into the cell (column, row): the first key opens the editor, the rest go to it.
    QWidget* TypeIntoCell(int column, int row, const QString& text) {
        SelectCell(column, row);
        EXPECT_TRUE(w->EditingArmed());
        Press(Grid(), text.at(0).unicode(), Qt::NoModifier, text.left(1));
        QWidget* editor = w->ChnStrGrid->OpenEditor();
        EXPECT_NE(editor, nullptr);
        if (!editor) return nullptr;
        for (qsizetype i = 1; i < text.size(); ++i)
            Press(editor, text.at(i).toUpper().unicode(), Qt::NoModifier, text.mid(i, 1));
        return editor;
    }
    // Enter in the editor; the view commits and closes the editor from its event queue.
    void Enter(QWidget* editor) {
        Press(editor, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::processEvents();
    }
};

std::vector<uint8_t> Vset(uint8_t ch, float v) { return Concat({0x41, 0x00, ch}, FloatBytes(v)); }

TEST_F(GridEntry, EnterSendsTheTypedValueInTheClassUnitAndAnotherCellSendsNothing) {
    KiloVoltsMicroAmperes(27);
    Shown();
    // "1,5" kV with Enter: 1500 V to the edited row's channel; the cell keeps the text meanwhile.
    Enter(TypeIntoCell(ColVset, 2, "1,5"));
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(Id(), Vset(1, 1500))}));
    EXPECT_EQ(w->Cell(ColVset, 2), "1,5");
    EXPECT_FALSE(w->EditingArmed());

    // Typed, then another cell clicked: nothing goes out.
    Clear();
    TypeIntoCell(ColVset, 3, "100");
    SelectCell(ColVbounds, 4);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Writes().empty());

    // Bounds and currents in their units: 250 µA as a current bound.
    Enter(TypeIntoCell(ColIbounds, 4, "250"));
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(Id(), Concat({0x41, 0x05, 3}, FloatBytes(0.00025f)))}));

    // Cells that are not values take no editor.
    SelectCell(ColVnominal, 2);
    EXPECT_FALSE(w->EditingArmed());
}

TEST_F(GridEntry, PercentModeSendsCountsPerPercent) {
    platform::SetArguments({"hevoran", "", "", "qax"});
    Shown();
    w->ToolButton14Click();
    Clear();
    Enter(TypeIntoCell(ColIset, 1, "10"));
    EXPECT_EQ(Writes(),
              (std::vector<SentFrame>{W(Id(), Concat({0x41, 0x01, 0}, FloatBytes(10.0f * Model()->GetCountsPerPercent())))}));
}

// Keys typed into an open editor are the editor's: only Enter and Esc act.
TEST_F(GridEntry, KeysInAnOpenEditorOnlyType) {
    Shown();
    // "OFF" typed into the status cell of channel 0 and Enter: channel 0 is switched off, and the
    // O typed first does not switch the selected channel 2 on.
    Model()->SelectChannel(0);
    ValueCell16 on;
    on.value = 0x0008;
    Model()->SetChannelControl(on);
    Clear();
    Enter(TypeIntoCell(ColStatus, 1, "OFF"));
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(Id(), {0x40, 0x01, 0, 0x00, 0x00})}));
    EXPECT_EQ(sim.At<hvsim::KrlpModule>(5).ChannelControl(2) & 0x0008, 0);

    // Keypad + typed into a number is a sign, not a step of the selected channel's voltage.
    Clear();
    SelectCell(ColVset, 4);
    Press(Grid(), Qt::Key_Plus, Qt::KeypadModifier, QStringLiteral("+"));
    QWidget* editor = w->ChnStrGrid->OpenEditor();
    ASSERT_NE(editor, nullptr);
    Press(editor, Qt::Key_5, Qt::KeypadModifier, QStringLiteral("5"));
    Press(editor, Qt::Key_Minus, Qt::KeypadModifier, QStringLiteral("-"));
    Press(editor, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    Enter(editor);
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(Id(), Vset(3, 5))}));

    // Digits in an editor type; with editing disarmed 1 runs the group status button.
    Clear();
    Enter(TypeIntoCell(ColVset, 2, "12"));
    EXPECT_TRUE(boxes.empty());
    Press(Grid(), Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Make a write access?");
}

TEST_F(GridEntry, KeyTable) {
    struct Case {
        const char* name;
        std::vector<int> keys;  // pressed one after the other (Ctrl and Alt as keys of their own)
        std::vector<std::vector<uint8_t>> frames;
    };
    const int ctrl = Qt::Key_Control;
    const int alt = Qt::Key_Alt;
    const std::vector<Case> cases = {
        {"O on", {Qt::Key_O}, {{0x40, 0x01, 2, 0x00, 0x08}}},
        {"F off", {Qt::Key_F}, {{0x40, 0x01, 2, 0x00, 0x00}}},
        {"Y emergency", {Qt::Key_Y}, {{0x40, 0x01, 2, 0x00, 0x20}}},
        {"M emergency reset", {Qt::Key_M}, {{0x40, 0x01, 2, 0x00, 0x00}}},
        {"Ctrl+O module on", {ctrl, Qt::Key_O}, {{0xCC, 0xFF, 0xFF}}},
        {"Ctrl+F module off", {ctrl, Qt::Key_F}, {{0xCC, 0x00, 0x00}}},
        {"Ctrl+Y module emergency", {ctrl, Qt::Key_Y}, {{0xD4, 0xFF, 0xFF}}},
        {"Ctrl+M module emergency reset", {ctrl, Qt::Key_M}, {{0xD4, 0x00, 0x00}}},
        {"F9 resets the channel's events", {Qt::Key_F9}, {{0x40, 0x02, 2, 0xFF, 0xFF}}},
        {"keypad + steps 1 V", {-'+'}, {Vset(2, 1)}},
        {"keypad 3 then + steps 0.1 V", {-'3', -'+'}, {Vset(2, 0.1f)}},
        {"keypad 9 then - steps 10 V", {-'9', -'-'}, {Vset(2, -10)}},
        {"Num Lock restores 1 V", {-'3', Qt::Key_NumLock, -'+'}, {Vset(2, 1)}},
        {"Up, Down, Page keys", {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown}, {}},
        {"V while Alt is down", {alt, Qt::Key_V}, {}},
        {"T on a class without trip currents", {Qt::Key_T}, {}},
        {"a letter without command", {Qt::Key_Q}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shown();
        for (size_t i = 0; i < c.keys.size(); ++i) {
            const int k = c.keys[i];
            const bool keypad = k < 0;
            const int key = keypad ? -k : k;
            // Modifier keys stay down until the next key has been pressed.
            if (key == ctrl || key == alt) {
                KeyDown(Grid(), key);
                continue;
            }
            Press(Grid(), key, keypad ? Qt::KeypadModifier : Qt::NoModifier,
                  key < 0x100 ? QString(QChar(key)).toLower() : QString());
        }
        std::vector<SentFrame> expected;
        for (const auto& f : c.frames) expected.push_back(W(Id(), f));
        EXPECT_EQ(Writes(), expected);
        EXPECT_TRUE(inputs.empty());
    }
}

TEST_F(GridEntry, KeysMoveTheSelectionAndNothingGoesOutWithoutOne) {
    Shown();
    Press(Grid(), Qt::Key_Down);
    EXPECT_EQ(w->Selected(), 3);
    Press(Grid(), Qt::Key_Down);
    EXPECT_EQ(w->Selected(), 0) << "wraps after the last channel";
    Press(Grid(), Qt::Key_Up);
    EXPECT_EQ(w->Selected(), 3) << "wraps before the first";

    // Esc lets go of the channel: channel keys and the single-channel menu send nothing.
    Press(Grid(), Qt::Key_Escape);
    EXPECT_EQ(w->Selected(), 255);
    Clear();
    const int beeps = Beeps();
    for (int key : {int(Qt::Key_O), int(Qt::Key_F9), int(Qt::Key_Y)}) Press(Grid(), key);
    Press(Grid(), Qt::Key_Plus, Qt::KeypadModifier, QStringLiteral("+"));
    w->ChnOnClick();
    w->VSetClick();
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(inputs.empty());
    EXPECT_GE(Beeps() - beeps, 6);

    // Ctrl pressed and released: O runs the channel command again once a channel is chosen.
    w->SetSelected(1);
    Press(Grid(), Qt::Key_Control);
    Press(Grid(), Qt::Key_O);
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(Id(), {0x40, 0x01, 1, 0x00, 0x08})}));
}

TEST_F(GridEntry, MouseInTheLabelColumnSelectsAndFurtherRightDoesNot) {
    Shown();
    auto click = [&](int x, int row) {
        const int y = w->ChnStrGrid->rowViewportPosition(row) + 5;
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, y), QPointF(x, y), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(w->ChnStrGrid->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, y), QPointF(x, y), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(w->ChnStrGrid->viewport(), &release);
    };
    click(10, 4);
    EXPECT_EQ(w->Selected(), 3);
    click(63, 1);
    EXPECT_EQ(w->Selected(), 3);
    click(10, 0);
    EXPECT_EQ(w->Selected(), 255) << "the header row lets go";
}

TEST_F(GridEntry, ExternalRippleMeasurementArmsTheChannelsMovedOnto) {
    Shown("class=90,addr=5,channels=3");
    w->SetExternalRippleMeasurement1Click();
    EXPECT_TRUE(w->ExternalRippleMeasurement());
    Press(Grid(), Qt::Key_Down);  // onto channel 0: control bit 1 clear
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(Id(), {0x40, 0x01, 0, 0x00, 0x06})}));
    Clear();
    Press(Grid(), Qt::Key_Up);
    Press(Grid(), Qt::Key_Down);  // back onto channel 0, whose measurement already runs
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{W(Id(), {0x40, 0x01, 2, 0x00, 0x06})}));
    w->ResetExternalRippleMeasurement();
    EXPECT_FALSE(w->ExternalRippleMeasurement());
}

}  // namespace
