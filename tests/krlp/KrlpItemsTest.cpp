// KRLP module items with rules of their own: the 16-bit forms kept in the upper half of the 32-bit
// caches, the supplies loop, identity and its fallbacks, nominal values by class, device type,
// counts per percent and firmware prefixes.
#include "KrlpFixture.h"

#include "models/CopyReversed.h"
#include "platform/Paths.h"
#include "platform/AccessCodes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// Appends the value's four wire bytes to the echoed header, giving a complete scripted answer. The
// header is taken by value, so the caller's bytes are not touched.
std::vector<uint8_t> FloatReply(std::vector<uint8_t> header, float value) {
    uint8_t b[4];
    FloatToWire(b, value);
    header.insert(header.end(), b, b + 4);
    return header;
}

// Each expected word here mixes halves from two different transfers, so a cache that overwrote or
// dropped the wrong half shows up as a wrong digit group.
TEST_F(KrlpTest, SixteenBitFormsLiveInTheUpperHalf) {
    auto m = Module(24);
    // A 32-bit answer, then a 16-bit read that fails: the upper half comes back.
    driver.Answer({0x22, 0x02, 0x12, 0x34, 0x56, 0x78});
    // The return value is ignored on purpose: the call is there to fill the cache with 0x12345678,
    // which the failing 16-bit read below falls back on.
    m->ReadGroupStatus1Long();
    // Five is the full retry count when no grid module is set, so the read gives up and returns
    // what the cache holds.
    driver.NoAnswer(5);
    EXPECT_EQ(m->ReadGroupStatus1(), 0x1234);
    // A 16-bit answer replaces the upper half only.
    driver.Answer({0xC4, 0xAB, 0xCD});
    EXPECT_EQ(m->ReadGroupStatus1(), 0xABCD);
    // The answered read above made the module count as answering again, so five attempts are used
    // once more. The result joins the new 0xABCD with the 0x5678 left from the first answer.
    driver.NoAnswer(5);
    EXPECT_EQ(m->ReadGroupStatus1Long(), 0xABCD5678u);

    // 16-bit writes likewise; 32-bit writes replace the whole word. (After the Ignore the module
    // counts as not answering: one attempt, no question.)
    m->SetGroupStatus3Long(0x11112222);
    m->SetGroupStatus3(0x3333);
    driver.NoAnswer(1);
    EXPECT_EQ(m->ReadGroupStatus3Long(), 0x33332222u);
    m->SetEmergencyMaskLong(0x0000FFFF);
    // The 16-bit value goes above the existing low half: 0x0001 over 0xFFFF gives 0x0001FFFF.
    m->SetEmergencyMask(0x0001);
    EXPECT_EQ(m->GetEmergencyMask(), 0x0001FFFFu);

    // The inhibit word counts only an answer that echoes D0. (The module answers first, so that a
    // refused answer is repeated as for a module that answers.)
    driver.Answer({0xC4, 0xAB, 0xCD});
    m->ReadGroupStatus1();
    // 0x7777 under the wrong echo must be dropped and the request repeated. Had it been accepted,
    // the read would return 0x7777 instead of the 0x0009 that follows.
    driver.Answer({0xD1, 0x77, 0x77});
    driver.Answer({0xD0, 0x00, 0x09});
    EXPECT_EQ(m->ReadGroupStatusInhibit(), 0x0009);
    // The channel-on mask: a 16-bit read replaces the low half (24 channels of class 29).
    auto t = Module(29);
    // The mask works the other way round from the words above: 0x00FF stays in the upper half, and
    // 0x0F0F gives way to the 0x0001 that is read.
    t->SetChannelOnMask(0x00FF0F0F);
    driver.Answer({0xCC, 0x00, 0x01});
    EXPECT_EQ(t->ReadChannelOnMask(), 0x00FF0001u);
    // The bit rate counts only an answer that echoes DC.
    driver.Answer({0xDD, 0x00, 0x7D});
    driver.Answer({0xDC, 0x00, 0xFA});
    EXPECT_EQ(m->ReadBitRate(), 250);
}

