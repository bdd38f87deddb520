// The pop-up menu's commands to group 0 of every module: the frames each command sends on the
// service identifier of the line, typed values and their ranges, decimal separators, the
// remembered defaults, live insertion, and the menu itself.
#include "Group0Fixture.h"

#include "dialogs/GroupBroadcast.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QLocale>
#include <QMenu>

#include <bit>

namespace {

// Appends the bits of the float with the most significant byte first: 100.0f is 0x42C80000 and
// becomes 42 C8 00 00.
std::vector<uint8_t> Concat(std::vector<uint8_t> head, float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8) head.push_back(static_cast<uint8_t>(bits >> shift));
    return head;
}

// Restores the default locale when a test changed it.
struct LocaleGuard {
    // Default-constructed, so it takes the default locale of that moment. Members are initialised
    // before the constructor body runs, so this is still the old locale.
    QLocale saved;
    explicit LocaleGuard(const QLocale& use) { QLocale::setDefault(use); }
    ~LocaleGuard() { QLocale::setDefault(saved); }
};

// Drives the commands of the main form with scripted answers: typed holds what the next input
// boxes return, while inputs, boxes and modals collect what was shown. An empty typed list acts as
// Cancel.
class Broadcast : public Group0Test {
protected:
    void SetUp() override {
        Group0Test::SetUp();
        // The line number lands in the top four bits of the identifier, 3 << 12 | 4 = 0x3004, so a
        // frame sent on another line fails the comparisons.
        env.line = 3;
    }
    static constexpr uint16_t kService = 0x3004;  // identifier 4 of line 3
    // Runs a numeric command with one typed answer; returns what was written.
    std::vector<SentFrame> Type(void (THVMainForm::*command)(), const QString& text) {
        // Clears what earlier commands left, so the checks after a call see this command alone.
        // The list inputs is not cleared here, which is why the tests look at inputs.back().
        driver.ClearSent();
        boxes.clear();
        platform::ClearRecorded();
        typed = {text};
        (form.get()->*command)();
        return Writes();
    }
    // Holds for a number outside its range: exactly one box, whose text is the typed text itself,
    // and a beep. Text that is no number brings a different message and does not pass here.
    bool Refused(const QString& text) const {
        return boxes.size() == 1 && boxes[0].caption == QLatin1String("Input value doesn't match!") &&
               boxes[0].text == text && Beeped();
    }
};

TEST_F(Broadcast, EveryCommandSendsItsGroupMessageOnTheServiceIdentifier) {
    struct Row {
        const char* what;
        void (THVMainForm::*command)();
        std::optional<QString> typed;
        std::vector<uint8_t> data;
    };
    // The rows run in this order on one form. Off stands between two On rows, and the second On
    // has to send the same frame as the first.
    const std::vector<Row> table = {
        {"Vset group 0", &THVMainForm::Vsetgroup1Click, "100", {0xE8, 0x00, 0x61, 0x00, 0x42, 0xC8, 0x00, 0x00}},
        {"Iset group 0", &THVMainForm::Isetgroup1Click, "0.0015", Concat({0xE8, 0x00, 0x61, 0x01}, 0.0015f)},
        {"Vset negative", &THVMainForm::Vsetgroup1Click, "-250.5", Concat({0xE8, 0x00, 0x61, 0x00}, -250.5f)},
        {"On group 0", &THVMainForm::On1Click, std::nullopt, {0xE8, 0x00, 0x60, 0x01, 0x00, 0x08}},
        {"Off group 0", &THVMainForm::Off1Click, std::nullopt, {0xE8, 0x00, 0x60, 0x01, 0x00, 0x00}},
        {"On again", &THVMainForm::On1Click, std::nullopt, {0xE8, 0x00, 0x60, 0x01, 0x00, 0x08}},
        {"Ramp speed voltage", &THVMainForm::Voltage1Click, "100", {0xEC, 0x00, 0x11, 0x00, 0x42, 0xC8, 0x00, 0x00}},
        {"Ramp speed current", &THVMainForm::Current1Click, "2", {0xEC, 0x00, 0x11, 0x01, 0x40, 0x00, 0x00, 0x00}},
        {"Control", &THVMainForm::ControlClick, std::nullopt, {0xEC, 0x00, 0x10, 0x01, 0x00, 0x00}},
        {"Event mask 0", &THVMainForm::Eventmask01Click, std::nullopt, {0xE8, 0x00, 0x60, 0x03, 0x00, 0x00}},
        {"Event mask", &THVMainForm::Eventmask1Click, std::nullopt, {0xEC, 0x00, 0x10, 0x03, 0x00, 0x00}},
        {"Event channel mask", &THVMainForm::Eventchannelmask1Click, std::nullopt, {0xEC, 0x00, 0x10, 0x05, 0x00, 0x00}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        driver.ClearSent();
        typed.clear();
        // Rows without a typed text leave the list empty, so no answer of an earlier row can slip
        // into a later one.
        if (row.typed) typed.push_back(row.typed);
        (form.get()->*row.command)();
        // The whole list is compared, so an additional frame fails the row just as a wrong byte
        // does.
        EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Write(kService, row.data)}));
        EXPECT_TRUE(boxes.empty());
    }
    // The pickers were shown modally, never the number boxes for them.
    EXPECT_EQ(modals, (std::vector<QDialog*>{ModCtrlForm, ChnEventMaskForm, ModEventMaskForm, ModEventChnMaskForm}));
}

