// The main of a test program that runs with the program's forms created once, as the program
// creates them: offscreen Qt, a temporary settings folder, the resolution classes. The start-up
// connection is run by the tests that want it, never by the main window's clock (on a slow
// machine its 1.1 s could pass during a test that spins the event loop).
#pragma once

#include "bus/CInit.h"
#include "platform/CommandLine.h"
#include "platform/VclTimer.h"
#include "shell/Forms.h"
#include "shell/Tavrhvm.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

inline int RunTestsWithProgramForms(int argc, char** argv) {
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
