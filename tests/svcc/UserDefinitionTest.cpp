// The user definitions of the nominal values: the parameter list file, the module switched into
// mode 4 and spoken to as address 63 (with the line kept) until the dialog is hidden, the lists of
// factory and user values, the user values written by index or by the messages of classes 40 and
// 41, and the dialog opened from the module map with its access code.
#include "SvccFixture.h"

#include "bus/Cancom.h"
#include "dialogs/EditUpDown.h"
#include "dialogs/IndexList.h"
#include "dialogs/Usrnomdefn.h"
#include "models/KeptMessages.h"
#include "platform/CommandLine.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "platform/VclTimer.h"
#include "shell/Tavrhvm.h"
#include "support/QuietRegistryHost.h"
#include "windows/ModuleControlWindow.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

const QByteArray kList = "FVNominal0\t256\nFINominal0\t257\nUVNominal0\t258\nUINominal0\t259\n";

TEST(IndexListFile, EntriesAndSkippedLines) {
    const IndexList list = ParseIndexList(
        "  FVNominal0\t256\r\n"    // blanks before the name, CRLF
        "\n"                        // empty lines are skipped without a word
        "   \n"
        "UVNominal0\t 258 \n"      // blanks around the index
        "no tab here\n"             // 5: no tab
        "\t12\n"                    // 6: no name
        "Name\tx\n"                 // 7: no number
        "Big\t65536\n"              // 8: beyond 16 bits
        "UVNominal0\t999\n"         // a second entry of a name: the first counts
        "Last\t65535");             // no line end
    ASSERT_EQ(list.entries.size(), 4u);
    EXPECT_EQ(list.badLines, (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(list.IndexOf("FVNominal0"), 256);
    EXPECT_EQ(list.IndexOf("UVNominal0"), 258);
    EXPECT_EQ(list.IndexOf("Last"), 65535);
    EXPECT_EQ(list.IndexOf("uvnominal0"), std::nullopt);  // names are compared exactly
    EXPECT_FALSE(ReadIndexList("/nonexistent/IndexList.txt").found);
}

class UserDefinitions : public KrlpDialogTest {
protected:
    void SetUp() override {
        KrlpDialogTest::SetUp();
        WriteList(kList);
    }
    void WriteList(const QByteArray& text) {
        ASSERT_TRUE(platform::WriteFileAtomic(platform::SettingsFilePath("IndexList.txt"), text));
    }
    // Requests of one kind ([14 05 ..] integer, [14 04 ..] float) since the last ClearSent.
    int Requests(uint8_t item) const {
        int n = 0;
        for (const SentFrame& f : driver.Sent(Call::WriteRead)) n += f.data.size() == 4 && f.data[0] == 0x14 && f.data[1] == item;
        return n;
    }
    static QStringList Lines(const QListWidget* list) {
        QStringList lines;
        for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
        return lines;
    }
};

TEST_F(UserDefinitions, ActivationAddressesTheModuleAs63OnItsLineAndListsBothPairs) {
    env.line = 2;
    CHVMod24f* m = AddModule("class=30,addr=3,channels=8,vnom=3000,inom=4000,vnom0=0,serial=0x12345");
    TuserDefinition dialog;
    dialog.SetModule(m);
    dialog.show();
    dialog.FormActivate();

    const std::vector<SentFrame> sent = driver.Sent();
    // Identity from the module's own identifier, then mode 4 by serial number on identifier 4.
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[0], Read(0x2219, {0x12, 0x00}));
    const uint32_t serial = Simulated(3).Serial();
    EXPECT_EQ(sent[3], Write(0x2004, {0xE0, 0x04, 0x00, uint8_t(serial >> 16), uint8_t(serial >> 8), uint8_t(serial)}));
    // Every value after it goes to address 63 on line 2: an integer read for the table base first.
    EXPECT_EQ(sent[4], Read(0x23F9, {0x14, 0x05, 0x01, 0x00}));
    EXPECT_EQ(sent[5], Read(0x23F9, {0x14, 0x04, 0x04, 0x00}));
    EXPECT_TRUE(Simulated(3).AnswersAsAddress63());
    EXPECT_EQ(Requests(0x05), 32);
    EXPECT_EQ(Requests(0x04), 32);
    EXPECT_EQ(waits, (std::vector<int>{500}));
    EXPECT_EQ(dialog.windowTitle(),
              "User definitions of the nominal values for the device " + QString::number(serial));

    const QStringList factory = Lines(dialog.FactListBox);
    ASSERT_EQ(factory.size(), 8);
    EXPECT_EQ(factory[0], "VNom00 .00    INom00 .0040");
    EXPECT_EQ(factory[7], "VNom07 3000.00    INom07 .0040");
    EXPECT_EQ(Lines(dialog.UserListBox), factory);
    EXPECT_EQ(dialog.HwNomVltgEdt->text(), ".00");
    EXPECT_EQ(dialog.SwNomCrntEdt->text(), ".0040");
    EXPECT_EQ(dialog.ChnUpDwn->Max(), 7);
    EXPECT_FALSE(dialog.PosHint->isVisibleTo(&dialog));

    // Activated again while shown: nothing is sent again.
    ClearSent();
    dialog.FormActivate();
    EXPECT_TRUE(driver.Sent().empty());

    // Hiding (any way) switches the line back to mode 0 and restores the identifier, once: a
    // second close of the hidden dialog sends nothing.
    dialog.hide();
    dialog.hide();
    dialog.FormClose();
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{Write(0x2004, {0xE0, 0x00})}));
    EXPECT_EQ(m->GetModuleCanId(), 0x2218u);
    EXPECT_FALSE(Simulated(3).AnswersAsAddress63());
    EXPECT_EQ(dialog.FactListBox->count(), 0);

    // The next showing addresses the module again from its own identifier.
    ClearSent();
    dialog.show();
    dialog.FormActivate();
    EXPECT_EQ(driver.Sent().front(), Read(0x2219, {0x12, 0x00}));
    dialog.hide();
    EXPECT_EQ(m->GetModuleCanId(), 0x2218u);
}

