/*
 * Splits the bytes of a firmware file at line feeds, checks each line on its own and builds the
 * record list for the caller. LoadHexFile reads the bytes and passes them to ParseHexFile, which
 * runs CheckRecord on a line before DataOf or CountOf index into it; those two decode without
 * tests of their own. Rules that span several records are kept by ParseHexFile's local counters
 * and, once all lines are read, by FindConflict. The result moves to the caller only after the
 * last check, so a refused file leaves the caller's HexFile untouched.
 */
#include "flash/SRecord.h"

#include <QFile>

#include <algorithm>

namespace flash {

namespace {

// Gives -1 for lower case too, which is how CheckRecord notices it. Callers that join two digits
// don't test for -1, so they need a checked line.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The default covers S0, S1, S5 and S9. S6 has no address, but its 24-bit count fills a field of
// the same three bytes.
int AddressBytes(char type) {
    switch (type) {
    case '2':
    case '6':
    case '8':
        return 3;
    case '3':
    case '7':
        return 4;
    default:
        return 2;
    }
}

// The unsigned cast keeps bytes from 0x80 up from turning negative: 0xE4 reads "code 228". A space
// is below 0x21 and reads "code 32", since it would be hard to see between quotes.
QString Shown(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x21 && u < 0x7F) return QStringLiteral("'%1'").arg(QChar(u));
    return QStringLiteral("code %1").arg(u);
}

// Checks one line; an empty reason means the record is good.
QString CheckRecord(const QByteArray& line) {
    // The line must not be empty; ParseHexFile skips empty lines before it calls this.
    if (line.at(0) != 'S') return QStringLiteral("a record must start with 'S', found %1").arg(Shown(line.at(0)));
    if (line.size() < 2) return QStringLiteral("the record is truncated after 'S'");
    const char type = line.at(1);
    if (type < '0' || type > '9' || type == '4') return QStringLiteral("unknown record type %1").arg(Shown(type));
    // Every digit is checked before any is decoded, so the code below can use HexValue without
    // testing for -1. Columns are shown from 1, hence i + 1.
    for (int i = 2; i < line.size(); ++i) {
        const char c = line.at(i);
        if (HexValue(c) >= 0) continue;
        if ((c >= 'a' && c <= 'f'))
            return QStringLiteral("lower-case hexadecimal digit %1 at column %2 (the boot loader reads upper-case "
                                  "digits only)")
                .arg(Shown(c))
                .arg(i + 1);
        return QStringLiteral("%1 at column %2 is not a hexadecimal digit").arg(Shown(c)).arg(i + 1);
    }
    const int digits = static_cast<int>(line.size()) - 2;
    if (digits % 2 != 0) return QStringLiteral("odd number of hexadecimal digits (%1)").arg(digits);
    if (digits < 2) return QStringLiteral("the record is truncated: no length field");
    std::vector<int> bytes;
    // bytes[0] is the length field and the rest is what it counts: address, data and checksum. A
    // length of 13 hex means 19 bytes, which in an S1 record are 2 of address, 16 of data and the
    // checksum.
    for (int i = 2; i < line.size(); i += 2) bytes.push_back(HexValue(line.at(i)) * 16 + HexValue(line.at(i + 1)));
    const int count = bytes[0];
    const int present = static_cast<int>(bytes.size()) - 1;
    if (count >= 0xA0)
        return QStringLiteral("length field %1 is too long for the boot loader (at most 9F)")
            .arg(QStringLiteral("%1").arg(count, 2, 16, QLatin1Char('0')).toUpper());
    // Length and line must agree exactly before bytes[count] is read below: with fewer bytes it
    // would lie past the end of the vector, with more it would not be the line's last byte.
    if (present < count)
        return QStringLiteral("the record is truncated: its length field gives %1 bytes, the line holds %2")
            .arg(count)
            .arg(present);
    if (present > count)
        return QStringLiteral("the line holds %1 bytes, more than its length field gives (%2)").arg(present).arg(count);
    const int width = AddressBytes(type);
    // The smallest length is the address plus the checksum: 3 for S1, 4 for S2, 5 for S3. A record
    // with just that carries no data and passes.
    if (count < width + 1)
        return QStringLiteral("length field %1 is too short for an address of %2 bytes and a checksum")
            .arg(count)
            .arg(width);
    // The sum takes in the length, address and data bytes and stops before the checksum at
    // bytes[count]. For S9030000FC it is 3, and the inverted low byte is FC.
    int sum = 0;
    for (int i = 0; i < count; ++i) sum += bytes[i];
    const int expected = (~sum) & 0xFF;
    if (bytes[count] != expected)
        return QStringLiteral("checksum is %1, the record's bytes give %2")
            .arg(QStringLiteral("%1").arg(bytes[count], 2, 16, QLatin1Char('0')).toUpper(),
                 QStringLiteral("%1").arg(expected, 2, 16, QLatin1Char('0')).toUpper());
    if (type == '1' || type == '2' || type == '3') {
        qint64 address = 0;
        for (int i = 1; i <= width; ++i) address = (address << 8) | bytes[i];
        const qint64 dataBytes = count - width - 1;
        // The limit is one past the last address, so data may end exactly at the top: 16 bytes at
        // FFF0 in an S1 record reach 10000 hex and pass, 17 are refused. For S3 the limit is 2^32,
        // which is why the sums are 64 bits wide.
        const qint64 limit = qint64(1) << (8 * width);
        if (address + dataBytes > limit)
            return QStringLiteral("address out of range: %1 data bytes from %2 run past %3")
                .arg(dataBytes)
                .arg(QStringLiteral("%1").arg(address, width * 2, 16, QLatin1Char('0')).toUpper())
                .arg(QStringLiteral("%1").arg(limit - 1, width * 2, 16, QLatin1Char('0')).toUpper());
    }
    return QString();
}

// The data of a checked S1, S2 or S3 record.
struct DataSpan {
    qint64 address = 0;
    QByteArray bytes;
    int line = 0;
};

// Byte i after the length field sits at characters 4 + 2i and 5 + 2i. The length includes the
// checksum, so the data loop ends at count - 1.
DataSpan DataOf(const QByteArray& line, int lineNo) {
    DataSpan span;
    span.line = lineNo;
    const int width = AddressBytes(line.at(1));
    const int count = HexValue(line.at(2)) * 16 + HexValue(line.at(3));
    for (int i = 0; i < width; ++i)
        span.address = (span.address << 8) | (HexValue(line.at(4 + 2 * i)) * 16 + HexValue(line.at(5 + 2 * i)));
    for (int i = width; i < count - 1; ++i)
        span.bytes.append(static_cast<char>(HexValue(line.at(4 + 2 * i)) * 16 + HexValue(line.at(5 + 2 * i))));
    return span;
}

// Records that give one address two different values: the module would be left with whichever
// came last. Returns the reason for the later of the two records, or an empty text.
QString FindConflict(std::vector<DataSpan> spans, int* lineNo) {
    // With the spans in address order, the inner loop can stop at the first one that starts at or
    // past the end of a, because none after it starts lower. The vector is a copy or moved in, so
    // the caller's order is not disturbed.
    std::stable_sort(spans.begin(), spans.end(),
                     [](const DataSpan& a, const DataSpan& b) { return a.address < b.address; });
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const DataSpan& a = spans[i];
        const qint64 aEnd = a.address + a.bytes.size();
        // One span can overlap several that follow, so the search doesn't stop at the next
        // neighbour. With a at 1000 and 16 bytes long, a span at 1008 shares 1008 to 100F if it is
        // at least 8 bytes long.
        for (std::size_t j = i + 1; j < spans.size() && spans[j].address < aEnd; ++j) {
            const DataSpan& b = spans[j];
            const qint64 end = std::min(aEnd, b.address + b.bytes.size());
            // The sort puts b at or after a, so both offsets start at zero or above, and end keeps
            // them inside both byte arrays.
            for (qint64 at = b.address; at < end; ++at) {
                const char x = a.bytes.at(at - a.address);
                const char y = b.bytes.at(at - b.address);
                if (x == y) continue;
                // Address order says nothing about file order, so the line numbers decide which
                // record is named as the later one and whose value is shown first.
                const DataSpan& earlier = a.line < b.line ? a : b;
                const DataSpan& later = a.line < b.line ? b : a;
                *lineNo = later.line;
                const char mine = later.line == a.line ? x : y;
                const char theirs = later.line == a.line ? y : x;
                return QStringLiteral("address %1 gets %2 here and %3 from line %4")
                    .arg(QStringLiteral("%1").arg(at, 4, 16, QLatin1Char('0')).toUpper(),
                         QStringLiteral("%1").arg(static_cast<unsigned char>(mine), 2, 16, QLatin1Char('0')).toUpper(),
                         QStringLiteral("%1").arg(static_cast<unsigned char>(theirs), 2, 16, QLatin1Char('0')).toUpper())
                    .arg(earlier.line);
            }
        }
    }
    return QString();
}

