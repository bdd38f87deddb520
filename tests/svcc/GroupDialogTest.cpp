// The four group dialogs against simulated KRLP modules: the group each Apply sends, Read showing
// a group of the dialog's type and of another type, Erase, the group table carried from one module
// to the next, and the numbers and timeouts that are refused before anything is sent.
#include "SvccFixture.h"

#include "bus/ModelBinding.h"
#include "dialogs/Adcspscommongnd.h"
#include "dialogs/Delayedtripform.h"
#include "dialogs/EditUpDown.h"
#include "dialogs/Pidparam.h"
#include "dialogs/Mongroup.h"
#include "dialogs/RadioGroup.h"
#include "dialogs/Setgroup.h"
#include "dialogs/Statgroup.h"
#include "dialogs/Trpgroup.h"
#include "dialogs/WordCheckList.h"
#include "platform/VclTimer.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>

namespace {

constexpr uint16_t kModuleA = 0x218;  // address 3
constexpr uint16_t kModuleB = 0x220;  // address 4

class GroupDialogs : public KrlpDialogTest {
protected:
    void SetUp() override {
        KrlpDialogTest::SetUp();
        a = AddModule("class=30,addr=3");
        b = AddModule("class=31,addr=4");
    }
    // Puts a group into a simulated module (as an earlier program would have left it).
    void Prime(CHVMod24f* m, uint8_t n, uint16_t members, uint16_t word) {
        GroupRecord r;
        r.members = members;
        r.config = word;
        m->WriteGroup(r, n);
        ClearSent();
    }
    static void Tick(QListWidget* list, std::initializer_list<int> items) {
        for (int i = 0; i < list->count(); ++i) shell::SetChecked(list, i, false);
        for (int i : items) shell::SetChecked(list, i, true);
    }
    static std::vector<int> Ticked(const QListWidget* list) {
        std::vector<int> on;
        for (int i = 0; i < list->count(); ++i)
            if (shell::IsChecked(list, i)) on.push_back(i);
        return on;
    }

    CHVMod24f* a = nullptr;
    CHVMod24f* b = nullptr;
    TSetGrp set;
    TStatGrp status;
    TMonGrp monitoring;
    TTrpGrp trip;
};

TEST_F(GroupDialogs, ApplySendsTheGroupOfEachTypeAndReadShowsItAgain) {
    set.SetModule(a);
    EXPECT_EQ(set.ChnListBox->count(), 8);
    EXPECT_TRUE(set.CheckBoxMod->isChecked());  // binding ticks MOD0
    set.GrpNbr->setText("5");
    Tick(set.ChnListBox, {1, 2});
    set.RadioSetGrp->SetItemIndex(4);  // "ON"
    set.MstrChn->setText("17");        // low four bits: master channel 1
    monitoring.SetModule(a);
    monitoring.GrpNbr->setText("6");
    Tick(monitoring.ChnListBox, {7});
    monitoring.RadioMonGrp->SetItemIndex(6);  // "MonitorIsExternalInhibit"
    monitoring.RadioActGrp->SetItemIndex(2);
    status.SetModule(a);
    status.GrpNbr->setText("9");
    Tick(status.ChnListBox, {0, 3});
    status.RadioStatGrp->SetItemIndex(7);  // "CheckIsTrip"
    trip.SetModule(a);
    trip.GrpNbr->setText("2");
    Tick(trip.ChnListBox, {2});
    trip.RadioActGrp->SetItemIndex(1);
    trip.EdtTTout->setText("500");
    ClearSent();

    set.AplBtnClick();
    monitoring.AplBtnClick();
    status.AplBtnClick();  // the status group sends its ticked members as well
    trip.AplBtnClick();
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{GroupWrite(kModuleA, 5, 0x0006, 0x01A1),
                                                     GroupWrite(kModuleA, 6, 0x0080, 0xA1C0),
                                                     GroupWrite(kModuleA, 9, 0x0009, 0x40D0),
                                                     GroupWrite(kModuleA, 2, 0x0004, 0xD1F4)}));
    EXPECT_EQ(Simulated(3).GroupConfig(5), 0x01A1);
    EXPECT_EQ(GroupTable[2].config, 0xD1F4);

    // A fresh dialog reads the set group back: members, master, MOD0 and item.
    TSetGrp again;
    again.SetModule(a);
    again.CheckBoxMod->setChecked(false);
    again.RadioSetGrp->SetItemIndex(0);
    again.GrpNbr->setText("5");
    ClearSent();
    again.RdBtnClick();
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Read(kModuleA | 1, {0x20, 0x00, 5, 0x00})}));
    EXPECT_EQ(Ticked(again.ChnListBox), (std::vector<int>{1, 2}));
    EXPECT_EQ(again.MstrChn->text(), "1");
    EXPECT_TRUE(again.CheckBoxMod->isChecked());
    EXPECT_EQ(again.RadioSetGrp->ItemIndex(), 4);

    // The timeout group reads back with bit 8 as part of its timeout.
    trip.EdtTTout->setText("0");
    trip.RadioActGrp->SetItemIndex(0);
    trip.RdBtnClick();
    EXPECT_EQ(trip.EdtTTout->text(), "500");
    EXPECT_EQ(trip.RadioActGrp->ItemIndex(), 1);
    EXPECT_EQ(Ticked(trip.ChnListBox), (std::vector<int>{2}));

    // Erase sends an empty group, whatever the record held.
    ClearSent();
    trip.GrpNbr->setText("7");
    trip.ErsBtnClick();
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{GroupWrite(kModuleA, 7, 0, 0)}));
}

