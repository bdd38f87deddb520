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

// The image as srec_cat writes it: header, data records of 32 bytes from `offset`, count record,
// termination record with the execution start address `offset`; empty when srec_cat fails or is
// missing (*error tells why).
inline QByteArray SrecCat(const QByteArray& image, uint32_t offset, int addressLength, bool crlf,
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
                     QStringLiteral("-address-length=%1").arg(addressLength),
                     QStringLiteral("-execution-start-address=%1").arg(offset)};
    if (crlf) args << QStringLiteral("-line-termination=crlf");
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(20000) || p.exitCode() != 0) {
        if (error) *error = QString::fromLocal8Bit(p.readAllStandardError());
        return QByteArray();
    }
    return p.readAllStandardOutput();
}
