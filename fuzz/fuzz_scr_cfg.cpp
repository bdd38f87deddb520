// Scr.cfg: the saved window positions, read by pair number.
#include "FuzzProgram.h"

#include "shell/Tavrhvm.h"

// Stores each input as Scr.cfg, then looks up pairs -1 to 19 in it; the positions are discarded,
// so only a crash or a sanitizer report counts.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::QuietProgram(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::WriteSettingsFile(QStringLiteral("Scr.cfg"),
                               QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    for (int pair = -1; pair <= 19; ++pair) {
        int top = 0;
        int left = 0;
        ReadScreenPosition(pair, &top, &left);
    }
    return 0;
}