TEST_F(UserDefinitions, Class40TakesUserValuesByItsOwnMessagesWithoutALimit) {
    CHVMod24f* m = AddModule("class=40,addr=5,channels=16,vnom=500,inom=2000");
    TuserDefinition dialog;
    dialog.SetModule(m);
    dialog.show();
    dialog.FormActivate();
    EXPECT_EQ(Requests(0x05), 0);  // its indexes follow from the list
    EXPECT_TRUE(dialog.PosHint->isVisibleTo(&dialog));

    // The up-down reads the user pair of its channel: channel 12 at 258 + 14 x 12.
    dialog.ChnUpDwn->SetPosition(12);
    ClearSent();
    dialog.ChnUpDwnClick();
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Read(0x3F9, {0x14, 0x04, 0x01, 0xAA}),
                                                     Read(0x3F9, {0x14, 0x04, 0x01, 0xAB})}));
    EXPECT_EQ(dialog.SwNomVltgEdt->text(), "500.00");
    EXPECT_EQ(dialog.SwNomCrntEdt->text(), ".002");

    dialog.SwNomVltgEdt->setText("650");  // above the factory value: classes 40 and 41 take it
    dialog.SwNomCrntEdt->setText("0,0015");
    ClearSent();
    dialog.Button1Click();
    const std::vector<SentFrame> writes = Writes();
    ASSERT_GE(writes.size(), 4u);
    EXPECT_EQ(std::vector<SentFrame>(writes.begin(), writes.begin() + 4),
              (std::vector<SentFrame>{Write(0x3F8, Concat({0x14, 0x10, 12}, Float(650))), Write(0x3F8, {0x14, 0x08, 12}),
                                      Write(0x3F8, Concat({0x14, 0x11, 12}, Float(0.0015f))),
                                      Write(0x3F8, {0x14, 0x09, 12})}));
    EXPECT_EQ(waits, (std::vector<int>{500, 500, 500, 500}));  // after each value, then two refreshes
    EXPECT_EQ(dialog.UserListBox->item(12)->text(), "VNom12 650.00    INom12 .0015");
    EXPECT_EQ(dialog.FactListBox->item(12)->text(), "VNom12 500.00    INom12 .0020");
    dialog.hide();
}

