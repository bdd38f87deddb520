// Starts an outside program of the installation (the calibration program of the HV converter
// window): the executable with an argument list, never through a shell, not waited for. Tests
// install a hook that receives the call instead.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

// Starts the program detached with the arguments as they are; false with the reason when it
// cannot be started (no such file, not executable, the system refused).
bool StartProgram(const QString& program, const QStringList& arguments, QString* reason = nullptr);

// The hook gets the program and the arguments after the file checks and says whether it started;
// an empty function restores real starting.
void SetStartProgramHook(std::function<bool(const QString&, const QStringList&)> hook);

}  // namespace platform
