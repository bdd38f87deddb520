// The DBT/NMT dialog: the crate list's texts, the DBT and NMT frames in either display base, the
// device identity on opening, the message on every close and refused values.
#include "IddlgFixture.h"

#include "dialogs/Idtnmt.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

class DbtNmt : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        SetLine(1);
        // The crate list's texts: address 1, ADC 7e, EMCY 8e, SUB 7e0, each after a blank.
        dialog.SetIdentifiers(" 1", " 7e", " 8e", " 7e0");
    }
    // The dialog is hidden while the environment and hooks are still installed; the base TearDown
    // takes them away.
    void TearDown() override {
        dialog.hide();
        DialogTest::TearDown();
    }
    TDBTNMT dialog;
};

// The SUB identifier 7e0 stands high byte first, as 07 E0.
const std::vector<uint8_t> kDbt = {0x01, 0x07, 0xE0, 0x08, 0xE0, 0x7E, 0x00, 0x0C};

TEST_F(DbtNmt, SameFramesWhicheverBaseIsShown) {
    EXPECT_EQ(dialog.AddressEdit->text(), "1");
    EXPECT_EQ(dialog.SubIdEdit->text(), "7e0");
    EXPECT_EQ(dialog.EmcyIdEdit->text(), "8e");
    // The button names the base it switches to, not the one shown: DEC means that the edits are
    // hexadecimal now.
    EXPECT_EQ(dialog.HD->text(), "DEC");
    EXPECT_TRUE(dialog.Button1Click());
    EXPECT_TRUE(dialog.Button2Click());

    dialog.HDClick();
    EXPECT_EQ(dialog.HD->text(), "HEX");
    EXPECT_EQ(dialog.SubIdBase->text(), "d");
    EXPECT_EQ(dialog.SubIdEdit->text(), "2016");
    EXPECT_EQ(dialog.EmcyIdEdit->text(), "142");
    EXPECT_EQ(dialog.HiddenAdcId(), "126");
    EXPECT_TRUE(dialog.Button1Click());
    dialog.AddressEdit->setText("18");  // a new node address, typed in decimal
    EXPECT_TRUE(dialog.Button2Click());

    // The typed 18 is read in the shown base, so the last address frame ends in 0x12; read as
    // hexadecimal it would end in 0x18.
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Written(0x17E8, kDbt), Written(0x17EA, {0x01, 0x01}),
                                                      Written(0x17E8, kDbt), Written(0x17EA, {0x01, 0x12})}));

    dialog.HDClick();
    // The typed decimal 18 comes back as 12, while the hidden address still holds the 1 from
    // SetIdentifiers.
    EXPECT_EQ(dialog.AddressEdit->text(), "12");
    EXPECT_EQ(dialog.AddressBase->text(), "h");
    EXPECT_EQ(dialog.HiddenAddress(), "1");
}

TEST_F(DbtNmt, OpeningAsksTheDeviceIdentityThenSendsLineCommandTwo) {
    driver.Answer({0xC6, 0x12, 0x34, 0x56});
    dialog.show();
    // The text is the three bytes after the 0xC6 of the reply, written in hexadecimal.
    EXPECT_EQ(dialog.DeviceIdEdit->text(), "123456");
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Requested(0x17E0, {0xC6}), Written(0x1000, {0x02})}));
    dialog.hide();

    // No reply, a reply that starts with another command byte and one cut short must all end in
    // the same text, and the line command still follows.
    for (const std::vector<uint8_t>& reply : {std::vector<uint8_t>{}, {0xC7, 1, 2, 3}, {0xC6, 1}}) {
        driver.ClearSent();
        if (!reply.empty()) driver.Answer(reply);
        dialog.show();
        EXPECT_EQ(dialog.DeviceIdEdit->text(), "Not found!");
        EXPECT_EQ(driver.Sent().back(), Written(0x1000, {0x02}));
        dialog.hide();
    }
}

TEST_F(DbtNmt, EveryCloseSendsZeroOneToTheDbtIdentifier) {
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        dialog.show();
        // Drops the frames of the opening, so that the comparison below sees the close alone.
        driver.ClearSent();
        if (way == 0) dialog.close();
        if (way == 1) dialog.reject();
        if (way == 2) dialog.ToolButton1->click();  // "&Exit"
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Written(0x17E8, {0x01})}));
    }
}

TEST_F(DbtNmt, ValuesOutOfRangeAreRefusedAndSendNothing) {
    struct Case {
        QLineEdit* edit;
        const char* text;
    };
    // The texts are read in hexadecimal: 100 is 256, too large for a byte, and 800 is the first
    // value past the 11-bit limit 7ff. One bad character refuses the whole text, even at its end.
    for (const Case c : {Case{dialog.AddressEdit, "100"}, Case{dialog.AddressEdit, "x1"},
                         Case{dialog.AddressEdit, ""}, Case{dialog.SubIdEdit, "800"},
                         Case{dialog.EmcyIdEdit, "1234"}, Case{dialog.SubIdEdit, "7e0g"}}) {
        SCOPED_TRACE(c.text);
        // Puts valid values back into all edits, so that the one set next is the only reason for a
        // refusal.
        dialog.SetIdentifiers(" 1", " 7e", " 8e", " 7e0");
        c.edit->setText(c.text);
        messages.clear();
        EXPECT_FALSE(dialog.Button1Click());
        dialog.HDClick();
        EXPECT_EQ(dialog.HD->text(), "DEC");  // the base stays
        EXPECT_EQ(c.edit->text(), c.text);
        // One message comes from Button1Click and one from HDClick, which checks the edits before
        // it converts them.
        EXPECT_EQ(messages.size(), 2u);
        if (!messages.empty()) {
            EXPECT_TRUE(messages[0].text.contains("not a valid value"));
        }
    }
    dialog.SetIdentifiers(" 1", " 7e", " 8e", " 7e0");
    dialog.AddressEdit->setText("1ff");
    EXPECT_FALSE(dialog.Button2Click());
    // The record has not been cleared in this test, so this covers the refusals of the loop too.
    EXPECT_TRUE(driver.Sent().empty());

    // A SUB identifier that is no CAN identifier is not asked for its identity.
    dialog.SetIdentifiers(" 1", " 7e", " 8e", " 7e0");
    dialog.SubIdEdit->setText("1234");
    dialog.show();
    EXPECT_EQ(dialog.DeviceIdEdit->text(), "Not found!");
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Written(0x1000, {0x02})}));
}

TEST_F(DbtNmt, CrateListTextsAreReadAsHexadecimalAfterTheirFirstCharacter) {
    EXPECT_EQ(CrateListNumber(" 7e0"), 0x7E0u);
    EXPECT_EQ(CrateListNumber(" 1f"), 0x1Fu);
    // Reading stops at the first character that is no hexadecimal digit; with no digit left the
    // result is 0.
    EXPECT_EQ(CrateListNumber(" 12 x"), 0x12u);
    EXPECT_EQ(CrateListNumber(" "), 0u);
    EXPECT_EQ(CrateListNumber(""), 0u);
    // Filled while the display is decimal: the display returns to hexadecimal.
    dialog.HDClick();
    dialog.SetIdentifiers(" 2", " 7e", " 8e", " 7f0");
    EXPECT_EQ(dialog.HD->text(), "DEC");
    EXPECT_EQ(dialog.SubIdEdit->text(), "7f0");
    EXPECT_EQ(dialog.AddressEdit->text(), "2");
}

}  // namespace
