// What the models and the main window use of the control windows: module binding, the output
// pair of the I/O card window, and the group status words shown by the 8-channel windows.
#include "ModelsFixture.h"

#include "models/CHVMod8Std.h"
#include "windows/Hvviset8ch.h"

namespace {

class WindowServices : public ModelsTest {};

TEST_F(WindowServices, SequenceGroupOfTheSelectedOutput) {
    const std::pair<int, int> rows[] = {{0, 0}, {1, 0}, {2, 2}, {3, 2}, {4, 4}, {5, 4}, {6, 6}, {7, 6}, {-1, 6}, {99, 6}};
    for (auto [output, group] : rows) {
        HV815xxx->SetSelectedOutput(output);
        EXPECT_EQ(HV815xxx->GetSequenceGroup(), group) << output;
    }
}

TEST_F(WindowServices, GroupStatusWordShownAsHexWithBinaryHint) {
    THV833xxx window;
    window.ShowGroupStatus(1);  // no module bound: nothing read
    EXPECT_EQ(driver.RequestCount(), 0);
    CHVMod8Std model;
    model.SetModuleId(0x228);
    window.SetModule(&model);
    driver.Answer({0xC4, 0x00, 0x2A});
    window.ShowGroupStatus(1);
    EXPECT_EQ(window.ErrV1->text(), "0x002a");
    EXPECT_EQ(window.ErrV1->toolTip(), "0000000000101010");
    window.ShowGroupStatus(4);  // the voltage-and-current window shows no fourth word
    EXPECT_EQ(driver.RequestCount(), 1);
}

}  // namespace
