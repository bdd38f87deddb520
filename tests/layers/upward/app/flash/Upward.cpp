// A firmware dialog that reaches a window, the main window or the crate window.
#include "flash/Flashkpv.h"
#include "windows/Vmecanhviset12ch.h"
#include "shell/Tavrhvm.h"
#include "crate/Systemcrate.h"
#include "dialogs/Canhw.h"
