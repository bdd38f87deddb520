#include "models/CHVMod8Std.h"

namespace models {

namespace {
// No hardware-voltage-limit text; everything goes to the status line of THV833xxx.
const StatusTextRule Rules8Std[] = {
    {1, 0x01, false, false, "Sumbit ErrV, ErrC, ErrT or ErrF is occured at CAN device "},
    {1, 0x04, false, false, "Savetyloop is not closed at CAN device "},
    {2, 0x40, true, false, "Temperature greater than 55°C at CAN device "},
    {1, 0x20, false, true, "Voltage supplies are out of bounds at CAN device "},
};
}  // namespace

// The bus-status label keeps its colour.
const FamilyPolicy Family8Std{.name = "voltage-and-current", .statusRules = Rules8Std,
                              .window = ProgramWindow::Hv8Std, .busStatusColour = BusStatusColour::KeepUnlessOk};

}  // namespace models
