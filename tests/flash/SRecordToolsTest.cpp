// The firmware-file reader against the srecord tools: every file srec_cat writes is taken, and every
// file srec_info refuses is refused as well (and so is a file without its termination record). For
// a table of layouts and irregular files, the memory image that the byte-wise and the line-wise
// update deliver into the simulated boot loaders equals the image srec_cat reads from the file.
#include "HexText.h"
#include "SimBusDriver.h"
#include "SrecCat.h"
#include "boot_loader.h"
#include "flash/Flashkpv.h"
#include "flash/Flashkpz.h"
#include "flash/SRecord.h"
#include "line_boot_loader.h"
#include "models/CHVMod24f.h"
#include "models/KeptMessages.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"
#include "support/ScriptedOperator.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>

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


using Image = std::map<uint32_t, uint8_t>;

// Runs srec_info and srec_cat on a file: whether both take it, and the image srec_cat reads.
bool SrecordTakes(const QString& path, Image* image) {
    QProcess info;
    info.start(QStandardPaths::findExecutable(QStringLiteral("srec_info")), {path});
    if (!info.waitForFinished(10000) || info.exitStatus() != QProcess::NormalExit || info.exitCode() != 0) return false;
    // The image as plain S3 records of 16 bytes, read back here.
    QProcess cat;
    cat.start(QStandardPaths::findExecutable(QStringLiteral("srec_cat")),
              {path, QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("-motorola"),
               QStringLiteral("-address-length=4"), QStringLiteral("-obs=16"), QStringLiteral("-disable=header"),
               QStringLiteral("-disable=data-count"), QStringLiteral("-disable=exec-start-address")});
    if (!cat.waitForFinished(10000) || cat.exitStatus() != QProcess::NormalExit || cat.exitCode() != 0) return false;
    for (const QByteArray& line : cat.readAllStandardOutput().split('\n')) {
        const QByteArray record = line.trimmed();
        if (!record.startsWith("S3")) continue;
        const QByteArray bytes = QByteArray::fromHex(record.mid(2));
        uint32_t address = 0;
        for (int i = 1; i <= 4; ++i) address = (address << 8) | static_cast<uint8_t>(bytes[i]);
        for (qsizetype i = 5; i + 1 < bytes.size(); ++i) (*image)[address++] = static_cast<uint8_t>(bytes[i]);
    }
    return true;
}

// A record with its checksum made right after its text was changed.
QByteArray Resummed(QByteArray record) {
    record.chop(2);
    const QByteArray bytes = QByteArray::fromHex(record.mid(2));
    int sum = 0;
    for (char b : bytes) sum += static_cast<uint8_t>(b);
    return record + QByteArray::number(~sum & 0xFF, 16).rightJustified(2, '0').toUpper();
}

