// What the models read of the program around them: the configured CAN line, the main window's
// live-insertion flag, its general status timer and bus-status label, and the display timers of
// the service dialogs that a communication error stops. Implemented against the program's forms.
#pragma once

#include <cstdint>
#include <vector>

class QLabel;
class VclTimer;

namespace models {

uint16_t CanLine();                             // TCAN_HW_Dialog::GetCanLine
bool LiveInsertionOn();                         // the main window's live-insertion flag
VclTimer* MainStatusTimer();                    // THVMainForm GesStatTimer (null before it exists)
QLabel* BusStatusLabel();                       // THVMainForm StatLabel3
std::vector<VclTimer*> ServiceDialogTimers();   // TConfig Timer1, THWLim Timer1, TSupplies SupplyTimer
std::vector<VclTimer*> StatusDialogTimers();    // status and control dialogs' refresh timers

}  // namespace models