TEST_F(UserDefinitions, TableClassesWriteByIndexAndSkipValuesAboveTheFactoryValue) {
    CHVMod24f* m = AddModule("class=30,addr=3,channels=8,vnom=3000,inom=3000");
    TuserDefinition dialog;
    dialog.SetModule(m);
    dialog.show();
    dialog.FormActivate();
    dialog.ChnEdt->setText("2");
    dialog.SwNomVltgEdt->setText("2500");
    dialog.SwNomCrntEdt->setText("0.004");  // above 3 mA: left out without a message
    ClearSent();
    dialog.Button1Click();
    // The user voltage of channel 2: table base of UVNominal0, then the value at base + 2 x 56.
    const std::vector<SentFrame> sent = driver.Sent();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], Read(0x3F9, {0x14, 0x05, 0x01, 0x02}));
    EXPECT_EQ(sent[1], Write(0x3F8, Concat({0x14, 0x04, 0x04, 0x72}, Float(2500))));
    EXPECT_EQ(Writes().size(), 1u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FLOAT_EQ(Simulated(3).Parameters().At(hvsim::KrlpParameters::UserVoltage, 2), 2500.0f);
    EXPECT_EQ(dialog.UserListBox->item(2)->text(), "VNom02 2500.00    INom02 .0030");

    // Multi selection: every chosen user line, none chosen writes nothing and still refreshes.
    dialog.SelBtnClick();
    EXPECT_EQ(dialog.SelBtn->text(), "&Single selection");
    dialog.UserListBox->clearSelection();
    dialog.SwNomCrntEdt->setText("0.001");
    ClearSent();
    dialog.Button1Click();
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(waits, (std::vector<int>{500, 500}));
    dialog.UserListBox->clearSelection();
    dialog.UserListBox->item(1)->setSelected(true);
    dialog.UserListBox->item(4)->setSelected(true);
    ClearSent();
    dialog.Button1Click();
    EXPECT_EQ(Writes().size(), 4u);  // voltage and current of channels 1 and 4
    dialog.hide();
}

TEST_F(UserDefinitions, AMissingUserIndexWritesNothingAndBadLinesAreReportedOnce) {
    WriteList("FVNominal0\t256\nFINominal0\t257\nUINominal0\t259\nbroken line\n");
    CHVMod24f* m = AddModule("class=30,addr=3,channels=2,vnom=3000,inom=3000");
    TuserDefinition dialog;
    dialog.SetModule(m);
    dialog.show();
    dialog.FormActivate();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("line 4 is not a name, a tab and an index")) << boxes[0].text.toStdString();
    dialog.SwNomVltgEdt->setText("100");
    ClearSent();
    dialog.Button1Click();
    EXPECT_TRUE(Writes().empty());  // never onto parameter 0 + 14 c
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("UVNominal0 is missing in ")) << boxes[0].text.toStdString();
    dialog.hide();
    ClearSent();
    dialog.show();
    dialog.FormActivate();
    EXPECT_TRUE(boxes.empty());
    dialog.hide();
}

