// The 16-channel model and the classic command set: method and arguments -> frame on the bus,
// reply bytes -> cell or record.
#include "ModelsFixture.h"

#include <cstring>

namespace {

using M = CHVMod16Std;

// Called with a value alone, it gives a valid cell with the zero time text. The send time test
// passes its own mark and time to show which of them survive a set.
ValueCell16 Cell(uint16_t v, int16_t valid = ValidMark, const char* time = "00:00:00.000") {
    ValueCell16 c;
    c.value = v;
    c.valid = valid;
    CopyTimeText(c.time, time);
    return c;
}

class Family16 : public ModelsTest {};

TEST_F(Family16, ChannelItems) {
    // A row holds a description, the call, the expected frame, the reply bytes and a check on the
    // model. The command byte is the item's group ORed with the cursor, so Imeas on channel 15 is
    // 0x90 | 0x0F = 0x9F, and values travel high byte first. Bit 0 of the identifier marks a read
    // (0x229 against 0x228) and bit 1 selects bank B. Vmeas and Itrip share group 0x80 and differ
    // just in the bank, so a wrong identifier would reach the other item.
    const std::vector<Case<M>> table = {
        {"Vset write on cursor 3", [](M& m) { m.SelectChannel(3); m.SetVset(Cell(0x1234)); },
         Write(0x228, {0xA3, 0x12, 0x34}), {},
         [](M& m) { EXPECT_EQ(m.GetVset().value, 0x1234); EXPECT_EQ(m.GetVset().valid, ValidMark); }},
        {"Vset read", [](M& m) { m.SelectChannel(3); m.ReadVset(); }, Read(0x229, {0xA3}), {0xA3, 0xAB, 0xCD},
         [](M& m) { EXPECT_EQ(m.GetVset().value, 0xABCD); }},
        {"Vmeas read, cursor 1 after construction", [](M& m) { m.ReadVmeas(); }, Read(0x229, {0x81}),
         {0x81, 0xFF, 0xFE},
         [](M& m) {
             // FF FE has to come back as the unsigned 65534, not as -2.
             EXPECT_EQ(m.GetVmeas().value, 0xFFFE);
             EXPECT_EQ(m.GetVmeas().valid, ValidMark);
             // The row sets no time itself, so a match shows that the read fills in the time text
             // along with the value.
             EXPECT_STREQ(m.GetVmeas().time, "11:22:33.444");
         }},
        {"Imeas read", [](M& m) { m.SelectChannel(15); m.ReadImeas(); }, Read(0x229, {0x9F}), {0x9F, 0x00, 0x07},
         [](M& m) { EXPECT_EQ(m.GetImeas().value, 7); }},
        {"channel status", [](M& m) { m.SelectChannel(0); m.ReadChannelStatus(); }, Read(0x229, {0xB0}),
         {0xB0, 0x04, 0x00}, [](M& m) { EXPECT_EQ(m.GetChannelStatus().value, 0x0400); }},
        {"Itrip write, bank B", [](M& m) { m.SelectChannel(2); m.SetItrip(Cell(500)); }, Write(0x22A, {0x82, 0x01, 0xF4}),
         {}, [](M& m) { EXPECT_EQ(m.GetItrip().value, 500); }},
        {"Itrip read, bank B", [](M& m) { m.SelectChannel(2); m.ReadItrip(); }, Read(0x22B, {0x82}), {0x82, 0x00, 0x10},
         [](M& m) { EXPECT_EQ(m.GetItrip().value, 16); }},
    };
    RunTable<M>(driver, 0, table);
}

TEST_F(Family16, ModuleItems) {
    // These items have no channel in the command byte, but the bank still decides the meaning:
    // 0xD4 is the two-byte emergency mask in bank A and the one-byte relay mask in bank B, and
    // 0xC0 is the module status in bank A and the supplies in bank B. The filter reply 80 64 is
    // 0x8064, which becomes 0x0064 = 100 once bit 15 is dropped. The adjustment and store flags
    // are both cut out of the status byte and returned as 0 or 1, not as 0x10 or 0x80.
    const std::vector<Case<M>> table = {
        {"ramp write", [](M& m) { m.SetVramp(300); }, Write(0x228, {0xD0, 0x01, 0x2C}), {}, nullptr},
        {"ramp read", [](M& m) { EXPECT_EQ(m.ReadVramp(), 0x0102); }, Read(0x229, {0xD0}), {0xD0, 0x01, 0x02}, nullptr},
        {"kill-enable mask", [](M& m) { m.SetKillEnableMask(0x8001); }, Write(0x228, {0xEC, 0x80, 0x01}), {}, nullptr},
        {"kill-enable read", [](M& m) { EXPECT_EQ(m.ReadKillEnableMask(), 0x00FF); }, Read(0x229, {0xEC}),
         {0xEC, 0x00, 0xFF}, nullptr},
        {"emergency mask", [](M& m) { m.SetEmergencyMask(0xFFFF); }, Write(0x228, {0xD4, 0xFF, 0xFF}), {}, nullptr},
        {"emergency read", [](M& m) { EXPECT_EQ(m.ReadEmergencyMask(), 3); }, Read(0x229, {0xD4}), {0xD4, 0x00, 0x03},
         nullptr},
        {"on mask read", [](M& m) { EXPECT_EQ(m.ReadChannelOnMask(), 0x0F0F); }, Read(0x229, {0xCC}),
         {0xCC, 0x0F, 0x0F}, nullptr},
        {"Vset general", [](M& m) { m.SetVsetGeneral(0x1000); }, Write(0x228, {0xE4, 0x10, 0x00}), {}, nullptr},
        {"Itrip general, bank B", [](M& m) { m.SetItripGeneral(0x0200); }, Write(0x22A, {0xE4, 0x02, 0x00}), {}, nullptr},
        {"filter drops bit 15", [](M& m) { EXPECT_EQ(m.ReadFilter(), 100); }, Read(0x229, {0xF0}), {0xF0, 0x80, 0x64},
         nullptr},
        {"filter write", [](M& m) { m.SetFilter(50); }, Write(0x228, {0xF0, 0x00, 0x32}), {}, nullptr},
        {"group status 1", [](M& m) { EXPECT_EQ(m.ReadGroupStatus1(), 0x0001); }, Read(0x229, {0xC4}),
         {0xC4, 0x00, 0x01}, nullptr},
        {"group status 2 write", [](M& m) { m.SetGroupStatus2(0x0F00); }, Write(0x228, {0xC8, 0x0F, 0x00}), {}, nullptr},
        {"group status 3", [](M& m) { EXPECT_EQ(m.ReadGroupStatus3(), 0x0300); }, Read(0x229, {0xF8}),
         {0xF8, 0x03, 0x00}, nullptr},
        {"group status 4, bank B", [](M& m) { EXPECT_EQ(m.ReadGroupStatus4(), 0x4000); }, Read(0x22B, {0xE0}),
         {0xE0, 0x40, 0x00}, nullptr},
        {"group status 4 write, bank B", [](M& m) { m.SetGroupStatus4(2); }, Write(0x22A, {0xE0, 0x00, 0x02}), {},
         nullptr},
        {"bit rate", [](M& m) { EXPECT_EQ(m.ReadBitRate(), 250); }, Read(0x229, {0xDC}), {0xDC, 0x00, 0xFA}, nullptr},
        {"bit rate write", [](M& m) { m.SetBitRate(500); }, Write(0x228, {0xDC, 0x01, 0xF4}), {}, nullptr},
        {"error threshold, bank B", [](M& m) { EXPECT_EQ(m.ReadErrorThreshold(), 100); }, Read(0x22B, {0xD8}),
         {0xD8, 0x00, 0x64}, nullptr},
        {"relay mask write, one byte", [](M& m) { m.SetRelayMask(0x5A); }, Write(0x22A, {0xD4, 0x5A}), {}, nullptr},
        {"relay mask read", [](M& m) { EXPECT_EQ(m.ReadRelayMask(), 0x33); }, Read(0x22B, {0xD4}), {0xD4, 0x33}, nullptr},
        {"hardware current limit", [](M& m) { EXPECT_EQ(m.ReadHwCurrentLimit(), 0xC350); }, Read(0x229, {0xE8}),
         {0xE8, 0xC3, 0x50}, nullptr},
        {"hardware voltage limit, bank B", [](M& m) { EXPECT_EQ(m.ReadHwVoltageLimit(), 0x1000); }, Read(0x22B, {0xE8}),
         {0xE8, 0x10, 0x00}, nullptr},
        {"PWM calibration reply [DC 05] gives 1", [](M& m) { EXPECT_EQ(m.ReadPwmCalibration(), 1); },
         Read(0x22B, {0xDC}), {0xDC, 0x05}, nullptr},
        {"PWM calibration write", [](M& m) { m.SetPwmCalibration(1); }, Write(0x22A, {0xDC, 0x01}), {}, nullptr},
        {"module status", [](M& m) { EXPECT_EQ(m.ReadModuleStatus(), 0x65); EXPECT_EQ(m.GetModuleStatus(), 0x65); },
         Read(0x229, {0xC0}), {0xC0, 0x65, 0x00}, nullptr},
        {"adjustment flag is bit 4", [](M& m) { EXPECT_EQ(m.ReadAdjustment(), 1); }, Read(0x229, {0xC0}), {0xC0, 0x10},
         nullptr},
        {"store flag is bit 7", [](M& m) { EXPECT_EQ(m.ReadStoreToEeprom(), 1); }, Read(0x229, {0xC0}), {0xC0, 0x80},
         nullptr},
        {"supplies, bank B", [](M& m) { m.ReadSupplies(); }, Read(0x22B, {0xC0}),
         {0xC0, 240, 150, 50, 150, 50, 0x01, 0x36},
         [](M& m) {
             // The long form is the command, five supply bytes and a 16-bit temperature: 01 36 is
             // 0x0136 = 310.
             const SuppliesRecord s = m.GetSupplies();
             EXPECT_EQ(s.supply[0], 240);
             EXPECT_EQ(s.supply[4], 50);
             EXPECT_EQ(s.temperature, 310);
             EXPECT_EQ(s.valid, ValidMark);
         }},
        {"short supplies form [C0 01 F4]", [](M& m) { m.ReadSupplies(); }, Read(0x22B, {0xC0}), {0xC0, 0x01, 0xF4},
         [](M& m) {
             // Three bytes leave room for the temperature alone (0x01F4 = 500), so the five supply
             // fields have to read 0.
             const SuppliesRecord s = m.GetSupplies();
             for (uint8_t v : s.supply) EXPECT_EQ(v, 0);
             EXPECT_EQ(s.temperature, 500);
         }},
    };
    RunTable<M>(driver, 0, table);
}

TEST_F(Family16, ControlBytesCarryTheCachedStatus) {
    // Each control byte is worked out from the cached status 0x14, not from the byte sent before
    // it: clearing bit 4 gives 04, setting bit 7 gives 94, and setting bits 6 and 5 gives 54 and
    // 34. The safety loop reset sends 14 unchanged, because its bit is already set in the cached
    // value.
    M m;
    m.SetModuleId(0x228);
    m.StoreModuleStatus(0x14);
    m.SetAdjustment(0);
    m.SetStoreToEeprom(1);
    m.SetSafetyLoopReset(1);
    m.SetHwVoltageLimitReset(1);
    m.SetSupplyErrorReset(1);
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Write(0x228, {0xC0, 0x04}), Write(0x228, {0xC0, 0x94}),
                                                     Write(0x228, {0xC0, 0x14}), Write(0x228, {0xC0, 0x54}),
                                                     Write(0x228, {0xC0, 0x34})}));
    // The writes must leave the cache alone. Had the first one stored its 04, the second frame
    // would have been 84 instead of 94.
    EXPECT_EQ(m.GetModuleStatus(), 0x14);
}

