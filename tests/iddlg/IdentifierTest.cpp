// The identifier dialog: the address read on opening, refused texts, the address change with its
// frames and waits, and what becomes of the module's model and registry entry for I/O cards and
// KRLP modules.
#include "IddlgFixture.h"

#include "dialogs/Identcfg.h"
#include "models/CHVMod24f.h"
#include "models/CHVModIOStd.h"

#include <QKeyEvent>
#include <algorithm>
#include <QLineEdit>

namespace {

// The two windows whose module can get a new address.
struct FakeWindows : IdentifierWindows {
    CHVModIOStd* io = nullptr;
    CHVMod24f* grid = nullptr;
    int gridClosed = 0;
    void BindIoCard(CHVModIOStd* m) override { io = m; }
    void BindGrid(CHVMod24f* m) override { grid = m; }
    void CloseGrid() override {
        ++gridClosed;
        grid = nullptr;
    }
};

class Identifier : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        SetIdentifierWindows(&windows);
    }
    void TearDown() override {
        dialog.hide();
        SetIdentifierWindows(nullptr);
        DialogTest::TearDown();
    }
    // Opens the dialog (the module reports address `shown`), then types the text and Enter.
    void OpenAndType(int shown, const QString& text) {
        addressReplies.push_front(shown);
        dialog.SetCommunicator(registry.get());
        dialog.show();
        driver.ClearSent();
        waits.clear();
        dialog.IDset->setText(text);
        PressKey(dialog.IDset, Qt::Key_Return);
    }
    FakeWindows windows;
    TIDCfg dialog;
};

TEST_F(Identifier, OpeningShowsTheReportedAddressAndClosingLeavesConfiguration) {
    SetLine(2);
    addressReplies = {17};
    dialog.show();
    EXPECT_EQ(dialog.IDset->text(), "17");
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Written(0x2004, {0xC8}), RemoteRequest(0x2004)}));
    EXPECT_EQ(waits, (std::vector<int>{10}));
    driver.ClearSent();
    PressKey(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Written(0x2004, {0xC4})}));

    // No answer: 0.
    driver.ClearSent();
    dialog.show();
    EXPECT_EQ(dialog.IDset->text(), "0");
}

TEST_F(Identifier, TextsThatAreNoAddressAreRefusedAndSendNothing) {
    Registry({{5, 4}});
    dialog.SetModule(registry->Entry(0)->modIOStd);
    for (const char* text : {"64", "6a", "", "-1", " 5", "5 ", "99999999999", "1e1"}) {
        SCOPED_TRACE(text);
        messages.clear();
        platform::ClearRecorded();
        OpenAndType(5, text);
        EXPECT_TRUE(driver.Sent().empty());
        EXPECT_EQ(Beeps(), 1);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].text.contains("0 to 63"));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(Names(), (std::vector<QString>{"FJU 05"}));
        dialog.hide();
    }
}

TEST_F(Identifier, IoCardGetsTheNewAddressAndItsEntryTheNewName) {
    Registry({{5, 4}, {7, 4}});
    CHVModIOStd* card = registry->Entry(0)->modIOStd;
    dialog.SetModule(card);
    addressReplies = {5, 12};  // before and after the change
    OpenAndType(5, "12");
    EXPECT_EQ(driver.Sent(),
              (std::vector<SentFrame>{Written(0x0004, {0xC8}), RemoteRequest(0x0004), Written(0x0004, {0xC0, 0x05, 0x0C}),
                                      Written(0x0004, {0xD0}), Written(0x0004, {0xC8}), RemoteRequest(0x0004),
                                      Written(0x0004, {0xC4})}));
    EXPECT_EQ(waits, (std::vector<int>{20, 50, 1500}));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(card->GetModuleCanId(), 0x260);  // identifier word 0x261, requests with bit 0 cleared
    EXPECT_EQ(Names(), (std::vector<QString>{"FJU 12", "FJU 07"}));  // not sorted again
    EXPECT_EQ(registry->Entry(1)->modIOStd->GetModuleCanId(), 0x238);
    EXPECT_EQ(Beeps(), 0);
}

