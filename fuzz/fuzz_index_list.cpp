// IndexList.txt: the parameter list of the user definitions. Every line is either an entry or
// counted as skipped, and every entry is found again by its name.
#include "dialogs/IndexList.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const IndexList list = ParseIndexList(text);
    const size_t lines = static_cast<size_t>(text.count('\n')) + 1;
    if (list.entries.size() + list.badLines.size() > lines) std::abort();
    int last = 0;
    for (const int line : list.badLines) {
        if (line <= last || line > static_cast<int>(lines)) std::abort();
        last = line;
    }
    for (const IndexEntry& e : list.entries) {
        if (e.name.isEmpty() || !list.IndexOf(e.name)) std::abort();
    }
    return 0;
}
