// Common ground of the classic family tests: the recording driver table, the family windows,
// a model environment with its own CAN line, status timer and bus-status label, scripted
// operator boxes and an exit hook.
#pragma once

#include "shell/Surroundings.h"
#include "models/RequestLoop.h"
#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "platform/VclTimer.h"
#include "support/ModelTable.h"
#include "support/RecordingDriver.h"
#include "windows/Hvviset8ch.h"
#include "windows/Hvviset8chf.h"
#include "windows/Hvvset2chhp.h"
#include "windows/Hvvset2chstd.h"
#include "windows/Hvvset8ch.h"
#include "windows/Hvvset8chm.h"
#include "support/MainWindowStandIn.h"

#include <QLabel>
#include <QPalette>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Tests may change line and serviceTimers directly; the overrides read them on each call.
struct ClassicEnvironment : WithMainWindowStandIn<FormModelEnvironment> {
    uint16_t line = 0;
    uint16_t CanLine() override { return line; }
    std::vector<VclTimer*> serviceTimers;
    std::vector<VclTimer*> ServiceDialogTimers() override { return serviceTimers; }
    std::vector<VclTimer*> StatusDialogTimers() override { return {}; }
};

// The family windows exist once for the whole test program, as in the program.
inline void CreateClassicWindows() {
    // Each window is created at the first call and then kept, so repeated calls are harmless. Qt
    // widgets need a QApplication, so this is called from SetUp and not during static
    // initialisation.
    if (!HV832xxx) HV832xxx = new THV832xxx;
    if (!HV832xx3) HV832xx3 = new THV832xx3;
    if (!HV833xxx) HV833xxx = new THV833xxx;
    if (!HV834xxx) HV834xxx = new THV834xxx;
    if (!HV861xxx) HV861xxx = new THV861xxx;
    if (!HV862xxx) HV862xxx = new THV862xxx;
}

class ClassicTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateClassicWindows();
        // The windows outlive the single test, so texts and module pointers of the test before are
        // removed here. A leftover text would otherwise pass for a new event.
        for (QLabel* l : {HV832xxx->StatusLabel1, HV832xx3->StatusLabel1, HV833xxx->StatusLabel1, HV834xxx->StatusLabel1,
                          HV861xxx->StatusLabel1, HV862xxx->StatusLabel1})
            l->clear();
        HV832xxx->SetModule(nullptr);
        HV832xx3->SetModule(nullptr);
        HV833xxx->SetModule(nullptr);
        HV834xxx->SetModule(nullptr);
        HV861xxx->SetModule(nullptr);
        HV862xxx->SetModule(nullptr);
        models::SetModelEnvironment(&env);
        // Retries follow one another without a pause, which keeps the tests with five unanswered
        // attempts fast.
        models::SetRetryPause([] {});
        platform::Script script;
        // Records the text of each box and returns answer as it is at that moment, so a test can
        // change the operator's choice half-way.
        script.onMessage = [this](const platform::MessageRequest& r) {
            boxes.push_back(r.text.toStdString());
            return answer;
        };
        platform::InstallScript(script);
        platform::SetExitHook([this](int code) { exitCode = code; });
    }
    // The script, the exit hook and the environment all refer to this fixture object, so they must
    // be withdrawn before it is destroyed.
    void TearDown() override {
        platform::RemoveScript();
        platform::ClearExitHook();
        models::SetRetryPause(nullptr);
        models::SetModelEnvironment(nullptr);
    }

    // Requests (WriteRead) sent so far.
    int Requests() const { return driver.RequestCount(); }

    // A fresh driver for each test, so recorded frames and request counts start from zero.
    RecordingDriver driver;
    ClassicEnvironment env;
    std::vector<std::string> boxes;
    platform::Answer answer = platform::Answer::Ignore;
    // Stays -1 as long as no exit was requested, which tells that apart from an exit with code 0.
    int exitCode = -1;
};

// Looks at the text colour of the label's palette, not at a style sheet or the background.
inline bool IsRed(const QLabel* label) { return label->palette().color(QPalette::WindowText) == Qt::red; }
