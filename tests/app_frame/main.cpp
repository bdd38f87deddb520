// Test main of the frame tests: offscreen Qt, a temporary settings folder, the forms created once.
#include "tests/support/ProgramFormsMain.h"

int main(int argc, char** argv) { return RunTestsWithProgramForms(argc, argv); }
