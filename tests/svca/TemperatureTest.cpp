// The temperature dialog: the service message sequence to all modules of the line and the texts
// it refuses.
#include "SvcaFixture.h"

namespace {

using TemperatureTest = SvcaTest;

// The temperature travels as a signed 16-bit value, high byte first: -100 is 65536 - 100 = 0xFF9C.
// A leading blank and a plus sign are accepted.
TEST_F(TemperatureTest, ApplySendsTheSequenceWithItsPauses) {
    struct Row {
        const char* text;
        std::vector<uint8_t> temperature;
    } rows[] = {
        {"255", {0xD8, 0x00, 0xFF}},
        {" -100", {0xD8, 0xFF, 0x9C}},
        {"32767", {0xD8, 0x7F, 0xFF}},
        {"+0", {0xD8, 0x00, 0x00}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        driver.ClearSent();
        waits.clear();
        temp->Temperature->setText(QString::fromLatin1(r.text));
        temp->Button1Click();
        EXPECT_EQ(Writes(), (std::vector<SentFrame>{Write(kService, {0xC8}), Write(kService, r.temperature),
                                                     Write(kService, {0xD0}), Write(kService, {0xC4})}));
        // One wait is recorded for each of the four frames. The list proves their lengths and
        // order, but not between which frames they fall.
        EXPECT_EQ(waits, (std::vector<int>{20, 100, 3000, 20}));
        EXPECT_TRUE(boxes.empty());
    }
}

TEST_F(TemperatureTest, TextsThatAreNoWholeTemperatureAreRefused) {
    // 70000 and -32769 are whole numbers but lie outside the signed 16-bit range; the others are
    // empty, not numeric, fractional or broken by a blank.
    for (const char* text : {"", "abc", "25.5", "70000", "-32769", "12 3"}) {
        SCOPED_TRACE(text);
        driver.ClearSent();
        boxes.clear();
        temp->Temperature->setText(QString::fromLatin1(text));
        temp->Button1Click();
        // Sent without a call kind covers requests as well as writes, so a refused text must not
        // even start the sequence.
        EXPECT_TRUE(driver.Sent().empty());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Input value doesn't match!");
        EXPECT_EQ(boxes[0].text, QString::fromLatin1(text));
    }
}

}  // namespace
