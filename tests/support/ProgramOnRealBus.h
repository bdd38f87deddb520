// The program's main window and module registry against simulated modules on a virtual bus of
// their own, with the program's surroundings installed and the operator scripted (every box
// answered Ignore unless the test says otherwise). A fixture derives from it and, in SetUp:
//   EnterProgram(); bus.Open(...), bus.AddModule(...); OpenMainWindow(); its windows; StartRegistry(...);
// and in TearDown: closes its windows; StopRegistry(); lets its windows go; LeaveProgram().
#pragma once

#include "bus/Cancom.h"
#include "models/KeptMessages.h"
#include "platform/CommandLine.h"
#include "shell/Surroundings.h"
#include "shell/Tavrhvm.h"
#include "support/QuietRegistryHost.h"
#include "support/RealBus.h"
#include "support/ScriptedOperator.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class ProgramOnRealBus : public ::testing::Test, public ScriptedOperator {
protected:
    // The program's surroundings, settings in a folder of the test's own, no command-line
    // arguments, no kept messages, the scripted operator.
    void EnterProgram() {
        ASSERT_TRUE(config.isValid());
        InstallProgramSurroundings();
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        platform::SetArguments({"hevoran"});
        ClearKeptMessages();
        messageAnswer = platform::Answer::Ignore;
        InstallOperator();
    }
    // The main window, its activation timer stopped (tests activate what they need).
    void OpenMainWindow() {
        form = std::make_unique<THVMainForm>();
        HVMainForm = form.get();
        form->ActivateTimer1->SetEnabled(false);
    }
    // The registry takes the modules' log-ons until `loggedOn` holds, then belongs to the main window.
    void StartRegistry(const std::function<bool()>& loggedOn) { StartRegistry(host, loggedOn); }
    void StartRegistry(RegistryHost& registryHost, const std::function<bool()>& loggedOn) {
        reg = std::make_unique<TCANComunicator>(&registryHost);
        RealBus::TakeLogOns(*reg, loggedOn);
        form->Registry = reg.get();
    }
    void StopRegistry() {
        if (form) form->Registry = nullptr;
        reg.reset();
    }
    void LeaveProgram() {
        HVMainForm = nullptr;
        form.reset();
        bus.Close();
        RemoveOperator();
        qunsetenv("XDG_CONFIG_HOME");
        RemoveProgramSurroundings();
    }

    QTemporaryDir config;
    RealBus bus;
    QuietRegistryHost host;
    std::unique_ptr<THVMainForm> form;
    std::unique_ptr<TCANComunicator> reg;
};
