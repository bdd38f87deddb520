/*
 * Supplies the status texts and the policy record that the shared classic model uses for
 * 16-channel modules, and sends this family's own calibration write.
 */
#include "models/CHVMod16Std.h"

namespace models {

namespace {
const StatusTextRule Rules16[] = {
    {1, 0x01, false, false, "Sumbit ErrV, ErrC, ErrT or ErrF is occured at CAN device "},
    {1, 0x04, false, false, "Savetyloop is not closed at CAN device "},
    {1, 0x40, false, false, "Hardware voltage limit to low at CAN device "},
    {2, 0x40, true, false, "Temperature greater than 55°C at CAN device "},
    {1, 0x20, false, true, "Voltage supplies are out of bounds at CAN device "},
};
}  // namespace

const FamilyPolicy Family16{.name = "16-channel", .statusRules = Rules16, .window = ProgramWindow::Hv16};

}  // namespace models

// The cache takes the flag as given, without a reply; ReadPwmCalibration asks the module.
void CHVMod16Std::SetPwmCalibration(uint8_t flag) {
    models::SendWrite(GetModuleCanId() | models::KindWriteB, models::Message({0xDC, flag}));
    pwmCalibration_ = flag;
}
