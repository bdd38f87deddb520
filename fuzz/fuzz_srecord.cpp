// Firmware files: the S-record check, and what the update then takes from a file it accepted.
#include "flash/SRecord.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    flash::HexFile file;
    QString error;
    const bool ok = flash::ParseHexFile(QStringLiteral("fuzz.hex"), bytes, &file, &error);
    if (ok != error.isEmpty()) std::abort();  // a refusal names its reason, an accepted file has none
    flash::CountLines(bytes);
    if (!ok) return 0;
    for (const flash::HexRecord& r : file.records) {
        // The boot loader's last character of every accepted record lies inside the record.
        if (flash::LastCharacterIndex(r.text) >= r.text.size()) std::abort();
    }
    flash::IdentityTexts(file);
    return 0;
}
