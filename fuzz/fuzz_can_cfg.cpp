// can.cfg: the nine words of the CAN hardware settings. What the dialog writes back from accepted
// settings reads back as the same settings.
#include "FuzzProgram.h"

#include "bus/Canhw.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::QuietProgram(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzzing::WriteSettingsFile(
        QStringLiteral("can.cfg"), QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    CanSettings s;
    QString reason;
    // Rejecting an input is a normal outcome, but it must come with a reason; a refusal with an
    // empty text counts as a failure.
    if (!ReadCanSettings(path, &s, &reason)) {
        if (reason.isEmpty()) std::abort();
        return 0;
    }
    // Only accepted settings get this far, so the text built from them has to be accepted as well.
    const QByteArray text = CanSettingsText(s.hardwareType, s.port, s.interrupt, s.bitRate, s.clearConnection,
                                            s.crateUnit, s.fastCommunication, s.crateKeepAlive,
                                            QString::number(s.canLine));
    CanSettings again;
    // The text overwrites the input's file under the same name, so s must already hold all the
    // values needed for the comparison.
    if (!ReadCanSettings(fuzzing::WriteSettingsFile(QStringLiteral("can.cfg"), text), &again)) std::abort();
    // Fields are compared, not bytes, so the input may be laid out differently from the written
    // text.
    if (again.hardwareType != s.hardwareType || again.port != s.port || again.interrupt != s.interrupt ||
        again.bitRate != s.bitRate || again.clearConnection != s.clearConnection || again.crateUnit != s.crateUnit ||
        again.fastCommunication != s.fastCommunication || again.crateKeepAlive != s.crateKeepAlive ||
        again.canLine != s.canLine)
        std::abort();
    return 0;
}