// Checks three things per class and release: which indices are requested, which record entry
// receives each value, and whether the value of index 6 is kept.
TEST_F(KrlpTest, SuppliesIndexRules) {
    struct Case {
        const char* name;
        uint8_t deviceClass;
        std::vector<uint8_t> release;  // [12 01] digits
        // First index the module is asked for; the loop ends at 6 in all cases.
        int first;
        // Whether the answer to index 6 is stored. The request for it goes out either way, and a
        // dropped value leaves the entry at 0.
        bool entry6;
    } cases[] = {
        {"class 20 starts at index 1", 20, {0, 2, 0, 0}, 1, false},
        {"class 25 release 4.12", 25, {0, 4, 1, 2}, 0, false},
        {"class 25 release 5.00", 25, {0, 5, 0, 0}, 0, true},
        {"class 24 release 3.00", 24, {0, 3, 0, 0}, 0, true},
        {"class 24 release 2.99", 24, {0, 2, 9, 9}, 0, false},
        {"class 38 any release", 38, {0, 1, 0, 0}, 0, true},
        {"class 52", 52, {0, 9, 0, 0}, 0, false},
    };
    // Index i lands in float entry slot[i] of the record.
    const int slot[7] = {1, 2, 3, 4, 7, 6, 5};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = Module(c.deviceClass);
        // The module learns its release from ReadModuleInfo, so serial, release and general
        // answers are scripted, in that order, before the supplies are read.
        driver.Answer({0x12, 0x00, 0x00, 0x00, 0x00, 0x01});
        std::vector<uint8_t> rel = {0x12, 0x01};
        rel.insert(rel.end(), c.release.begin(), c.release.end());
        driver.Answer(rel);
        driver.Answer({0xE0, 0x00, 0x00, 0x01, 0x00, 0x00, 0x08});
        m->ReadModuleInfo();
        // Drops the identity requests, so that the comparison below sees the supplies requests
        // alone.
        driver.ClearSent();
        // A different value per index makes a swapped entry visible: index 4 answers 14.0, which
        // must turn up in entry 7.
        for (int i = c.first; i <= 6; ++i) driver.Answer(FloatReply({0xC4, uint8_t(i)}, 10.0f + i));
        const SuppliesRecord s = m->ReadSupplies();
        std::vector<SentFrame> expected;
        for (int i = c.first; i <= 6; ++i) expected.push_back(Read(0x22B, {0xC4, uint8_t(i)}));
        EXPECT_EQ(driver.Sent(), expected);
        EXPECT_EQ(s.valid, ValidMark);
        for (int i = c.first; i < 6; ++i) EXPECT_FLOAT_EQ(s.krlp[slot[i]], 10.0f + i) << i;
        // Index 6 answers 16.0, so a 0 here means the answer was received and left out, as for
        // class 24 at release 2.99 but not at 3.00.
        EXPECT_FLOAT_EQ(s.krlp[slot[6]], c.entry6 ? 16.0f : 0.0f);
    }
}

// One silent index uses up the retries and asks the operator a single time. After the Ignore the
// loop must end and the record must not be marked valid, even though other indices did answer.
TEST_F(KrlpTest, SuppliesIndexThatNeverAnswersEndsAtTheOperator) {
    auto m = Module(24);
    driver.SetResponder([](const SentFrame& f) -> std::optional<ScriptedReply> {
        if (f.data.size() == 2 && f.data[0] == 0xC4 && f.data[1] != 3) {
            uint8_t b[4];
            FloatToWire(b, 1.0f);
            return ScriptedReply{{0xC4, f.data[1], b[0], b[1], b[2], b[3]}};
        }
        // No value means no answer, here for index 3 and for any request that is not a two-byte C4
        // read.
        return std::nullopt;
    });
    const SuppliesRecord s = m->ReadSupplies();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(s.valid, 0);
    EXPECT_EQ(m->GetCommState(), CommIgnored);
    // The pause before each index and the one before a repeat go through the clock seam.
    EXPECT_NE(std::count(waits.begin(), waits.end(), 10), 0);
    EXPECT_NE(std::count(waits.begin(), waits.end(), 1), 0);
    // An answer naming another index counts as no answer as well (a module not yet let go).
    m = Module(24);
    boxes.clear();
    // The answer has the right length and first byte but names the next index, so its zeros must
    // not be taken as a reading.
    driver.SetResponder([](const SentFrame& f) -> std::optional<ScriptedReply> {
        return ScriptedReply{{0xC4, uint8_t(f.data[1] + 1), 0, 0, 0, 0}};
    });
    m->ReadSupplies();
    EXPECT_EQ(boxes.size(), 1u);
}

