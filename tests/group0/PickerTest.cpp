// The four mask pickers: the word each builds from its boxes, what its buttons keep and close, and
// the word the pop-up menu sends when the picker closes, by its button or by its close box.
#include "Group0Fixture.h"

#include "models/CHVMod24f.h"
#include "models/KrlpSurroundings.h"
#include "dialogs/CheckList.h"

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>

namespace {

constexpr uint16_t kService = 0x0004;

// Surroundings in which the 16-channel KRLP window has a module or not.
struct Panel16 : KrlpSurroundings {
    CHVMod24f* module = nullptr;
    CHVMod24f* WindowModule(ProgramWindow w) override { return w == ProgramWindow::KrlpPanel16 ? module : nullptr; }
};

class Pickers : public Group0Test {
protected:
    void TearDown() override {
        SetKrlpSurroundings(nullptr);
        Group0Test::TearDown();
    }
    // The one frame the last command sent.
    std::vector<uint8_t> Sent() {
        const std::vector<SentFrame> w = Writes();
        driver.ClearSent();
        EXPECT_EQ(w.size(), 1u);
        if (w.empty()) return {};
        EXPECT_EQ(w[0].id, kService);
        return w[0].data;
    }
    static void Check(QListWidget* list, const std::vector<int>& items, bool on = true) {
        for (int i : items) shell::SetChecked(list, i, on);
    }
};

TEST_F(Pickers, ControlWordFromItsBoxesWithEndOfRampAlwaysSet) {
    TModCtrlForm& f = *ModCtrlForm;
    EXPECT_EQ(f.windowTitle(), "Control");
    ASSERT_EQ(f.CkLBoxMdCtrl->count(), 7);
    EXPECT_EQ(f.CkLBoxMdCtrl->item(0)->text(), "setKILENA");
    EXPECT_EQ(f.CkLBoxMdCtrl->item(2)->text(), "setENDN");
    EXPECT_EQ(f.CkLBoxMdCtrl->item(6)->text(), "setADJ");
    EXPECT_EQ(f.CkLBoxMdCtrl1->item(0)->text(), "doCLEAR");

    // The operator unchecks setENDN and presses Set: the bit goes out all the same and the box
    // shows checked again; the form closes.
    onModal = [&](QDialog*) {
        Check(f.CkLBoxMdCtrl, {2}, false);
        Check(f.CkLBoxMdCtrl, {1, 3, 4, 5});  // the unnamed boxes carry no bit
        f.Button1Click();
    };
    form->ControlClick();
    EXPECT_EQ(Sent(), (std::vector<uint8_t>{0xEC, 0x00, 0x10, 0x01, 0x08, 0x00}));
    EXPECT_TRUE(shell::IsChecked(f.CkLBoxMdCtrl, 2));
    EXPECT_EQ(f.result(), QDialog::Accepted);

    onModal = [&](QDialog*) {
        Check(f.CkLBoxMdCtrl, {0, 6});
        f.Button1Click();
    };
    form->ControlClick();
    EXPECT_EQ(Sent(), (std::vector<uint8_t>{0xEC, 0x00, 0x10, 0x01, 0x58, 0x00}));

    // Closed with the close box after a change: the word of the last Set goes out.
    onModal = [&](QDialog*) { Check(f.CkLBoxMdCtrl, {0, 6}, false); };
    form->ControlClick();
    EXPECT_EQ(Sent(), (std::vector<uint8_t>{0xEC, 0x00, 0x10, 0x01, 0x58, 0x00}));
    // The boxes keep their states between uses.
    EXPECT_FALSE(shell::IsChecked(f.CkLBoxMdCtrl, 0));
}

TEST_F(Pickers, DoClearSetsBitSix) {
    TModCtrlForm& f = *ModCtrlForm;
    onModal = [&](QDialog*) {
        Check(f.CkLBoxMdCtrl1, {0});
        f.Button1Click();
    };
    form->ControlClick();
    EXPECT_EQ(Sent(), (std::vector<uint8_t>{0xEC, 0x00, 0x10, 0x01, 0x08, 0x40}));
}

TEST_F(Pickers, ChannelEventMaskBitsAndItsSetButtonKeepsTheFormOpen) {
    TChnEventMaskForm& f = *ChnEventMaskForm;
    EXPECT_EQ(f.windowTitle(), "Chn Event Mask");
    ASSERT_EQ(f.CkLBoxEventMask->count(), 13);
    EXPECT_EQ(f.CkLBoxEventMask->item(0)->text(), "MEVLIM");
    EXPECT_EQ(f.CkLBoxEventMask->item(12)->text(), "MEREG");

    // Closed with the close box before any Set: 0.
    onModal = [&](QDialog*) { Check(f.CkLBoxEventMask, {0, 1}); };
    form->Eventmask01Click();
    EXPECT_EQ(Sent(), (std::vector<uint8_t>{0xE8, 0x00, 0x60, 0x03, 0x00, 0x00}));

    struct Row {
        std::vector<int> items;
        uint16_t word;
    };
    const std::vector<Row> table = {
        {{0}, 0x8000}, {{5}, 0x0400}, {{6}, 0x0080}, {{12}, 0x0002}, {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0xFCFE},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.word);
        Check(f.CkLBoxEventMask, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, false);
        Check(f.CkLBoxEventMask, row.items);
        f.setResult(QDialog::Rejected);
        f.Button1Click();
        EXPECT_EQ(f.GetEventMask(), row.word);
        EXPECT_EQ(f.result(), QDialog::Rejected);  // Set does not close the form
    }
    // Changed boxes without Set: the word of the last Set goes out.
    onModal = [&](QDialog*) { Check(f.CkLBoxEventMask, {0}, false); };
    form->Eventmask01Click();
    EXPECT_EQ(Sent(), (std::vector<uint8_t>{0xE8, 0x00, 0x60, 0x03, 0xFC, 0xFE}));
}

