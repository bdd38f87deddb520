// KRLP message framing against the recording driver: what each operation puts on the bus (family
// header, kind bits, data length) and how the answer is decoded and cached.
#include "KrlpFixture.h"

#include "models/CopyReversed.h"

#include <functional>

namespace {

// One row of the write table. The action runs on a new model, and expected is the single frame it
// may put on the bus.
struct WriteCase {
    const char* name;
    // The class can change the frame: for the same on mask 0x00FFFFFF, class 29 sends three data
    // bytes and class 24 only the lower two.
    uint8_t deviceClass;
    std::function<void(CHVMod24f&)> act;
    SentFrame expected;
};

// Pins the exact bytes of each write. A channel value carries two header bytes, the channel number
// and then the data with the high byte first: 1000.0f is 0x447A0000, so channel 2 gets 41 00 02 44
// 7A 00 00. A module value has no channel byte, and the short forms start with a single header
// byte such as CC or C0.
TEST_F(KrlpTest, WritesCarryHeaderKindAndLength) {
    auto cellF = [](float v) {
        ValueCellF c;
        c.value = v;
        c.valid = ValidMark;
        return c;
    };
    auto cell16 = [](uint16_t v) {
        ValueCell16 c;
        c.value = v;
        c.valid = ValidMark;
        return c;
    };
    // Some rows rest on state or conversion. The two reset rows first store a status byte, because
    // the setter changes one bit of the cached byte and sends the whole: 0x21 with bit 0x04 set
    // becomes 0x25, and 0x25 with bit 0x20 cleared becomes 0x05. SetCurrentRange(5) puts 1 on the
    // wire, not 5.
    const WriteCase cases[] = {
        {"SetVset ch 2", 24, [&](CHVMod24f& m) { m.SelectChannel(2); m.SetVset(cellF(1000.0f)); },
         Write(0x228, {0x41, 0x00, 0x02, 0x44, 0x7A, 0x00, 0x00})},
        {"SetIbounds ch 0", 24, [&](CHVMod24f& m) { m.SelectChannel(0); m.SetIbounds(cellF(2.0f)); },
         Write(0x228, {0x41, 0x05, 0x00, 0x40, 0x00, 0x00, 0x00})},
        {"SetRegCcD", 24, [&](CHVMod24f& m) { m.SelectChannel(1); m.SetRegCcD(cellF(1.0f)); },
         Write(0x228, {0x41, 0x17, 0x01, 0x3F, 0x80, 0x00, 0x00})},
        {"SetRegMaxCurrent", 24, [&](CHVMod24f& m) { m.SelectChannel(1); m.SetRegMaxCurrent(cellF(1.0f)); },
         Write(0x228, {0x41, 0x19, 0x01, 0x3F, 0x80, 0x00, 0x00})},
        {"SetChannelControl", 24, [&](CHVMod24f& m) { m.SelectChannel(3); m.SetChannelControl(cell16(0x0008)); },
         Write(0x228, {0x40, 0x01, 0x03, 0x00, 0x08})},
        {"SetChannelEventMask", 24, [&](CHVMod24f& m) { m.SelectChannel(3); m.SetChannelEventMask(cell16(0xFFFF)); },
         Write(0x228, {0x40, 0x03, 0x03, 0xFF, 0xFF})},
        {"SetModuleControl", 24, [](CHVMod24f& m) { m.SetModuleControl(0x1234); }, Write(0x228, {0x10, 0x01, 0x12, 0x34})},
        {"ResetModuleEvents", 24, [](CHVMod24f& m) { m.ResetModuleEvents(); }, Write(0x228, {0x10, 0x02, 0x74, 0x00})},
        {"SetModuleEventChannelMask", 24, [](CHVMod24f& m) { m.SetModuleEventChannelMask(0x00FF); },
         Write(0x228, {0x10, 0x05, 0x00, 0xFF})},
        {"SetVramp", 24, [&](CHVMod24f& m) { m.SetVramp(cellF(5.0f)); }, Write(0x228, {0x11, 0x00, 0x40, 0xA0, 0x00, 0x00})},
        {"SetErrorThreshold bank B", 24, [](CHVMod24f& m) { m.SetErrorThreshold(2.0f); },
         Write(0x22A, {0x11, 0x07, 0x40, 0x00, 0x00, 0x00})},
        {"SetConverterFrequency", 24, [](CHVMod24f& m) { m.SetConverterFrequency(1.0f); },
         Write(0x228, {0x11, 0x12, 0x3F, 0x80, 0x00, 0x00})},
        {"SetVsetGeneral", 24, [&](CHVMod24f& m) { m.SetVsetGeneral(cellF(100.0f)); },
         Write(0x228, {0x21, 0x00, 0x42, 0xC8, 0x00, 0x00})},
        {"SetIsetGeneral", 24, [&](CHVMod24f& m) { m.SetIsetGeneral(cellF(1.0f)); },
         Write(0x228, {0x21, 0x01, 0x3F, 0x80, 0x00, 0x00})},
        {"SetChannelOnMask class 29 (24 bits)", 29, [](CHVMod24f& m) { m.SetChannelOnMask(0x00FFFFFF); },
         Write(0x228, {0xCC, 0xFF, 0xFF, 0xFF})},
        {"SetChannelOnMask class 24 (16 bits)", 24, [](CHVMod24f& m) { m.SetChannelOnMask(0x00FFFFFF); },
         Write(0x228, {0xCC, 0xFF, 0xFF})},
        {"SetChannelOnMaskLong", 24, [](CHVMod24f& m) { m.SetChannelOnMaskLong(0xFFFFFFFF); },
         Write(0x228, {0x22, 0x00, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"SetEmergencyMask", 24, [](CHVMod24f& m) { m.SetEmergencyMask(0x0003); }, Write(0x228, {0xD4, 0x00, 0x03})},
        {"SetEmergencyMaskLong", 24, [](CHVMod24f& m) { m.SetEmergencyMaskLong(0x01020304); },
         Write(0x228, {0x22, 0x01, 0x01, 0x02, 0x03, 0x04})},
        {"SetGroupStatus1Long", 24, [](CHVMod24f& m) { m.SetGroupStatus1Long(5); },
         Write(0x228, {0x22, 0x02, 0x00, 0x00, 0x00, 0x05})},
        {"SetGroupStatus2", 24, [](CHVMod24f& m) { m.SetGroupStatus2(0x0102); }, Write(0x228, {0xC8, 0x01, 0x02})},
        {"SetGroupStatus3", 24, [](CHVMod24f& m) { m.SetGroupStatus3(0x0102); }, Write(0x228, {0xF8, 0x01, 0x02})},
        {"SetGroupStatus4 bank B", 24, [](CHVMod24f& m) { m.SetGroupStatus4(0x0102); }, Write(0x22A, {0xE0, 0x01, 0x02})},
        {"SetGroupStatusInhibit bank B", 24, [](CHVMod24f& m) { m.SetGroupStatusInhibit(0x0102); },
         Write(0x22A, {0xD0, 0x01, 0x02})},
        {"SetGroupStatusInhibitLong bank B", 24, [](CHVMod24f& m) { m.SetGroupStatusInhibitLong(7); },
         Write(0x22A, {0x22, 0x05, 0x00, 0x00, 0x00, 0x07})},
        {"SetSafetyLoopReset", 24, [](CHVMod24f& m) { m.StoreModuleStatus(0x21); m.SetSafetyLoopReset(1); },
         Write(0x228, {0xC0, 0x25})},
        {"SetSupplyErrorReset off", 24, [](CHVMod24f& m) { m.StoreModuleStatus(0x25); m.SetSupplyErrorReset(0); },
         Write(0x228, {0xC0, 0x05})},
        {"SetBitRate", 24, [](CHVMod24f& m) { m.SetBitRate(250); }, Write(0x228, {0xDC, 0x00, 0xFA})},
        {"SetRelayMask bank B", 24, [](CHVMod24f& m) { m.SetRelayMask(0x05); }, Write(0x22A, {0xD4, 0x05})},
        {"SetPwmCalibration bank B", 24, [](CHVMod24f& m) { m.SetPwmCalibration(1); }, Write(0x22A, {0xDC, 0x01})},
        {"SetFilter", 24, [](CHVMod24f& m) { m.SetFilter(50); }, Write(0x228, {0x12, 0x04, 0x00, 0x32})},
        {"SetFilterSteps", 24, [&](CHVMod24f& m) { m.SetFilterSteps(cell16(64)); }, Write(0x228, {0x12, 0x05, 0x00, 0x40})},
        {"SetFastComm bank B", 24, [](CHVMod24f& m) { m.SetFastComm(1); }, Write(0x22A, {0x12, 0xA0, 0x00, 0x01})},
        {"SetConfirmText bank B", 40, [](CHVMod24f& m) { m.SetConfirmText("ABCDEF"); },
         Write(0x22A, {0x12, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46})},
        {"SetCurrentRange", 24, [](CHVMod24f& m) { m.SetCurrentRange(5); }, Write(0x22A, {0x14, 0x06, 0x01})},
        {"SetFrequencySync", 24, [](CHVMod24f& m) { m.SetFrequencySync(1); }, Write(0x228, {0x13, 0x02, 0x01})},
        {"WriteGroup 63 bank B", 24,
         [](CHVMod24f& m) {
             // Only the group number, members and config show up with values in the frame. 63 is
             // the highest group number that is accepted, sent as 0x3F.
             GroupRecord r;
             r.members = 0x000C;
             r.config = 0xD1F4;
             m.WriteGroup(r, 63);
         },
         Write(0x22A, {0x20, 0x00, 0x3F, 0x00, 0x00, 0x0C, 0xD1, 0xF4})},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        driver.ClearSent();
        // A new model for each row keeps cached words of one case, such as the stored status byte,
        // from leaking into the next.
        auto m = Module(c.deviceClass);
        c.act(*m);
        // Comparing the whole list also fails on an extra frame, and the request count of 0 shows
        // that a write doesn't read anything back first.
        EXPECT_EQ(driver.Sent(), std::vector<SentFrame>{c.expected});
        EXPECT_EQ(Requests(), 0);
    }
}

// Setters must leave the model's cache in step with the module, since later setters build on it
// and an ignored read falls back to it. The test checks both uses.
TEST_F(KrlpTest, WritesCacheWhatTheySent) {
    auto m = Module(24);
    m->StoreModuleStatus(0);
    m->SetModuleControl(0x1000);
    driver.ClearSent();
    // Both setters change one bit of the cached control word and send the full word. From 0x1000,
    // kill enable adds 0x4000 and gives 0x5000; clearing the adjustment bit 0x1000 then leaves
    // 0x4000. If the first setter didn't update the cache, the second would switch kill enable off
    // again.
    m->SetKillEnable(1);
    m->SetAdjustment(0);
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Write(0x22A, {0x10, 0x01, 0x50, 0x00}),
                                                       Write(0x22A, {0x10, 0x01, 0x40, 0x00})}));
    EXPECT_EQ(m->GetModuleControl(), 0x4000);
    m->SetCurrentRange(5);
    // The cache keeps the value the caller passed, although the byte sent for it is 1.
    EXPECT_EQ(m->GetCurrentRange(), 5);

