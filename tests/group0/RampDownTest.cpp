// The ramp-down configurations of all KRLP channels: the channel-to-group mapping, the words
// written and checked, and the whole round against simulated KRLP modules: write, read back on
// opening the pop-up menu, captions.
#include "Group0Fixture.h"

#include "family_krlp.h"
#include "models/CHVMod24f.h"
#include "models/GroupRecord.h"
#include "dialogs/GroupBroadcast.h"

#include <QAction>

#include <cstring>

namespace {

class RampDown : public Group0Test {
protected:
    void SetUp() override {
        Group0Test::SetUp();
        std::memset(static_cast<void*>(GroupTable), 0, sizeof GroupTable);
    }
    void TearDown() override {
        std::memset(static_cast<void*>(GroupTable), 0, sizeof GroupTable);
        Group0Test::TearDown();
    }
    QString InhibitCaption() const { return form->Setmonitoringexternalinhibit1->text(); }
    QString OverCurrentCaption() const { return form->Configurearampdowndelayedtripforallchannels1->text(); }
    hvsim::KrlpModule& Module(int address) { return sim.At<hvsim::KrlpModule>(address); }
};

const QString kInhibitYes = "A ramp down configuration if there is an external inhibit - YES";
const QString kInhibitNo = "A ramp down configuration if there is an external inhibit - NO";
const QString kOverYes = "A ramp down configuration if threre is an over-current - YES";
const QString kOverNo = "A ramp down configuration if threre is an over-current - NO";

TEST(RampDownMapping, GroupsAndMemberBitsByClassAndChannelCount) {
    struct Row {
        int deviceClass, channels, channel;
        int trip, monitoring;
        uint16_t mask;
    };
    const std::vector<Row> table = {
        {30, 8, 3, 3, 11, 0x0008},      // an eight-channel module
        {30, 8, 0, 0, 8, 0x0001},
        {25, 16, 10, 18, 26, 0x0004},   // sixteen channels of classes 24 to 27: two blocks
        {25, 16, 2, 2, 10, 0x0004},
        {24, 16, 8, 16, 24, 0x0001},
        {27, 16, 15, 23, 31, 0x0080},
        {70, 32, 31, 47, 63, 0x8000},   // thirty-two channels of class 70
        {70, 32, 16, 32, 48, 0x0001},
        {70, 32, 15, 15, 31, 0x8000},
        {21, 16, 10, 10, 26, 0x0400},   // class 21 is not of the two-block kind
        {25, 8, 6, 6, 14, 0x0040},      // nor is a class-25 module with another count
        {70, 24, 20, 20, 44, 0x0000},   // beyond bit 15: no member bit
        {29, 24, 23, 23, 47, 0x0000},
        {40, 60, 10, 10, 63, 0x0400},   // group numbers above 63 become 63
        {40, 60, 59, 59, 63, 0x0000},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(testing::Message() << "class " << r.deviceClass << " n " << r.channels << " c " << r.channel);
        uint16_t tripMask = 0xDEAD;
        uint16_t monitoringMask = 0xBEEF;
        EXPECT_EQ(THVMainForm::TripGroupOfChannel(r.channel, r.deviceClass, r.channels, &tripMask), r.trip);
        EXPECT_EQ(THVMainForm::MonitoringGroupOfChannel(r.channel, r.deviceClass, r.channels, &monitoringMask),
                  r.monitoring);
        EXPECT_EQ(tripMask, r.mask);
        EXPECT_EQ(monitoringMask, r.mask);
    }
}

TEST(RampDownWords, WrittenWordsAndTheirChecks) {
    EXPECT_EQ(group0::ExternalInhibitWord(0x0000), 0x91C0);
    EXPECT_EQ(group0::ExternalInhibitWord(0xFFFF), 0x9FC0);  // bits 9 to 11 stay as staged
    struct Row {
        const char* what;
        bool (*check)(const GroupRecord&, uint16_t);
        uint16_t members, config;
        bool pass;
    };
    const std::vector<Row> table = {
        {"inhibit", group0::ExternalInhibitConfigured, 0x0004, 0x91C0, true},
        {"inhibit, bits 9 to 11 ignored", group0::ExternalInhibitConfigured, 0x0004, 0x9FC0, true},
        {"inhibit, other member", group0::ExternalInhibitConfigured, 0x0006, 0x91C0, false},
        {"inhibit, master bits", group0::ExternalInhibitConfigured, 0x0004, 0x91C1, false},
        {"inhibit, other item", group0::ExternalInhibitConfigured, 0x0004, 0x91D0, false},
        {"inhibit, no MOD0", group0::ExternalInhibitConfigured, 0x0004, 0x90C0, false},
        {"inhibit, other action", group0::ExternalInhibitConfigured, 0x0004, 0xA1C0, false},
        {"inhibit, timeout type", group0::ExternalInhibitConfigured, 0x0004, 0xD1C0, false},
        {"over-current", group0::OverCurrentConfigured, 0x0001, 0xD1F4, true},
        {"over-current 504 ms", group0::OverCurrentConfigured, 0x0001, 0xD1F8, true},
        {"over-current 502 ms", group0::OverCurrentConfigured, 0x0001, 0xD1F6, false},
        {"over-current, other member", group0::OverCurrentConfigured, 0x0002, 0xD1F4, false},
        {"over-current, other action", group0::OverCurrentConfigured, 0x0001, 0xE1F4, false},
        {"over-current, monitoring type", group0::OverCurrentConfigured, 0x0001, 0x91F4, false},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.what);
        GroupRecord g;
        g.members = r.members;
        g.config = r.config;
        // The channel's bit: 0x0004 for the monitoring rows, 0x0001 for the timeout rows.
        const uint16_t channelBit = r.check == group0::ExternalInhibitConfigured ? 0x0004 : 0x0001;
        EXPECT_EQ(r.check(g, channelBit), r.pass);
    }
    EXPECT_EQ(group0::OverCurrentWord, 0xD1F4);
}

