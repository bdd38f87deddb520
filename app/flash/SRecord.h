// Firmware files for the boot loaders: S-record text files ("*.hex").
//
// A file is checked in full before a single character of it goes to a module: every line must be
// one well-formed record (or empty), with upper-case hexadecimal digits, an even number of digits,
// a length byte that matches the line, a correct checksum, an address field of its type's width and
// data that stay inside that address space. A count record (S5, S6) must give the number of data
// records before it, and the file must hold a termination record (S7, S8 or S9) as its last record:
// a file cut short, missing records or with records after its end is refused. Records that give
// one address two different values are refused; repeating the same values is allowed. The boot loader counts a record's characters from its length
// field, so a record whose length field is A0 or more, or one written in lower case, would be cut
// at the wrong character; such files are refused as well.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace flash {

// Largest firmware file read (a module's flash is far smaller).
inline constexpr qint64 MaxHexFileSize = 16 * 1024 * 1024;

// One record of a checked file: its characters without the line end.
struct HexRecord {
    QByteArray text;  // "S1130000..."
    QByteArray end;   // its line end as the file has it: "\r\n", "\n", or none on a last line
    int line = 0;     // 1-based line number in the file
    char type = 0;    // '0' to '9'
};

struct HexFile {
    QString path;
    std::vector<HexRecord> records;
    int lineCount = 0;  // lines as the progress bar counts them (see CountLines)
};

// Checks the bytes of a file. On failure returns false and *error holds a message naming the file
// and the line ("<path>, line 7: checksum is 3C, the record's data give 3D").
bool ParseHexFile(const QString& path, const QByteArray& bytes, HexFile* file, QString* error);
// The byte-wise boot loader ends a file only on an S9 record: false (with the line named) for a
// checked file that ends with S7 or S8.
bool CheckByteWiseEnd(const HexFile& file, QString* error);
// Reads and checks a file (open failure and size are reported the same way).
bool LoadHexFile(const QString& path, HexFile* file, QString* error);

// The number of lines a reader with an 80-byte buffer finds: a line of 79 characters or more
// counts once per 79 characters.
int CountLines(const QByteArray& bytes);

// Identity records: the texts of every record whose address characters (4 to 7) read "FE20", up to
// and including the S9 record. The data pairs after those four characters, the checksum excluded,
// are decoded up to the first zero byte.
std::vector<QByteArray> IdentityTexts(const HexFile& file);

// Index of a record's last character (the second checksum digit) as the boot loader counts it
// from the length field: 2 x L + 3.
int LastCharacterIndex(const QByteArray& record);

}  // namespace flash
