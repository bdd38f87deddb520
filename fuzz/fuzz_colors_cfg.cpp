// Colors.cfg: the colour of each value row. A table written back reads back the same.
#include "FuzzProgram.h"

#include "dialogs/Color.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::QuietProgram(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzzing::WriteSettingsFile(
        QStringLiteral("Colors.cfg"), QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    colors::Table table = colors::Defaults();
    // No content may make the read fail: unlike a rejected input, a false result here aborts.
    if (!colors::ReadColorsFile(path, &table)) std::abort();
    // The colours are discarded; the conversion just has to cope with every code the file can
    // produce.
    for (const int code : table) colors::ToQColor(code);
    // Starts from the defaults again, not from table, so a row lost in writing can't match by
    // leftover.
    colors::Table again = colors::Defaults();
    if (!colors::ReadColorsFile(fuzzing::WriteSettingsFile(QStringLiteral("Colors.cfg"), colors::ColorsText(table)),
                                &again) ||
        again != table)
        std::abort();
    return 0;
}
