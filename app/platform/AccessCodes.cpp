/*
 * Looks up access codes in a table that is built on the first lookup and then kept. Building
 * starts from the built-in defaults and lays the entries of Access.cfg over them. Lookup and
 * reload share the table under one mutex, and a reload only empties it, so the file is read again
 * at the next lookup.
 */
#include "platform/AccessCodes.h"

#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <QMap>

#include <mutex>
#include <optional>

namespace platform {
namespace {

QMap<QString, QStringList> Defaults() {
    QMap<QString, QStringList> d;
    d[QStringLiteral("KPV")] = {QStringLiteral("wiq5tromdZRV")};
    d[QStringLiteral("KPZ")] = {QStringLiteral("wiq5tromdZRZ"), QStringLiteral("wiq5tromdZTZ"),
                                QStringLiteral("wiq5tromdZWZ"), QStringLiteral("wiq5tromdZKZ"),
                                QStringLiteral("wiq5tromdZGZ")};
    d[QStringLiteral("Identifier")] = {QStringLiteral("Pyrnodux")};
    d[QStringLiteral("Bitrate")] = {QStringLiteral("Pyrnodwel")};
    d[QStringLiteral("Temperature")] = {QStringLiteral("Pyrnodaskel")};
    d[QStringLiteral("UserDefinitions")] = {QStringLiteral("Kolvamutres")};
    // The password boxes of the module control windows.
    d[QStringLiteral("WindowFlash")] = {QStringLiteral("wiq5tromd")};
    d[QStringLiteral("WindowAdjustment")] = {QStringLiteral("ebun")};
    d[QStringLiteral("WindowSetup")] = {QStringLiteral("Pyrnod")};
    d[QStringLiteral("WindowChannels")] = {QStringLiteral("DuLo")};  // channels-available display
    d[QStringLiteral("WindowNominals")] = {QStringLiteral("Zelburin")};  // I/O card nominal values
    // The password boxes of the crate monitoring window and the crate list.
    d[QStringLiteral("CrateFlash")] = {QStringLiteral("wiq5tromd")};
    d[QStringLiteral("CrateReset")] = {QStringLiteral("bravoqen")};
    d[QStringLiteral("CrateDbtNmt")] = {QStringLiteral("KQWN")};
    return d;
}

std::mutex& Lock() {
    static std::mutex m;
    return m;
}
// Empty means not loaded yet; touch it only while holding Lock().
std::optional<QMap<QString, QStringList>>& Table() {
    static std::optional<QMap<QString, QStringList>> t;
    return t;
}

QMap<QString, QStringList> Load() {
    QMap<QString, QStringList> table = Defaults();
    QByteArray bytes;
    if (!platform::ReadFile(platform::SettingsFilePath(QStringLiteral("Access.cfg")), &bytes)) return table;
    QMap<QString, QStringList> fromFile;
    for (const QString& line : platform::Lines(bytes)) {
        const int tab = line.indexOf(QLatin1Char('\t'));
        // Skips lines without a tab and lines that begin with one.
        if (tab <= 0) continue;
        const QString key = line.left(tab).trimmed();
        // Unlike the key, the code is not trimmed: blanks around it and further tabs count as part
        // of it.
        const QString code = line.mid(tab + 1);
        if (key.isEmpty() || code.isEmpty()) continue;
        fromFile[key] << code;
    }
    // A key's whole list is replaced, not extended: a single "KPZ" line leaves one code in place
    // of the five defaults.
    for (auto it = fromFile.cbegin(); it != fromFile.cend(); ++it) table[it.key()] = it.value();
    return table;
}

}  // namespace

QStringList AccessCodes(const QString& key) {
    std::lock_guard<std::mutex> g(Lock());
    // Loading under the lock keeps simultaneous first callers from each reading the file.
    if (!Table()) Table() = Load();
    return Table()->value(key);
}

bool MatchesAccessCode(const QString& key, const QString& entry) {
    // Takes no lock here, since AccessCodes locks the same non-recursive mutex. An unknown key
    // gives an empty list, which matches nothing.
    return AccessCodes(key).contains(entry, Qt::CaseSensitive);
}

void ReloadAccessCodes() {
    std::lock_guard<std::mutex> g(Lock());
    Table().reset();
}

}  // namespace platform
