/*
 * Gives a fuzz target folders named after its process id, so parallel runs don't share files, and
 * hooks that return at once where the program would wait or ask. QuietProgram has to come first,
 * because it creates the settings folder that WriteSettingsFile writes into.
 */
#include "FuzzProgram.h"

#include "models/CHVModIOStd.h"
#include "models/RequestLoop.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <cstdlib>
#include <unistd.h>

namespace fuzzing {
namespace {

QByteArray& RunFolder() {
    static QByteArray folder;
    return folder;
}

void RemoveRunFolder() { QDir(QString::fromLocal8Bit(RunFolder())).removeRecursively(); }

}  // namespace

void QuietProgram(bool application) {
    // Settings and the virtual bus in a folder of this run's own (in memory where there is one).
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const QByteArray folder = QByteArray(base) + "/hevoran-fuzz-" + QByteArray::number(getpid());
    RunFolder() = folder;
    // Registered after RunFolder() has built its static string, so at exit the handler runs before
    // that string is destroyed.
    std::atexit(RemoveRunFolder);
    QDir().mkpath(QString::fromLocal8Bit(folder + "/config"));
    QDir().mkpath(QString::fromLocal8Bit(folder + "/runtime"));
    QFile::setPermissions(QString::fromLocal8Bit(folder + "/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The environment must be set before the QApplication below is built, since Qt picks its
    // platform plugin during construction.
    qputenv("XDG_CONFIG_HOME", folder + "/config");
    qputenv("XDG_RUNTIME_DIR", folder + "/runtime");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(platform::SettingsFolder());

    if (application) {
        // QApplication keeps references to argc and argv, so they must live as long as it does,
        // hence the statics.
        static int argc = 1;
        static char name[] = "hevoran-fuzz";
        static char* argv[] = {name, nullptr};
        static QApplication app(argc, argv);
    }
    platform::SetWaitHook([](int) {});
    platform::SetYieldHook([] {});
    models::SetRetryPause([] {});
    models::SetServiceRepeatPause([] {});
    platform::Script script;
    script.onMessage = [](const platform::MessageRequest&) { return platform::Answer::Ignore; };
    script.onInput = [](const platform::InputRequest&) { return std::optional<QString>(); };
    script.onFile = [](const platform::FileRequest&) { return QString(); };
    script.onColor = [](unsigned*) { return false; };
    platform::InstallScript(script);
}

QString WriteSettingsFile(const QString& name, const QByteArray& bytes) {
    const QString path = platform::SettingsFilePath(name);
    QFile f(path);
    // Truncating keeps a shorter input from ending in the previous one's bytes. The path is
    // returned even when the open fails.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
    return path;
}

void ForgetBoxes() { platform::ClearRecorded(); }

}  // namespace fuzzing
