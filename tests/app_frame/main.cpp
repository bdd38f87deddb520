// Test main of the frame tests: offscreen Qt, a temporary settings folder, the forms created once.
#include "bus/CInit.h"
#include "platform/CommandLine.h"
#include "shell/Forms.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    platform::SetArguments({QStringLiteral("hevoran")});
    Init = new CInit();
    CreateForms();
    const int rc = RUN_ALL_TESTS();
    DestroyForms();
    delete Init;
    return rc;
}
