// The module status and control dialog: the bits each list shows, the words its buttons send,
// the self-clearing control bits, and the requests left out in insertion mode 4 and for class 43.
#include "SvcbFixture.h"

#include "dialogs/Modstatctrl.h"
#include "platform/VclTimer.h"

#include <QApplication>

namespace {

class ModuleStatus : public ServiceDialogTest {
protected:
    TModStatCtrlInfo dialog;
    KrlpWords words;
    void SetUp() override {
        ServiceDialogTest::SetUp();
        words.Serve(driver);
    }
    // A module bound to window `w`, which opens the dialog on it.
    CHVMod24f* Open(ProgramWindow w, uint8_t deviceClass) {
        CHVMod24f* m = Bind(w, deviceClass);
        dialog.SetModule(m, w);
        return m;
    }
    // Module words requested since the last ClearSent (item numbers of [10 item]).
    std::vector<int> ModuleReads() const {
        std::vector<int> items;
        for (const SentFrame& f : driver.Sent(Call::WriteRead))
            if (f.data.size() == 2 && f.data[0] == 0x10) items.push_back(f.data[1]);
        return items;
    }
};

TEST_F(ModuleStatus, WithoutAModuleNothingIsRequestedAndTheTimerStaysOff) {
    dialog.FormActivate();
    EXPECT_FALSE(dialog.MdStatTimer->Enabled());
    EXPECT_TRUE(dialogs::IsBlankHeader(dialog.CkLBoxMdStat, 9));  // no 16-channel or grid module
    dialog.SetControlClick();
    EXPECT_TRUE(driver.Sent().empty());
}

TEST_F(ModuleStatus, StatusAndEventBitsShowInTheirItems) {
    Open(ProgramWindow::KrlpPanel, 30);
    dialog.FormActivate();
    EXPECT_TRUE(dialog.MdStatTimer->Enabled());
    EXPECT_EQ(dialog.MdStatTimer->Interval(), 100);
    struct Row {
        uint16_t status;
        std::vector<int> items;
    };
    for (const Row& r : {Row{0x8400, {0, 5}}, Row{0x0080, {}}, Row{0x0054, {8, 10, 11}}, Row{0x0020, {}}}) {
        SCOPED_TRACE(r.status);
        words.module[0x00] = r.status;
        dialog.MdStatTimer->Fire();
        EXPECT_EQ(CheckedItems(dialog.CkLBoxMdStat), r.items);
    }
    words.module[0x02] = 0xFFFF;
    dialog.MdStatTimer->Fire();
    EXPECT_EQ(CheckedItems(dialog.CkLBoxMdEvntStat), (std::vector<int>{1, 2, 5, 8, 10, 11}));

    // Reset sends the events shown, without "ESrvc" (bit 4).
    driver.ClearSent();
    dialog.ResetEventStatusClick();
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Write(kModule, {0x10, 0x02, 0x64, 0x44})}));
}

// The windows only show the dialog; on a window system that leaves a newly shown window inactive
// it still comes up active, reading the module's words and refreshing them.
TEST_F(ModuleStatus, ShownItBecomesActiveAndShowsTheModulesWords) {
    Open(ProgramWindow::KrlpPanel, 30);
    words.module[0x00] = 0x8400;
    dialog.setAttribute(Qt::WA_ShowWithoutActivating);
    dialog.show();
    QApplication::processEvents();
    EXPECT_TRUE(dialog.isActiveWindow());
    ASSERT_TRUE(dialog.MdStatTimer->Enabled());
    dialog.MdStatTimer->Fire();
    EXPECT_EQ(CheckedItems(dialog.CkLBoxMdStat), (std::vector<int>{0, 5}));
    dialog.hide();
    EXPECT_FALSE(dialog.MdStatTimer->Enabled());
}

TEST_F(ModuleStatus, HardwareVoltageLimitFollowsBitFiveForThe16ChannelModule) {
    Open(ProgramWindow::KrlpPanel16, 21);
    words.module[0x03] = 0x0020;
    dialog.FormActivate();
    EXPECT_EQ(dialog.CkLBoxMdStat->item(9)->text(), "isHwVLIMgd");
    EXPECT_EQ(CheckedItems(dialog.CkLBoxMdEvntMask), (std::vector<int>{9}));
    words.module[0x00] = 0x0020;
    dialog.MdStatTimer->Fire();
    EXPECT_EQ(CheckedItems(dialog.CkLBoxMdStat), (std::vector<int>{9}));

    // Event mask items 1 and 8 give 0x4040; with item 9 bit 5 as well.
    Check(dialog.CkLBoxMdEvntMask, {1, 8});
    driver.ClearSent();
    dialog.SetEventMaskClick();
    Check(dialog.CkLBoxMdEvntMask, {1, 8, 9});
    dialog.SetEventMaskClick();
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Write(kModule, {0x10, 0x03, 0x40, 0x40}),
                                                     Write(kModule, {0x10, 0x03, 0x40, 0x60})}));
}

