// What the program's parts expect around them, set up once for a fuzz target: a settings folder of
// the run's own, the offscreen platform, waits, yields and retry pauses that return at once, and
// operator boxes answered without a person (Ignore, Cancel, no file).
#pragma once

#include <QByteArray>
#include <QString>

namespace fuzzing {

// From LLVMFuzzerInitialize; `application`: a QApplication is created (for parts that touch widgets
// or timers).
void QuietProgram(bool application);
// Writes a file of the settings folder and returns its path.
QString WriteSettingsFile(const QString& name, const QByteArray& bytes);
// Forgets the operator boxes recorded by the last input.
void ForgetBoxes();

}  // namespace fuzzing
