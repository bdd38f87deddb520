// A control window that reaches the main window or the crate window.
#include "windows/ModuleControlWindow.h"
#include "shell/Progressform.h"
#include "crate/Crate.h"
#include "dialogs/Supply.h"
#include "flash/Flashkpz.h"