TEST_F(Family16, NominalAndIdentityDecoding) {
    struct Row {
        std::vector<uint8_t> reply;
        int16_t volts;
        // The largest row is 25.5 A, or 25500000000 nA, which does not fit in 32 bits.
        int64_t nanoamperes;
    };
    // The reply holds two pairs of mantissa and power of ten, first volts, then amperes with a
    // signed exponent. In the first row 3 * 10^3 is 3000 V, and FA is -6, so 5 * 10^-6 A is 5000
    // nA. In the fourth row 255 * 10^5 V is far above the field and stops at 32767, while 255 *
    // 10^-1 A is kept in full.
    const Row rows[] = {
        {{0xF4, 0x03, 0x03, 0x05, 0xFA}, 3000, 5000},
        {{0xF4, 0x06, 0x03, 0x01, 0xFD}, 6000, 1000000},
        {{0xF4, 0x06, 0x03, 0x09, 0xF4}, 6000, 0},            // d4 below 245: below one nanoampere
        {{0xF4, 0xFF, 0x05, 0xFF, 0xFF}, 32767, 25500000000},  // clamped to the 16-bit field, no overflow
        {{0xF4, 0x00, 0x00, 0x00, 0x00}, 0, 0},
    };
    for (const Row& row : rows) {
        // A fresh model for each row, so a decode that stores nothing cannot pass on the values of
        // the row before.
        M m;
        m.SetModuleId(0x228);
        driver.Answer(row.reply);
        const NominalRecord n = m.ReadModuleNominal();
        EXPECT_EQ(n.voltage, row.volts);
        EXPECT_EQ(n.current, row.nanoamperes);
        EXPECT_EQ(n.valid, ValidMark);
    }

    M m;
    m.SetModuleId(0x228);
    // Three serial bytes, two firmware bytes and a last byte. The serial is printed as hex without
    // its leading zero, and the second firmware byte takes two digits, hence "3.07".
    driver.Answer({0xE0, 0x01, 0x02, 0x03, 0x03, 0x07, 0x99});
    const ModuleInfoRecord info = m.ReadModuleInfo();
    EXPECT_STREQ(info.serial, "10203");
    EXPECT_STREQ(info.firmware, "3.07");
    // The last reply byte, 0x99, has no influence here: this family reports 16 channels whatever
    // it holds.
    EXPECT_EQ(info.channels, 16);
}

