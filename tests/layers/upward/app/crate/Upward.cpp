// A crate window that reaches a control window or the main window.
#include "flash/Flashkfp.h"
#include "windows/Krlp_hv_channels.h"
#include "shell/Tavrhvm.h"
#include "dialogs/Bitrate.h"