// The number a checked count record (S5: 16 bits, S6: 24 bits) carries in its address field.
int CountOf(const QByteArray& line) {
    const int width = AddressBytes(line.at(1));
    int count = 0;
    for (int i = 0; i < width; ++i) count = (count << 8) | (HexValue(line.at(4 + 2 * i)) * 16 + HexValue(line.at(5 + 2 * i)));
    return count;
}

}  // namespace

// The count at the 79th character and the one at the line feed are separate: 100 characters and a
// line feed count 2, and so do 79 characters and a line feed. A carriage return counts as a
// character.
int CountLines(const QByteArray& bytes) {
    int lines = 0;
    int inLine = 0;  // characters of the current line in the reader's buffer
    bool open = false;
    for (char c : bytes) {
        if (c == '\n') {
            ++lines;
            inLine = 0;
            open = false;
            continue;
        }
        open = true;
        if (++inLine == 79) {
            ++lines;
            inLine = 0;
            open = false;
        }
    }
    // Adds a last piece that has no line feed. Nothing is added when the bytes end with a line
    // feed or just as the buffer filled.
    if (open) ++lines;
    return lines;
}

// Stops at the first bad line, and both file and error may be null. Conflicts are looked for after
// the last line, so a format error anywhere in the file is reported before them.
bool ParseHexFile(const QString& path, const QByteArray& bytes, HexFile* file, QString* error) {
    HexFile result;
    result.path = path;
    result.lineCount = CountLines(bytes);
    const QString& name = path;
    int lineNo = 0;
    int dataRecords = 0;
    int terminationLine = 0;  // line of the termination record, once read
    std::vector<DataSpan> spans;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0) end = bytes.size();
        QByteArray line = bytes.mid(start, end - start);
        QByteArray lineEnd = end < bytes.size() ? QByteArray("\n") : QByteArray();
        start = end + 1;
        ++lineNo;
        // Just one carriage return is taken off, and it is kept in lineEnd so the record retains
        // its own line end. A second one stays in the line and makes CheckRecord refuse it.
        if (line.endsWith('\r')) {
            line.chop(1);
            lineEnd.prepend('\r');
        }
        // An empty line still counts in lineNo, so messages give the file's real line numbers. It
        // yields no record and is allowed even after the termination record.
        if (line.isEmpty()) continue;
        const QString reason = CheckRecord(line);
        if (!reason.isEmpty()) {
            if (error) *error = QStringLiteral("%1, line %2: %3").arg(name).arg(lineNo).arg(reason);
            return false;
        }
        const char type = line.at(1);
        // Tested before the record's type is looked at, so a second termination record is refused
        // as well.
        if (terminationLine > 0) {
            // The boot loaders stop at the termination record: what follows would never be programmed.
            if (error)
                *error = QStringLiteral("%1, line %2: a record after the termination record of line %3")
                             .arg(name)
                             .arg(lineNo)
                             .arg(terminationLine);
            return false;
        }
        if (type == '5' || type == '6') {
            // A count record must agree with the data records before it, or records were lost.
            const int count = CountOf(line);
            // The comparison is with the data records read so far, so a count record between data
            // records speaks for those above it: S5 with 0003 needs exactly three before it.
            if (count != dataRecords) {
                if (error)
                    *error = QStringLiteral("%1, line %2: the count record gives %3 data records, the file holds %4 "
                                            "before it")
                                 .arg(name)
                                 .arg(lineNo)
                                 .arg(count)
                                 .arg(dataRecords);
                return false;
            }
        }
        if (type == '1' || type == '2' || type == '3') {
            ++dataRecords;
            spans.push_back(DataOf(line, lineNo));
        }
        if (type == '7' || type == '8' || type == '9') terminationLine = lineNo;
        // Header, count and termination records are kept along with the data, in file order.
        result.records.push_back(HexRecord{line, lineEnd, lineNo, type});
    }
    if (result.records.empty()) {
        if (error) *error = QStringLiteral("%1: the file holds no S-records").arg(name);
        return false;
    }
    if (terminationLine == 0) {
        // Without it the file may have been cut short: nothing of it goes to a module.
        if (error) *error = QStringLiteral("%1: the file has no termination record (S7, S8 or S9)").arg(name);
        return false;
    }
    int conflictLine = 0;
    const QString conflict = FindConflict(std::move(spans), &conflictLine);
    if (!conflict.isEmpty()) {
        if (error) *error = QStringLiteral("%1, line %2: %3").arg(name).arg(conflictLine).arg(conflict);
        return false;
    }
    if (file) *file = std::move(result);
    return true;
}

