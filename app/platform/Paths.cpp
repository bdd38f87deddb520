/*
 * Works out the settings, program and installation folders anew at each call, from the
 * environment, the running executable and install.cfg. InstallFolder builds on the other two: it
 * reads its setting from the settings folder and falls back to the parent of the program folder.
 * Only the override of the program folder is kept as state, behind a mutex.
 */
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

std::mutex& Lock() {
    static std::mutex m;
    return m;
}
QString& ProgramFolderOverride() {
    static QString s;
    return s;
}

}  // namespace

QString SettingsFolder() {
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    // The XDG rules call for an absolute path; a relative one is ignored like a missing one.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
        base = (home.isEmpty() ? QDir::homePath() : home) + QStringLiteral("/.config");
    }
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    return base + QStringLiteral("tavr Morandik GmbH/Hevoran/");
}

QString SettingsFilePath(const QString& name) { return SettingsFolder() + name; }

void SetProgramFolderOverride(const QString& folder) {
    std::lock_guard<std::mutex> g(Lock());
    ProgramFolderOverride() = folder;
}

QString ProgramFolder() {
    {
        std::lock_guard<std::mutex> g(Lock());
        if (!ProgramFolderOverride().isEmpty()) return ProgramFolderOverride();
    }
    // applicationDirPath needs the application object. Before that exists, the link /proc/self/exe
    // leads to the executable.
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return QFileInfo(exe.symLinkTarget()).absolutePath();
}

QString InstallFolder() {
    QFile setting(SettingsFilePath(QStringLiteral("install.cfg")));
    if (setting.open(QIODevice::ReadOnly)) {
        const QString line = QString::fromUtf8(setting.readLine()).trimmed();
        if (!line.isEmpty()) {
            // Trailing slashes are cut, but a plain "/" keeps its only character.
            QString folder = line;
            while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
            return folder;
        }
    }
    // A program in "/opt/x/bin" gives "/opt/x/bin/..", cleaned to "/opt/x".
    return QDir::cleanPath(ProgramFolder() + QStringLiteral("/.."));
}

QString LibraryFileName(const QString& name) {
    if (name.endsWith(QStringLiteral(".dll"), Qt::CaseInsensitive)) {
        return QStringLiteral("lib") + name.left(name.size() - 4) + QStringLiteral(".so");
    }
    return name;
}

QString LibraryPath(const QString& name) {
    const QString file = LibraryFileName(name);
    if (QDir::isAbsolutePath(file)) return file;
    return QDir(ProgramFolder()).absoluteFilePath(file);
}

}  // namespace platform
