// Access.cfg: the service access codes by key.
#include "FuzzInput.h"
#include "FuzzProgram.h"

#include "platform/AccessCodes.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::QuietProgram(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    // The first piece is an entry typed into a password box, the rest the file.
    const std::vector<uint8_t> typed = in.Piece(40);
    const QString entry = QString::fromLatin1(reinterpret_cast<const char*>(typed.data()), static_cast<qsizetype>(typed.size()));
    fuzzing::WriteSettingsFile(QStringLiteral("Access.cfg"), in.Rest());
    platform::ReloadAccessCodes();
    for (const char* key : {"KPV", "KPZ", "Identifier", "Bitrate", "Temperature", "UserDefinitions", "WindowFlash",
                            "WindowAdjustment", "WindowSetup", "WindowChannels", "WindowNominals", "CrateFlash",
                            "CrateReset", "CrateDbtNmt", ""}) {
        platform::AccessCodes(QLatin1String(key));
        platform::MatchesAccessCode(QLatin1String(key), entry);
    }
    return 0;
}