TEST_F(Identifier, UnansweredAddressReadsChangeNothingAndSaySo) {
    struct Case {
        const char* name;
        int before, after;  // address answers (-1: none)
        bool krlp;
    };
    for (const Case c : {Case{"present address, I/O card", -1, 9, false}, Case{"present address, KRLP", -1, 9, true},
                         Case{"read-back, I/O card", 5, -1, false}, Case{"read-back, KRLP", 5, -1, true}}) {
        SCOPED_TRACE(c.name);
        Registry({{5, 4}, {6, 40}});
        CHVModIOStd* card = registry->FindByName("FJU 05")->modIOStd;
        CHVMod24f* krlp = registry->FindByName("DORN 06")->mod24f;
        if (c.krlp) dialog.SetModule(krlp);
        else dialog.SetModule(card);
        windows.grid = c.krlp ? krlp : nullptr;
        windows.gridClosed = 0;
        const uint16_t cardId = card->GetModuleCanId(), krlpId = krlp->GetModuleCanId();
        addressReplies = {c.before, c.after};
        OpenAndType(5, "9");
        const std::vector<SentFrame> sent = driver.Sent();
        if (c.before < 0) {
            // Nothing goes to the module that address 0 would name.
            EXPECT_EQ(sent, (std::vector<SentFrame>{Written(0x0004, {0xC8}), RemoteRequest(0x0004)}));
            EXPECT_TRUE(dialog.isVisible());
        } else {
            EXPECT_NE(std::find(sent.begin(), sent.end(), Written(0x0004, {0xC0, 0x05, 0x09})), sent.end());
            EXPECT_FALSE(dialog.isVisible());
        }
        EXPECT_EQ(card->GetModuleCanId(), cardId);
        EXPECT_EQ(krlp->GetModuleCanId(), krlpId);
        EXPECT_EQ(Names(), (std::vector<QString>{"DORN 06", "FJU 05"}));
        EXPECT_EQ(windows.gridClosed, 0);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].text.contains("did not report")) << messages[0].text.toStdString();
        dialog.hide();
        messages.clear();
    }
}

TEST_F(Identifier, KrlpModuleLosesItsEntryAndTheGridWindowCloses) {
    struct Case {
        uint8_t deviceClass;
        const char* type;
        const char* registryName;
    };
    // Classes 44, 53 and 71 (and the KGZ type) are named otherwise in the registry; the entry that
    // holds the module goes all the same.
    for (const Case c : {Case{40, "", "DORN 05"}, Case{41, "", "DORP 05"}, Case{44, "", "NUBE 05"},
                         Case{71, "", "GANTH 05"}, Case{42, "Q5T2W", "PXU 05"}}) {
        SCOPED_TRACE(c.registryName);
        deviceType = c.type;
        Registry({{3, 4}, {5, c.deviceClass}});
        ASSERT_NE(registry->FindByName(c.registryName), nullptr);
        CHVMod24f* module = registry->FindByName(c.registryName)->mod24f;
        ASSERT_NE(module, nullptr);
        windows.grid = module;
        windows.gridClosed = 0;
        dialog.SetModule(module);
        addressReplies = {5, 9};
        OpenAndType(5, "9");
        EXPECT_EQ(windows.gridClosed, 1);
        EXPECT_EQ(windows.grid, nullptr);
        EXPECT_EQ(Names(), (std::vector<QString>{"FJU 03"}));
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.Module().Mod24f(), nullptr);  // the registry freed the model
    }
}

TEST_F(Identifier, ActsOnThePassedModuleNotOnTheModulesTheWindowsShow) {
    Registry({{3, 4}, {5, 40}, {6, 4}});
    CHVModIOStd* card = registry->FindByName("FJU 03")->modIOStd;
    CHVModIOStd* other = registry->FindByName("FJU 06")->modIOStd;
    // The windows show other modules than the one passed.
    windows.io = card;
    windows.grid = registry->FindByName("DORN 05")->mod24f;
    dialog.SetModule(other);
    addressReplies = {6, 8};
    OpenAndType(6, "8");
    EXPECT_EQ(other->GetModuleCanId(), 0x240);
    EXPECT_EQ(card->GetModuleCanId(), 0x218);
    EXPECT_EQ(Names(), (std::vector<QString>{"DORN 05", "FJU 03", "FJU 08"}));
    EXPECT_EQ(windows.gridClosed, 0);

    // A KRLP module passed after it: the I/O card shown in its window stays as it is.
    dialog.SetModule(registry->FindByName("DORN 05")->mod24f);
    addressReplies = {5, 3};
    OpenAndType(5, "3");
    EXPECT_EQ(card->GetModuleCanId(), 0x218);
    EXPECT_EQ(Names(), (std::vector<QString>{"FJU 03", "FJU 08"}));
    EXPECT_EQ(windows.gridClosed, 1);

    // Without a module passed, the address changes but no model nor entry does.
    dialog.ClearModule();
    addressReplies = {3, 4};
    OpenAndType(3, "4");
    EXPECT_EQ(card->GetModuleCanId(), 0x218);
    EXPECT_EQ(Names(), (std::vector<QString>{"FJU 03", "FJU 08"}));
}

}  // namespace
