/*
 * Builds the eight-channel window for CHVMod24SHP with kind Hv8323.
 */
#include "windows/Hvvset8chm.h"

THV832xx3* HV832xx3 = nullptr;

THV832xx3::THV832xx3(QWidget* parent) : EightChannelWindow<CHVMod24SHP>(EightKind::Hv8323, parent) {}
