// The logger's lines: what a 16-channel and a KRLP module give, field by field, and the small
// texts they are made of (temperature, type names, address, number of scans).
#include "LoggerFixture.h"

#include "models/CHVMod16Std.h"
#include "models/CHVMod24f.h"

#include <QLocale>

#include <cmath>

namespace {

// A 16-channel module of 3000 V and 3 mA that answers by hand: channel c measures 2500 c counts of
// voltage and 1000 c counts of current, the temperature word is 235 (23.5 degrees).
struct Hand16 {
    // The minor number is written in hex digits as it is read: 0x02 is release x.02, 0x99 is x.99.
    uint8_t firmwareMajor = 4;
    uint8_t firmwareMinor = 0x02;
    // The first data byte selects the answer and bit 1 of the identifier selects the bank. A
    // request that matches nothing returns nullopt, which leaves it unanswered.
    std::optional<ScriptedReply> operator()(const SentFrame& f) const {
        if (f.data.empty()) return std::nullopt;
        const uint8_t c = f.data[0];
        const bool bankB = (f.id & 2) != 0;
        auto reply = [](std::vector<uint8_t> d) { return ScriptedReply{std::move(d), "08:15:30.250"}; };
        if (!bankB && c == 0xF4) return reply({0xF4, 3, 3, 3, 253});
        if (!bankB && c == 0xE0) return reply({0xE0, 0x01, 0x02, 0x03, firmwareMajor, firmwareMinor});
        // The low four bits are the channel and the value goes out high byte first: 0x87 gives 7 *
        // 2500 = 17500, sent as 0x44 0x5C. The largest value, 37500 for channel 15, still fits 16
        // bits.
        if (!bankB && (c & 0xF0) == 0x80) {
            const unsigned v = 2500u * (c & 0x0F);
            return reply({c, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
        }
        if (!bankB && (c & 0xF0) == 0x90) {
            const unsigned v = 1000u * (c & 0x0F);
            return reply({c, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
        }
        if (bankB && c == 0xC0) return reply({0xC0, 0x00, 235});
        return std::nullopt;
    }
};

TEST_F(LoggerTest, SixteenChannelLineFieldByField) {
    Hand16 hand;
    driver.SetResponder([&hand](const SentFrame& f) { return hand(f); });
    CHVMod16Std m;
    m.SetModuleId(0x228);  // address 5
    m.SetDeviceClass(0);
    // Building the line moves the channel cursor through all sixteen channels, so it is parked on
    // 7 to show that it comes back.
    m.SelectChannel(7);
    const QList<QByteArray> f = Fields(shell::Mod16LoggerLine(m));
    // Type and address, then 16 voltages and 16 currents, then temperature and time.
    ASSERT_EQ(f.size(), 2 * 16 + 4);
    EXPECT_EQ(f[0], "Q3M7R");
    EXPECT_EQ(f[1], "KPV05");
    EXPECT_EQ(f[2], "0.00");       // channel 0
    EXPECT_EQ(f[3], "150.00");     // 2500 counts of 50000 at 3000 V
    EXPECT_EQ(f[17], "2250.00");   // channel 15
    EXPECT_EQ(f[18], "0.00000");   // currents in mA with 6 digits
    EXPECT_EQ(f[19], "0.06000");   // 1000 counts of 50000 at 3 mA
    EXPECT_EQ(f[33], "0.90000");
    EXPECT_EQ(f[34], "23.50");
    EXPECT_EQ(f[35], "08:15:30.250");
    EXPECT_EQ(m.GetChannel(), 7) << "the cursor is given back";
    // Every channel's voltage, then every channel's current, then the supplies (bank B).
    const std::vector<SentFrame> sent = driver.Sent();
    // Two requests precede the channel values, so voltages are entries 2 to 17, currents 18 to 33
    // and the supplies entry 34.
    ASSERT_EQ(sent.size(), 2u + 32u + 1u);
    EXPECT_EQ(sent[2].data, std::vector<uint8_t>{0x80});
    EXPECT_EQ(sent[17].data, std::vector<uint8_t>{0x8F});
    EXPECT_EQ(sent[18].data, std::vector<uint8_t>{0x90});
    EXPECT_EQ(sent[34], (SentFrame{Call::WriteRead, 0x22B, {0xC0}, ""}));
    // The fixture's wait hook only adds up the pauses, so the total can be checked without
    // sleeping.
    EXPECT_EQ(waited, 32 * 2) << "2 ms after every channel value";
}

TEST_F(LoggerTest, SixteenChannelAddressAndFirmwareBeforeThree) {
    struct Row {
        uint16_t word;
        uint8_t major, minor;
        const char* name;
        const char* current1;
    };
    // The address is (word - 0x200) / 8: 0x260 gives 0x60 / 8 = 12 and 0x3F8 gives 63. Release
    // 3.00 is the first that counts the current once; below it 1000 counts of 3 mA read 0.12
    // instead of 0.06.
    const Row rows[] = {
        {0x228, 4, 0x02, "KPV05", "0.06000"},
        {0x260, 4, 0x02, "KPV12", "0.06000"},
        {0x200, 3, 0x00, "KPV00", "0.06000"},
        {0x3F8, 2, 0x99, "KPV63", "0.12000"},  // release 2.99 counts the current twice
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Hand16 hand;
        hand.firmwareMajor = r.major;
        hand.firmwareMinor = r.minor;
        // The responder refers to this row's hand, so each row installs its own before its module
        // sends a request.
        driver.SetResponder([&hand](const SentFrame& f) { return hand(f); });
        CHVMod16Std m;
        m.SetModuleId(r.word);
        const QList<QByteArray> f = Fields(shell::Mod16LoggerLine(m));
        ASSERT_EQ(f.size(), 36);
        EXPECT_EQ(f[1], r.name);
        EXPECT_EQ(f[19], r.current1);
    }
}

TEST_F(LoggerTest, SixteenChannelModuleWithoutAnswerGivesCachedValues) {
    // Nothing answers: the requests are ignored and the line holds what the model had.
    CHVMod16Std m;
    // The fixture's driver has no responder here, so neither nominal values nor firmware ever
    // arrive.
    m.SetModuleId(0x228);
    const QList<QByteArray> f = Fields(shell::Mod16LoggerLine(m));
    ASSERT_EQ(f.size(), 36) << "a module that never answered still has sixteen channels";
    EXPECT_EQ(f[2], "     0") << "no nominal voltage: %6g";
    EXPECT_EQ(f[34], "0.00");
    EXPECT_EQ(f[35], "00:00:00.000");
}

TEST_F(LoggerTest, KrlpLineFromSimulatedModule) {
    SimulatedModules sims(driver);
    sims.Add("class=42,addr=7,vnom=2000,inom=2000,temp=23.456,type=ABC");
    auto m = std::make_unique<CHVMod24f>();
    m->SetModuleId(7 << 3);
    m->SetDeviceClass(42);
    m->SetLogOn(1);
    const QList<QByteArray> f = Fields(shell::KrlpLoggerLine(*m));
    // Voltages take fields 2 to 9 and currents 10 to 17, which leaves 18 for the temperature and
    // 19 for the time.
    ASSERT_EQ(f.size(), 2 * 8 + 4) << "eight channels of class 42";
    EXPECT_EQ(f[0], "ABC");
    EXPECT_EQ(f[1], "PXU07");
    EXPECT_EQ(f[2], "0.00") << "switched off; 2000 V in a 6-digit volt class";
    EXPECT_EQ(f[10], "0.00000") << "2 mA in a 6-digit mA class";
    EXPECT_EQ(f[18], "23.46");
    EXPECT_EQ(f[19], "12:00:00.000");
}

TEST_F(LoggerTest, KrlpModuleWithoutAnswerHasEmptyTypeAndNoChannels) {
    auto m = std::make_unique<CHVMod24f>();
    m->SetModuleId(9 << 3);
    m->SetDeviceClass(71);
    const QList<QByteArray> f = Fields(shell::KrlpLoggerLine(*m));
    // Without an answer the number of channels stays zero, so only type, address, temperature and
    // time remain; a 16-channel module keeps its sixteen channels in the same case. The empty type
    // still counts as a field.
    ASSERT_EQ(f.size(), 4);
    EXPECT_EQ(f[0], "");
    EXPECT_EQ(f[1], "GANTHOR09");
}

TEST_F(LoggerTest, KrlpTypeNames) {
    // Classes 53 and 71 share a name, and the last three rows show that a class without a name of
    // its own falls back to KPZ.
    const std::pair<int, const char*> rows[] = {{21, "KTZ"}, {28, "KGZ"}, {40, "DORN"}, {41, "DORP"},
                                                {42, "PXU"}, {43, "RUV"}, {44, "NUBE"}, {50, "UQE"},
                                                {52, "SOLVX_ZED"}, {53, "GANTHOR"}, {71, "GANTHOR"}, {90, "HYX"},
                                                {23, "KPZ"}, {20, "KPZ"}, {255, "KPZ"}};
    for (const auto& [cls, name] : rows) EXPECT_EQ(shell::KrlpTypeName(static_cast<uint8_t>(cls)), name) << cls;
}

TEST_F(LoggerTest, TemperatureText) {
    // The value is first rounded to four significant digits and then shown with two decimals:
    // 123.456 becomes 123.5 and prints as 123.50. 9999.6 rounds up to 10000, which no longer fits
    // four digits, so it turns to exponent form.
    const std::pair<double, const char*> rows[] = {
        {23.5, "23.50"},     {23.456, "23.46"},  {0.0, "0.00"},          {-5.0, "-5.00"},
        {123.456, "123.50"}, {1234.56, "1235.00"}, {0.012345, "0.01"},   {6553.5, "6554.00"},
        {9999.6, "1.000E+04"}, {NAN, "NAN"},     {INFINITY, "INF"},      {-INFINITY, "-INF"},
    };
    for (const auto& [v, text] : rows) EXPECT_EQ(shell::LoggerTemperatureText(v), text) << v;
    // The operator's decimal separator.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(shell::LoggerTemperatureText(23.456), "23,46");
    // The default locale holds for the whole process; left German, it would put decimal commas
    // into the texts of later tests.
    QLocale::setDefault(QLocale::c());
}

TEST_F(LoggerTest, ScanCountTexts) {
    // Accepted are -1 for an endless run and 1 up to the largest 32-bit value, with blanks around
    // the number allowed. 2147483648 is one too many.
    const std::pair<const char*, std::optional<int32_t>> rows[] = {
        {"1", 1}, {"-1", -1}, {" 25 ", 25}, {"2147483647", 2147483647},
        {"0", std::nullopt}, {"-2", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt},
        {"5x", std::nullopt}, {"1.5", std::nullopt}, {"2147483648", std::nullopt}, {"-2147483648", std::nullopt},
    };
    for (const auto& [text, expected] : rows) {
        // 77 is in no row, so an accepted text that stored nothing would show up.
        int32_t n = 77;
        EXPECT_EQ(shell::ParseScanCount(text, &n), expected.has_value()) << text;
        if (expected) {
            EXPECT_EQ(n, *expected) << text;
        }
    }
}

}  // namespace