// A file without a termination record passes here, since ParseHexFile has already refused such a
// file.
bool CheckByteWiseEnd(const HexFile& file, QString* error) {
    const HexRecord* end = nullptr;
    for (const HexRecord& r : file.records)
        if (r.type == '7' || r.type == '8' || r.type == '9') end = &r;
    if (!end || end->type == '9') return true;
    if (error)
        *error = QStringLiteral("%1, line %2: the file ends with an S%3 record; the byte-wise boot loader ends a "
                                "file only on an S9 record")
                     .arg(file.path)
                     .arg(end->line)
                     .arg(QChar(end->type));
    return false;
}

bool LoadHexFile(const QString& path, HexFile* file, QString* error) {
    QFile f(path);
    // Opened without the Text flag, because Qt would then turn "\r\n" into "\n" and the records
    // would lose their original line ends.
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("%1: the file cannot be opened (%2)").arg(path, f.errorString());
        return false;
    }
    // Tested before readAll, so an oversized file is not loaded into memory.
    if (f.size() > MaxHexFileSize) {
        if (error) *error = QStringLiteral("%1: the file is too large for a firmware file").arg(path);
        return false;
    }
    const QByteArray bytes = f.readAll();
    return ParseHexFile(path, bytes, file, error);
}

std::vector<QByteArray> IdentityTexts(const HexFile& file) {
    std::vector<QByteArray> texts;
    for (const HexRecord& r : file.records) {
        if (r.text.size() >= 8 && r.text.mid(4, 4) == "FE20") {
            // For S106FE20414200 and its checksum the pairs from character 8 are 41, 42 and 00,
            // which gives "AB". If the first pair is already zero, an empty text is still added to
            // the list.
            QByteArray text;
            // Pairs after the four address characters, up to the checksum pair.
            for (qsizetype i = 8; i + 1 < r.text.size() - 2; i += 2) {
                const int b = HexValue(r.text.at(i)) * 16 + HexValue(r.text.at(i + 1));
                if (b == 0) break;
                text.append(static_cast<char>(b));
            }
            texts.push_back(text);
        }
        if (r.type == '9') break;
    }
    return texts;
}

// The mask turns the characters '0' to '9' into their values; it would not do so for letters, but
// a checked record's length is at most 9F. For "S113" the length is 19 and the index 41, the last
// of 42 characters. A record too short for a length field gives its own last index, -1 when empty.
int LastCharacterIndex(const QByteArray& record) {
    if (record.size() < 4) return static_cast<int>(record.size()) - 1;
    const int high = record.at(2) & 0x0F;
    const char c = record.at(3);
    const int low = (c >= 'A' && c <= 'F') ? c - 'A' + 10 : c - '0';
    return 2 * ((high * 16 + low) & 0xFF) + 3;
}

}  // namespace flash
