// Firmware files made by srec_cat of the Debian package srecord (a test dependency).
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdint>
#include <random>

// Image bytes from a seed.
inline QByteArray RandomImage(int size, unsigned seed = 17) {
    std::mt19937 random(seed);
    QByteArray image(size, '\0');
    for (char& c : image) c = static_cast<char>(random() & 0xFF);
    return image;
}

// How srec_cat writes a file.
struct SrecCatLayout {
    int addressLength = 2;  // 2: S19, 3: S28, 4: S37
    bool crlf = false;
    int blockSize = 32;     // data bytes per record
    bool header = true;     // S0
    bool count = true;      // S5
};

// The image as srec_cat writes it: header, data records from `offset`, count record, termination
// record with the execution start address `offset`; empty when srec_cat fails or is missing
// (*error tells why).
inline QByteArray SrecCat(const QByteArray& image, uint32_t offset, const SrecCatLayout& layout,
                          QString* error = nullptr) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("srec_cat"));
    if (tool.isEmpty()) {
        if (error) *error = QStringLiteral("srec_cat is missing (scripts/deps.sh installs the package srecord)");
        return QByteArray();
    }
    QTemporaryFile bin;
    if (!bin.open()) return QByteArray();
    bin.write(image);
    bin.flush();
    QStringList args{bin.fileName(), QStringLiteral("-binary"), QStringLiteral("-offset"), QString::number(offset),
                     QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("-motorola"),
                     QStringLiteral("-address-length=%1").arg(layout.addressLength),
                     QStringLiteral("-execution-start-address=%1").arg(offset),
                     QStringLiteral("-obs=%1").arg(layout.blockSize)};
    if (layout.crlf) args << QStringLiteral("-line-termination=crlf");
    if (!layout.header) args << QStringLiteral("-disable=header");
    if (!layout.count) args << QStringLiteral("-disable=data-count");
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(20000) || p.exitCode() != 0) {
        if (error) *error = QString::fromLocal8Bit(p.readAllStandardError());
        return QByteArray();
    }
    return p.readAllStandardOutput();
}

inline QByteArray SrecCat(const QByteArray& image, uint32_t offset, int addressLength, bool crlf,
                          QString* error = nullptr) {
    SrecCatLayout layout;
    layout.addressLength = addressLength;
    layout.crlf = crlf;
    return SrecCat(image, offset, layout, error);
}
