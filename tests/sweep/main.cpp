// Test main of the sweep: offscreen Qt, a temporary settings folder, the program's forms created once.
#include "bus/CInit.h"
#include "platform/CommandLine.h"
#include "platform/VclTimer.h"
#include "shell/Forms.h"
#include "shell/Tavrhvm.h"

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
    HVMainForm->ActivateTimer1->SetEnabled(false);
    const int rc = RUN_ALL_TESTS();
    DestroyForms();
    delete Init;
    return rc;
}
