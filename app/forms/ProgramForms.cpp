/*
 * Keeps the one installed ProgramForms object and hands it out through Forms(). Until InstallForms
 * has supplied one, or after it was given null, callers get a fallback object whose calls end the
 * program.
 */
#include "forms/ProgramForms.h"

#include <QtGlobal>

#include <type_traits>

namespace forms {
namespace {

// Without the program's forms, or a test's stand-in: every call ends the program and says which.
class Uninstalled : public ProgramForms {
    // Being noreturn, it lets the overrides below that have a result do without a return
    // statement.
    [[noreturn]] static void Missing(const char* call) {
        qFatal("The program's forms are not installed (forms::InstallForms): %s was called", call);
    }

public:
    ModuleModel ShownModule(ProgramWindow) override { Missing("ShownModule"); }
    void ShowModule(ProgramWindow, ModuleModel) override { Missing("ShowModule"); }
    ModuleModel ModuleWithIdentifier(uint16_t) override { Missing("ModuleWithIdentifier"); }
    ModuleModel RegisteredModule(const QString&) override { Missing("RegisteredModule"); }
    QString ListNameOf(const void*) override { Missing("ListNameOf"); }
    void Close(ProgramWindow) override { Missing("Close"); }
    void CloseWindowsShowing(int) override { Missing("CloseWindowsShowing"); }
    void CloseChannelWindows() override { Missing("CloseChannelWindows"); }
    void EndRippleMeasurement() override { Missing("EndRippleMeasurement"); }
    void SetRegistryBusy(bool) override { Missing("SetRegistryBusy"); }
    TCANComunicator* Registry() override { Missing("Registry"); }
    void DeleteRegistry() override { Missing("DeleteRegistry"); }
    void Connect() override { Missing("Connect"); }
    void SendLineCommand(unsigned char) override { Missing("SendLineCommand"); }
    void EnableCrateButton(bool) override { Missing("EnableCrateButton"); }
    void HardwareSettingsSaved() override { Missing("HardwareSettingsSaved"); }
};

// A static inside the function is created on first use, so it is ready even for a call made during
// static initialisation.
std::unique_ptr<ProgramForms>& Installed() {
    static std::unique_ptr<ProgramForms> forms;
    return forms;
}

}  // namespace

// std::monostate is no pointer, so it needs its own branch; if constexpr keeps "return m" from
// being compiled for it.
const void* ModelPointer(const ModuleModel& model) {
    return std::visit(
        [](const auto& m) -> const void* {
            if constexpr (std::is_same_v<std::decay_t<decltype(m)>, std::monostate>) return nullptr;
            else return m;
        },
        model);
}

ProgramForms& Forms() {
    static Uninstalled none;
    return Installed() ? *Installed() : none;
}

// The assignment deletes the object installed before, so a reference obtained earlier from Forms()
// must not be used after this call.
void InstallForms(std::unique_ptr<ProgramForms> forms) { Installed() = std::move(forms); }

}  // namespace forms
