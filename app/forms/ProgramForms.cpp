#include "forms/ProgramForms.h"

namespace forms {
namespace {

std::unique_ptr<ProgramForms>& Installed() {
    static std::unique_ptr<ProgramForms> forms;
    return forms;
}

}  // namespace

ProgramForms& Forms() {
    static ProgramForms none;
    return Installed() ? *Installed() : none;
}

void InstallForms(std::unique_ptr<ProgramForms> forms) { Installed() = std::move(forms); }

}  // namespace forms
