// res.cfg: the resolution classes, and the display formats built from them.
#include "FuzzProgram.h"

#include "bus/CInit.h"

// Parses each input as resolution text into a new CInit, compares every class with an untouched
// one, and runs the unit texts and value formats where they differ. The formatted texts are
// discarded, so only a crash or a sanitizer report counts.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::QuietProgram(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once and never given input text, so it stays the reference for all inputs.
    static const CInit defaults(QStringLiteral("/nonexistent/res.cfg"));
    CInit init(QStringLiteral("/nonexistent/res.cfg"));
    init.ReadResolutionText(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    for (int cls = -1; cls <= CInit::kClasses; ++cls) {
        // The formats of the classes the file changed (and of one outside the table).
        const bool changed = init.GetVoltageDigits(cls) != defaults.GetVoltageDigits(cls) ||
                             init.GetCurrentDigits(cls) != defaults.GetCurrentDigits(cls) ||
                             init.GetVoltageExponent(cls) != defaults.GetVoltageExponent(cls) ||
                             init.GetCurrentExponent(cls) != defaults.GetCurrentExponent(cls);
        // Skips unchanged classes to save time; class -1 is formatted for every input.
        if (!changed && cls != -1) continue;
        init.VoltageUnitText(cls);
        init.CurrentUnitText(cls);
        for (const double nominal : {0.0, 6000.0, 0.003, -1e30}) {
            init.FormatValue('V', nominal, 1234.5678, cls);
            init.FormatValue('C', nominal, 0.00012345, cls);
            init.FormatValue('R', nominal, 55.5, cls);
        }
    }
    return 0;
}
