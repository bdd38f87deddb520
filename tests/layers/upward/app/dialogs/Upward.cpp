// A dialog that reaches a window, the main window, a firmware dialog or the crate window.
#include "dialogs/Supply.h"
#include "windows/Hvvset16ch.h"
#include "shell/Tavrhvm.h"
#include "flash/Flashkpv.h"
#include "crate/Cratebox.h"
#include "forms/ProgramForms.h"
