// The I/O card model: tables of cases, the echo test, the output nominal encoding, the sequence
// download, and the service messages with TNmt's address service.
#include "ModelsFixture.h"

#include <cstring>

namespace {

using M = CHVModIOStd;

ValueCell16 Cell(uint16_t v) {
    ValueCell16 c;
    c.value = v;
    c.valid = ValidMark;
    return c;
}

// Volts and nanoamperes are the units of the record; the bytes on the bus use amperes, so 5000
// here is 5 * 10^-6 A there.
NominalRecord Nominal(int16_t volts, int64_t nanoamperes) {
    NominalRecord r;
    r.voltage = volts;
    r.current = nanoamperes;
    r.valid = ValidMark;
    return r;
}

class IoCard : public ModelsTest {};

TEST_F(IoCard, ChannelItems) {
    // Vset and Iset share the group 0xA0 and are told apart by the bank, so cursor 12 in bank B
    // gives 0xA0 | 12 = 0xAC. For channel items the reply is checked by group and not by channel:
    // A7 is taken as the answer to A4. The nominal of 3000 V goes out as 30 * 10^2, which is 1E
    // 02, and 5000 nA as 5 * 10^-6 A, which is 05 FA.
    const std::vector<Case<M>> table = {
        {"Vset write", [](M& m) { m.SelectChannel(4); m.SetVset(Cell(0x0102)); }, Write(0x228, {0xA4, 0x01, 0x02}), {},
         [](M& m) { EXPECT_EQ(m.GetVset().value, 0x0102); }},
        {"Iset write, cursor n + 8, bank B", [](M& m) { m.SelectChannel(12); m.SetIset(Cell(0x0304)); },
         Write(0x22A, {0xAC, 0x03, 0x04}), {}, [](M& m) { EXPECT_EQ(m.GetIset().value, 0x0304); }},
        {"Vset read accepts A0 to AF", [](M& m) { m.SelectChannel(4); m.ReadVset(); }, Read(0x229, {0xA4}),
         {0xA7, 0x11, 0x22}, [](M& m) { EXPECT_EQ(m.GetVset().value, 0x1122); }},
        {"Vmeas reply [81 12 34] on cursor 1", [](M& m) { m.ReadVmeas(); }, Read(0x229, {0x81}), {0x81, 0x12, 0x34},
         [](M& m) { EXPECT_EQ(m.GetVmeas().value, 0x1234); EXPECT_EQ(m.GetVmeas().valid, ValidMark); }},
        {"Imeas", [](M& m) { m.SelectChannel(9); m.ReadImeas(); }, Read(0x229, {0x99}), {0x99, 0x00, 0x30},
         [](M& m) { EXPECT_EQ(m.GetImeas().value, 0x30); }},
        {"status", [](M& m) { m.SelectChannel(0); m.ReadChannelStatus(); }, Read(0x229, {0xB0}), {0xB0, 0x04, 0x00},
         [](M& m) { EXPECT_EQ(m.GetChannelStatus().value, 0x0400); }},
        {"Itrip write", [](M& m) { m.SelectChannel(1); m.SetItrip(Cell(9)); }, Write(0x22A, {0x81, 0x00, 0x09}), {},
         nullptr},
        {"Itrip read", [](M& m) { m.SelectChannel(1); m.ReadItrip(); }, Read(0x22B, {0x81}), {0x81, 0x00, 0x09},
         [](M& m) { EXPECT_EQ(m.GetItrip().value, 9); }},
        {"nominal 3000 V 5000 nA on output 2", [](M& m) { m.SelectChannel(2); m.SetChannelNominal(Nominal(3000, 5000)); },
         Write(0x22A, {0x92, 0x1E, 0x02, 0x05, 0xFA}), {},
         [](M& m) { EXPECT_EQ(m.GetChannelNominal().voltage, 3000); }},
        {"nominal read back", [](M& m) { m.SelectChannel(2); m.ReadChannelNominal(); }, Read(0x22B, {0x92}),
         {0x92, 0x1E, 0x02, 0x05, 0xFA},
         [](M& m) {
             EXPECT_EQ(m.GetChannelNominal().voltage, 3000);
             EXPECT_EQ(m.GetChannelNominal().current, 5000);
             EXPECT_EQ(m.GetChannelNominal().valid, ValidMark);
         }},
    };
    RunTable<M>(driver, 4, table);
}

TEST_F(IoCard, ModuleItems) {
    // How strictly the echo is checked differs by item: the emergency and polarity masks take a
    // reply with a foreign first byte (00 and 77 here). Flags are reduced to one bit in both
    // directions, so 7 is sent as 01, a reply of 03 reads as 1, and ramp bypass 3 becomes bit 4.
    // The channel count is BCD, so 0x16 means 16 and not 22, and 0x99 would be 99 but is limited
    // to 16.
    const std::vector<Case<M>> table = {
        {"ramp", [](M& m) { EXPECT_EQ(m.ReadVramp(), 7); }, Read(0x229, {0xD0}), {0xD0, 0x00, 0x07}, nullptr},
        {"on mask write, cached", [](M& m) { m.SetChannelOnMask(0x00FF); }, Write(0x228, {0xCC, 0x00, 0xFF}), {}, nullptr},
        {"emergency mask: any echo", [](M& m) { EXPECT_EQ(m.ReadEmergencyMask(), 0x0102); }, Read(0x229, {0xD4}),
         {0x00, 0x01, 0x02}, nullptr},
        {"general emergency off write", [](M& m) { m.SetGeneralEmcyOff(7); }, Write(0x22A, {0xD4, 0x01}), {}, nullptr},
        {"general emergency off read, bit 0", [](M& m) { EXPECT_EQ(m.ReadGeneralEmcyOff(), 1); }, Read(0x22B, {0xD4}),
         {0xD4, 0x03}, nullptr},
        {"module control", [](M& m) { m.SetModuleControl(0x5A); EXPECT_EQ(m.GetModuleStatus(), 0x5A); },
         Write(0x228, {0xC0, 0x5A}), {}, nullptr},
        {"ramp bypass", [](M& m) { m.SetRampBypass(3); }, Write(0x228, {0xC0, 0x10}), {}, nullptr},
        {"ramp bypass read", [](M& m) { EXPECT_EQ(m.ReadRampBypass(), 1); }, Read(0x229, {0xC0}), {0xC0, 0x10}, nullptr},
        {"store after ramp bypass sends [C0 90]", [](M& m) { m.SetRampBypass(1); m.SetStoreToEeprom(1); },
         Write(0x228, {0xC0, 0x10}), {},
         nullptr},
        {"module nominal", [](M& m) { EXPECT_EQ(m.ReadModuleNominal().voltage, 6000); }, Read(0x229, {0xF4}),
         {0xF4, 0x06, 0x03, 0x01, 0xFD}, nullptr},
        {"filter", [](M& m) { EXPECT_EQ(m.ReadFilter(), 0x7FFF); }, Read(0x229, {0xF0}), {0xF0, 0xFF, 0xFF}, nullptr},
        {"supplies need all eight bytes", [](M& m) { EXPECT_EQ(m.ReadSupplies().temperature, 0x0136); },
         Read(0x22B, {0xC0}), {0xC0, 1, 2, 3, 4, 5, 0x01, 0x36}, nullptr},
        {"group status 1", [](M& m) { EXPECT_EQ(m.ReadGroupStatus1(), 0x0101); }, Read(0x229, {0xC4}), {0xC4, 1, 1},
         nullptr},
        {"group status 3", [](M& m) { EXPECT_EQ(m.ReadGroupStatus3(), 0x0202); }, Read(0x229, {0xF8}), {0xF8, 2, 2},
         nullptr},
        {"identity, channel count in BCD", [](M& m) { EXPECT_EQ(m.ReadModuleInfo().channels, 16); },
         Read(0x229, {0xE0}), {0xE0, 0x00, 0x40, 0x05, 0x02, 0x10, 0x16}, nullptr},
        {"identity, count clamped", [](M& m) { EXPECT_EQ(m.ReadModuleInfo().channels, 16); }, Read(0x229, {0xE0}),
         {0xE0, 0x00, 0x40, 0x05, 0x02, 0x10, 0x99}, nullptr},
        {"bit rate", [](M& m) { m.SetBitRate(125); }, Write(0x228, {0xDC, 0x00, 0x7D}), {}, nullptr},
        {"trigger time, bank B", [](M& m) { EXPECT_EQ(m.ReadTriggerTime(), 250); }, Read(0x22B, {0xC4}), {0xC4, 0, 250},
         nullptr},
        {"polarity mask write", [](M& m) { m.SetPolarityMask(0x0F); }, Write(0x22A, {0xCC, 0x0F}), {}, nullptr},
        {"polarity mask: any echo", [](M& m) { EXPECT_EQ(m.ReadPolarityMask(), 0x33); }, Read(0x22B, {0xCC}),
         {0x77, 0x33}, nullptr},
        {"Vset general", [](M& m) { m.SetVsetGeneral(2); }, Write(0x228, {0xE4, 0x00, 0x02}), {}, nullptr},
    };
    RunTable<M>(driver, 4, table);

    // This checks the second frame of the store case by itself. The ramp bypass write is cached as
    // 0x10, so the store request adds bit 7 to it and sends 0x90. Without the cache, storing would
    // switch the bypass off again.
    M m;
    m.SetModuleId(0x228);
    m.SetRampBypass(1);
    // Drops the ramp bypass frame, so that the comparison below covers the store request alone.
    driver.ClearSent();
    m.SetStoreToEeprom(1);
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Write(0x228, {0xC0, 0x90})}));
}