TEST_F(Broadcast, InputBoxesAskWithTheirCaptionsAndPrompts) {
    // One answer for each box, in the order of the calls. 50 lies within both ramp ranges, so no
    // refusal gets in between.
    typed = {"1", "1", "50", "50"};
    form->Vsetgroup1Click();
    form->Isetgroup1Click();
    form->Voltage1Click();
    form->Current1Click();
    // An assertion, because the lines below index four entries.
    ASSERT_EQ(inputs.size(), 4u);
    EXPECT_EQ(inputs[0].caption, "Input a set voltage [V]");
    EXPECT_EQ(inputs[0].prompt, "for group number 0");
    EXPECT_EQ(inputs[1].caption, "Input a set current [A]");
    EXPECT_EQ(inputs[1].prompt, "for group number 0");
    EXPECT_EQ(inputs[2].caption, "Input a ramp speed [%]");
    EXPECT_EQ(inputs[2].prompt, "V nominal per second");
    EXPECT_EQ(inputs[3].caption, "Input a ramp speed [%]");
    EXPECT_EQ(inputs[3].prompt, "I nominal per second");
}

TEST_F(Broadcast, RampSpeedsOutsideTheirRangesAreRefusedAndSendNothing) {
    struct Row {
        void (THVMainForm::*command)();
        const char* text;
        bool sent;
    };
    // Both ends belong to the ranges: 0 to 100 for the voltage ramp, 2 to 100 for the current
    // ramp. -0.001 and 100.0001 are refused, so a value must not be rounded before it is checked.
    const std::vector<Row> table = {
        {&THVMainForm::Voltage1Click, "100", true},   {&THVMainForm::Voltage1Click, "0", true},
        {&THVMainForm::Voltage1Click, "100.5", false}, {&THVMainForm::Voltage1Click, "-1", false},
        {&THVMainForm::Voltage1Click, "-0.001", false}, {&THVMainForm::Current1Click, "1.9", false},
        {&THVMainForm::Current1Click, "2", true},      {&THVMainForm::Current1Click, "100", true},
        {&THVMainForm::Current1Click, "100.0001", false},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.text);
        const std::vector<SentFrame> sent = Type(row.command, row.text);
        if (row.sent) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_TRUE(boxes.empty());
        } else {
            EXPECT_TRUE(sent.empty());
            EXPECT_TRUE(Refused(row.text));
        }
    }
    // A refused value leaves the remembered one: the current ramp box still offers 100.
    typed.clear();
    form->Current1Click();
    // 100 was the last current value accepted; 100.0001, tried after it, must not have replaced
    // it.
    EXPECT_EQ(inputs.back().defaultText, "100");
}