TEST_F(RampDown, WithoutKrlpModulesBothCaptionsSayYesAndNothingIsSent) {
    EXPECT_EQ(InhibitCaption(), "A ramp down configuration if there is an external inhibit");
    EXPECT_EQ(OverCurrentCaption(), "A ramp down configuration if threre is an over-current");
    form->PopupMenu1Popup();  // no registry yet
    EXPECT_EQ(InhibitCaption(), kInhibitYes);
    EXPECT_EQ(OverCurrentCaption(), kOverYes);
    form->Setmonitoringexternalinhibit1Click();
    form->Configurearampdowndelayedtripforallchannels1Click();
    EXPECT_TRUE(driver.Sent().empty());

    sim.Add("class=0,addr=5,vnom=3000,inom=1000,fw=3.07");
    LogOn({{5, 0}});
    ASSERT_EQ(reg->Count(), 1);
    form->PopupMenu1Popup();
    form->Setmonitoringexternalinhibit1Click();
    form->Configurearampdowndelayedtripforallchannels1Click();
    EXPECT_TRUE(driver.Sent().empty());
    EXPECT_EQ(InhibitCaption(), kInhibitYes);
    EXPECT_EQ(OverCurrentCaption(), kOverYes);
}

TEST_F(RampDown, ConfigurationsReachEveryChannelAndTheCaptionsFollow) {
    sim.Add("class=25,addr=3,vnom=3000,inom=1000");  // sixteen channels, two blocks
    sim.Add("class=30,addr=7,vnom=3000,inom=1000");  // eight channels
    sim.Add("class=0,addr=12,vnom=3000,inom=1000,fw=3.07");
    LogOn({{3, 25}, {7, 30}, {12, 0}});
    ASSERT_EQ(reg->Count(), 3);

    form->PopupMenu1Popup();
    EXPECT_EQ(InhibitCaption(), kInhibitNo);
    EXPECT_EQ(OverCurrentCaption(), kOverNo);

    // Bits 9 to 11 of a staged monitoring word stay.
    GroupTable[26].config = 0x0E00;
    driver.ClearSent();
    form->Setmonitoringexternalinhibit1Click();
    const std::vector<SentFrame> writes = Writes();
    ASSERT_EQ(writes.size(), 24u);  // one group per channel
    EXPECT_EQ(writes[0], Write(0x21A, {0x20, 0x00, 8, 0x00, 0x00, 0x01, 0x91, 0xC0}));
    EXPECT_EQ(writes[10], Write(0x21A, {0x20, 0x00, 26, 0x00, 0x00, 0x04, 0x9F, 0xC0}));
    EXPECT_EQ(writes[16], Write(0x23A, {0x20, 0x00, 8, 0x00, 0x00, 0x01, 0x91, 0xC0}));
    hvsim::KrlpModule& sixteen = Module(3);
    hvsim::KrlpModule& eight = Module(7);
    for (int c = 0; c < 16; ++c) {
        const int g = c < 8 ? c + 8 : c + 16;
        EXPECT_EQ(sixteen.GroupMembers(g), 1u << (c % 8)) << c;
    }
    for (int c = 0; c < 8; ++c) EXPECT_EQ(eight.GroupConfig(c + 8), 0x91C0) << c;
    EXPECT_EQ(GroupTable[26].members, 0x0004);

    form->PopupMenu1Popup();
    EXPECT_EQ(InhibitCaption(), kInhibitYes);
    EXPECT_EQ(OverCurrentCaption(), kOverNo);

    form->Configurearampdowndelayedtripforallchannels1Click();
    sim.Sync();
    EXPECT_EQ(sixteen.GroupConfig(18), 0xD1F4);
    EXPECT_EQ(sixteen.GroupMembers(18), 0x0004);
    EXPECT_EQ(eight.GroupMembers(3), 0x0008);
    form->PopupMenu1Popup();
    EXPECT_EQ(InhibitCaption(), kInhibitYes);
    EXPECT_EQ(OverCurrentCaption(), kOverYes);

    // One channel's group changed behind the program's back: the caption tells.
    CHVMod24f* m = nullptr;
    for (const auto& e : reg->Entries())
        if (e->mod24f && e->mod24f->GetDeviceClass() == 30) m = e->mod24f;
    ASSERT_NE(m, nullptr);
    GroupRecord wrong;
    wrong.members = 0x0008;
    wrong.config = 0xD1F8;  // 504 ms still passes
    m->WriteGroup(wrong, 3);
    form->PopupMenu1Popup();
    EXPECT_EQ(OverCurrentCaption(), kOverYes);
    wrong.config = 0xD064;  // 100 ms
    m->WriteGroup(wrong, 3);
    form->PopupMenu1Popup();
    EXPECT_EQ(OverCurrentCaption(), kOverNo);
    EXPECT_EQ(InhibitCaption(), kInhibitYes);
}

}  // namespace