TEST_F(IoCard, ReplyWithAnotherCommandIsAFailure) {
    M m;
    m.SetModuleId(0x228);
    m.SelectChannel(1);
    driver.Answer({0x91, 0x12, 0x34});  // the echo of Imeas to a Vmeas request
    // This is the reply that counts: 0x81 has the group of the request, so the second attempt
    // succeeds with the value 1.
    driver.Answer({0x81, 0x00, 0x01});
    EXPECT_EQ(m.ReadVmeas().value, 1);
    EXPECT_EQ(driver.RequestCount(), 2);

    // C1 differs from C0 in the low bits alone. A channel item would let that pass, a module item
    // must not.
    driver.Answer({0xC1, 0x10});  // module items need the exact echo
    driver.Answer({0xC0, 0x10});
    EXPECT_EQ(m.ReadRampBypass(), 1);
    // The count runs on from the first half: two requests for Vmeas and two for the ramp bypass.
    EXPECT_EQ(driver.RequestCount(), 4);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(IoCard, CursorNeverLeavesTheSixteenOutputsItems) {
    M m;
    m.SetModuleId(0x228);
    m.SelectChannel(0x1F);  // would turn [80|ch] into [9F], the measured current
    EXPECT_EQ(m.GetChannel(), 15);
    // 0x80 | 15 = 0x8F, so the request stays within the measured voltages.
    driver.Answer({0x8F, 0x00, 0x01});
    m.ReadVmeas();
    EXPECT_EQ(driver.Sent().back(), Read(0x229, {0x8F}));
    EXPECT_STREQ(m.ChannelName(200), "Channel 15");
}

TEST_F(IoCard, ChannelNominalKeepsItsMarkWhenTheReadFails) {
    M m;
    m.SetModuleId(0x228);
    // The set fills the record and marks it valid without any reply from the module.
    m.SetChannelNominal(Nominal(1000, 2000));
    // No reply is queued, so the read fails and the operator's question is answered with Ignore.
    answers = {platform::Answer::Ignore};
    const NominalRecord r = m.ReadChannelNominal();
    // This differs from the value cells: a Vset read that ends with Ignore returns its old value
    // with the mark for invalid, while the output nominal keeps both its value and its valid mark.
    EXPECT_EQ(r.valid, ValidMark);
    EXPECT_EQ(r.voltage, 1000);
}

TEST_F(IoCard, NominalEncoding) {
    struct Row {
        int16_t volts;
        int64_t nanoamperes;
        models::NominalEncoding code;
        // The values after the trip through the bytes. They can be smaller than the input, because
        // a mantissa has just one byte and the digits that do not fit are cut off, not rounded.
        int16_t readVolts;
        int64_t readNanoamperes;
    };
    // A code is mantissa and exponent for volts, then the same for amperes with a signed exponent.
    // 1234 nA becomes 123 * 10^-8 A, since F8 is -8, and reads back as 1230. 2560 nA would need
    // the mantissa 256, so it becomes 25 * 10^-7 A, or 2500 nA. The largest 32-bit current,
    // 4294967295 nA, shrinks to 42 * 10^-1 A.
    const Row rows[] = {
        {3000, 5000, {30, 2, 5, 0xFA}, 3000, 5000},
        {3000, 1234, {30, 2, 123, 0xF8}, 3000, 1230},
        {0, 0, {0, 0, 0, 0}, 0, 0},                     // no logarithm of zero
        {3500, 2560, {35, 2, 25, 0xF9}, 3500, 2500},    // 256 does not fit the byte: one digit less
        {5, 1000000, {5, 0, 10, 0xFC}, 5, 1000000},     // below 10 V: the value itself
        {99, 4294967295, {99, 0, 42, 0xFF}, 99, 4200000000},
        {-12, -1, {0, 0, 0, 0}, 0, 0},                  // no voltage below zero; of the current only the low 32 bits count
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.volts);
        const models::NominalEncoding code = models::EncodeChannelNominal(row.volts, row.nanoamperes);
        // The zeros in the negative row are placeholders for the current. The low 32 bits of -1
        // are 4294967295, which is not zero, so those two bytes are left out of the comparison.
        if (row.nanoamperes >= 0) {
            EXPECT_EQ(code.m2, row.code.m2);
            EXPECT_EQ(code.e2, row.code.e2);
        }
        // The voltage bytes are compared in every row, so -12 V has to be encoded as 0.
        EXPECT_EQ(code.m1, row.code.m1);
        EXPECT_EQ(code.e1, row.code.e1);
        // For the same reason the negative row has no current to expect from a read.
        if (row.nanoamperes < 0) continue;
        M m;
        m.SetModuleId(0x228);
        // The bytes just encoded are fed back as a reply, which ties encoder and decoder together.
        // 0x91 is the nominal's group 0x90 with cursor 1, where a new model starts.
        driver.Answer({0x91, code.m1, code.e1, code.m2, code.e2});
        const NominalRecord back = m.ReadChannelNominal();
        EXPECT_EQ(back.voltage, row.readVolts);
        EXPECT_EQ(back.current, row.readNanoamperes);
    }
}