TEST_F(Broadcast, TextsThatAreNoFiniteNumberAreRefusedAndSendNothing) {
    // nan and inf are numbers to many parsers but count as invalid text here. The blank inside "12
    // 5" is refused too, whereas blanks around a number are accepted, as the separator test shows
    // with " 12.5 ".
    for (const char* text : {"abc", "", "12 5", "1,2,3", "nan", "inf"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(Type(&THVMainForm::Vsetgroup1Click, text).empty());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("'%1' is not a valid floating point value").arg(text));
    }
    // A number beyond the range of the message's float would arrive as infinity.
    EXPECT_TRUE(Type(&THVMainForm::Isetgroup1Click, "1e39").empty());
    // 1e39 fits a double but exceeds the largest float, about 3.4e38. It is therefore refused as
    // out of range, with the other box than the texts above.
    EXPECT_TRUE(Refused("1e39"));
    // The remembered values are unchanged.
    typed.clear();
    form->Vsetgroup1Click();
    // Still the start value, since each voltage text above was refused; 1e39 went to the current
    // command.
    EXPECT_EQ(inputs.back().defaultText, "0");
}

TEST_F(Broadcast, CommaAndPointAreBothTakenAsDecimalSeparator) {
    // 12.5 is exact in binary, 41 48 00 00 as a float, so both spellings must give the very same
    // bytes.
    const std::vector<uint8_t> half = Concat({0xE8, 0x00, 0x61, 0x00}, 12.5f);
    {
        LocaleGuard english(QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_EQ(Type(&THVMainForm::Vsetgroup1Click, "12,5"), (std::vector<SentFrame>{Write(kService, half)}));
        EXPECT_EQ(Type(&THVMainForm::Vsetgroup1Click, " 12.5 "), (std::vector<SentFrame>{Write(kService, half)}));
        typed.clear();
        form->Vsetgroup1Click();
        // The locale decides only how the remembered value is offered, here with a point although
        // the first text had a comma.
        EXPECT_EQ(inputs.back().defaultText, "12.5");
    }
    {
        // The block above has ended, so its guard has already restored the default locale before
        // this one saves it.
        LocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(Type(&THVMainForm::Vsetgroup1Click, "12.5"), (std::vector<SentFrame>{Write(kService, half)}));
        EXPECT_EQ(Type(&THVMainForm::Vsetgroup1Click, "12,5"), (std::vector<SentFrame>{Write(kService, half)}));
        // A thousands separator is not read as one.
        EXPECT_TRUE(Type(&THVMainForm::Vsetgroup1Click, "1.000,5").empty());
        typed.clear();
        form->Vsetgroup1Click();
        // The refused "1.000,5" left 12.5 in place, now offered with the German comma.
        EXPECT_EQ(inputs.back().defaultText, "12,5");
    }
}

// Cancel does not stop the command: it goes on with the value the box offered and still sends one
// frame.
TEST_F(Broadcast, CancelSendsTheRememberedValue) {
    // Right after start-up: 0 V.
    form->Vsetgroup1Click();
    EXPECT_EQ(inputs.back().defaultText, "0");
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{Write(kService, {0xE8, 0x00, 0x61, 0x00, 0, 0, 0, 0})}));
    // After 100 V the next box offers 100, and Cancel sends it again.
    EXPECT_EQ(Type(&THVMainForm::Vsetgroup1Click, "100").size(), 1u);
    // Without this the frame of the typed 100 V would stand in the list ahead of the one Cancel
    // sends.
    driver.ClearSent();
    typed.clear();
    form->Vsetgroup1Click();
    EXPECT_EQ(inputs.back().defaultText, "100");
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{Write(kService, {0xE8, 0x00, 0x61, 0x00, 0x42, 0xC8, 0, 0})}));
    // Each command remembers its own value; defaults read back to the same float.
    EXPECT_EQ(Type(&THVMainForm::Isetgroup1Click, "0.1").size(), 1u);
    typed.clear();
    form->Isetgroup1Click();
    EXPECT_EQ(inputs.back().defaultText, "0.1");
    double back = 0;
    // The default text must carry enough digits to give the same float again: with six significant
    // digits 123456.79 would come back as 123457. 3.4e38 lies just below the largest float, and
    // 1e-7 tests a small one.
    for (float v : {0.1f, 1e-7f, 123456.79f, 3.4e38f, -2.5f}) {
        // An assertion, because after a failed parse back could still hold the number of the round
        // before.
        ASSERT_TRUE(group0::ParseTypedNumber(group0::DefaultText(v), &back)) << v;
        EXPECT_EQ(static_cast<float>(back), v);
    }
}