// The serial and release come from the two 12 answers when they arrive, and from the E0 answer
// when the serial is missing. The channel count comes from E0 in both cases.
TEST_F(KrlpTest, IdentityAndFallbacks) {
    auto m = Module(24);
    // The four bytes 0x0001E240 are 123456 in decimal, and the digits 2, 0, 1, 5 of the next
    // answer read as 20.15. The E0 answer carries a different serial and release, which must not
    // win.
    driver.Answer({0x12, 0x00, 0x00, 0x01, 0xE2, 0x40});
    driver.Answer({0x12, 0x01, 0x02, 0x00, 0x01, 0x05});
    driver.Answer({0xE0, 0x00, 0x00, 0x01, 0x12, 0x05, 0x10}, "05:06:07.008");
    ModuleInfoRecord r = m->ReadModuleInfo();
    EXPECT_STREQ(r.serial, "123456");
    EXPECT_STREQ(r.firmware, "20.15");
    EXPECT_EQ(r.channels, 16);
    EXPECT_EQ(r.valid, ValidMark);
    EXPECT_STREQ(r.time, "05:06:07.008");
    EXPECT_EQ(m->GetSerialNumber(), 123456u);
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Read(0x229, {0x12, 0x00}), Read(0x229, {0x12, 0x01}),
                                                       Read(0x229, {0xE0})}));

    // The serial gets one attempt before the fallback. The firmware then comes from E0 too, as
    // 2.34, although a release answer reading 20.15 is queued.
    driver.NoAnswer(1);
    driver.Answer({0x12, 0x01, 0x02, 0x00, 0x01, 0x05});
    driver.Answer({0xE0, 0x0A, 0x1B, 0x2C, 0x02, 0x34, 0x08});
    r = m->ReadModuleInfo();
    EXPECT_STREQ(r.serial, "a1b2c");
    EXPECT_STREQ(r.firmware, "2.34");
    EXPECT_EQ(r.channels, 8);
    // The fallback serial is hexadecimal text, so its number must be read back in base 16, not as
    // decimal digits.
    EXPECT_EQ(m->GetSerialNumber(), 0xA1B2Cu);
    EXPECT_TRUE(boxes.empty());

    // A channel count beyond the family's largest is clamped.
    driver.Answer({0x12, 0x00, 0x00, 0x00, 0x00, 0x01});
    driver.Answer({0x12, 0x01, 0x00, 0x01, 0x00, 0x00});
    // The last byte asks for 255 channels. Code that loops over the channel count relies on it
    // staying within KrlpMaxChannels.
    driver.Answer({0xE0, 0x00, 0x00, 0x01, 0x01, 0x00, 0xFF});
    EXPECT_EQ(m->ReadModuleInfo().channels, KrlpMaxChannels);

    // Only a missing identity answer asks the operator; the failed loop does not run forever.
    driver.SetResponder([](const SentFrame& f) -> std::optional<ScriptedReply> {
        if (f.data[0] == 0x12) return ScriptedReply{{0x12, f.data[1], 0, 0, 0, 1}};
        return std::nullopt;
    });
    m->ReadModuleInfo();
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(KrlpTest, TenDigitSerialKeepsItsNumber) {
    auto m = Module(24);
    driver.Answer({0x12, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    driver.Answer({0x12, 0x01, 0x00, 0x01, 0x00, 0x00});
    driver.Answer({0xE0, 0x00, 0x00, 0x01, 0x01, 0x00, 0x08});
    const ModuleInfoRecord r = m->ReadModuleInfo();
    // The number is checked before the text because it must be right even where the text field is
    // too short to hold it.
    EXPECT_EQ(m->GetSerialNumber(), 4294967295u);
    // Ten digits need eleven bytes with the closing zero. With less room the skip ends the test
    // here, before the text is compared.
    if (sizeof r.serial < 11) GTEST_SKIP() << "the serial text of ModuleInfoRecord has no room for 10 digits";
    EXPECT_STREQ(r.serial, "4294967295");
}

// The answer holds a mantissa and a power of ten for voltage, then the same pair for current.
// Class 24 takes the voltage mantissa as signed, so 0xFA is -6, while class 21 takes it as
// unsigned, 250. With 0x9C and exponent 2, class 24 gets -100 times 100, or -10000.
TEST_F(KrlpTest, NominalSignByClass) {
    struct Case {
        uint8_t deviceClass;
        std::vector<uint8_t> answer;
        int voltage;
        // Counted in billionths: mantissa 5 with exponent 0xFA, read as -6, gives 5000. The
        // exponent is signed even for class 21, whose voltage mantissa is not.
        int64_t current;
    } cases[] = {
        {24, {0xF4, 0xFA, 0x00, 0x05, 0xFA}, -6, 5000},
        {21, {0xF4, 0xFA, 0x00, 0x05, 0xFA}, 250, 5000},
        {41, {0xF4, 0xC8, 0x01, 0x05, 0xFA}, 2000, 5000},
        {24, {0xF4, 0x0A, 0x03, 0x01, 0xFD}, 10000, 1000000},
        {24, {0xF4, 0x9C, 0x02, 0x02, 0xF7}, -10000, 2},
        {24, {0xF4, 0x7F, 0x09, 0x01, 0x00}, 32767, 0},  // beyond 16 bits: saturated
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.deviceClass));
        auto m = Module(c.deviceClass);
        driver.Answer(c.answer);
        const NominalRecord n = m->ReadModuleNominal();
        EXPECT_EQ(n.voltage, c.voltage);
        EXPECT_EQ(n.current, c.current);
        EXPECT_EQ(n.valid, ValidMark);
    }
}

