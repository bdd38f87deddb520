// The firmware-file check: every malformed file is refused with its name and line before anything
// is sent; the identity records and the counting the boot loader relies on.
#include "HexText.h"
#include "flash/SRecord.h"

#include <gtest/gtest.h>

using flash::HexFile;
using flash::ParseHexFile;

namespace {

// Feeds small S-record texts to the parser and checks which it accepts and what it says about the
// rest. ErrorOf serves the refusals: it expects the parse to fail under a fixed file name and
// hands back the message, whose start or wording the tests then compare. Accepted files go to
// ParseHexFile directly. The last two tests call the helper functions on records and lines without
// parsing a file first.
QString ErrorOf(const QByteArray& bytes) {
    HexFile file;
    QString error;
    EXPECT_FALSE(ParseHexFile(QStringLiteral("/fw/bad.hex"), bytes, &file, &error)) << bytes.toStdString();
    return error;
}

}  // namespace

TEST(SRecordFile, AcceptsAWellFormedFileWithEitherLineEnd) {
    for (const char* end : {"\r\n", "\n"}) {
        HexFile file;
        QString error;
        ASSERT_TRUE(ParseHexFile(QStringLiteral("a.hex"), Firmware("KPV0006", end), &file, &error)) << error.toStdString();
        ASSERT_EQ(file.records.size(), 6u);
        EXPECT_EQ(file.records[5].type, '9');
        EXPECT_EQ(file.records[2].line, 3);
    }
}

TEST(SRecordFile, RefusesMalformedRecordsNamingFileAndLine) {
    const QByteArray good = Record('1', 0x1000, {1, 2, 3});  // S1061000010203 + checksum
    QByteArray badSum = good;
    // Swapping the last digit for one it surely isn't keeps the record's length right, so only the
    // checksum is wrong: E3 becomes E0.
    badSum[badSum.size() - 1] = badSum.endsWith('0') ? '1' : '0';
    // Each row spoils one record. Index 6 is an address digit, cutting four characters loses two
    // bytes, three bytes from FFFE run past the 16-bit address range, and 9D data bytes plus three
    // give a length field of A0.
    struct Row {
        const char* what;
        QByteArray line;
        const char* expect;
    } rows[] = {
        {"checksum", badSum, "checksum"},
        {"odd length", good + "0", "odd number"},
        {"non-hex", QByteArray(good).replace(6, 1, "G"), "not a hexadecimal digit"},
        {"lower case", QByteArray(good).replace(6, 1, "a"), "lower-case"},
        {"truncated", good.left(good.size() - 4), "truncated"},
        {"too long", good + "00", "more than its length field"},
        {"no S", "X" + good.mid(1), "must start with 'S'"},
        {"type 4", "S4" + good.mid(2), "unknown record type"},
        {"address out of range", Record('1', 0xFFFE, {1, 2, 3}), "address out of range"},
        {"length A0", Record('1', 0, std::vector<uint8_t>(0x9D, 0x11)), "too long for the boot loader"},
        {"only S", "S", "truncated"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QByteArray bytes = Record('0', 0, {}) + "\r\n" + row.line + "\r\n" + Record('9', 0, {}) + "\r\n";
        const QString error = ErrorOf(bytes);
        EXPECT_TRUE(error.startsWith(QStringLiteral("/fw/bad.hex, line 2: "))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(row.expect))) << error.toStdString();
    }
}