TEST_F(Family16, OnMaskWriteKeepsTheLastMaskRead) {
    M m;
    m.SetModuleId(0x228);
    // One reply is queued for two reads. The first read uses it up, so the second one fails on
    // purpose.
    driver.Answer({0xCC, 0x00, 0x0F});
    EXPECT_EQ(m.ReadChannelOnMask(), 0x000F);
    m.SetChannelOnMask(0xFFFF);
    // Without a reply the read ends in the operator's question, and Ignore makes it return the
    // stored mask. That mask is still 000F and not the FFFF just written, so a write must not be
    // taken for a confirmed state.
    answers = {platform::Answer::Ignore};
    EXPECT_EQ(m.ReadChannelOnMask(), 0x000F);
    EXPECT_EQ(m.GetCommState(), CommIgnored);
}

TEST_F(Family16, ChannelNumbersNeverLeaveTheFamily) {
    M m;
    m.SetModuleId(0x228);
    m.SelectChannel(16);  // would be command 0x90 (Imeas) if carried into the command byte
    EXPECT_EQ(m.GetChannel(), 15);
    m.SelectChannel(200);
    EXPECT_EQ(m.GetChannel(), 15);
    // 0x80 | 15 = 0x8F: the clamped cursor, not the requested 200, has to show up in the frame.
    driver.Answer({0x8F, 0, 1});
    m.ReadVmeas();
    EXPECT_EQ(driver.Sent().back(), Read(0x229, {0x8F}));
    // Names use the same limit as the cursor, so 99 gives the name of channel 15.
    EXPECT_STREQ(m.ChannelName(99), "Channel 15");
    EXPECT_STREQ(m.ChannelName(0), "Channel 0");
}