TEST_F(Broadcast, LiveInsertionTogglesWithOneMessageEach) {
    ASSERT_NE(form->Liveinsertion1, nullptr);
    // The caption names what the next click does, not the present state.
    EXPECT_EQ(form->Liveinsertion1->text(), "Live insertion set");
    form->Liveinsertion1Click();
    EXPECT_EQ(InsertionMode, 6);
    EXPECT_TRUE(form->GetLiveInsertion());
    EXPECT_EQ(form->Liveinsertion1->text(), "Live insertion reset");
    // While live insertion is on, other mode messages are followed by a return to it.
    driver.ClearSent();
    // Laid out like a driver buffer: the length 2, then the data E0 04. The order of the two
    // frames matters, as the return to 06 has to be the last mode the modules receive.
    const uint8_t service[] = {2, 0xE0, 0x04};
    form->Nmt.SendService(service);
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{Write(kService, {0xE0, 0x04}), Write(kService, {0xE0, 0x06})}));
    driver.ClearSent();
    form->Liveinsertion1Click();
    EXPECT_EQ(InsertionMode, 0);
    EXPECT_FALSE(form->GetLiveInsertion());
    EXPECT_EQ(form->Liveinsertion1->text(), "Live insertion set");
    // One frame only: the reset itself must not be followed by another return to 06.
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{Write(kService, {0xE0, 0x00})}));
}

TEST_F(Broadcast, LiveInsertionSetTwiceSendsSetThenReset) {
    form->Liveinsertion1Click();
    // Nothing is cleared between the clicks, so both frames stand in one list and their order is
    // checked as well.
    form->Liveinsertion1Click();
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{Write(kService, {0xE0, 0x06}), Write(kService, {0xE0, 0x00})}));
    EXPECT_EQ(form->Liveinsertion1->text(), "Live insertion set");
}

TEST_F(Broadcast, PopUpMenuHoldsItsItemsInOrder) {
    QStringList captions;
    // Separators have no caption and are written as "-", so their places are compared too. The
    // ampersands belong to the texts and mark the shortcut letters.
    for (QAction* a : form->PopupMenu1->actions()) captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(captions, (QStringList{"&Vset group 0", "&Iset group 0", "Event mask 0", "&Switch", "-", "&Ramp speed",
                                     "&Control", "Event mask", "Event channel mask", "-", "Live insertion set", "-",
                                     "A ramp down configuration if there is an external inhibit",
                                     "A ramp down configuration if threre is an over-current"}));
    // The entries of both submenus go into one list, first those of Switch1, then those of
    // Rampspeed1.
    QStringList sub;
    for (QAction* a : form->Switch1->actions()) sub << a->text();
    for (QAction* a : form->Rampspeed1->actions()) sub << a->text();
    EXPECT_EQ(sub, (QStringList{"On group 0", "Off group 0", "Voltage", "Current"}));
    // A menu item runs its command.
    form->On1->trigger();
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{Write(kService, {0xE8, 0x00, 0x60, 0x01, 0x00, 0x08})}));
}

TEST_F(Broadcast, RightMouseButtonOnTheWindowOpensTheMenuWithFreshCaptions) {
    // The event carries the same point twice, in the coordinates of the client area and in those
    // of the screen.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), form->ClientArea()->mapToGlobal(QPoint(20, 20)));
    // sendEvent handles the event before it returns, so the menu can be checked on the next line
    // without running an event loop.
    QCoreApplication::sendEvent(form->ClientArea(), &event);
    EXPECT_TRUE(form->PopupMenu1->isVisible());
    // Opening the menu adds the state to the caption; the test of the item order reads it without
    // opening the menu and finds no " - YES".
    EXPECT_EQ(form->Setmonitoringexternalinhibit1->text(),
              "A ramp down configuration if there is an external inhibit - YES");
    // Closes the menu so that no open pop-up outlasts the test.
    form->PopupMenu1->hide();
}

}  // namespace
