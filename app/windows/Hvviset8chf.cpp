/*
 * Fixes the shared eight-channel window to one model type and kind.
 */
#include "windows/Hvviset8chf.h"

THV834xxx* HV834xxx = nullptr;

THV834xxx::THV834xxx(QWidget* parent) : EightChannelWindow<CHVMod244SHP>(EightKind::Hv834, parent) {}
