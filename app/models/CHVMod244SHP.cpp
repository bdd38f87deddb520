/*
 * Holds only data for the multi-channel family: the rules that turn status bits into operator
 * texts, and the policy record through which the shared classic model code finds them and its
 * window.
 */
#include "models/CHVMod244SHP.h"

namespace models {

namespace {
const StatusTextRule Rules244[] = {
    {1, 0x01, false, false, "Sumbit ErrV, ErrC, ErrT or ErrI is occured at CAN device "},
    {1, 0x04, false, false, "Savetyloop is not closed at CAN device "},
    {2, 0x40, true, false, "Temperature greater than 55°C at CAN device "},
    {1, 0x20, false, true, "Voltage supplies are out of bounds at CAN device "},
};
}  // namespace

// The bus-status label keeps its colour.
const FamilyPolicy Family244{.name = "multi-channel", .statusRules = Rules244, .window = ProgramWindow::Hv8f,
                             .busStatusColour = BusStatusColour::KeepUnlessOk};

}  // namespace models
