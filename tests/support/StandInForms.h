// A stand-in for the program's forms (forms::ProgramForms) for tests that create a form without the
// main window and the other windows: every call is recorded by name and does nothing else. A test
// installs it on purpose (InstallStandInForms); without any installation the forms seam ends the
// program at its first call.
#pragma once

#include "forms/ProgramForms.h"

#include <memory>
#include <string>
#include <vector>

struct StandInForms : forms::ProgramForms {
    std::vector<std::string> calls;

    forms::ModuleModel ShownModule(ProgramWindow) override { return Call("ShownModule"), forms::ModuleModel(); }
    void ShowModule(ProgramWindow, forms::ModuleModel) override { Call("ShowModule"); }
    forms::ModuleModel ModuleWithIdentifier(uint16_t) override {
        return Call("ModuleWithIdentifier"), forms::ModuleModel();
    }
    forms::ModuleModel RegisteredModule(const QString&) override {
        return Call("RegisteredModule"), forms::ModuleModel();
    }
    QString ListNameOf(const void*) override { return Call("ListNameOf"), QString(); }
    void Close(ProgramWindow) override { Call("Close"); }
    void CloseWindowsShowing(int) override { Call("CloseWindowsShowing"); }
    void CloseChannelWindows() override { Call("CloseChannelWindows"); }
    void EndRippleMeasurement() override { Call("EndRippleMeasurement"); }
    void SetRegistryBusy(bool) override { Call("SetRegistryBusy"); }
    TCANComunicator* Registry() override { return Call("Registry"), nullptr; }
    void DeleteRegistry() override { Call("DeleteRegistry"); }
    void Connect() override { Call("Connect"); }
    void SendLineCommand(unsigned char) override { Call("SendLineCommand"); }
    void EnableCrateButton(bool) override { Call("EnableCrateButton"); }
    void HardwareSettingsSaved() override { Call("HardwareSettingsSaved"); }

private:
    void Call(const char* name) { calls.emplace_back(name); }
};

// Installs a fresh stand-in and returns it (owned by the forms seam until the next installation).
inline StandInForms& InstallStandInForms() {
    auto forms = std::make_unique<StandInForms>();
    StandInForms& installed = *forms;
    forms::InstallForms(std::move(forms));
    return installed;
}
