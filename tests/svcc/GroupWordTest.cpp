// The configuration word of a channel group, field by field: what each field reads from a word,
// that setting a field leaves every other bit alone, and the words of the writers of groups.
#include "models/GroupWord.h"
#include "dialogs/GroupBroadcast.h"

#include <gtest/gtest.h>

namespace {

TEST(GroupWord, FieldsReadFromTheWord) {
    struct Row {
        uint16_t bits;
        GroupType type;
        uint8_t action;
        uint16_t timeout;
        bool mod0;
        uint8_t item;
        uint8_t master;
    };
    const Row table[] = {
        {0x0000, GroupType::Set, 0, 0x000, false, 0, 0},
        {0x91C0, GroupType::Monitoring, 1, 0x1C0, true, 12, 0},   // ramp down on external inhibit
        {0xD1F4, GroupType::Timeout, 1, 500, true, 15, 4},       // timeout 500 carries bit 8
        {0xE1F4, GroupType::Timeout, 2, 500, true, 15, 4},
        {0x4070, GroupType::Status, 0, 0x070, false, 7, 0},
        {0x01A3, GroupType::Set, 0, 0x1A3, true, 10, 3},          // ON, MOD0, master channel 3
        {0xFFFF, GroupType::Timeout, 3, 4095, true, 15, 15},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.bits);
        const GroupWord w(r.bits);
        EXPECT_EQ(w.Type(), r.type);
        EXPECT_EQ(w.Action(), r.action);
        EXPECT_EQ(w.Timeout(), r.timeout);
        EXPECT_EQ(w.Mod0(), r.mod0);
        EXPECT_EQ(w.Item(), r.item);
        EXPECT_EQ(w.Master(), r.master);
    }
}

TEST(GroupWord, EachSetterChangesOnlyItsField) {
    struct Row {
        const char* field;
        uint16_t (*set)(uint16_t);
        uint16_t fromZero;
        uint16_t fromOnes;
    };
    const Row table[] = {
        {"type 2", [](uint16_t w) { return GroupWord(w).SetType(GroupType::Monitoring).Bits(); }, 0x8000, 0xBFFF},
        {"action 1", [](uint16_t w) { return GroupWord(w).SetAction(1).Bits(); }, 0x1000, 0xDFFF},
        {"timeout 500", [](uint16_t w) { return GroupWord(w).SetTimeout(500).Bits(); }, 0x01F4, 0xF1F4},
        {"timeout 5000 keeps 12 bits", [](uint16_t w) { return GroupWord(w).SetTimeout(5000).Bits(); }, 0x0388, 0xF388},
        {"MOD0 on", [](uint16_t w) { return GroupWord(w).SetMod0(true).Bits(); }, 0x0100, 0xFFFF},
        {"MOD0 off", [](uint16_t w) { return GroupWord(w).SetMod0(false).Bits(); }, 0x0000, 0xFEFF},
        {"item 12", [](uint16_t w) { return GroupWord(w).SetItem(12).Bits(); }, 0x00C0, 0xFFCF},
        {"master 17 is master 1", [](uint16_t w) { return GroupWord(w).SetMaster(17).Bits(); }, 0x0001, 0xFFF1},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.field);
        EXPECT_EQ(r.set(0x0000), r.fromZero);
        EXPECT_EQ(r.set(0xFFFF), r.fromOnes);
    }
}

TEST(GroupWord, WritersWords) {
    // A timeout group is built afresh: nothing of an earlier word survives.
    EXPECT_EQ(GroupWord::TimeoutGroup(500, 1).Bits(), 0xD1F4);
    EXPECT_EQ(GroupWord::TimeoutGroup(500, 2).Bits(), 0xE1F4);
    EXPECT_EQ(GroupWord::TimeoutGroup(4095, 3).Bits(), 0xFFFF);
    EXPECT_EQ(group0::OverCurrentWord, 0xD1F4);
    // The main window's external-inhibit ramp down keeps only bits 11 to 9 of the staged word.
    EXPECT_EQ(group0::ExternalInhibitWord(0xFFFF), 0x9FC0);
    // Radio items of the item codes; a code without an item has none.
    EXPECT_EQ(GroupItemIndex(kSetGroupItems, 10), 4);
    EXPECT_EQ(GroupItemIndex(kSetGroupItems, 3), -1);
    EXPECT_EQ(GroupItemIndex(kStatusBitItems, 12), 6);
    EXPECT_EQ(GroupItemIndex(kStatusBitItems, 5), -1);
}

}  // namespace