    GroupRecord r;
    r.members = 1;
    // The spare word isn't part of the frame, so finding it again later proves that the record
    // came from the cache and not from the bus.
    r.spare = 0x55AA;
    r.valid = 77;
    m->WriteGroup(r, 63);
    // Far more silent replies than the five attempts of one read, so the read must end through the
    // operator's Ignore.
    driver.NoAnswer(100);
    const GroupRecord back = m->ReadGroup(63);  // Ignore: the written record with valid mark 0
    EXPECT_EQ(back.members, 1);
    EXPECT_EQ(back.spare, 0x55AA);
    EXPECT_EQ(back.valid, 0);

    ValueCellF cell;
    cell.value = 3.0f;
    cell.valid = 192;
    std::strcpy(cell.time, "00:00:00.000");
    // Must be set before SetVset, because the driver hands the send time back during the write.
    // The cached cell then holds 12:34:56.789 in place of the 00:00:00.000 it was given.
    driver.SetSendTime("12:34:56.789");
    m->SetVset(cell);
    driver.NoAnswer(100);
    const ValueCellF vset = m->ReadVset();
    EXPECT_EQ(vset.value, 3.0f);
    EXPECT_STREQ(vset.time, "12:34:56.789");  // the send time the driver wrote back
}

// One row of the read table. Every action returns a double so that floats, words and 32-bit masks
// can share the value column; a double holds any 32-bit integer exactly.
struct ReadCase {
    const char* name;
    uint8_t deviceClass;
    std::function<double(CHVMod24f&)> act;
    SentFrame expected;
    std::vector<uint8_t> answer;
    double value;
};

