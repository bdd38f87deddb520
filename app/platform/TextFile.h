// Reading and writing the small settings files byte for byte: texts are Latin-1 (the micro sign
// and the degree sign are one byte each), numbers in the C locale, CRLF accepted when reading.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

// Writes the bytes to a temporary file beside the target and renames it over the target, so a
// failure never leaves a half-written file. Creates the settings folder when it is missing.
// On failure returns false and, when error is given, the reason ("Permission denied", ...).
bool WriteFileAtomic(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Reads a whole file; false when it cannot be opened.
bool ReadFile(const QString& path, QByteArray* bytes);

// The whitespace-separated words of a text (blank, tab, CR, LF), as Latin-1 texts.
QStringList Tokens(const QByteArray& bytes);
// The lines of a text without their line ends ("\n" or "\r\n").
QStringList Lines(const QByteArray& bytes);

// Latin-1 <-> text.
inline QString FromLatin1(const QByteArray& b) { return QString::fromLatin1(b); }
inline QByteArray ToLatin1(const QString& s) { return s.toLatin1(); }

}  // namespace platform
