// The bit-rate dialog: what Apply sends in mode 0, keeps in mode 1 and does otherwise; the
// preselected rate.
#include "IddlgFixture.h"

#include "dialogs/Bitrate.h"

#include <QComboBox>
#include <QPushButton>

namespace {

// Each test works one form through its own widgets and handlers, then compares the frames and
// waits the fixture recorded. Choosing in the combo box sends nothing by itself; Button1 or
// ApplyClick acts on the choice according to the mode set before it.
class BitRate : public DialogTest {
protected:
    void Choose(const char* rate) { form.ComboBox1->setCurrentIndex(form.ComboBox1->findText(rate)); }
    TBtrForm form;
};

TEST_F(BitRate, ModeZeroTellsAllModulesOfTheLine) {
    SetLine(1);
    form.SetMode(0);
    Choose("250");
    form.Button1->click();
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Written(0x1004, {0xC8}), Written(0x1004, {0xC8}),
                                                      Written(0x1004, {0xC8}), Written(0x1004, {0xD4, 0x00, 0xFA}),
                                                      Written(0x1004, {0xC4})}));
    EXPECT_EQ(waits, (std::vector<int>{20, 20, 50, 50, 20}));
    for (const SentFrame& f : driver.Sent()) EXPECT_EQ(f.timeIn, "00:00:00.000");
}

TEST_F(BitRate, ModeOneKeepsTheChoiceAndOtherModesDoNothing) {
    form.SetMode(1);
    Choose("50");
    form.ApplyClick();
    EXPECT_TRUE(driver.Sent().empty());
    EXPECT_EQ(form.GetBitRate(), 50);

    form.SetMode(2);
    // A rate other than the kept 50, so a mode 2 that stored its choice would show in GetBitRate.
    Choose("20");
    form.ApplyClick();
    EXPECT_TRUE(driver.Sent().empty());
    EXPECT_EQ(form.GetBitRate(), 50);
}

TEST_F(BitRate, OpensWith125UntilAnotherRateIsChosen) {
    EXPECT_EQ(form.ComboBox1->count(), 5);
    EXPECT_FALSE(form.ComboBox1->isEditable());
    form.show();
    EXPECT_EQ(form.ComboBox1->currentText(), "125");
    Choose("20");
    form.Button2->click();  // "&Close"
    EXPECT_FALSE(form.isVisible());
    form.show();
    EXPECT_EQ(form.ComboBox1->currentText(), "20");
    form.hide();
    EXPECT_TRUE(driver.Sent().empty());
}

}  // namespace