TEST_F(Pickers, ModuleEventMaskTakesTheHardwareLimitBoxOnlyWithASixteenChannelModule) {
    TModEventMaskForm& f = *ModEventMaskForm;
    EXPECT_EQ(f.windowTitle(), "Module Event Mask");
    ASSERT_EQ(f.CkLBoxMdEvntMask->count(), 10);
    const std::vector<std::pair<int, const char*>> names = {
        {1, "METMPngd"}, {2, "MESPLYngd"}, {5, "MESFLPngd"}, {8, "MEIERR"}, {9, "MEHwVLIMngd"}, {0, ""}, {7, ""}};
    for (const auto& [i, text] : names) EXPECT_EQ(f.CkLBoxMdEvntMask->item(i)->text(), text);

    Panel16 surroundings;
    SetKrlpSurroundings(&surroundings);
    Check(f.CkLBoxMdEvntMask, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    f.Button1Click();  // no 16-channel module: bit 5 stays 0
    EXPECT_EQ(f.GetEventMask(), 0x6440);

    CHVMod24f module;
    surroundings.module = &module;
    f.Button1Click();
    EXPECT_EQ(f.GetEventMask(), 0x6460);

    // Without the module again, bit 5 keeps its value whatever the box shows.
    surroundings.module = nullptr;
    Check(f.CkLBoxMdEvntMask, {9}, false);
    f.Button1Click();
    EXPECT_EQ(f.GetEventMask(), 0x6460);
    surroundings.module = &module;
    f.Button1Click();
    EXPECT_EQ(f.GetEventMask(), 0x6440);

    onModal = [&](QDialog*) { Check(f.CkLBoxMdEvntMask, {1}, false); };
    form->Eventmask1Click();
    EXPECT_EQ(Sent(), (std::vector<uint8_t>{0xEC, 0x00, 0x10, 0x03, 0x64, 0x40}));
}

TEST_F(Pickers, EventChannelMaskOneBoxPerChannelFromC15OnTheLeft) {
    TModEventChnMaskForm& f = *ModEventChnMaskForm;
    EXPECT_EQ(f.windowTitle(), "Module event channel mask");
    ASSERT_EQ(f.CkLBoxMdECM->count(), 16);
    QStringList labels;
    for (QLabel* l : f.GroupBox1->findChildren<QLabel*>()) labels << l->text();
    EXPECT_EQ(labels.first(), "C15");
    EXPECT_EQ(labels.last(), "C0");

    Check(f.CkLBoxMdECM, {0, 14});
    f.Button4Click();
    EXPECT_EQ(f.GetChannelMask(), 0x8002);
    f.selAllClick();
    EXPECT_EQ(f.GetChannelMask(), 0xFFFF);
    EXPECT_TRUE(shell::IsChecked(f.CkLBoxMdECM, 7));
    f.rstAllClick();
    EXPECT_EQ(f.GetChannelMask(), 0);
    EXPECT_FALSE(shell::IsChecked(f.CkLBoxMdECM, 0));

    onModal = [&](QDialog*) {
        Check(f.CkLBoxMdECM, {15});
        f.Button4Click();
        f.selAllClick();
        f.rstAllClick();
        Check(f.CkLBoxMdECM, {15, 8});
        f.Button4Click();
        Check(f.CkLBoxMdECM, {0});  // not taken: no button pressed after it
    };
    form->Eventchannelmask1Click();
    EXPECT_EQ(Sent(), (std::vector<uint8_t>{0xEC, 0x00, 0x10, 0x05, 0x00, 0x81}));
}

}  // namespace
