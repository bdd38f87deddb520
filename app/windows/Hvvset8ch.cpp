/*
 * Builds the eight-channel window for CHVMod24SHP with kind Hv832.
 */
#include "windows/Hvvset8ch.h"

THV832xxx* HV832xxx = nullptr;

THV832xxx::THV832xxx(QWidget* parent) : EightChannelWindow<CHVMod24SHP>(EightKind::Hv832, parent) {}