TEST_F(ModuleStatus, ControlSetAlwaysCarriesEndOfRampAndNoBitWithoutAnItem) {
    Open(ProgramWindow::KrlpPanel16, 21);  // a class without doMultiplex, setR1, setR2
    words.module[0x01] = 0x2890;    // bits 13, 11, 7, 4
    dialog.FormActivate();
    dialog.MdStatTimer->Fire();
    EXPECT_TRUE(dialogs::IsBlankHeader(dialog.CkLBoxMdCtrl, 7));
    Check(dialog.CkLBoxMdCtrl, {});  // setENDN unchecked by the operator
    driver.ClearSent();
    waits.clear();
    dialog.SetControlClick();
    const std::vector<SentFrame> sent = driver.Sent();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], Write(kModule, {0x10, 0x01, 0x08, 0x00}));
    EXPECT_EQ(sent[1], Read(kModule | 1, {0x10, 0x01}));
    EXPECT_TRUE(dialogs::ItemOn(dialog.CkLBoxMdCtrl, 2));  // setENDN checked again
    EXPECT_EQ(waits, (std::vector<int>{250}));
    EXPECT_TRUE(env.statuses.empty());  // no doCLEAR: the status lines stay

    // Classes 90 and 44 have the three items; what the module reported goes out again.
    env.windows[static_cast<int>(ProgramWindow::KrlpPanel16)] = nullptr;
    Open(ProgramWindow::KrlpGrid, 90);
    dialog.FormActivate();
    dialog.MdStatTimer->Fire();
    EXPECT_EQ(dialog.CkLBoxMdCtrl->item(8)->text(), "setR1");
    driver.ClearSent();
    dialog.SetControlClick();
    EXPECT_EQ(driver.Sent().at(0), Write(kModule, {0x10, 0x01, 0x28, 0x90}));
}

TEST_F(ModuleStatus, DoClearEmptiesTheStatusLinesAndIsFollowedUntilCleared) {
    Open(ProgramWindow::KrlpGrid, 27);
    dialog.FormActivate();
    dialog.MdStatTimer->Fire();  // clears the activation flag
    shell::SetChecked(dialog.CkLBoxMdCtrl1, 0, true);
    words.module[0x01] = 0x0840;  // the module still reports doCLEAR
    driver.ClearSent();
    dialog.SetControlClick();
    EXPECT_EQ(driver.Sent().at(0), Write(kModule, {0x10, 0x01, 0x08, 0x40}));
    ASSERT_EQ(env.statuses.size(), 3u);
    for (const auto& [window, text] : env.statuses) EXPECT_EQ(text, "");
    EXPECT_EQ(dialog.ControlRefreshCount(), 20);  // class 27, re-activated while shown
    for (int i = 0; i < 5; ++i) dialog.MdStatTimer->Fire();
    EXPECT_TRUE(dialogs::ItemOn(dialog.CkLBoxMdCtrl1, 0));
    EXPECT_EQ(dialog.ControlRefreshCount(), 15);
    words.module[0x01] = 0x0800;  // done
    dialog.MdStatTimer->Fire();
    EXPECT_FALSE(dialogs::ItemOn(dialog.CkLBoxMdCtrl1, 0));
    EXPECT_EQ(dialog.ControlRefreshCount(), 0);
    words.module[0x01] = 0x0840;
    dialog.MdStatTimer->Fire();  // no longer followed
    EXPECT_FALSE(dialogs::ItemOn(dialog.CkLBoxMdCtrl1, 0));
}

TEST_F(ModuleStatus, InsertionModeFourAndClass43LeaveEventWordsOut) {
    struct Row {
        const char* what;
        ProgramWindow window;
        uint8_t deviceClass;
        uint8_t insertion;
        std::vector<int> reads;  // module words requested by one activation and one tick
    };
    const Row rows[] = {
        {"16-channel, mode 4", ProgramWindow::KrlpPanel16, 21, 4, {0x01, 0x00}},
        {"panel, mode 4", ProgramWindow::KrlpPanel, 30, 4, {0x01, 0x00}},
        {"grid, mode 4: control in every mode", ProgramWindow::KrlpGrid, 30, 4, {0x01, 0x00, 0x01}},
        {"grid class 43", ProgramWindow::KrlpGrid, 43, 0, {0x01, 0x00, 0x01}},
        {"panel, normal", ProgramWindow::KrlpPanel, 30, 0, {0x03, 0x01, 0x00, 0x02, 0x01}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        env.windows[0] = env.windows[1] = env.windows[2] = nullptr;
        Open(r.window, r.deviceClass);
        env.insertion = r.insertion;
        words.module[0x02] = 0xFFFF;
        words.module[0x03] = 0xFFFF;
        driver.ClearSent();
        dialog.FormActivate();
        dialog.MdStatTimer->Fire();
        EXPECT_EQ(ModuleReads(), r.reads);
        if (r.reads.size() < 5) {
            EXPECT_TRUE(CheckedItems(dialog.CkLBoxMdEvntStat).empty());
            EXPECT_TRUE(CheckedItems(dialog.CkLBoxMdEvntMask).empty());
        }
    }
}

}  // namespace
