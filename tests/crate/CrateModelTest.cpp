// The crate-controller model: reads with their echo tests, writes, the scan, the alarm drain.
#include "CrateFixture.h"

#include <QLabel>
#include <QWidget>

namespace {

// Tests the model alone, without registry or window: two plain labels stand in for the display,
// and a counter shows how often the power-on hook ran. Unless a test fills crates or scripts an
// answer, no crate replies.
class CrateModel : public CrateTest {
protected:
    void SetUp() override {
        CrateTest::SetUp();
        crate.SetCrateId(0x1E0);
        crate.SetDisplay(&statusLabel, &comment, nullptr);
        crate.SetPowerOnHook([this] { ++powerOnHooks; });
    }
    TCrate crate;
    QLabel statusLabel;
    QLabel comment;
    int powerOnHooks = 0;
};

TEST_F(CrateModel, ReadsDecodeTheirAnswersAndRefuseBadEchoesAndShortAnswers) {
    struct Row {
        const char* what;
        std::vector<uint8_t> reply;  // empty: no answer
        uint8_t request;
        bool valid;
        int value;
    };
    // The order of the rows matters. The three refused 24 V rows expect 2048 because the first row
    // stored it, and a failed read keeps the last good value. The wrong echo carries 0x0100, so
    // taking it by mistake would show as 256.
    const std::vector<Row> rows = {
        {"24 V", {0xA0, 0x08, 0x00}, 0xA0, true, 2048},
        {"24 V, echo without bit 7", {0x20, 0x01, 0x00}, 0xA0, false, 2048},
        {"24 V, answer too short", {0xA0, 0x01}, 0xA0, false, 2048},
        {"24 V, no answer", {}, 0xA0, false, 2048},
        {"5 V", {0xA1, 0x01, 0x02}, 0xA1, true, 0x102},
        {"battery", {0xA2, 0x04, 0x00}, 0xA2, true, 1024},
        {"status word", {0xA7, 0x01, 0x23}, 0xA7, true, 0x123},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        driver.ClearSent();
        if (row.reply.empty())
            driver.NoAnswer();
        else
            driver.Answer(row.reply, "12:00:00.001");
        ValueCell16 cell;
        switch (row.request) {
        case 0xA0: cell = crate.ReadVcc24(); break;
        case 0xA1: cell = crate.ReadVcc5(); break;
        case 0xA2: cell = crate.ReadVbat(); break;
        default: cell = crate.ReadStatusWord(); break;
        }
        // The comparison covers the whole record, so a refused or missing answer must not lead to
        // a second request.
        EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Rd(0x1E0, {row.request})}));
        EXPECT_EQ(cell.valid, row.valid ? ValidMark : InvalidMark);
        EXPECT_EQ(cell.value, row.value);
        // The time is the text the driver gave with the answer, so there is one to compare only
        // after a good read.
        if (row.valid) {
            EXPECT_STREQ(cell.time, "12:00:00.001");
        }
    }
}

TEST_F(CrateModel, TemperaturesCarrySignAndFanStageAndFailuresMarkThemInvalid) {
    // The two bytes form a signed value: 0xFFFB is -5. The last byte is the fan stage.
    driver.Answer({0xA3, 0xFF, 0xFB, 0x01});
    CrateTemperatureCell bp = crate.ReadTemperatureBP();
    EXPECT_EQ(bp.value, -5);
    EXPECT_EQ(bp.fan, 1);
    EXPECT_EQ(bp.valid, ValidMark);
    driver.NoAnswer();
    bp = crate.ReadTemperatureBP();
    EXPECT_EQ(bp.valid, InvalidMark);
    // Only the mark changes on a failure, so a caller has to look at valid before using the value.
    EXPECT_EQ(bp.value, -5);

    // The fan byte is part of the answer: three bytes are not enough.
    driver.Answer({0xA4, 0x00, 0x20});
    EXPECT_EQ(crate.ReadTemperaturePS().valid, InvalidMark);
    driver.Answer({0xA5, 0x00, 0x1C, 0x00});
    const CrateTemperatureCell t3 = crate.ReadTemperature3();
    EXPECT_EQ(t3.value, 28);
    EXPECT_EQ(t3.fan, 0);
    EXPECT_EQ(driver.Sent().back(), Rd(0x1E0, {0xA5}));
}