TEST_F(IoCard, SequenceDownloadUsesTheWindowsOutputPair) {
    M m;
    m.SetModuleId(0x228);
    // The output comes from the window's selection, not from the model's cursor, which is left at
    // its start value here.
    HV815xxx->SetSelectedOutput(3);
    m.SendSequenceStep(0x1234'00AB, 0x7F);
    // With 0 nothing is sent: the three calls that end a download leave two frames in the list
    // below.
    m.EndSequenceDownload(0);
    m.EndSequenceDownload(1);
    HV815xxx->SetSelectedOutput(7);
    m.EndSequenceDownload(1);
    // Outputs 3 and 7 appear as 2 and 6 in the command bytes, the even member of their pair. The
    // step 0x123400AB is sent as its lowest byte AB, then its upper half 12 34, and its second
    // lowest byte is left out. The last argument, 7F, closes the frame.
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Write(0x22A, {0xA2, 0xAB, 0x12, 0x34, 0x7F}),
                                                     Write(0x22A, {0xB2}), Write(0x22A, {0xB6})}));
}

TEST_F(IoCard, StatusTextsOfTheFamily) {
    CHVModIOStd m;
    m.SetModuleId(0x228);
    // The event comes from 0x028, the module's identifier without 0x200, and 0x28 >> 3 is the
    // device number 5 in the text. FE is a status byte with bit 0 cleared, and that cleared bit is
    // what selects the message.
    driver.QueueBuffered(0x028, {0xC0, 0xFE, 0x00});
    m.DrainMessages();
    EXPECT_EQ(HV815xxx->StatusLabel1->text().toStdString(), "Sum error bit - current trip - is occured at CAN device 5");
    EXPECT_TRUE(IsRed(HV815xxx->StatusLabel1));
    // The label has to be emptied first, or the old text would hide whether the next event wrote
    // something.
    HV815xxx->StatusLabel1->clear();
    driver.QueueBuffered(0x028, {0xC0, 0xBF, 0x00});  // no hardware-voltage-limit text in this family
    m.DrainMessages();
    EXPECT_EQ(HV815xxx->StatusLabel1->text().toStdString(), "");
    // The window of the 16-channel family must stay untouched by events that this model drains.
    EXPECT_EQ(HV831xxx->StatusLabel1->text().toStdString(), "");
}