TEST_F(Family16, ChannelSetIsSentAtOnceAndKeepsTheSendTime) {
    M m;
    m.SetModuleId(0x228);
    driver.SetSendTime("12:00:00.500");
    m.SetVset(Cell(1000, ValidMark, "17:45:10.123"));  // a time of day left from an earlier read
    const std::vector<SentFrame> sent = driver.Sent();
    ASSERT_EQ(sent.size(), 1u);
    // The old time of day in the cell must not travel with the request; the zero time is what
    // makes the set go out at once.
    EXPECT_EQ(sent[0].timeIn, "00:00:00.000");
    // The cell ends up with the time the driver reports for the sending, replacing the one the
    // caller passed in.
    EXPECT_STREQ(m.GetVset().time, "12:00:00.500");
    EXPECT_EQ(m.GetVset().valid, ValidMark);
    m.SetItrip(Cell(7, InvalidMark, "00:00:00.000"));
    EXPECT_EQ(m.GetItrip().valid, InvalidMark);  // stored as given
}

TEST_F(Family16, ShortRepliesCountAsNoAnswer) {
    M m;
    m.SetModuleId(0x228);
    // A two-byte reply to a 16-bit read, a four-byte nominal reply, a five-byte identity reply
    // and a six-byte supplies reply: each is a failure, never a read past the data.
    driver.Answer({0x81, 0x12});
    driver.Answer({0x81, 0x12, 0x34});
    EXPECT_EQ(m.ReadVmeas().value, 0x1234);
    // The two-byte reply was thrown away and the request repeated, so one value costs two
    // requests.
    EXPECT_EQ(driver.RequestCount(), 2);

    driver.Answer({0xF4, 0x03, 0x03, 0x05});
    driver.Answer({0xF4, 0x03, 0x03, 0x05, 0xFA});
    EXPECT_EQ(m.ReadModuleNominal().voltage, 3000);
    driver.Answer({0xE0, 1, 2, 3, 4});
    driver.Answer({0xE0, 1, 2, 3, 4, 5});
    EXPECT_EQ(m.ReadModuleInfo().valid, ValidMark);
    // Supplies are accepted in two lengths, eight bytes or three. Six bytes match neither, so the
    // request is repeated and the short form then supplies 0x01F4 = 500.
    driver.Answer({0xC0, 1, 2, 3, 4, 5});
    driver.Answer({0xC0, 0x01, 0xF4});
    EXPECT_EQ(m.ReadSupplies().temperature, 500);
    // Four items with one bad and one good reply each make eight requests in total.
    EXPECT_EQ(driver.RequestCount(), 8);
    // A good reply came on the second attempt each time, so the operator is not asked.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Family16, IdentifiersCarryTheLineAndTheKind) {
    env.line = 3;
    M m;
    m.SetModuleId(0x1F9);  // bit 0 of a stored word never reaches a request identifier
    driver.Answer({0xA1, 0, 0});
    m.ReadVset();
    m.SetVramp(1);
    M blank;  // no identifier yet: line and kind bits only
    driver.Answer({0xD0, 0, 0});
    blank.ReadVramp();
    // The stored 1F9 gives 31F9 for the read but 31F8 for the write, because bit 0 is set by the
    // kind of request alone. Were it carried over, the ramp write would go out as a read.
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Read(0x31F9, {0xA1}), Write(0x31F8, {0xD0, 0x00, 0x01}),
                                                     Read(0x3001, {0xD0})}));
}

TEST_F(Family16, LogOnGoesThroughTheDriver) {
    M m;
    m.SetModuleId(0x228);
    m.SetLogOn(1);
    m.SetLogOn(0);
    // Logging on and off uses a driver call of its own with the state as its single byte, not an
    // ordinary write frame.
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{{Call::LogOnOff, 0x228, {1}, ""}, {Call::LogOnOff, 0x228, {0}, ""}}));
    EXPECT_EQ(m.GetLogOn(), 0);
}

}  // namespace
