// Shared helpers of the frame tests: a fresh settings folder per test and scripted dialogs.
#pragma once

#include "platform/OperatorDialogs.h"
#include "platform/Paths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace frametest {

// The settings folder of the test process (under the temporary XDG_CONFIG_HOME set by main).
inline QString Settings(const QString& name) { return platform::SettingsFilePath(name); }

inline void WriteSetting(const QString& name, const QByteArray& bytes) {
    QDir().mkpath(platform::SettingsFolder());
    QFile f(Settings(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

inline QByteArray ReadSetting(const QString& name) {
    QFile f(Settings(name));
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

// Empties the settings folder and installs a script that answers every box plainly.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(platform::SettingsFolder()).removeRecursively();
        QDir().mkpath(platform::SettingsFolder());
        platform::InstallScript(platform::Script{});
        platform::ClearRecorded();
    }
    void TearDown() override {
        platform::RemoveScript();
        platform::ClearRecorded();
    }
};

}  // namespace frametest