TEST_F(UserDefinitions, NothingIsWrittenWithoutAnAnsweredTableBaseAFittingIndexOrAFloatValue) {
    struct Case {
        const char* name;
        const char* module;
        QByteArray list;
        const char* channel;
        const char* voltage;
        std::vector<uint8_t> lostReply;  // the module's reply to this request is lost
        const char* told;
    };
    const Case cases[] = {
        {"table base unanswered", "class=30,addr=3,channels=8", kList, "2", "2500", {0x14, 0x05, 0x01, 0x02},
         "did not tell the table of UVNominal0"},
        {"index beyond 16 bits", "class=38,addr=3,channels=8", "FVNominal0\t256\nFINominal0\t257\nUVNominal0\t65530\n"
         "UINominal0\t259\n", "1", "2500", {}, "beyond 65535"},
        {"value beyond float range", "class=30,addr=3,channels=8", kList, "2", "1e39", {}, "beyond the range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteList(c.list);
        CHVMod24f* m = AddModule(c.module);
        TuserDefinition dialog;
        dialog.SetModule(m);
        dialog.show();
        dialog.FormActivate();
        dialog.ChnEdt->setText(c.channel);
        dialog.SwNomVltgEdt->setText(c.voltage);
        dialog.SwNomCrntEdt->setText("0.001");
        ClearSent();
        if (!c.lostReply.empty()) Simulated(3).DropReplyOnce(c.lostReply);
        dialog.Button1Click();
        EXPECT_TRUE(Writes().empty()) << Writes().front();
        ASSERT_FALSE(boxes.empty());
        EXPECT_TRUE(boxes.back().text.contains(c.told)) << boxes.back().text.toStdString();
        if (!c.lostReply.empty()) {
            // The read was repeated and the operator asked before anything was given up.
            EXPECT_EQ(boxes.front().text, "Communication error!");
            EXPECT_GE(Requests(0x05), 5);
        }
        dialog.hide();
    }
}

TEST_F(UserDefinitions, RestartAndCloseRestartsTheModulesAndHidesTheDialog) {
    CHVMod24f* m = AddModule("class=40,addr=5,channels=1");
    TuserDefinition dialog;
    dialog.SetModule(m);
    dialog.show();
    dialog.FormActivate();
    ClearSent();
    dialog.Button2Click();
    EXPECT_EQ(Writes(), (std::vector<SentFrame>{Write(0x004, {0xC8}), Write(0x004, {0xD0}), Write(0x004, {0xE0, 0x00})}));
    EXPECT_EQ(waits, (std::vector<int>{5000}));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(m->GetModuleCanId(), 0x228u);
}

// The module map opens the dialog for a module of the classes it serves once the access code was
// entered, in place of the panel window.
class UserDefinitionsFromTheMap : public UserDefinitions, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        UserDefinitions::SetUp();
        platform::SetArguments({"hevoran"});
        ClearKeptMessages();
        platform::Script script;
        script.onMessage = [this](const platform::MessageRequest& r) {
            boxes.push_back(r);
            return platform::Answer::Ignore;
        };
        script.onInput = [this](const platform::InputRequest&) -> std::optional<QString> { return password; };
        platform::InstallScript(script);
        sim.Add("class=" + std::to_string(GetParam()) + ",addr=42,channels=2");
        form = std::make_unique<THVMainForm>();
        HVMainForm = form.get();
        form->ActivateTimer1->SetEnabled(false);
        userDefinition = &dialog;
        reg = std::make_unique<TCANComunicator>(&host);
        driver.QueueReceived(static_cast<uint16_t>((42 << 3) | 0x200), {0xD8, 0x65, uint8_t(GetParam())});
        for (int i = 0; i < 50 && (driver.PendingCount() > 0 || KeptLogOnCount() > 0); ++i) reg->ProcessLogOns();
        form->Registry = reg.get();
        ModuleControlWindow::ModalRunner() = [this](QDialog* d) {
            modals.push_back(d);
            if (d == &dialog) {
                d->show();
                dialog.FormActivate();
                d->close();
            }
            return int(QDialog::Rejected);
        };
        ClearSent();
    }
    void TearDown() override {
        ModuleControlWindow::ModalRunner() = nullptr;
        userDefinition = nullptr;
        form->Registry = nullptr;
        reg.reset();
        HVMainForm = nullptr;
        form.reset();
        UserDefinitions::TearDown();
    }
    void Click() { form->FormMouseDown(Qt::LeftButton, Qt::NoModifier, 70 * (42 & 7) + 120, 30 * (42 >> 3) + 50); }

    QuietRegistryHost host;
    TuserDefinition dialog;
    std::unique_ptr<THVMainForm> form;
    std::unique_ptr<TCANComunicator> reg;
    std::vector<QDialog*> modals;
    std::optional<QString> password;
};

TEST_P(UserDefinitionsFromTheMap, OpensWithTheAccessCodeOnly) {
    Click();
    EXPECT_TRUE(modals.empty());
    EXPECT_EQ(dialog.GetModule(), nullptr);
    password = QStringLiteral("Kolvamutres");
    form->ToolButton7Click();
    ClearSent();
    Click();
    ASSERT_EQ(modals, (std::vector<QDialog*>{&dialog}));
    ASSERT_NE(dialog.GetModule(), nullptr);
    const uint32_t serial = Simulated(42).Serial();
    const std::vector<SentFrame> writes = Writes();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes.front(),
              Write(0x004, {0xE0, 0x04, 0x00, uint8_t(serial >> 16), uint8_t(serial >> 8), uint8_t(serial)}));
    EXPECT_EQ(writes.back(), Write(0x004, {0xE0, 0x00}));
    EXPECT_EQ(dialog.GetModule()->GetModuleCanId(), uint32_t((42 << 3) | 0x200));
}

INSTANTIATE_TEST_SUITE_P(Classes, UserDefinitionsFromTheMap, ::testing::Values(30, 31, 32, 35, 36, 37, 40));

}  // namespace
