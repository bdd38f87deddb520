/*
 * Checks that a path names an existing executable file, then starts it detached or passes it to
 * the installed hook. A failed step returns false and writes its reason if the caller gave a place
 * for it; on success the reason is left untouched.
 */
#include "platform/Launcher.h"

#include <QFileInfo>
#include <QProcess>

namespace platform {

namespace {
std::function<bool(const QString&, const QStringList&)>& Hook() {
    static std::function<bool(const QString&, const QStringList&)> hook;
    return hook;
}
}  // namespace

bool StartProgram(const QString& program, const QStringList& arguments, QString* reason) {
    const QFileInfo file(program);
    // A folder exists too and can count as executable, hence the isFile test.
    if (program.isEmpty() || !file.exists() || !file.isFile()) {
        if (reason) *reason = QStringLiteral("not found");
        return false;
    }
    if (!file.isExecutable()) {
        if (reason) *reason = QStringLiteral("not executable");
        return false;
    }
    // A relative program path is made absolute here, for the hook as for the real start.
    const bool started = Hook() ? Hook()(file.absoluteFilePath(), arguments)
                                : QProcess::startDetached(file.absoluteFilePath(), arguments);
    if (!started) {
        if (reason) *reason = QStringLiteral("could not be started");
        return false;
    }
    return true;
}

void SetStartProgramHook(std::function<bool(const QString&, const QStringList&)> hook) { Hook() = std::move(hook); }

}  // namespace platform