TEST_F(IoCard, ServiceMessages) {
    env.line = 2;
    CHVModIOStd s;
    s.SendGroupVset(100.0f);
    s.SendGroupIset(1.0f);
    s.SendGroupChannelControl(0x0102);
    s.SendGroupChannelEventMask(0x0304);
    s.SendGroupVramp(2.5f);
    s.SendGroupIramp(0.0f);
    s.SendGroupModuleControl(0x0001);
    s.SendGroupModuleEventMask(0x00FF);
    s.SendGroupModuleEventChannelMask(0xFFFF);
    s.SendBitRate(250);
    s.SendTemperature(245);
    s.SendRestart();
    // Floats are sent as IEEE 754 single precision with the high byte first: 100.0 is 42 C8 00 00,
    // 1.0 is 3F 80 00 00 and 2.5 is 40 20 00 00. Masks take two bytes, which makes those messages
    // six bytes long instead of eight. Temperature and bit rate go out as plain 16-bit numbers, so
    // 245 is 00 F5.
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{
                                 Write(0x2004, {0xE8, 0x00, 0x61, 0x00, 0x42, 0xC8, 0x00, 0x00}),
                                 Write(0x2004, {0xE8, 0x00, 0x61, 0x01, 0x3F, 0x80, 0x00, 0x00}),
                                 Write(0x2004, {0xE8, 0x00, 0x60, 0x01, 0x01, 0x02}),
                                 Write(0x2004, {0xE8, 0x00, 0x60, 0x03, 0x03, 0x04}),
                                 Write(0x2004, {0xEC, 0x00, 0x11, 0x00, 0x40, 0x20, 0x00, 0x00}),
                                 Write(0x2004, {0xEC, 0x00, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00}),
                                 Write(0x2004, {0xEC, 0x00, 0x10, 0x01, 0x00, 0x01}),
                                 Write(0x2004, {0xEC, 0x00, 0x10, 0x03, 0x00, 0xFF}),
                                 Write(0x2004, {0xEC, 0x00, 0x10, 0x05, 0xFF, 0xFF}),
                                 Write(0x2004, {0xD4, 0x00, 0xFA}),
                                 Write(0x2004, {0xD8, 0x00, 0xF5}),
                                 Write(0x2004, {0xD0}),
                             }));
}

