// Test main of the sweep: offscreen Qt, a temporary settings folder, the program's forms created once.
#include "support/ProgramFormsMain.h"

int main(int argc, char** argv) { return RunTestsWithProgramForms(argc, argv); }
