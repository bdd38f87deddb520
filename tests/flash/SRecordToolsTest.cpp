// The firmware-file reader against the srecord tools: every file srec_cat writes is taken, and every
// file srec_info refuses is refused as well (and so is a file without its termination record).
#include "SrecCat.h"
#include "flash/SRecord.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Format {
    const char* name;
    int addressLength;
    bool crlf;
    uint32_t offset;
};

const Format Formats[] = {
    {"S19", 2, false, 0x0000}, {"S28", 3, false, 0x010000}, {"S37", 4, false, 0x08000000},
    {"S19 CRLF", 2, true, 0x1000}, {"S28 CRLF", 3, true, 0x020000}, {"S37 CRLF", 4, true, 0x00100000},
};

class SRecordTools : public ::testing::Test {
protected:
    void SetUp() override {
        infoTool = QStandardPaths::findExecutable(QStringLiteral("srec_info"));
        ASSERT_FALSE(infoTool.isEmpty()) << "srec_info is missing (scripts/deps.sh installs the package srecord)";
    }
    QByteArray Written(const Format& format) {
        QString error;
        const QByteArray bytes = SrecCat(RandomImage(3000), format.offset, format.addressLength, format.crlf, &error);
        EXPECT_FALSE(bytes.isEmpty()) << error.toStdString();
        return bytes;
    }
    // Whether srec_info takes the file.
    bool InfoTakes(const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("probe.hex"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        QProcess p;
        p.start(infoTool, {path});
        EXPECT_TRUE(p.waitForFinished(10000));
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    static bool ReaderTakes(const QByteArray& bytes, QString* error = nullptr) {
        flash::HexFile file;
        QString reason;
        const bool ok = flash::ParseHexFile(QStringLiteral("fw.hex"), bytes, &file, &reason);
        if (error) *error = reason;
        return ok;
    }

    QTemporaryDir dir;
    QString infoTool;
};

// Lines of a file with their line ends, and back.
QList<QByteArray> Lines(const QByteArray& bytes) { return bytes.split('\n'); }
QByteArray Join(const QList<QByteArray>& lines) { return lines.join('\n'); }

// Replaces one hexadecimal digit by another.
char OtherDigit(char c) { return c == '0' ? '1' : '0'; }

TEST_F(SRecordTools, EveryFileSrecCatWritesIsTaken) {
    for (const Format& format : Formats) {
        SCOPED_TRACE(format.name);
        const QByteArray bytes = Written(format);
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_EQ(bytes.contains("\r\n"), format.crlf);
        QString error;
        EXPECT_TRUE(ReaderTakes(bytes, &error)) << error.toStdString();
        EXPECT_TRUE(InfoTakes(bytes));
    }
}

TEST_F(SRecordTools, EveryFileSrecInfoRefusesIsRefused) {
    for (const Format& format : Formats) {
        SCOPED_TRACE(format.name);
        const QList<QByteArray> lines = Lines(Written(format));
        const int data = 3;  // a data record in the middle of the file
        ASSERT_TRUE(lines[data].startsWith("S1") || lines[data].startsWith("S2") || lines[data].startsWith("S3"));
        const int end = format.crlf ? 1 : 0;  // the CR before the line feed
        struct Mutation {
            const char* what;
            std::function<void(QByteArray&)> apply;
        } mutations[] = {
            {"checksum", [end](QByteArray& l) { l[l.size() - 1 - end] = OtherDigit(l[l.size() - 1 - end]); }},
            {"data digit", [](QByteArray& l) { l[12] = OtherDigit(l[12]); }},
            {"length field up", [](QByteArray& l) { l[3] = static_cast<char>(l[3] + 1); }},
            {"length field down", [](QByteArray& l) { l[3] = static_cast<char>(l[3] - 1); }},
            {"a pair missing", [](QByteArray& l) { l.remove(10, 2); }},
            {"a pair too many", [](QByteArray& l) { l.insert(10, "00"); }},
        };
        for (const Mutation& m : mutations) {
            SCOPED_TRACE(m.what);
            QList<QByteArray> changed = lines;
            m.apply(changed[data]);
            const QByteArray bytes = Join(changed);
            ASSERT_FALSE(InfoTakes(bytes));
            QString error;
            EXPECT_FALSE(ReaderTakes(bytes, &error));
            EXPECT_TRUE(error.startsWith(QStringLiteral("fw.hex, line 4: "))) << error.toStdString();
        }
        // A count record that gives one record too many, with its checksum right.
        QList<QByteArray> counted = lines;
        for (QByteArray& l : counted) {
            if (!l.startsWith("S5")) continue;
            const int count = l.mid(4, 4).toInt(nullptr, 16) + 1;
            const int sum = 3 + (count >> 8) + (count & 0xFF);
            l = "S503" + QByteArray::number(count, 16).rightJustified(4, '0').toUpper() +
                QByteArray::number(~sum & 0xFF, 16).rightJustified(2, '0').toUpper() + (format.crlf ? "\r" : "");
        }
        ASSERT_FALSE(InfoTakes(Join(counted)));
        EXPECT_FALSE(ReaderTakes(Join(counted)));
        // Without its termination record (srec_info only warns): refused.
        QList<QByteArray> cut = lines;
        cut.removeIf([](const QByteArray& l) { return l.startsWith("S7") || l.startsWith("S8") || l.startsWith("S9"); });
        QString error;
        EXPECT_FALSE(ReaderTakes(Join(cut), &error));
        EXPECT_TRUE(error.contains(QStringLiteral("no termination record"))) << error.toStdString();
    }
}

}  // namespace
