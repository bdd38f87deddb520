// The program's forms seam installed for a fixture's lifetime, for tests that create the forms they
// need one by one: dialogs, firmware dialogs and crate windows then reach those forms as in the program.
#pragma once

#include "forms/ProgramForms.h"
#include "shell/Surroundings.h"

struct ProgramFormsInstalled {
    ProgramFormsInstalled() { forms::InstallForms(MakeProgramForms()); }
    ~ProgramFormsInstalled() { forms::InstallForms(nullptr); }
    ProgramFormsInstalled(const ProgramFormsInstalled&) = delete;
    ProgramFormsInstalled& operator=(const ProgramFormsInstalled&) = delete;
};