TEST_F(CrateModel, PowerStateAcceptsEitherEchoAndKeepsTheLastGoodStateOnFailure) {
    // 0x41 is 0xC1 without bit 7. The power state accepts both, while the 24 V read refuses an
    // echo that lacks this bit. A second byte of 0 means on.
    driver.Answer({0x41, 0x00, 0x35});
    CrateStatusRecord s = crate.ReadStatus();
    EXPECT_EQ(s.on, 1);
    EXPECT_EQ(s.valid, ValidMark);
    // The upper nibble of the last byte is the block index and the lower one does not count: 0x35
    // gives 3, and 3 * 64 = 192. This is address 24 moved up by three bits, its place in a module
    // identifier.
    EXPECT_EQ(crate.GetAddressBlock(), 192);

    driver.NoAnswer();
    s = crate.ReadStatus();
    EXPECT_EQ(s.valid, InvalidMark);
    EXPECT_EQ(s.on, 1);
    EXPECT_EQ(crate.GetAddressBlock(), 192);

    // A good answer replaces both values: 0x01 is off, and 0x10 gives block 1, so 64.
    driver.Answer({0xC1, 0x01, 0x10});
    s = crate.ReadStatus();
    EXPECT_EQ(s.on, 0);
    EXPECT_EQ(crate.GetAddressBlock(), 64);
}

TEST_F(CrateModel, DeviceInformationGivesSerialAndReleaseTexts) {
    // The serial number is three bytes read as one hex number without leading zeros: 0x012ABC
    // becomes "12abc". The minor release keeps two hex digits, so 0x0A gives "0a".
    driver.Answer({0xC6, 0x01, 0x2A, 0xBC, 0x03, 0x0A});
    ModuleInfoRecord info = crate.ReadDeviceInfo();
    EXPECT_STREQ(info.serial, "12abc");
    EXPECT_STREQ(info.firmware, "3.0a");
    // The number ends at the first character that is not decimal, so "3.0a" counts as 3.0. Telling
    // old from new firmware therefore rests on the major release here.
    EXPECT_DOUBLE_EQ(CrateReleaseNumber(info.firmware), 3.0);

    driver.Answer({0xC6, 0x00, 0x00, 0x07, 0x02, 0x99});
    info = crate.ReadDeviceInfo();
    EXPECT_STREQ(info.firmware, "2.99");
    EXPECT_LT(CrateReleaseNumber(info.firmware), 3.0);

    driver.Answer({0xC6, 0x00, 0x00, 0x07, 0x02});  // short: refused, the last texts stay
    info = crate.ReadDeviceInfo();
    EXPECT_EQ(info.valid, InvalidMark);
    EXPECT_STREQ(info.firmware, "2.99");
}

TEST_F(CrateModel, RequestsCarryTheLineAndNoKindBit) {
    SetLine(1);
    EXPECT_EQ(crate.GetCanId(), 0x11E0);
    driver.NoAnswer();
    crate.ReadVcc24();
    EXPECT_EQ(driver.Sent().back(), Rd(0x11E0, {0xA0}));
}

