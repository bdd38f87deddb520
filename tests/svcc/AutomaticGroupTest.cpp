// The external-inhibit and delayed-trip dialogs against simulated KRLP modules: the automatic
// groups of one channel and of the whole module, the set current that follows each delayed-trip
// group, what activation shows of the module's groups, and the typed values that are refused.
#include "SvccFixture.h"

#include "dialogs/Delayedtripform.h"
#include "dialogs/EditUpDown.h"
#include "dialogs/Externalinhibitform.h"
#include "dialogs/RadioGroup.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace {

// Opens the two dialogs on a simulated module, presses OK and compares the frames sent with the
// expected ones byte by byte. A dialog is given its module first and its channel next, because
// choosing the channel already reads from the module; activation then shows what was read. OK
// writes one automatic group for each channel concerned, and the delayed trip adds a set current
// after each group. ClearSent between the steps keeps the frames of one step out of the next
// comparison.
constexpr uint16_t kModule = 0x218;  // address 3

class AutomaticGroups : public KrlpDialogTest {
protected:
    void SetUp() override {
        KrlpDialogTest::SetUp();
        m = AddModule("class=30,addr=3,channels=8,inom=3000");
    }
    // The operator types microamperes but the frame carries a float in amperes, so a typed 100 is
    // expected here as 0.0001f.
    static SentFrame Iset(uint16_t id, uint8_t channel, float amperes) {
        return Write(id, Concat({0x41, 0x01, channel}, Float(amperes)));
    }
    CHVMod24f* m = nullptr;
    TexternalInhibit inhibit;
    TdelayedTrip trip;
};

TEST_F(AutomaticGroups, ExternalInhibitForTheWholeModuleWritesEveryMonitoringGroup) {
    inhibit.SetModule(m);
    ClearSent();
    inhibit.SetChannel(255);
    // Channel 255 stands for the whole module. The dialog then reads a single group, number 8,
    // which is the inhibit group of channel 0.
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Read(kModule | 1, {0x20, 0x00, 8, 0x00})}));
    EXPECT_EQ(inhibit.Label1->text(), "When an Extermal Inhibit on any channel occours, perform");
    inhibit.FormActivate();
    EXPECT_EQ(inhibit.ActionRadioGroup->ItemIndex(), 0);
    inhibit.ActionRadioGroup->SetItemIndex(1);
    ClearSent();
    inhibit.Button1Click();
    std::vector<SentFrame> expected;
    // Channel c has group 8 + c with itself as the only member, so channel 3 gives group 11 and
    // mask 0x0008. The chosen action sits in bits 12 and 13: index 1 makes 0x91C0, index 2 would
    // make 0xA1C0.
    for (uint8_t c = 0; c < 8; ++c) expected.push_back(GroupWrite(kModule, uint8_t(8 + c), uint16_t(1u << c), 0x91C0));
    EXPECT_EQ(driver.Sent(), expected);
    EXPECT_EQ(inhibit.result(), QDialog::Accepted);

    // One channel: the dialog shows the action its group holds.
    TexternalInhibit again;
    // A second dialog has no memory of the click above, so the action it shows can only come from
    // the module.
    again.SetModule(m);
    again.SetChannel(3);
    again.FormActivate();
    EXPECT_EQ(again.Label1->text(), "When an Extermal Inhibit on channel 3 occours, perform");
    EXPECT_EQ(again.ActionRadioGroup->ItemIndex(), 1);
}

TEST_F(AutomaticGroups, DelayedTripOfOneChannelSendsItsTimeoutGroupThenItsCurrent) {
    trip.SetModule(m);
    ClearSent();
    trip.SetChannel(3);
    // The nominal current is read as well as the group, since it sets the range in the label and
    // the upper limit of the up-down control.
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Read(kModule | 1, {0x41, 0x07, 3}),
                                                     Read(kModule | 1, {0x20, 0x00, 3, 0x00})}));
    EXPECT_EQ(trip.Label1->text(), "Input a Set current (0..3000uA) for channel 3");
    EXPECT_EQ(trip.UpDownIset->Max(), 3000);
    trip.FormActivate();  // the module holds no timeout group for it: the edits stay
    EXPECT_EQ(trip.TimeEdit->text(), "0");
    EXPECT_EQ(trip.IsetEdit->text(), "0.0");
    trip.TimeEdit->setText("500");
    trip.IsetEdit->setText("100");
    trip.ActionRadioGroup->SetItemIndex(2);
    const uint8_t cursor = m->GetChannel();
    ClearSent();
    trip.Button1Click();
    // OK reads the nominal current again before it writes. The group word is 0xC000, plus action 2
    // shifted to bit 12, plus the timeout: 0xC000 + 0x2000 + 0x1F4 (500) = 0xE1F4. The set current
    // follows its group, never the other way round.
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Read(kModule | 1, {0x41, 0x07, 3}), GroupWrite(kModule, 3, 0x0008, 0xE1F4),
                                                     Iset(kModule, 3, 0.0001f)}));
    // The model's selected channel is shared with other windows, so working on channel 3 must
    // leave it where it was.
    EXPECT_EQ(m->GetChannel(), cursor);
    EXPECT_FLOAT_EQ(Simulated(3).SetCurrent(3), 0.0001f);

    // Activation shows what the module now holds.
    TdelayedTrip again;
    again.SetModule(m);
    again.SetChannel(3);
    again.FormActivate();
    EXPECT_EQ(again.TimeEdit->text(), "500");
    EXPECT_EQ(again.IsetEdit->text(), "100");
    EXPECT_EQ(again.ActionRadioGroup->ItemIndex(), 2);
    EXPECT_TRUE(again.CheckBox1->isChecked());
}

