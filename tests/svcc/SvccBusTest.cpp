// The KRLP service dialogs through the real driver library on a virtual bus of this test process,
// against simulated KRLP modules: a group written and read back, and the user definitions, where
// the module answers as address 63 in mode 4 until the dialog is hidden.
#include "dialogs/Setgroup.h"
#include "dialogs/Usrnomdefn.h"
#include "dialogs/RadioGroup.h"
#include "family_krlp.h"
#include "models/CHVMod24f.h"
#include "models/GroupRecord.h"
#include "models/KeptMessages.h"
#include "models/RequestLoop.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"
#include "platform/Paths.h"
#include "platform/ProgramExit.h"
#include "platform/TextFile.h"
#include "dialogs/CheckList.h"
#include "support/RealBus.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Each test gets its own bus, model and temporary settings folder. The group table and the
// platform hooks are shared by the whole process, so SetUp and TearDown both put them in a known
// state.
class DialogsOnTheBus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        ClearKeptMessages();
        // Apply carries bits 11 to 9 of the table record into the word of a set group, so a record
        // left by an earlier test would change the frame expected below.
        std::memset(static_cast<void*>(GroupTable), 0, sizeof GroupTable);
        // Message boxes are answered with Ignore instead of waiting for an operator, and their
        // texts are kept so that a test can check that none appeared.
        platform::InstallScript({[this](const platform::MessageRequest& r) {
                                     boxes.push_back(r.text);
                                     return platform::Answer::Ignore;
                                 },
                                 {}, {}, {}});
        platform::SetExitHook([](int) {});
        platform::SetWaitHook([](int) {});
        models::SetRetryPause([] {});
        ASSERT_TRUE(bus.Open("svcc"));
        ASSERT_TRUE(bus.AddModule("class=30,addr=3,channels=8,vnom=3000,inom=3000"));
        // Address 3 shifted left by three gives 0x18. With bit 9 set this is the module's
        // identifier 0x218, and address and class must match the simulated module added above.
        model.SetModuleId(3 << 3);
        model.SetDeviceClass(30);
    }
    void TearDown() override {
        bus.Close();
        models::SetRetryPause(nullptr);
        platform::SetWaitHook(nullptr);
        platform::RemoveScript();
        platform::ClearExitHook();
        std::memset(static_cast<void*>(GroupTable), 0, sizeof GroupTable);
        qunsetenv("XDG_CONFIG_HOME");
    }
    // Runs f on each simulated KRLP module. Expectations inside f are checked only if there is
    // such a module, which the AddModule assertion in SetUp ensures.
    void OnModule(const std::function<void(hvsim::KrlpModule&)>& f) {
        bus.Sim().Run([&](hvsim::BusAttachment::Modules& modules, hvsim::TimePoint, hvsim::Output&) {
            for (auto& m : modules)
                if (auto* k = dynamic_cast<hvsim::KrlpModule*>(m.get())) f(*k);
        });
    }

    QTemporaryDir config;
    RealBus bus;
    CHVMod24f model;
    std::vector<QString> boxes;
};

TEST_F(DialogsOnTheBus, ASetGroupIsWrittenAndReadBack) {
    // 0x21A is 0x218 | 2, the identifier group writes go to.
    bus.WatchWrites([](uint32_t id) { return id == 0x21A; });
    TSetGrp dialog;
    dialog.SetModule(&model);
    ASSERT_EQ(dialog.ChnListBox->count(), 8);
    dialog.GrpNbr->setText("12");
    shell::SetChecked(dialog.ChnListBox, 6, true);
    dialog.RadioSetGrp->SetItemIndex(1);  // "I set"
    dialog.MstrChn->setText("6");
    dialog.AplBtnClick();
    ASSERT_TRUE(bus.SawWrite({0x20, 0x00, 12, 0x00, 0x00, 0x40, 0x01, 0x26}));

    TSetGrp again;
    again.SetModule(&model);
    again.GrpNbr->setText("12");
    again.RdBtnClick();
    EXPECT_TRUE(shell::IsChecked(again.ChnListBox, 6));
    EXPECT_EQ(again.RadioSetGrp->ItemIndex(), 1);
    EXPECT_EQ(again.MstrChn->text(), "6");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DialogsOnTheBus, UserDefinitionsSpeakToAddress63InMode4) {
    ASSERT_TRUE(platform::WriteFileAtomic(platform::SettingsFilePath("IndexList.txt"),
                                          "FVNominal0\t256\nFINominal0\t257\nUVNominal0\t258\nUINominal0\t259\n"));
    // 0x3F8 is address 63 (0x200 | 63 << 3), and 0x004 carries the mode switches.
    bus.WatchWrites([](uint32_t id) { return id == 0x3F8 || id == 0x004; });
    TuserDefinition dialog;
    dialog.SetModule(&model);
    dialog.show();
    dialog.FormActivate();
    ASSERT_EQ(dialog.FactListBox->count(), 8);
    EXPECT_EQ(dialog.FactListBox->item(5)->text(), "VNom05 3000.00    INom05 .0030");
    OnModule([](hvsim::KrlpModule& m) { EXPECT_TRUE(m.AnswersAsAddress63()); });

    dialog.ChnEdt->setText("5");
    // Both values lie below the factory 3000 V and 3 mA. Class 30 would leave out a larger one
    // without a message.
    dialog.SwNomVltgEdt->setText("2000");
    dialog.SwNomCrntEdt->setText("0.002");
    dialog.Button1Click();
    EXPECT_EQ(dialog.UserListBox->item(5)->text(), "VNom05 2000.00    INom05 .0020");
    // Hiding sends E0 00, which returns the module to mode 0, and gives the model its own
    // identifier back.
    dialog.hide();
    ASSERT_TRUE(bus.SawWrite({0xE0, 0x00}));
    OnModule([](hvsim::KrlpModule& m) {
        EXPECT_FALSE(m.AnswersAsAddress63());
        EXPECT_FLOAT_EQ(m.Parameters().At(hvsim::KrlpParameters::UserVoltage, 5), 2000.0f);
    });
    EXPECT_EQ(model.GetModuleCanId(), 0x218u);
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
