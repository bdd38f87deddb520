// The parameter list of the user definitions (IndexList.txt in the settings folder): one entry per
// line, a name, a tab and the decimal parameter index, e.g. "UVNominal0\t258". Blanks before the
// name and around the index are ignored, empty lines skipped. A line that is not of this form (no
// tab, no name, an index that is no number from 0 to 65535) is skipped and its number kept, so
// that the dialog can tell the operator once.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct IndexEntry {
    QString name;
    uint16_t index = 0;
};

struct IndexList {
    std::vector<IndexEntry> entries;
    std::vector<int> badLines;  // 1-based numbers of the skipped lines
    bool found = false;         // the file could be read

    // The index of the first entry with exactly this name.
    std::optional<uint16_t> IndexOf(const QString& name) const;
};

IndexList ParseIndexList(const QByteArray& text);
// Reads the file; an empty list (found false) when it cannot be read.
IndexList ReadIndexList(const QString& path);
