// Sequence files of the I/O card window: whole numbers taken in threes.
#include "windows/Hvviset16ch.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::vector<THV815xxx::SequenceStep> steps;
    int line = 0;
    QString reason;
    if (!THV815xxx::ParseSequence(text, &steps, &line, &reason)) {
        // A refusal names a line of the file and a reason.
        if (reason.isEmpty() || line < 1 || line > text.count('\n') + 1) std::abort();
    }
    return 0;
}