TEST_F(GroupDialogs, TheTableRecordCarriesBitsFromOneModuleToTheNext) {
    Prime(a, 5, 0x00FF, 0x0E37);  // a set group with bits 11 to 9 set
    Prime(a, 6, 0x0001, 0x7F30);  // a status group with bits 13 to 8 set
    set.SetModule(a);
    set.GrpNbr->setText("5");
    set.RdBtnClick();
    status.SetModule(a);
    status.GrpNbr->setText("6");
    status.RdBtnClick();

    set.SetModule(b);
    status.SetModule(b);
    Tick(set.ChnListBox, {0});
    set.RadioSetGrp->SetItemIndex(0);  // "V set"
    set.MstrChn->setText("0");
    Tick(status.ChnListBox, {});
    status.RadioStatGrp->SetItemIndex(0);  // "CheckIsOn"
    ClearSent();
    set.AplBtnClick();
    status.AplBtnClick();
    // Set group: bits 11 to 9 of module A's group 5; status group: bits 13 to 8 of its group 6.
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{GroupWrite(kModuleB, 5, 0x0001, 0x0F10),
                                                     GroupWrite(kModuleB, 6, 0x0000, 0x7F30)}));
}

TEST_F(GroupDialogs, AGroupOfAnotherTypeLeavesNothingChosenAndApplyIsRefused) {
    Prime(a, 4, 0x0003, 0xD1F4);  // a timeout group
    for (GroupDialog* d : std::initializer_list<GroupDialog*>{&set, &status, &monitoring}) {
        SCOPED_TRACE(d->objectName().toStdString());
        d->SetModule(a);
        d->GrpNbr->setText("4");
        Tick(d->ChnListBox, {5});
        d->RdBtnClick();
        EXPECT_TRUE(Ticked(d->ChnListBox).empty());
        ClearSent();
        d->AplBtnClick();
        EXPECT_TRUE(Writes().empty());
        EXPECT_EQ(Captions(), (std::vector<QString>{"Error"}));
    }
    EXPECT_EQ(set.RadioSetGrp->ItemIndex(), -1);
    EXPECT_EQ(status.RadioStatGrp->ItemIndex(), -1);
    EXPECT_EQ(monitoring.RadioMonGrp->ItemIndex(), -1);
    EXPECT_EQ(monitoring.RadioActGrp->ItemIndex(), -1);
    EXPECT_EQ(GroupTable[4].config, 0xD1F4);  // a refused Apply leaves the record alone

    // The timeout dialog keeps its action and timeout for a set group.
    Prime(a, 8, 0x0001, 0x0110);
    trip.SetModule(a);
    trip.RadioActGrp->SetItemIndex(3);
    trip.EdtTTout->setText("77");
    trip.GrpNbr->setText("8");
    trip.RdBtnClick();
    EXPECT_EQ(trip.RadioActGrp->ItemIndex(), 3);
    EXPECT_EQ(trip.EdtTTout->text(), "77");
}

