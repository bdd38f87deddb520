// What the models and the main window use of the control windows: module binding, the output
// pair of the I/O card window, and the group status words shown by the 8-channel windows.
#include "ModelsFixture.h"

#include "bus/ModelBinding.h"
#include "dialogs/Groupstatmask.h"
#include "dialogs/KrlpProbe.h"
#include "models/CHVMod8Std.h"
#include "windows/Hvviset8ch.h"

#include <QListWidget>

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
    EXPECT_EQ(window.ErrV1->toolTip(), " 0000 0000 0010 1010");
    window.ShowGroupStatus(4);  // the voltage-and-current window shows no fourth word
    EXPECT_EQ(driver.RequestCount(), 1);
}

TEST_F(WindowServices, FreedModelIsLetGoByItsWindow) {
    CHVModIOStd card;
    CHVModIOStd other;
    HV815xxx->SetModule(&card);
    HV815xxx->TimerHVChRefresh->SetEnabled(true);
    UnbindModelEverywhere(&other);
    EXPECT_EQ(HV815xxx->GetModule(), &card);
    UnbindModelEverywhere(&card);
    EXPECT_EQ(HV815xxx->GetModule(), nullptr);
    EXPECT_FALSE(HV815xxx->TimerHVChRefresh->Enabled());
}

TEST_F(WindowServices, KrlpProbeTellsTheFamilyByTheValidMark) {
    env.line = 1;
    KrlpProbeRecord probe;
    InitKrlpProbe(probe, 0x1229);
    driver.Answer({0x12, 0x80, 0x00, 0x01, 0x02, 0x03}, "07:00:00.000");
    KrlpProbeRecord r = ReadKrlpProbe(probe);
    EXPECT_EQ(r.cell.valid, ValidMark);
    EXPECT_EQ(r.cell.value, 0x00010203u);
    EXPECT_STREQ(r.cell.time, "07:00:00.000");
    driver.Answer({0x12, 0x80, 0x00});  // shorter than the four value bytes
    EXPECT_EQ(ReadKrlpProbe(probe).cell.valid, InvalidMark);
    EXPECT_EQ(ReadKrlpProbe(probe).cell.valid, InvalidMark);  // no answer
    const std::vector<SentFrame> sent = driver.Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], Read(0x1229, {0x12, 0x80}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(WindowServices, GroupStatusMaskListsChannelsDownward) {
    TGroupStatusMask dialog;
    EXPECT_EQ(dialog.windowTitle(), "Group status error");
    dialog.SetChannelCount(8);
    dialog.FormActivate();
    ASSERT_EQ(dialog.ItemCount(), 8);
    EXPECT_EQ(dialog.GroupStatCkLBox->item(0)->text(), "chn7");
    EXPECT_EQ(dialog.GroupStatCkLBox->item(7)->text(), "chn0");
    EXPECT_FALSE(dialog.Checked(0));
    dialog.SetAllClick();
    EXPECT_TRUE(dialog.Checked(7));
    dialog.ResetAllClick();
    dialog.SetChecked(0, true);  // item 0 stands for channel 7
    EXPECT_TRUE(dialog.Checked(0));
    EXPECT_FALSE(dialog.Checked(8));
    dialog.FormActivate();  // every activation starts unchecked
    EXPECT_FALSE(dialog.Checked(0));
}

}  // namespace
