// The status window of device class 60 against simulated KRLP modules: the second status and event
// status words, the panel window's module as the only target, insertion mode 4, and the words its
// buttons send.
#include "SvccFixture.h"

#include "dialogs/Modulestatus_q580m7.h"
#include "dialogs/WordCheckList.h"
#include "platform/VclTimer.h"

#include <QListWidget>

namespace {

constexpr uint16_t kPanelModule = 0x228;  // address 5

class StatusQ580 : public KrlpDialogTest {
protected:
    CHVMod24f* BindPanel() {
        CHVMod24f* m = AddModule("class=60,addr=5");
        env.windows[static_cast<int>(ProgramWindow::KrlpPanel)] = m;
        window.SetModule(m, ProgramWindow::KrlpPanel);  // as the panel window passes its module
        return m;
    }
    static std::vector<int> Checked(const QListWidget* list) {
        std::vector<int> on;
        for (int i = 0; i < list->count(); ++i)
            if (dialogs::ItemOn(list, i)) on.push_back(i);
        return on;
    }
    std::vector<int> ModuleWordReads() const {
        std::vector<int> items;
        for (const SentFrame& f : driver.Sent(Call::WriteRead))
            if (f.data.size() == 2 && f.data[0] == 0x10) items.push_back(f.data[1]);
        return items;
    }
    TfrmModuleStatusQ580M7 window;
};

TEST_F(StatusQ580, WithoutAPanelModuleNothingIsRequested) {
    AddModule("class=60,addr=6");  // a module elsewhere changes nothing
    window.FormActivate();
    window.MdStatTimer->Fire();
    window.SetControlClick();
    EXPECT_FALSE(window.MdStatTimer->Enabled());
    EXPECT_TRUE(driver.Sent().empty());
}

TEST_F(StatusQ580, SecondStatusWordsShowInTheirItemsEvery500Ms) {
    BindPanel();
    window.FormActivate();
    EXPECT_TRUE(window.MdStatTimer->Enabled());
    EXPECT_EQ(window.MdStatTimer->Interval(), 500);
    struct Row {
        uint16_t word;
        std::vector<int> items;
    };
    for (const Row& r : {Row{0x0301, {0, 8, 9}}, Row{0x00F0, {}}, Row{0x030F, {0, 1, 2, 3, 8, 9}}}) {
        SCOPED_TRACE(r.word);
        Simulated(5).SetModuleStatus2(r.word);
        Simulated(5).SetModuleEventStatus2(static_cast<uint16_t>(r.word & 0x0206));
        window.MdStatTimer->Fire();
        EXPECT_EQ(window.Status2(), r.word);
        EXPECT_EQ(Checked(window.CkLBoxMdStat2), r.items);
        std::vector<int> events;
        for (int i : r.items)
            if (i == 1 || i == 2 || i == 9) events.push_back(i);
        EXPECT_EQ(Checked(window.CkLBoxMdEvntStat2), events);
    }
    EXPECT_EQ(window.CkLBoxMdStat2->item(8)->text(), "isIlkHvGood");
    EXPECT_EQ(window.CkLBoxMdEvntStat2->item(0)->text(), "ELineVoltageBad");
    EXPECT_TRUE(dialogs::IsBlankHeader(window.CkLBoxMdStat2, 4));
}

TEST_F(StatusQ580, InsertionMode4LeavesOutTheEventWordsButNotTheSecondWords) {
    BindPanel();
    env.insertion = 4;
    window.FormActivate();
    window.MdStatTimer->Fire();
    EXPECT_EQ(ModuleWordReads(), (std::vector<int>{0x01, 0x00, 0x10, 0x12}));
    env.insertion = 0;
    ClearSent();
    window.FormActivate();
    window.MdStatTimer->Fire();
    EXPECT_EQ(ModuleWordReads(), (std::vector<int>{0x03, 0x01, 0x00, 0x02, 0x10, 0x12}));
}

TEST_F(StatusQ580, ButtonsWriteToThePanelModuleOnly) {
    BindPanel();
    window.FormActivate();

    // Only doCLEAR: bit 11 is always sent; the status lines of both panel windows are emptied.
    for (int i = 0; i < window.CkLBoxMdCtrl->count(); ++i) shell::SetChecked(window.CkLBoxMdCtrl, i, false);
    shell::SetChecked(window.CkLBoxMdCtrl1, 0, true);
    env.statuses.clear();
    ClearSent();
    window.SetControlClick();
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{Write(kPanelModule, {0x10, 0x01, 0x08, 0x40})}));
    EXPECT_EQ(waits, (std::vector<int>{250}));
    EXPECT_TRUE(shell::IsChecked(window.CkLBoxMdCtrl, 2));
    EXPECT_EQ(env.statuses.size(), 2u);
}

// The window that opened the dialog decides, not what another window shows: opened by the panel
// window, the hardware-voltage-limit items stay blank and the same "Set" writes the same word
// whether the 16-channel window is empty or holds a module.
TEST_F(StatusQ580, TheHardwareVoltageLimitItemsFollowTheOpenerNotThe16ChannelWindow) {
    BindPanel()->SetModuleEventMask(0x4060);  // bits 14, 6 and 5
    CHVMod24f* sixteen = AddModule("class=21,addr=7");
    for (CHVMod24f* shown : {static_cast<CHVMod24f*>(nullptr), sixteen, static_cast<CHVMod24f*>(nullptr)}) {
        SCOPED_TRACE(shown ? "16-channel window holds a module" : "16-channel window empty");
        env.windows[static_cast<int>(ProgramWindow::KrlpPanel16)] = shown;
        window.FormActivate();
        for (const QListWidget* l : {window.CkLBoxMdStat, window.CkLBoxMdEvntStat, window.CkLBoxMdEvntMask})
            EXPECT_TRUE(dialogs::IsBlankHeader(l, 9)) << l->objectName().toStdString();
        EXPECT_EQ(Checked(window.CkLBoxMdEvntMask), (std::vector<int>{1, 8}));
        ClearSent();
        window.SetEventMaskClick();
        EXPECT_EQ(Writes(), (std::vector<SentFrame>{Write(kPanelModule, {0x10, 0x03, 0x40, 0x40})}));
    }
}

}  // namespace