TEST_F(CrateModel, WritesAndLineCommands) {
    // The frame carries the slot within a block of eight, counted from 1: module 9 gives 9 % 8 + 1
    // = 2, and module 32 gives 0 + 1 = 1. GetResetSlot returns the number that was passed in, not
    // this slot.
    crate.ResetModule(9);
    crate.ResetModule(32);
    EXPECT_EQ(crate.GetResetSlot(), 32);
    ValueCell16 w;
    w.value = 0x0123;
    crate.SetStatusWord(w);
    crate.SetBitRate(CrateBitRateRecord{125});
    // The status word is written high byte first under 0x27, its read code 0xA7 without bit 7.
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Wr(0x1E0, {0x42, 0x02}), Wr(0x1E0, {0x42, 0x01}),
                                                     Wr(0x1E0, {0x27, 0x01, 0x23}), Wr(0x1E0, {0x43, 125})}));
    EXPECT_EQ(crate.GetStatusWord().value, 0x0123);
    EXPECT_EQ(crate.GetBitRate().rate, 125);

    SetLine(2);
    driver.ClearSent();
    waits.clear();
    crate.SendLineCommand(16);
    // A line command goes to identifier 0 of the line, not to the crate, and is sent twice with
    // one wait of 20 ms for each frame.
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Wr(0x2000, {0x10}), Wr(0x2000, {0x10})}));
    EXPECT_EQ(waits, (std::vector<int>{20, 20}));
}

TEST_F(CrateModel, SwitchingShowsProgressWaitsAndRestartsTheMainTimersOnlyWhenOn) {
    CrateStatusRecord on;
    on.on = 1;
    crate.SetPower(on);
    // The state is inverted in the frame as it is in the answer: 0x00 switches on, 0x01 switches
    // off. The third byte is the same in both cases.
    EXPECT_EQ(driver.Sent().back(), Wr(0x1E0, {0x41, 0x00, 0x01}));
    EXPECT_EQ(statusLabel.text(), QStringLiteral("Crate power supplies will switched on,"));
    EXPECT_TRUE(comment.text().isEmpty());
    EXPECT_EQ(waits, (std::vector<int>{1000}));
    EXPECT_EQ(powerOnHooks, 1);
    // No crate is on the fake line in this test, so the stored state comes from the command
    // itself.
    EXPECT_EQ(crate.GetStatus().on, 1);

    // A default record means off. The hook count stays at 1, since only switching on restarts the
    // main timers.
    crate.SetPower(CrateStatusRecord{});
    EXPECT_EQ(driver.Sent().back(), Wr(0x1E0, {0x41, 0x01, 0x01}));
    EXPECT_EQ(statusLabel.text(), QStringLiteral("Crate power supplies will switched off,"));
    EXPECT_EQ(powerOnHooks, 1);
    EXPECT_EQ(crate.GetStatus().on, 0);
}

TEST_F(CrateModel, ScanTakesTheSubIdentifierWithTheLine) {
    crates = {FakeCrate{}};
    EXPECT_EQ(crate.ScanCrate(), 0x1E0);
    EXPECT_EQ(driver.Sent().front(), Rtr(0x7E8));
    SetLine(2);
    // The scan answer holds the bare identifier, and the line is added on receipt: 0x2000 | 0x1E0
    // = 0x21E0.
    EXPECT_EQ(crate.ScanCrate(), 0x21E0);
    EXPECT_EQ(driver.Sent().back(), Rtr(0x27E8));
}

TEST_F(CrateModel, ScanWithoutDirectAnswerTakesTheLastQueuedAnswerAndPassesOverOtherFrames) {
    FakeCrate a, b;
    a.sub = 0x200;
    b.sub = 0x7E0;
    // The crates list is empty, so the remote request gets no direct answer and only the queue can
    // supply one. Both frames are whole, and the later one wins.
    driver.QueueReceived(0x7E7, ScanAnswer(a));
    driver.QueueReceived(0x7E7, ScanAnswer(b));
    driver.QueueReceived(0x7E7, {0x01, 0x02, 0x03});             // short: no answer
    // Eight bytes long, and its data would decode to 0x1E0, so only the identifier shows that it
    // is no scan answer.
    driver.QueueReceived(0x228, {0xC0, 0, 0, 0, 0, 0x1E, 0, 0});  // module traffic
    driver.QueueReceived(0x230, {0xD8, 0x25, 0x00});              // a log-on
    EXPECT_EQ(crate.ScanCrate(), 0x7E0);
    EXPECT_EQ(driver.PendingCount(), 0u);
    // The scan empties the receive queue, so a log-on found on the way is put aside for the
    // registry instead of being lost.
    EXPECT_EQ(KeptLogOnCount(), 1u);

    // The queue is empty now. The result 0 also replaces the identifier found before, so no stale
    // crate remains.
    EXPECT_EQ(crate.ScanCrate(), 0);
    EXPECT_EQ(crate.GetScannedId(), 0);
}

