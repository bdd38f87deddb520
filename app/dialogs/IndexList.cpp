/*
 * Splits the list text into entries kept in file order; lookup runs from the front and compares
 * the whole name, case included, so the first of two equal names wins.
 */
#include "dialogs/IndexList.h"

#include "platform/TextFile.h"

std::optional<uint16_t> IndexList::IndexOf(const QString& name) const {
    for (const IndexEntry& e : entries)
        if (e.name == name) return e.index;
    return std::nullopt;
}

IndexList ParseIndexList(const QByteArray& text) {
    IndexList list;
    list.found = true;
    const QStringList lines = platform::Lines(text);
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        int start = 0;
        while (start < line.size() && line[start] == QLatin1Char(' ')) ++start;
        line = line.mid(start);
        if (line.trimmed().isEmpty()) continue;
        const int tab = line.indexOf(QLatin1Char('\t'));
        bool ok = false;
        // For "UVNominal0\t258" the tab is at 10 and the number becomes 258. With the tab at 0 (no
        // name) or -1 (no tab) nothing is converted and ok stays false.
        const uint number = tab > 0 ? line.mid(tab + 1).trimmed().toUInt(&ok, 10) : 0;
        if (tab <= 0 || !ok || number > 0xFFFF) {
            // Empty lines are counted too, so the number matches the line in the file.
            list.badLines.push_back(i + 1);
            continue;
        }
        list.entries.push_back(IndexEntry{line.left(tab), static_cast<uint16_t>(number)});
    }
    return list;
}

IndexList ReadIndexList(const QString& path) {
    QByteArray bytes;
    if (!platform::ReadFile(path, &bytes)) return {};
    return ParseIndexList(bytes);
}