TEST(SRecordFile, CountRecordMustMatchTheDataRecordsBeforeIt) {
    // Seven data records announced, one present: records were lost.
    EXPECT_TRUE(ErrorOf("S107000000010203F2\nS5030007F5\nS9030000FC\n")
                    .startsWith(QStringLiteral("/fw/bad.hex, line 2: the count record gives 7 data records")));
    // An S6 record carries its count, here 2, in the three-byte address field. It is refused after
    // one S2 record and accepted below after two.
    const QByteArray s6 = Record('6', 2, {}, 3);
    EXPECT_TRUE(ErrorOf(Record('2', 0, {1}, 3) + "\n" + s6 + "\n" + Record('8', 0, {}, 3) + "\n")
                    .contains(QLatin1String("gives 2 data records, the file holds 1")));
    HexFile file;
    QString error;
    EXPECT_TRUE(ParseHexFile(QStringLiteral("a.hex"), "S107000000010203F2\nS5030001FB\nS9030000FC\n", &file, &error))
        << error.toStdString();
    EXPECT_TRUE(ParseHexFile(QStringLiteral("a.hex"),
                             Record('2', 0, {1}, 3) + "\n" + Record('2', 1, {2}, 3) + "\n" + s6 + "\n" +
                                 Record('8', 0, {}, 3) + "\n",
                             &file, &error))
        << error.toStdString();
}

TEST(SRecordFile, RefusesAFileWithoutTerminationRecord) {
    QByteArray cut = Firmware("KPV0000", "\n");
    // 'S' is no hex digit, so the search can only hit the start of a record. The line feed before
    // it stays, which lets a new termination record be appended as a line of its own.
    cut.truncate(cut.lastIndexOf("S9"));
    EXPECT_EQ(ErrorOf(cut), QStringLiteral("/fw/bad.hex: the file has no termination record (S7, S8 or S9)"));
    HexFile file;
    // S7 has four address bytes and S8 three. Either one ends this file although its data records
    // are S1.
    for (char type : {'7', '8'}) {
        const int width = type == '7' ? 4 : 3;
        EXPECT_TRUE(ParseHexFile(QStringLiteral("a.hex"), cut + Record(type, 0, {}, width) + "\n", &file, nullptr));
    }
}

TEST(SRecordFile, RefusesAnEmptyFile) {
    EXPECT_TRUE(ErrorOf("").contains(QLatin1String("no S-records")));
    // Blank lines alone hold no records and are refused like a file of zero bytes.
    EXPECT_TRUE(ErrorOf("\r\n\r\n").contains(QLatin1String("no S-records")));
}

TEST(SRecordFile, IdentityTextsStopAtZeroByteAndNeverTakeTheChecksum) {
    // Records as a checked file holds them (a file read from disk may not give one address two
    // values, nor hold records after S9).
    HexFile file;
    // "ABC" has no closing zero, so only the length field ends it: 06 leaves three data bytes, and
    // the checksum 15 that follows must stay out of the text.
    for (const QByteArray& text : {Record('1', 0xFE20, Text("KPV0006")), Record('1', 0xFE20, Text("ABC", false)),
                                   Record('1', 0xFE20, Text("KPV00061")), Record('9', 0, {}),
                                   Record('1', 0xFE20, Text("AFTER"))})
        file.records.push_back(flash::HexRecord{text, "\n", 0, text.at(1)});
    const std::vector<QByteArray> texts = flash::IdentityTexts(file);
    ASSERT_EQ(texts.size(), 3u);  // nothing after the S9 record
    EXPECT_EQ(texts[0], "KPV0006");
    EXPECT_EQ(texts[1], "ABC");
    EXPECT_EQ(texts[2], "KPV00061");
}

TEST(SRecordFile, LastCharacterIndexAndLineCount) {
    // Length field 0B: the last of its 26 characters is index 25.
    EXPECT_EQ(flash::LastCharacterIndex("S10B1000"), 25);
    EXPECT_EQ(flash::LastCharacterIndex(Record('1', 0x1000, {1, 2, 3})), Record('1', 0x1000, {1, 2, 3}).size() - 1);
    // A line of 79 characters or more counts once per 79 characters.
    EXPECT_EQ(flash::CountLines("S1\r\nS9\r\n"), 2);
    // The 100 characters count as two, 79 and the remaining 21, and the closing S9 counts as a
    // third although it has no line end.
    EXPECT_EQ(flash::CountLines(QByteArray(100, 'A') + "\n" + "S9"), 3);
}