class DeliveredImage : public SRecordTools, protected ScriptedOperator {
protected:
    void SetUp() override {
        SRecordTools::SetUp();
        if (!KPVflash) KPVflash = new TKPVflash;
        if (!KPZFlash) KPZFlash = new TKPZFlash;
        ClearKeptMessages();
        std::memset(PendingBootMessages, 0, sizeof PendingBootMessages);
        platform::SetWaitHook([](int) {});
        InstallOperator();
    }
    void TearDown() override {
        RemoveOperator();
        platform::SetWaitHook(nullptr);
    }
    // A fresh module waiting in its boot loader (handed over at start-up) at address 5.
    hvsim::SimModule& Module(const char* cls) {
        driver.modules_.clear();
        driver.ClearPending();
        hvsim::SimModule& m = driver.AddModule(std::string("class=") + cls + ",addr=5,boot=1");
        driver.ClearPending();
        driver.ClearSent();
        ForgetBoxes();
        return m;
    }
    // The byte-wise update of the file; *refusal gets the box when the file is refused.
    Image ByteWise(const QString& path, QString* refusal) {
        hvsim::SimModule& m = Module("0");
        KPVflash->FormActivate();
        KPVflash->SetInBootLoader(1);
        KPVflash->SetModuleId(0x228);
        fileAnswer = path;
        KPVflash->OpenBtnClick();
        KPVflash->Button1Click();
        if (!boxes.empty()) *refusal = boxes.back().text;
        else EXPECT_EQ(KPVflash->Message->text(), QStringLiteral("Programmed!"));
        return m.Boot()->Image();
    }
    // The same through the line-wise update.
    Image LineWise(const QString& path, QString* refusal) {
        hvsim::SimModule& m = Module("25");
        TKPZFlash& d = *KPZFlash;
        d.SetModuleId(0x228);
        d.SetInBootLoader(1);
        d.SetCommunicator(nullptr);
        d.FormActivate();
        fileAnswer = path;
        d.OpenBtnClick();
        d.Button1Click();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (d.Running() && std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_FALSE(d.Running());
        QCoreApplication::processEvents();
        if (!boxes.empty()) *refusal = boxes.back().text;
        else EXPECT_EQ(d.Message->text(), QStringLiteral("Finished!"));
        return m.LineBoot()->Image();
    }

    SimBusDriver driver;
};

TEST_F(DeliveredImage, EqualsTheImageSrecCatReadsForEveryFileBothTake) {
    struct Case {
        QString name;
        QByteArray file;
        const char* stricter = nullptr;  // srecord takes it (with a warning at most); the boot loaders cannot
    };
    std::vector<Case> cases;
    const struct {
        const char* name;
        int addressLength;
        uint32_t offset;
    } formats[] = {{"S19", 2, 0x1000}, {"S28", 3, 0x020000}, {"S37", 4, 0x08000000}};
    auto written = [](const SrecCatLayout& layout, uint32_t offset, int size) {
        QString error;
        const QByteArray bytes = SrecCat(RandomImage(size, static_cast<unsigned>(layout.blockSize)), offset, layout, &error);
        EXPECT_FALSE(bytes.isEmpty()) << error.toStdString();
        return bytes;
    };
    for (const auto& format : formats) {
        // Record lengths up to the largest data field (a length field of FF): from A0 on the boot
        // loaders count a record's characters wrongly, so such files are refused.
        const int largest = 255 - format.addressLength - 1;
        for (int length : {1, 7, 16, 31, 32, 64, 100, 153, largest}) {
            for (bool crlf : {false, true}) {
                SrecCatLayout layout;
                layout.addressLength = format.addressLength;
                layout.crlf = crlf;
                layout.blockSize = length;
                cases.push_back({QStringLiteral("%1 %2 bytes%3").arg(QLatin1String(format.name)).arg(length)
                                     .arg(crlf ? QStringLiteral(" CRLF") : QString()),
                                 written(layout, format.offset, 2 * length + 3),  // a short last record
                                 length == largest ? "too long for the boot loader" : nullptr});
            }
        }
        SrecCatLayout plain;
        plain.addressLength = format.addressLength;
        const QString name = QLatin1String(format.name);
        const QByteArray base = written(plain, format.offset, 100);
        QList<QByteArray> lines = base.split('\n');
        lines.removeAll(QByteArray());
        auto join = [](const QList<QByteArray>& l) { return l.join('\n') + '\n'; };
        const int firstData = 1, lastData = static_cast<int>(lines.size()) - 3;  // S0, data..., S5, S7/8/9
        // Without header and count records.
        SrecCatLayout bare = plain;
        bare.header = false;
        bare.count = false;
        cases.push_back({name + QStringLiteral(" without header and count"), written(bare, format.offset, 100)});
        // The count as an S6 record.
        QList<QByteArray> s6 = lines;
        const int count = static_cast<int>(lines[lastData + 1].mid(4, 4).toInt(nullptr, 16));
        s6[lastData + 1] = Resummed("S604" + QByteArray::number(count, 16).rightJustified(6, '0').toUpper() + "00");
        cases.push_back({name + QStringLiteral(" S6 count"), join(s6)});
        // Data records in reverse order.
        QList<QByteArray> unsorted = lines;
        std::reverse(unsorted.begin() + firstData, unsorted.begin() + lastData + 1);
        cases.push_back({name + QStringLiteral(" unsorted"), join(unsorted)});
        // A record repeated with the same data, and with one byte changed.
        QList<QByteArray> same = lines;
        same.insert(lastData + 1, lines[firstData]);
        cases.push_back({name + QStringLiteral(" overlap, same data"), join(same)});
        QList<QByteArray> different = lines;
        QByteArray changed = lines[firstData];
        const int digit = 4 + 2 * format.addressLength;
        changed[digit] = changed[digit] == '0' ? '1' : '0';
        different.insert(lastData + 1, Resummed(changed));
        cases.push_back({name + QStringLiteral(" overlap, different data"), join(different)});
        // A data record after the termination record.
        QList<QByteArray> after = lines;
        after.append(lines[firstData]);
        cases.push_back({name + QStringLiteral(" data after the termination record"), join(after),
                         "after the termination record"});
        // Data that run past the end of the address space.
        QList<QByteArray> past = lines;
        const QByteArray top(2 * format.addressLength, 'F');
        past[firstData] = Resummed(QByteArray("S") + lines[firstData][1] +
                                   QByteArray::number(format.addressLength + 3, 16).rightJustified(2, '0').toUpper() +
                                   top + "010200");
        cases.push_back({name + QStringLiteral(" past the end of the address space"), join(past),
                         "address out of range"});
    }

    int bothTake = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_FALSE(c.file.isEmpty());
        const QString path = dir.filePath(QStringLiteral("case.hex"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.file);
        f.close();
        Image expected;
        const bool srecord = SrecordTakes(path, &expected);
        QString error;
        const bool reader = ReaderTakes(c.file, &error);
        if (!srecord) {
            EXPECT_FALSE(reader) << "srecord refuses it, the reader takes it";
            continue;
        }
        if (c.stricter) {
            EXPECT_FALSE(reader);
            EXPECT_TRUE(error.contains(QLatin1String(c.stricter))) << error.toStdString();
            continue;
        }
        ASSERT_TRUE(reader) << error.toStdString();
        ++bothTake;
        QString refusal;
        EXPECT_EQ(LineWise(path, &refusal), expected);
        EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        // The byte-wise boot loader ends a file only on S9: S28 and S37 files are refused whole.
        refusal.clear();
        const Image byteWise = ByteWise(path, &refusal);
        const char termination = c.file.contains("\nS9") ? '9' : c.file.contains("\nS8") ? '8' : '7';
        if (termination == '9') {
            EXPECT_EQ(byteWise, expected);
            EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        } else {
            EXPECT_TRUE(byteWise.empty());
            EXPECT_TRUE(refusal.contains(QStringLiteral("the file ends with an S%1 record").arg(QLatin1Char(termination))))
                << refusal.toStdString();
        }
    }
    EXPECT_GE(bothTake, 40);
}

}  // namespace
