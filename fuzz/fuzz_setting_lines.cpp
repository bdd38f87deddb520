// The settings files of which the program reads the first line: Firmware.cfg (the factory
// firmware folder), InitORVAT.cfg (the profile option), install.cfg (the installation folder) and
// Calibration.cfg (the calibration program). Each gives one line of text or its default; the
// profile option written back reads back the same.
#include "FuzzProgram.h"

#include "dialogs/Modulehvsource.h"
#include "flash/Flashkpv.h"
#include "platform/CommandLine.h"
#include "platform/Paths.h"
#include "shell/Profiles.h"

#include <cstdlib>

namespace {

void OneLine(const QString& text) {
    if (text.contains(QLatin1Char('\n'))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::QuietProgram(false);
    // The maker word as second argument: the firmware folder comes from Firmware.cfg.
    platform::SetArguments({QStringLiteral("hevoran"), QStringLiteral("x"), QStringLiteral("tavr")});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const char* name : {"Firmware.cfg", "install.cfg", "Calibration.cfg"})
        fuzzing::WriteSettingsFile(QLatin1String(name), bytes);
    const QString option = fuzzing::WriteSettingsFile(QStringLiteral("InitORVAT.cfg"), bytes);

    OneLine(flash::FirmwareFolder());
    OneLine(platform::InstallFolder());
    OneLine(THVSource::CalibrationProgram());
    const bool match = profiles::ReadProfileOption(option);
    QString error;
    if (!profiles::WriteProfileOption(option, match, &error) || profiles::ReadProfileOption(option) != match)
        std::abort();
    return 0;
}