TEST_F(AutomaticGroups, DelayedTripForTheWholeModuleGoesChannelByChannel) {
    trip.SetModule(m);
    trip.SetChannel(255);
    EXPECT_EQ(trip.Label1->text(), "Input a Set current (0..3000uA) for all channels:");
    trip.TimeEdit->setText("4095");
    // A decimal comma is accepted like a point: 2,5 uA goes out as 0.0000025 A.
    trip.IsetEdit->setText("2,5");
    trip.ActionRadioGroup->SetItemIndex(3);
    ClearSent();
    trip.Button1Click();
    std::vector<SentFrame> expected;
    for (uint8_t c = 0; c < 8; ++c) {
        // 4095 is the largest timeout the twelve low bits can hold; with action 3 the word becomes
        // 0xC000 + 0x3000 + 0xFFF = 0xFFFF.
        expected.push_back(GroupWrite(kModule, c, uint16_t(1u << c), 0xFFFF));
        expected.push_back(Iset(kModule, c, 0.0000025f));
    }
    // Only writes are compared, because OK also reads nominal currents. Group and current
    // alternate channel by channel instead of all groups going first.
    EXPECT_EQ(Writes(), expected);
}

// Each channel's own nominal current limits what the whole module is given, not channel 0's; a
// nominal that is no number or that the module did not give is unknown: it allows nothing, not even
// 0, and the dialog says it is unknown instead of offering 0..0.
TEST_F(AutomaticGroups, DelayedTripForTheWholeModuleChecksEveryChannelsNominal) {
    struct Case {
        const char* name;
        const char* module;
        const char* current;
        // Request bytes whose answer is lost once; empty when every request is answered.
        std::vector<uint8_t> lostReply;
        const char* caption;  // empty: sent
        const char* label;
    };
    // The label for the whole module follows channel 0 alone. A bad nominal on channel 5 therefore
    // still shows 0..3000uA and comes to light only on OK.
    const char* const rated = "Input a Set current (0..3000uA) for all channels:";
    const char* const unknown = "Input a Set current (nominal current unknown) for all channels:";
    const Case cases[] = {
        {"below every nominal", "inom3=1000", "999", {}, "", rated},
        {"above channel 3's", "inom3=1000", "1500", {}, "Input value doesn't match!", rated},
        {"channel 5 not a number", "inom5=nan", "1", {}, "Input error!", rated},
        {"channel 0 not a number", "inom0=nan", "0", {}, "Input error!", unknown},
        {"channel 0 not a number, a current", "inom0=nan", "5", {}, "Input error!", unknown},
        {"channel 6 unanswered", "inom3=3000", "1", {0x41, 0x07, 6}, "Input error!", rated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh module, so groups or currents written by an earlier case cannot
        // influence it.
        CHVMod24f* module = AddModule(std::string("class=30,addr=3,channels=8,inom=3000,") + c.module);
        TdelayedTrip whole;
        whole.SetModule(module);
        whole.SetChannel(255);
        EXPECT_EQ(whole.Label1->text(), c.label);
        whole.TimeEdit->setText("100");
        whole.IsetEdit->setText(c.current);
        whole.ActionRadioGroup->SetItemIndex(1);
        ClearSent();
        // Armed after SetChannel, so that the loss hits the reading done by OK and not the one
        // behind the label.
        if (!c.lostReply.empty()) Simulated(3).DropReplyOnce(c.lostReply);
        whole.Button1Click();
        if (*c.caption) {
            // All channels are checked before the first write. With 1500 typed, channels 0 to 2
            // would allow the current, yet they get nothing because channel 3 allows only 1000.
            EXPECT_TRUE(Writes().empty());
            ASSERT_FALSE(boxes.empty());
            EXPECT_EQ(boxes.back().caption, c.caption);
            if (std::string(c.module).find("nan") != std::string::npos) {
                EXPECT_TRUE(boxes.back().text.contains(QStringLiteral("is unknown"))) << boxes.back().text.toStdString();
            }
        } else {
            EXPECT_TRUE(boxes.empty());
            // Eight channels with two writes each, the group and the current.
            EXPECT_EQ(Writes().size(), 16u);
        }
    }
}

TEST_F(AutomaticGroups, TypedValuesOutOfRangeAreRefusedBeforeAnythingIsSent) {
    // Zero and not-a-number are different cases: a nominal of 0 is known and still admits a
    // current of 0, while an unknown one admits none.
    CHVMod24f* unrated = AddModule("class=30,addr=4,channels=8,inom=0");
    CHVMod24f* unknown = AddModule("class=30,addr=6,channels=8,inom1=nan");
    trip.SetModule(m);
    trip.SetChannel(1);
    struct Row {
        CHVMod24f* module;
        const char* timeout;
        const char* current;
        const char* caption;  // empty: sent
    };
    // The caption tells the kinds of refusal apart: a timeout outside the range, a text that is
    // not a number, and a current outside 0 to the nominal value.
    const Row table[] = {
        {m, "5000", "100", "Input error!"},   // never sent as 904
        {m, "-1", "100", "Input error!"},
        {m, "abc", "100", "Error"},
        {m, "500", "3000.5", "Input value doesn't match!"},  // above the nominal current
        {m, "500", "-1", "Input value doesn't match!"},
        {m, "500", "1e", "Error"},
        {unrated, "500", "1", "Input value doesn't match!"},  // a nominal of 0 takes no current
        {unrated, "500", "0", ""},
        {m, "500", "3000", ""},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(std::string(r.timeout) + " " + r.current);
        // Rows for the same module go on with the same dialog, which shows that a refusal leaves
        // it usable. After a change of module the channel must be chosen again to read the new
        // nominal current.
        if (trip.GetModule() != r.module) {
            trip.SetModule(r.module);
            trip.SetChannel(1);
        }
        trip.TimeEdit->setText(r.timeout);
        trip.IsetEdit->setText(r.current);
        ClearSent();
        trip.Button1Click();
        if (*r.caption) {
            EXPECT_EQ(Captions(), (std::vector<QString>{r.caption}));
            EXPECT_TRUE(driver.Sent().empty());
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(Writes().size(), 2u);
        }
    }
    // A nominal that is no number is not offered as 0..0 (OK refuses every current for it).
    trip.SetModule(unknown);
    trip.SetChannel(1);
    EXPECT_EQ(trip.Label1->text(), "Input a Set current (nominal current unknown) for channel 1");
    // The control's limit is 0 here as well, so the label is what tells an unknown nominal from a
    // real one of 0.
    EXPECT_EQ(trip.UpDownIset->Max(), 0);
}

TEST_F(AutomaticGroups, SixteenChannelModulesUseTheUpperGroupsForTheUpperHalf) {
    CHVMod24f* wide = AddModule("class=24,addr=5,channels=16");
    inhibit.SetModule(wide);
    trip.SetModule(wide);
    inhibit.SetChannel(9);
    trip.SetChannel(9);
    inhibit.FormActivate();
    trip.FormActivate();
    inhibit.ActionRadioGroup->SetItemIndex(2);
    trip.TimeEdit->setText("10");
    trip.IsetEdit->setText("1");
    ClearSent();
    inhibit.Button1Click();
    trip.Button1Click();
    // Groups come in blocks of eight: 0 to 7 trip and 8 to 15 inhibit for the lower channels, then
    // 16 to 23 and 24 to 31 for the upper ones. Channel 9 is the second of its half, hence groups
    // 17 and 25 with mask 0x0002. The trip action was left at index 0, so its word is 0xC000 + 10
    // = 0xC00A.
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{GroupWrite(0x228, 25, 0x0002, 0xA1C0),
                                                GroupWrite(0x228, 17, 0x0002, 0xC00A), Iset(0x228, 9, 0.000001f)}));
    // Channel 9 is member bit 1 of its groups, so the check box stays clear.
    TdelayedTrip again;
    again.SetModule(wide);
    again.SetChannel(9);
    again.FormActivate();
    EXPECT_EQ(again.TimeEdit->text(), "10");
    EXPECT_FALSE(again.CheckBox1->isChecked());
}

}  // namespace
