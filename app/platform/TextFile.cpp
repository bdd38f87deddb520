/*
 * Moves whole files between disk and memory as raw bytes, and separately cuts such a buffer into
 * words or lines, decoding to Latin-1 text only after the cut.
 */
#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace platform {

bool WriteFileAtomic(const QString& path, const QByteArray& bytes, QString* error) {
    const QFileInfo info(path);
    QDir folder = info.absoluteDir();
    if (!folder.exists() && !folder.mkpath(QStringLiteral("."))) {
        if (error) *error = QStringLiteral("The folder %1 cannot be created").arg(folder.absolutePath());
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        if (error) *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    // Only commit puts the new content in the target's place; each earlier return leaves the old
    // file as it was.
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

// On failure *bytes keeps its former content.
bool ReadFile(const QString& path, QByteArray* bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    *bytes = file.readAll();
    return true;
}

QStringList Tokens(const QByteArray& bytes) {
    QStringList out;
    QByteArray word;
    for (char c : bytes) {
        // Runs of separators give no empty words, and form feed and vertical tab separate too.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            if (!word.isEmpty()) out << QString::fromLatin1(word);
            word.clear();
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty()) out << QString::fromLatin1(word);
    return out;
}

QStringList Lines(const QByteArray& bytes) {
    QStringList out;
    QByteArray line;
    for (char c : bytes) {
        if (c == '\n') {
            if (line.endsWith('\r')) line.chop(1);
            out << QString::fromLatin1(line);
            line.clear();
        } else {
            line.append(c);
        }
    }
    // Empty lines inside the text are kept but a final line end adds none: "a\r\n\r\nb\n" gives
    // "a", "", "b".
    if (!line.isEmpty()) {
        if (line.endsWith('\r')) line.chop(1);
        out << QString::fromLatin1(line);
    }
    return out;
}

}  // namespace platform
