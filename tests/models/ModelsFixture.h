// Common ground of the model tests: the recording driver table, the 16-channel and I/O card
// windows, a model environment with its own CAN line, status timer, bus-status label and dialog
// timers, scripted operator boxes and an exit hook.
#pragma once

#include "models/CHVMod16Std.h"
#include "models/CHVModIOStd.h"
#include "models/CommGuard.h"
#include "models/KeptMessages.h"
#include "shell/Surroundings.h"
#include "models/RequestLoop.h"
#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "platform/VclTimer.h"
#include "support/ModelTable.h"
#include "support/RecordingDriver.h"
#include "windows/Hvviset16ch.h"
#include "windows/Hvvset16ch.h"
#include "support/MainWindowStandIn.h"

#include <QLabel>
#include <QPalette>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Gives each model test a known starting state around control windows that outlive it.
// CreateModelWindows makes the two global windows once and later tests reuse them, so SetUp resets
// their labels, modules and refresh timers before it installs the environment, the pauses, the
// dialog script and the exit hook. A question raised by a model then lands in boxes and takes its
// reply from answers. TearDown takes the installed pieces out again, because env and the state the
// lambdas capture die with the fixture object.
struct ModelsEnvironment : WithMainWindowStandIn<FormModelEnvironment> {
    uint16_t line = 0;
    bool liveInsertion = false;
    VclTimer configTimer{nullptr, 1000, true};   // a running dialog timer
    VclTimer suppliesTimer{nullptr, 1000, false};  // a stopped one
    VclTimer statusDialogTimer{nullptr, 1000, true};
    uint16_t CanLine() override { return line; }
    bool LiveInsertionOn() override { return liveInsertion; }
    std::vector<VclTimer*> ServiceDialogTimers() override { return {&configTimer, &suppliesTimer}; }
    std::vector<VclTimer*> StatusDialogTimers() override { return {&statusDialogTimer}; }
};

inline void CreateModelWindows() {
    if (!HV831xxx) HV831xxx = new THV831xxx;
    if (!HV815xxx) HV815xxx = new THV815xxx;
}

inline bool IsRed(const QLabel* label) { return label->palette().color(QPalette::WindowText) == Qt::red; }

class ModelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateModelWindows();
        for (QLabel* l : {HV831xxx->StatusLabel1, HV815xxx->StatusLabel1}) {
            l->clear();
            l->setPalette(QPalette());
        }
        HV831xxx->SetModule(nullptr);
        HV815xxx->SetModule(nullptr);
        HV815xxx->SetSelectedOutput(0);
        HV831xxx->TimerHVChRefresh->SetEnabled(true);
        HV815xxx->TimerHVChRefresh->SetEnabled(true);
        ClearKeptMessages();
        models::SetModelEnvironment(&env);
        // Empty functions replace the pauses, so a test that runs through many silent attempts
        // does not wait between them.
        models::SetRetryPause([] {});
        models::SetServiceRepeatPause([] {});
        platform::Script script;
        script.onMessage = [this](const platform::MessageRequest& r) {
            // The text is recorded before onQuestion runs, so the callback already finds this box
            // in boxes; the answer is picked afterwards, so the callback can still change answers.
            boxes.push_back(r.text.toStdString());
            if (onQuestion) onQuestion();
            // With no answer left the reply is Ignore: a test that scripts one Retry and meets two
            // questions gets Retry, then Ignore.
            if (answers.empty()) return platform::Answer::Ignore;
            platform::Answer a = answers.front();
            answers.erase(answers.begin());
            return a;
        };
        platform::InstallScript(script);
        platform::SetExitHook([this](int code) { exitCode = code; });
    }
    void TearDown() override {
        HV831xxx->TimerHVChRefresh->SetEnabled(false);
        HV815xxx->TimerHVChRefresh->SetEnabled(false);
        platform::RemoveScript();
        platform::ClearExitHook();
        models::SetRetryPause(nullptr);
        models::SetServiceRepeatPause(nullptr);
        models::SetModelEnvironment(nullptr);
    }

    RecordingDriver driver;
    ModelsEnvironment env;
    std::vector<std::string> boxes;
    std::vector<platform::Answer> answers;  // answers to the questions, in order (then Ignore)
    std::function<void()> onQuestion;       // runs while a question is open
    // Stays -1 until the exit hook runs, which keeps "no exit" apart from exit code 0 or 1.
    int exitCode = -1;
};

