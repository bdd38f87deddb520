/*
 * Selects the Hv833 variant; all other behaviour is inherited.
 */
#include "windows/Hvviset8ch.h"

// Null at start; the constructor leaves it unset.
THV833xxx* HV833xxx = nullptr;

THV833xxx::THV833xxx(QWidget* parent) : EightChannelWindow<CHVMod8Std>(EightKind::Hv833, parent) {}