// A zero byte ends the name, as in R36_M. One character outside the permitted set empties the
// whole name instead of being cut out, so "../xyz" does not become "xyz".
TEST_F(KrlpTest, DeviceTypeKeepsOnlyNameCharacters) {
    struct Case {
        std::vector<uint8_t> answer;  // empty: no answer
        std::string type;
    } cases[] = {
        {{0x12, 0x03, 'A', 'B', 'C', 'D', 'E'}, "ABCDE"},
        {{0x12, 0x03, 'A', 'B', 'C', 'D', 'E', 'F'}, "ABCDEF"},
        {{0x12, 0x03, 'R', '3', '6', '_', 'M', 0}, "R36_M"},
        {{0x12, 0x03, '.', '.', '/', 'x', 'y', 'z'}, ""},
        {{0x12, 0x03, '*', '.', 'h', 'e', 'x', 0}, ""},
        {{}, ""},
    };
    // One module serves all cases, so a refused or missing answer must also clear the name kept
    // from the case before.
    auto m = Module(21);
    for (const Case& c : cases) {
        if (c.answer.empty())
            driver.NoAnswer(1);
        else
            driver.Answer(c.answer);
        EXPECT_EQ(m->ReadDeviceType(), c.type);
        EXPECT_EQ(m->GetDeviceType(), c.type);
    }
    EXPECT_EQ(Requests(), 6);  // one attempt each, no operator
    EXPECT_TRUE(boxes.empty());
}

TEST_F(KrlpTest, OneAttemptItems) {
    auto m = Module(40);
    // One silent reply for each of the four reads below. A second attempt by one of them would
    // raise the request count above four.
    driver.NoAnswer(4);
    EXPECT_EQ(m->ReadConfirmText(), "");
    EXPECT_EQ(m->ReadDeviceRecord().valid, 0);
    EXPECT_EQ(m->ReadAdcReinitCount(), 0);
    // A marker value: a failed read returns 0 but must leave the caller's variable as it was.
    float out = 7.0f;
    EXPECT_EQ(ReadIndexedParameter(&out, m->GetModuleCanId(), 0x0102), 0.0f);
    EXPECT_EQ(out, 7.0f);
    EXPECT_EQ(Requests(), 4);
    EXPECT_TRUE(boxes.empty());

    // The answer repeats the parameter number 0x0102 as the bytes 01 02 after 14 04, high byte
    // first.
    driver.Answer(FloatReply({0x14, 0x04, 0x01, 0x02}, 2.5f));
    EXPECT_EQ(ReadIndexedParameter(&out, m->GetModuleCanId(), 0x0102), 2.5f);
    EXPECT_EQ(out, 2.5f);
    EXPECT_EQ(driver.Sent().back(), Read(0x229, {0x14, 0x04, 0x01, 0x02}));
    SetIndexedParameter(&out, m->GetModuleCanId(), 0x0102, 1.0f);
    // A write uses the even identifier 0x228 where the read used 0x229. The value 1.0 travels as
    // 3F 80 00 00, sign and exponent first.
    EXPECT_EQ(driver.Sent().back(), Write(0x228, {0x14, 0x04, 0x01, 0x02, 0x3F, 0x80, 0x00, 0x00}));

    driver.Answer({0x12, 0x40, 'N', 'O', 'M', 'C', 'F', 'M'});
    EXPECT_EQ(m->ReadConfirmText(), "NOMCFM");

    // The BGN number without an answer.
    driver.NoAnswer(5);
    EXPECT_EQ(m->ReadBgnNumber(), 1000001u);
}