TEST_F(GroupDialogs, NumbersAndTimeoutsOutOfRangeAreRefusedBeforeAnythingIsSent) {
    trip.SetModule(a);
    trip.RadioActGrp->SetItemIndex(1);
    trip.EdtTTout->setText("10");
    struct Row {
        const char* text;
        const char* caption;
    };
    // The number: Read, Apply and Erase stop at the box.
    for (const Row& r : {Row{"64", "Input error!"}, Row{"-1", "Input error!"}, Row{"x", "Error"}}) {
        SCOPED_TRACE(r.text);
        ClearSent();
        trip.GrpNbr->setText(r.text);
        trip.RdBtnClick();
        trip.AplBtnClick();
        trip.ErsBtnClick();
        EXPECT_EQ(Captions(), (std::vector<QString>(3, r.caption)));
        EXPECT_TRUE(driver.Sent().empty());
    }
    // The timeout: never cut to twelve bits, nothing sent, the record unchanged.
    trip.GrpNbr->setText("1");
    GroupTable[1].config = 0x1234;
    for (const Row& r : {Row{"4096", "Input error!"}, Row{"-1", "Input error!"}, Row{"1.5", "Error"}}) {
        SCOPED_TRACE(r.text);
        ClearSent();
        trip.EdtTTout->setText(r.text);
        trip.AplBtnClick();
        EXPECT_EQ(Captions(), (std::vector<QString>{r.caption}));
        EXPECT_TRUE(driver.Sent().empty());
        EXPECT_EQ(GroupTable[1].config, 0x1234);
    }
    trip.EdtTTout->setText("4096");
    trip.AplBtnClick();
    EXPECT_EQ(boxes.back().text, "Value of Timeout time not in range (0 to 4095)");
    // The largest number and timeout go out.
    ClearSent();
    trip.GrpNbr->setText("63");
    trip.EdtTTout->setText("4095");
    trip.AplBtnClick();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{GroupWrite(kModuleA, 63, 0, 0xDFFF)}));
}

TEST_F(GroupDialogs, OnlyTheFirstSixteenChannelsOfA32ChannelModuleAreMembers) {
    CHVMod24f* wide = AddModule("class=70,addr=6,channels=32");
    Prime(wide, 10, 0xFFFF, 0x0010);
    set.SetModule(wide);
    ASSERT_EQ(set.ChnListBox->count(), 32);
    EXPECT_EQ(set.ChnListBox->item(31)->text(), "31");
    set.GrpNbr->setText("10");
    set.RdBtnClick();
    EXPECT_EQ(Ticked(set.ChnListBox).size(), 16u);
    Tick(set.ChnListBox, {0, 15, 16, 31});
    ClearSent();
    set.AplBtnClick();
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{GroupWrite(0x230, 10, 0x8001, 0x0010)}));
}

TEST_F(GroupDialogs, TimeoutStepFollowsTheDeviceClassATypedValueIsSentAsTyped) {
    struct Row {
        const char* spec;
        int step;
    };
    for (const Row& r : {Row{"class=20,addr=8", 8}, Row{"class=27,addr=9", 1}, Row{"class=70,addr=10", 1}}) {
        SCOPED_TRACE(r.spec);
        trip.SetModule(AddModule(r.spec));
        trip.FormActivate();
        EXPECT_EQ(trip.TimeOutUpDown->Increment(), r.step);
    }
    trip.SetModule(a);
    trip.FormActivate();
    trip.EdtTTout->setText("13");
    trip.TimeOutUpDown->StepUp();
    EXPECT_EQ(trip.EdtTTout->text(), "21");
    trip.EdtTTout->setText("4090");
    trip.TimeOutUpDown->StepUp();
    EXPECT_EQ(trip.EdtTTout->text(), "4095");
    trip.EdtTTout->setText("13");
    trip.RadioActGrp->SetItemIndex(0);
    ClearSent();
    trip.AplBtnClick();
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{GroupWrite(kModuleA, 0, 0, 0xC00D)}));
}

}  // namespace

namespace {

// The registry unbinds a model before it frees it: no dialog drives it afterwards.
TEST_F(GroupDialogs, DialogsLetGoOfAModelTheRegistryFrees) {
    TPidParamForm pid;
    TADCSPS adc;
    TdelayedTrip delayed;
    set.SetModule(a);
    delayed.SetModule(a);
    adc.SetModule(a);
    pid.SetModule(a);
    pid.Refresh->SetEnabled(true);
    UnbindModelEverywhere(b);  // another model: nothing changes
    EXPECT_EQ(set.GetModule(), a);
    UnbindModelEverywhere(a);
    EXPECT_EQ(set.GetModule(), nullptr);
    EXPECT_EQ(delayed.GetModule(), nullptr);
    EXPECT_EQ(adc.GetModule(), nullptr);
    EXPECT_EQ(pid.GetModule(), nullptr);
    EXPECT_FALSE(pid.Refresh->Enabled());
    ClearSent();
    set.RdBtnClick();
    set.AplBtnClick();
    delayed.Button1Click();
    adc.FormActivate();
    pid.Refresh->Fire();
    EXPECT_TRUE(driver.Sent().empty());
}

}  // namespace