namespace {

// The captions never claim a protection that is not known to be on the module: not for a module
// that did not answer for its groups (though its records still hold what was written), nor for
// channels above 15 that the mapping leaves without a member bit.
TEST_F(RampDown, ASilentModuleIsNotJudgedByWhatItsRecordsHold) {
    sim.Add("class=30,addr=7,vnom=3000,inom=1000");
    LogOn({{7, 30}});
    ASSERT_EQ(reg->Count(), 1);
    form->Setmonitoringexternalinhibit1Click();
    form->Configurearampdowndelayedtripforallchannels1Click();
    form->PopupMenu1Popup();
    EXPECT_EQ(InhibitCaption(), kInhibitYes);
    EXPECT_EQ(OverCurrentCaption(), kOverYes);

    // The module falls silent; the operator ignores every communication error.
    Module(7).SetSilent(true);
    messageAnswer = platform::Answer::Ignore;
    boxes.clear();
    form->PopupMenu1Popup();
    EXPECT_EQ(InhibitCaption(), kInhibitNo);
    EXPECT_EQ(OverCurrentCaption(), kOverNo);
    ASSERT_FALSE(boxes.empty());
    for (const auto& b : boxes) EXPECT_EQ(b.text, "Communication error!");
    EXPECT_EQ(GroupTable[3].valid, 0);
    EXPECT_EQ(GroupTable[3].members, 0x0008);
}

TEST_F(RampDown, ChannelsWithoutAMemberBitAreNotConfigured) {
    sim.Add("class=70,addr=9,channels=24,vnom=3000,inom=1000");  // 24 channels: no two-block mapping
    LogOn({{9, 70}});
    ASSERT_EQ(reg->Count(), 1);
    form->Setmonitoringexternalinhibit1Click();
    form->Configurearampdowndelayedtripforallchannels1Click();
    sim.Sync();
    EXPECT_EQ(Module(9).GroupMembers(20), 0u) << "channel 20 has no bit in a 16-bit member mask";
    form->PopupMenu1Popup();
    EXPECT_EQ(InhibitCaption(), kInhibitNo);
    EXPECT_EQ(OverCurrentCaption(), kOverNo);
}

}  // namespace
