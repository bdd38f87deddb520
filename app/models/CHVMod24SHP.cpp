#include "models/CHVMod24SHP.h"

namespace models {

namespace {

// The sum-error, temperature and supplies texts always go to THV832xxx; the safety-loop text
// (sink 1) goes to THV832xx3 for a class-3 module. No hardware-voltage-limit text.
const StatusTextRule Rules24[] = {
    {1, 0x01, false, false, "Sumbit ErrV, ErrC, ErrT or ErrF is occured at CAN device "},
    {1, 0x04, false, false, "Savetyloop is not closed at CAN device ", 1},
    {2, 0x40, true, false, "Temperature greater than 55°C at CAN device "},
    {1, 0x20, false, true, "Voltage supplies are out of bounds at CAN device "},
};

ProgramWindow StatusWindow24(int deviceClass, int sink) {
    return sink == 1 && deviceClass == 3 ? ProgramWindow::Hv8m : ProgramWindow::Hv8;
}

ProgramWindow Window24(int deviceClass) { return deviceClass == 3 ? ProgramWindow::Hv8m : ProgramWindow::Hv8; }

}  // namespace

// The bus-status label keeps its colour.
const FamilyPolicy Family24{.name = "8-channel 24-bit", .statusRules = Rules24, .statusWindow = StatusWindow24,
                            .refreshWindow = Window24, .busStatusColour = BusStatusColour::KeepUnlessOk};

}  // namespace models