TEST_F(KrlpTest, ReadsRequestAndDecode) {
    // Several rows check decoding beyond byte order. The status byte 0xFF comes back as 0xAF
    // because bits 0x50 are masked out. The filter word 0x8032 loses its top bit and gives 50. The
    // PWM calibration byte 0x02 and the frequency sync byte 0x05 are both reduced to 1.
    const ReadCase cases[] = {
        {"ReadVmeas cursor 3", 24, [](CHVMod24f& m) { m.SelectChannel(3); return double(m.ReadVmeas().value); },
         Read(0x229, {0x41, 0x02, 0x03}), {0x41, 0x02, 0x03, 0x43, 0x48, 0x00, 0x00}, 200.0},
        {"ReadIdacWord", 24, [](CHVMod24f& m) { m.SelectChannel(0); return double(m.ReadIdacWord().value); },
         Read(0x229, {0x41, 0x81, 0x00}), {0x41, 0x81, 0x00, 0x3F, 0x80, 0x00, 0x00}, 1.0},
        {"ReadChannelStatus", 24, [](CHVMod24f& m) { m.SelectChannel(2); return double(m.ReadChannelStatus().value); },
         Read(0x229, {0x40, 0x00, 0x02}), {0x40, 0x00, 0x02, 0x12, 0x34}, 0x1234},
        {"ReadModuleEventMask", 24, [](CHVMod24f& m) { return double(m.ReadModuleEventMask()); },
         Read(0x229, {0x10, 0x03}), {0x10, 0x03, 0xAB, 0xCD}, 0xABCD},
        {"ReadModuleStatus2", 60, [](CHVMod24f& m) { return double(m.ReadModuleStatus2()); },
         Read(0x229, {0x10, 0x10}), {0x10, 0x10, 0x0A, 0x5A}, 0x0A5A},
        {"ReadVramp", 24, [](CHVMod24f& m) { return double(m.ReadVramp().value); },
         Read(0x229, {0x11, 0x00}), {0x11, 0x00, 0x41, 0x20, 0x00, 0x00}, 10.0},
        {"ReadTemperature3", 60, [](CHVMod24f& m) { return double(m.ReadTemperature3()); },
         Read(0x229, {0x11, 0x0A}), {0x11, 0x0A, 0x42, 0x08, 0x00, 0x00}, 34.0},
        {"ReadGroupStatus1Long", 24, [](CHVMod24f& m) { return double(m.ReadGroupStatus1Long()); },
         Read(0x229, {0x22, 0x02}), {0x22, 0x02, 0x12, 0x34, 0x56, 0x78}, double(0x12345678)},
        {"ReadGroupStatus2", 24, [](CHVMod24f& m) { return double(m.ReadGroupStatus2()); },
         Read(0x229, {0xC8}), {0xC8, 0x00, 0x21}, 0x21},
        {"ReadGroupStatus4 bank B", 24, [](CHVMod24f& m) { return double(m.ReadGroupStatus4()); },
         Read(0x22B, {0xE0}), {0xE0, 0x00, 0x05}, 5},
        {"ReadGroupStatusInhibit bank B", 24, [](CHVMod24f& m) { return double(m.ReadGroupStatusInhibit()); },
         Read(0x22B, {0xD0}), {0xD0, 0x01, 0x00}, 0x100},
        {"ReadChannelOnMask", 24, [](CHVMod24f& m) { return double(m.ReadChannelOnMask()); },
         Read(0x229, {0xCC}), {0xCC, 0x12, 0x34}, 0x1234},
        {"ReadModuleStatusByte", 24, [](CHVMod24f& m) { return double(m.ReadModuleStatusByte()); },
         Read(0x229, {0xC0}), {0xC0, 0xFF}, 0xAF},
        {"ReadBitRate", 24, [](CHVMod24f& m) { return double(m.ReadBitRate()); },
         Read(0x229, {0xDC}), {0xDC, 0x01, 0xF4}, 500},
        {"ReadRelayMask bank B", 24, [](CHVMod24f& m) { return double(m.ReadRelayMask()); },
         Read(0x22B, {0xD4}), {0xD4, 0x07}, 7},
        {"ReadPwmCalibration bank B", 24, [](CHVMod24f& m) { return double(m.ReadPwmCalibration()); },
         Read(0x22B, {0xDC}), {0xDC, 0x02}, 1},
        {"ReadFilter", 24, [](CHVMod24f& m) { return double(m.ReadFilter()); },
         Read(0x229, {0xF0}), {0xF0, 0x80, 0x32}, 50},
        {"ReadFilterSteps", 24, [](CHVMod24f& m) { return double(m.ReadFilterSteps().value); },
         Read(0x229, {0x12, 0x05}), {0x12, 0x05, 0x00, 0x40}, 64},
        {"ReadDeviceRecord", 30, [](CHVMod24f& m) { return double(m.ReadDeviceRecord().value); },
         Read(0x229, {0x12, 0x80}), {0x12, 0x80, 0x00, 0x01, 0x00, 0x02}, 0x00010002},
        {"ReadAdcReinitCount", 24, [](CHVMod24f& m) { return double(m.ReadAdcReinitCount()); },
         Read(0x229, {0x13, 0x01}), {0x13, 0x01, 0x00, 0x03}, 3},
        {"ReadFrequencySync", 24, [](CHVMod24f& m) { return double(m.ReadFrequencySync()); },
         Read(0x229, {0x13, 0x02}), {0x13, 0x02, 0x05}, 1},
        {"ReadBgnNumber", 24, [](CHVMod24f& m) { return double(m.ReadBgnNumber()); },
         Read(0x229, {0x14, 0x05, 0x3E, 0x81}), {0x14, 0x05, 0x3E, 0x81, 0x00, 0x12, 0xD6, 0x87}, 1234567},
        {"ReadGroup 5 (group words on the channel identifier)", 24,
         [](CHVMod24f& m) {
             GroupRecord r = m.ReadGroup(5);
             // Packs three fields into one number: members in the upper half, config in the lower
             // half, and 0.5 added only when the valid mark is 192. A wrong word or a missing mark
             // therefore fails the same comparison.
             return double((r.members << 16) | r.config) + (r.valid == 192 ? 0.5 : 0);
         },
         Read(0x229, {0x20, 0x00, 0x05, 0x00}), {0x20, 0x00, 0x06, 0x00, 0x00, 0x0C, 0xD1, 0xF4},
         double(0x000CD1F4) + 0.5},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        driver.ClearSent();
        auto m = Module(c.deviceClass);
        // Just one answer is queued, and it has to be there before the action runs, since the read
        // takes it at once.
        driver.Answer(c.answer);
        EXPECT_DOUBLE_EQ(c.act(*m), c.value);
        // One request in the list means that the first answer was accepted; a rejected answer
        // would have led to a repetition.
        EXPECT_EQ(driver.Sent(), std::vector<SentFrame>{c.expected});
        EXPECT_EQ(m->GetCommState(), CommOk);
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(KrlpTest, LineBitsAndModuleIdentifier) {
    env.line = 2;
    auto m = Module(24, 63);
    EXPECT_EQ(m->GetModuleCanId(), 0x23F8u);
    EXPECT_EQ(m->GetCanId(), 0x23F8);
    driver.Answer({0x10, 0x00, 0x00, 0x00});
    m->ReadModuleStatus();
    // A read sets bit 0 of the identifier, while the log-on below goes out on the even one.
    EXPECT_EQ(driver.Sent().at(0).id, 0x23F9);
    m->SetLogOn(1);
    EXPECT_EQ(driver.Sent().back(), (SentFrame{Call::LogOnOff, 0x23F8, {1}, ""}));
}

// An answer for another channel must not end up in the selected channel's cell. The reply for
// channel 4 is dropped and the model asks again, hence two requests for one value. 0x43480000 is
// 200.0f.
TEST_F(KrlpTest, ChannelByteMustEchoTheCursor) {
    auto m = Module(24);
    m->SelectChannel(3);
    driver.Answer({0x41, 0x02, 0x04, 0x43, 0x48, 0x00, 0x00});  // another channel: no answer
    driver.Answer({0x41, 0x02, 0x03, 0x43, 0x48, 0x00, 0x00});
    const ValueCellF v = m->ReadVmeas();
    EXPECT_EQ(v.value, 200.0f);
    EXPECT_EQ(v.valid, ValidMark);
    EXPECT_STREQ(v.time, "11:22:33.444");
    EXPECT_EQ(Requests(), 2);

    // The header bytes are not compared; only the channel byte is.
    driver.Answer({0x00, 0x00, 0x03, 0x3F, 0x80, 0x00, 0x00});
    // Accepted despite its zero header, because byte 2 matches the cursor 3. 0x3F800000 is 1.0f.
    EXPECT_EQ(m->ReadVmeas().value, 1.0f);
}

// A reply shorter than the fields a read decodes is no answer (the operator is asked, Ignore leaves
// the cell invalid), never a value made of the missing bytes.
TEST_F(KrlpTest, ShortRepliesCountAsNoAnswer) {
    struct Row {
        const char* what;
        std::vector<uint8_t> reply;
        std::function<bool(CHVMod24f&)> readValid;  // the read; true when it delivered a value
    };
    // The rows cut replies at different places. The nominal voltage has three of its four float
    // bytes, and the fine current has its complete float but lacks the eighth byte, without which
    // the unit of the value is unknown.
    const Row rows[] = {
        {"measured voltage [41 02 03]", {0x41, 0x02, 0x03},
         [](CHVMod24f& m) { m.SelectChannel(3); return m.ReadVmeas().valid == ValidMark; }},
        {"nominal voltage lacking a byte", {0x41, 0x06, 0x00, 0x45, 0x3B, 0x80},
         [](CHVMod24f& m) { m.SelectChannel(0); return m.ReadVnominal().valid == ValidMark; }},
        {"fine current without its range byte", {0x41, 0x09, 0x01, 0x36, 0x27, 0xC5, 0xAC},
         [](CHVMod24f& m) { uint8_t fine = 0; return m.ReadImeasFine(1, &fine).valid == ValidMark; }},
        {"channel status [40 00 02 12]", {0x40, 0x00, 0x02, 0x12},
         [](CHVMod24f& m) { m.SelectChannel(2); return m.ReadChannelStatus().valid == ValidMark; }},
        {"voltage ramp [11 00 3F]", {0x11, 0x00, 0x3F}, [](CHVMod24f& m) { return m.ReadVramp().valid == ValidMark; }},
        {"module nominal [F4 03 03]", {0xF4, 0x03, 0x03},
         [](CHVMod24f& m) { return m.ReadModuleNominal().valid == ValidMark; }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        boxes.clear();
        auto m = Module(24);
        driver.Answer(r.reply);
        // The short reply uses up the first attempt, so four silent ones complete the five. Fewer
        // or more would not match the repetition limit that this test relies on.
        driver.NoAnswer(4);  // the silent repetitions: five attempts, then the operator
        EXPECT_FALSE(r.readValid(*m));
        EXPECT_EQ(boxes, std::vector<std::string>{"Communication error!"});
    }
    // The module status word: two bytes of the word and one missing keeps the cached word.
    auto m = Module(24);
    // A complete reply first puts 0x1234 in the cache. The short one that follows carries 0x56 as
    // its only data byte, and that byte must not be mixed into the cached word.
    driver.Answer({0x10, 0x00, 0x12, 0x34});
    EXPECT_EQ(m->ReadModuleStatus(), 0x1234);
    driver.Answer({0x10, 0x00, 0x56});
    driver.NoAnswer(4);
    EXPECT_EQ(m->ReadModuleStatus(), 0x1234);
}

// A Set goes out at once: the time text of a cell that came from a read (a time of day) is no
// send delay, and the cache takes the send time the driver gives back.
TEST_F(KrlpTest, SetsAreSentAtOnce) {
    // Every entry takes both cells and uses the one that fits, so float and word setters can run
    // through the same loop.
    const std::function<void(CHVMod24f&, const ValueCellF&, const ValueCell16&)> sets[] = {
        [](CHVMod24f& m, const ValueCellF& f, const ValueCell16&) { m.SetVset(f); },
        [](CHVMod24f& m, const ValueCellF& f, const ValueCell16&) { m.SetIbounds(f); },
        [](CHVMod24f& m, const ValueCellF&, const ValueCell16& w) { m.SetChannelControl(w); },
        [](CHVMod24f& m, const ValueCellF&, const ValueCell16& w) { m.SetChannelEventStatus(w); },
        [](CHVMod24f& m, const ValueCellF& f, const ValueCell16&) { m.SetVramp(f); },
        [](CHVMod24f& m, const ValueCellF& f, const ValueCell16&) { m.SetIramp(f); },
        [](CHVMod24f& m, const ValueCellF& f, const ValueCell16&) { m.SetVsetGeneral(f); },
        [](CHVMod24f& m, const ValueCellF& f, const ValueCell16&) { m.SetIsetGeneral(f); },
        [](CHVMod24f& m, const ValueCellF&, const ValueCell16& w) { m.SetFilterSteps(w); },
    };
    auto m = Module(24);
    m->SelectChannel(1);
    driver.Answer({0x41, 0x00, 0x01, 0x44, 0x7A, 0x00, 0x00}, "14:15:16.170");
    // Taken as a delay, 14:15:16.170 would be 51316170 ms, so writing a cell back just after
    // reading it would hold the frame for more than 14 hours.
    const ValueCellF read = m->ReadVset();  // carries the reply's time of day
    driver.Answer({0x40, 0x01, 0x01, 0x00, 0x08}, "14:15:16.190");
    const ValueCell16 control = m->ReadChannelControl();
    // Guards the premise: if the cell carried no time of day, the loop below would pass without
    // proving anything.
    ASSERT_STREQ(read.time, "14:15:16.170");
    driver.SetSendTime("14:20:00.000");
    for (const auto& set : sets) {
        driver.ClearSent();
        set(*m, read, control);
        const std::vector<SentFrame> sent = driver.Sent(Call::Write);
        // Has to be an ASSERT, since the next line reads element 0 and an empty list would have
        // none.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].timeIn, "00:00:00.000") << sent[0];
    }
    // Two reads of five attempts each use ten of these. Both then fall back to the cache, which
    // shows the send time from the driver and no longer the time of the earlier read.
    driver.NoAnswer(20);
    EXPECT_STREQ(m->ReadVset().time, "14:20:00.000");
    EXPECT_STREQ(m->ReadChannelControl().time, "14:20:00.000");
}

// Covers two results that depend on more than the float itself: the fine current, which is scaled
// by its range byte, and the nominal pair, which is filled by two separate reads.
TEST_F(KrlpTest, ImeasFineRangeAndPairs) {
    auto m = Module(24);
    // Starts at 9, a value neither reply contains, so the checks prove that the read wrote the
    // range byte.
    uint8_t fine = 9;
    const float i = 2.5e-6f;
    uint8_t b[4];
    FloatToWire(b, i);
    driver.Answer({0x41, 0x09, 0x07, b[0], b[1], b[2], b[3], 0x01});
    // Range byte 1 multiplies the value by a million, so 2.5e-6 becomes 2.5; range byte 0 leaves
    // it as sent. The channel comes from the argument here, not from the cursor, as the 07 in the
    // request shows.
    EXPECT_FLOAT_EQ(m->ReadImeasFine(7, &fine).value, 2.5f);
    EXPECT_EQ(fine, 1);
    EXPECT_EQ(driver.Sent().back(), Read(0x229, {0x41, 0x09, 0x07}));
    driver.Answer({0x41, 0x09, 0x07, b[0], b[1], b[2], b[3], 0x00});
    EXPECT_FLOAT_EQ(m->ReadImeasFine(7, &fine).value, 2.5e-6f);
    EXPECT_EQ(fine, 0);

    // The nominal pair shares one valid mark and time text.
    m->SelectChannel(0);
    driver.Answer({0x41, 0x07, 0x00, 0x3F, 0x80, 0x00, 0x00}, "01:00:00.000");
    m->ReadInominal();
    driver.Answer({0x41, 0x06, 0x00, 0x45, 0x7A, 0x00, 0x00}, "02:00:00.000");
    // This read fills only first, with 0x457A0000 = 4000.0f. The second value, 1.0f, is still the
    // one from ReadInominal, but the time text is now that of the later reply.
    const NominalPairCell p = m->ReadVnominal();
    EXPECT_EQ(p.first, 4000.0f);
    EXPECT_EQ(p.second, 1.0f);
    EXPECT_STREQ(p.time, "02:00:00.000");

    // The regulation bounds leave nothing behind: every read asks again.
    driver.ClearSent();
    // ClearSent also restarts the request count, so the 2 below covers just these two reads.
    // Different answers show that the second value isn't a cached copy of the first.
    driver.Answer({0x41, 0x18, 0x00, 0x3F, 0x80, 0x00, 0x00});
    driver.Answer({0x41, 0x18, 0x00, 0x40, 0x00, 0x00, 0x00});
    EXPECT_EQ(m->ReadRegMinCurrent().value, 1.0f);
    EXPECT_EQ(m->ReadRegMinCurrent().value, 2.0f);
    EXPECT_EQ(Requests(), 2);
}

// These helpers turn wire order, high byte first, into the byte order of a little-endian host. The
// bytes 44 7A 00 00 therefore become the float 1000.0f.
TEST_F(KrlpTest, CopyReversed) {
    const uint8_t src[4] = {1, 2, 3, 4};
    uint8_t dst[4] = {9, 9, 9, 9};
    CopyReversed(dst, src, 4);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
    uint8_t untouched[2] = {7, 7};
    // A length of 0 must leave the target as it was.
    CopyReversed(untouched, src, 0);
    EXPECT_EQ(untouched[0], 7);
    float f = 0;
    const uint8_t wire[4] = {0x44, 0x7A, 0x00, 0x00};
    CopyReversed4(&f, wire, 4);
    EXPECT_EQ(f, 1000.0f);
}

// Group numbers run from 0 to 63, so 64 is the first one refused. The refusal comes before any bus
// traffic and without a box: the read returns a record whose valid mark is 0, and the write does
// nothing.
TEST_F(KrlpTest, GroupNumbersAbove63AreRefusedWithoutTraffic) {
    auto m = Module(24);
    const GroupRecord r = m->ReadGroup(64);
    EXPECT_EQ(r.valid, 0);
    m->WriteGroup(GroupRecord{}, 200);
    EXPECT_TRUE(driver.Sent().empty());
    EXPECT_TRUE(boxes.empty());

    // A failed read leaves earlier groups valid.
    driver.Answer({0x20, 0x00, 0x07, 0x00, 0x00, 0x01, 0x00, 0x02});
    m->ReadGroup(7);
    // Exactly the five attempts of one read. The operator is asked once after the last of them,
    // and that is the only box of the test.
    driver.NoAnswer(5);
    EXPECT_EQ(m->ReadGroup(9).valid, 0);
    EXPECT_EQ(boxes.size(), 1u);
}

}  // namespace