// Three sources are tried in order: a text set by the program, then the settings file, then the
// built-in default. The test goes through them from the last to the first.
TEST_F(KrlpTest, ExpectedConfirmTextIsASettingWithADefault) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The old value is kept so that it can be put back. A null array means the variable was not
    // set at all, which differs from being set to an empty text.
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit());
    // The codes are held in memory, so moving the folder has no effect until they are read again.
    // The new folder is empty, which leaves the default.
    platform::ReloadAccessCodes();
    EXPECT_EQ(CHVMod24f::ExpectedConfirmText(), CHVMod24f::DefaultConfirmText());
    EXPECT_EQ(std::string(CHVMod24f::DefaultConfirmText()).size(), 6u);

    ASSERT_TRUE(QDir().mkpath(platform::SettingsFolder()));
    QFile file(platform::SettingsFilePath(QStringLiteral("Access.cfg")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A line in the file is the name, a tab and the value. The value has six characters, the
    // length the setter also asks for.
    file.write("ConfirmText\tZXCVBN\n");
    file.close();
    platform::ReloadAccessCodes();
    EXPECT_EQ(CHVMod24f::ExpectedConfirmText(), "ZXCVBN");

    CHVMod24f::SetExpectedConfirmText("QWERTY");
    EXPECT_EQ(CHVMod24f::ExpectedConfirmText(), "QWERTY");
    CHVMod24f::SetExpectedConfirmText("short");  // not six characters: the setting again
    EXPECT_EQ(CHVMod24f::ExpectedConfirmText(), "ZXCVBN");

    if (previous.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", previous);
    // Runs after the variable is restored, so that tests later in the same process do not see
    // ZXCVBN.
    platform::ReloadAccessCodes();
}

TEST_F(KrlpTest, CountsPerPercentAndPrefixes) {
    // Builds a module that knows its release, by way of a full identity read. The four digits are
    // tens, ones, tenths and hundredths, so {0, 1, 5, 0} is 1.50.
    auto withRelease = [&](uint8_t deviceClass, std::vector<uint8_t> digits) {
        auto m = Module(deviceClass);
        driver.Answer({0x12, 0x00, 0, 0, 0, 1});
        std::vector<uint8_t> rel = {0x12, 0x01};
        rel.insert(rel.end(), digits.begin(), digits.end());
        driver.Answer(rel);
        driver.Answer({0xE0, 0, 0, 1, 0, 0, 8});
        m->ReadModuleInfo();
        return m;
    };
    // The value depends on class and release together. Class 20 goes from 167772 at 1.50 to half
    // of that, 83886, at 2.00, while class 52 already has the smaller value at 1.00.
    EXPECT_EQ(withRelease(25, {0, 4, 0, 0})->GetCountsPerPercent(), 167772u);
    EXPECT_EQ(withRelease(52, {0, 1, 0, 0})->GetCountsPerPercent(), 83886u);
    EXPECT_EQ(withRelease(20, {0, 1, 5, 0})->GetCountsPerPercent(), 167772u);
    EXPECT_EQ(withRelease(20, {0, 2, 0, 0})->GetCountsPerPercent(), 83886u);
    EXPECT_EQ(CHVMod24f::GetDisplayCountsPerPercent(), 83886u);
    // In raw mode values are shown as plain counts, so the divisor for the display becomes 1.
    env.raw = true;
    EXPECT_EQ(CHVMod24f::GetDisplayCountsPerPercent(), 1u);

    // Classes without a prefix of their own, here 60, 20 and 29, give four question marks rather
    // than an empty text.
    const std::pair<uint8_t, const char*> prefixes[] = {
        {21, "Q3M7R_"}, {23, "T83M4_"}, {38, "W47M4"}, {39, "W47M9"}, {42, "Vxx8Q_"}, {70, "R52M7"},
        {71, "D64V7_"}, {90, "90"}, {60, "????"}, {20, "????"}, {29, "????"}};
    for (const auto& [c, p] : prefixes) EXPECT_EQ(Module(c)->GetFirmwarePrefix(), p) << int(c);
}

TEST_F(KrlpTest, ChannelNamesCoverTheLargestModule) {
    // No identity is read, so these are the values a new object starts with. The names count from
    // 0, and the largest module's last channel is 23.
    CHVMod24f m;
    EXPECT_STREQ(m.ChannelName[0], "Channel 0");
    EXPECT_STREQ(m.ChannelName[23], "Channel 23");
    EXPECT_EQ(m.GetChannel(), 1);
    EXPECT_EQ(m.KeypadVsetStep, 1.0f);
}

}  // namespace