TEST_F(IoCard, SendServiceRepeatsOnlyModeMessagesUnderLiveInsertion) {
    // A message is an array whose first byte is the number of data bytes, followed by room for the
    // eight bytes a CAN frame can hold.
    CHVModIOStd s;
    const uint8_t normal[9] = {2, 0xE0, 0x00};
    const uint8_t live[9] = {2, 0xE0, 0x06};
    // Mode 4 addressed to one module by serial number. The repeated message has to keep these
    // serial bytes, or it would reach more than that module.
    const uint8_t service[9] = {6, 0xE0, 0x04, 0x00, 0x12, 0x34, 0x56};
    const uint8_t start[9] = {1, 0xC4, 0x00};
    // A caller's one-byte message whose following byte happens to be anything at all.
    const uint8_t stop[9] = {1, 0xC8, 0xE0};
    // The length 200 is far above what the array holds. It has to be cut to 8, so that nothing
    // behind the array is read.
    const uint8_t tooLong[9] = {200, 0xCC, 1, 2, 3, 4, 5, 6, 7};

    s.SendService(normal);  // live insertion off: once
    // From here on a mode message is followed by a copy with mode 06, unless it already asks for
    // 06.
    env.liveInsertion = true;
    s.SendService(normal);
    s.SendService(live);
    s.SendService(service);
    s.SendService(start);
    s.SendService(stop);
    s.SendService(tooLong);
    // Seven calls give nine frames, since just the second normal message and the service message
    // are doubled. C8 is sent alone: the E0 after it lies beyond the stated length and must not
    // make it look like a mode message.
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{
                                 Write(0x0004, {0xE0, 0x00}),
                                 Write(0x0004, {0xE0, 0x00}), Write(0x0004, {0xE0, 0x06}),
                                 Write(0x0004, {0xE0, 0x06}),
                                 Write(0x0004, {0xE0, 0x04, 0x00, 0x12, 0x34, 0x56}),
                                 Write(0x0004, {0xE0, 0x06, 0x00, 0x12, 0x34, 0x56}),
                                 Write(0x0004, {0xC4}),
                                 Write(0x0004, {0xC8}),
                                 Write(0x0004, {0xCC, 1, 2, 3, 4, 5, 6, 7}),
                             }));
}

TEST_F(IoCard, AddressService) {
    TNmt nmt;
    driver.Answer({0xC0, 0x17});
    EXPECT_EQ(nmt.ReadModuleAddress(), 0x17);
    // The message needs the old address as well as the new one. The old one, 17, is remembered
    // from the read before, so that read has to come first.
    nmt.ChangeModuleAddress(0x20);
    driver.Answer({0xC0, 0x17, 0x00});  // another length
    EXPECT_EQ(nmt.ReadModuleAddress(), 0);
    driver.Answer({0xC1, 0x17});  // another code
    EXPECT_EQ(nmt.ReadModuleAddress(), 0);
    // A wrong length, a wrong code and no answer all give 0, so a caller cannot tell them apart by
    // the result.
    EXPECT_EQ(nmt.ReadModuleAddress(), 0);  // no answer
    const std::vector<SentFrame> sent = driver.Sent();
    // Four reads and one change: a failed address read is not repeated, unlike the reads of a
    // module's items.
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0], (SentFrame{Call::WriteReadRTR, 0x0004, {}, ""}));
    EXPECT_EQ(sent[1], Write(0x0004, {0xC0, 0x17, 0x20}));
    EXPECT_TRUE(boxes.empty()) << "the address service never asks the operator";
}

}  // namespace