// The limit keeps a busy line from holding the scan for ever. Of 105 queued frames, numbers 0 to
// 100 are read, the last of them giving 0x100 + 200 = 0x1C8, and four stay pending. The step of 2
// gives each frame its own identifier, so the result shows where reading stopped.
TEST_F(CrateModel, ScanReadsAtMostOneHundredAndOneFurtherFrames) {
    for (int i = 0; i < 105; ++i) {
        FakeCrate c;
        c.sub = static_cast<uint16_t>(0x100 + 2 * i);
        driver.QueueReceived(0x7E7, ScanAnswer(c));
    }
    EXPECT_EQ(crate.ScanCrate(), 0x100 + 2 * 100);
    EXPECT_EQ(driver.PendingCount(), 4u);
}

TEST_F(CrateModel, DrainShowsAlarmsInRedAndKeepsLogOnsForTheRegistry) {
    // Codes 5 and 6 have no text, and an empty frame has no code, so none of the three may touch
    // the label.
    driver.QueueBuffered(0x0E0, {0x05});
    driver.QueueBuffered(0x0E0, {});
    driver.QueueReceived(0x0E0, {0x06, 0x00});
    driver.QueueReceived(0x238, {0xD8, 0x25, 0x00});
    driver.NoAnswer();
    // An ordinary read drains the waiting frames as well, even when it gets no answer itself.
    crate.ReadVcc24();
    EXPECT_TRUE(comment.text().isEmpty());
    EXPECT_EQ(driver.PendingCount(), 0u);
    EXPECT_EQ(KeptLogOnCount(), 1u);

    driver.QueueReceived(0x0E0, {0x07});
    crate.DrainAlarms();
    EXPECT_EQ(comment.text(), QStringLiteral("Alarm AC line power"));
    EXPECT_EQ(comment.palette().color(QPalette::WindowText), QColor(Qt::red));

    const std::vector<std::pair<uint8_t, const char*>> texts = {
        {0, "Alarm supply 24V"}, {1, "Alarm supply 5V"}, {2, "Alarm battery 24V"},
        {3, "Alarm temperature PS"}, {4, "Alarm temperature BP"}};
    for (const auto& [code, text] : texts) {
        // The first byte alone selects the text; the second is there to show that it plays no
        // part.
        driver.QueueBuffered(0x0E0, {code, 0x11});
        crate.DrainAlarms();
        EXPECT_EQ(comment.text(), QString::fromLatin1(text));
    }
}

TEST(CrateScanText, ShortOrLongFramesAreNoScanAnswers) {
    CrateScanAnswer a;
    // The first byte of the frame is its length. The bytes after it are the same in each pass, so
    // the refusal depends on the length alone, and only 8 is accepted.
    for (uint8_t length : {0, 6, 7, 9}) {
        const uint8_t frame[9] = {length, 1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_FALSE(DecodeCrateScanAnswer(frame, &a)) << int(length);
    }
    // Puts the split identifiers together again: 0x1E and 0x10 give 0x1E1, the low nibble coming
    // from the upper half of the second byte.
    const uint8_t whole[9] = {8, 0x0A, 0x5E, 0x00, 0x0E, 0x00, 0x1E, 0x10, 0};
    ASSERT_TRUE(DecodeCrateScanAnswer(whole, &a));
    EXPECT_EQ(a.address, 0x0A);
    EXPECT_EQ(a.adc, 0x5E0);
    EXPECT_EQ(a.emcy, 0x0E0);
    EXPECT_EQ(a.sub, 0x1E1);
}

}  // namespace
