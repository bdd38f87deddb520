// The module map of the main window: a click opens the control window of the module's class, the
// border of a label hits nothing, the arrow keys and Enter, the hover hint, entries without a model,
// and the typed look-up of the window's module list.
#include "Window16Fixture.h"

#include "bus/Cancom.h"
#include "models/CHVMod24f.h"
#include "shell/MapInteraction.h"
#include "shell/Tavrhvm.h"
#include "support/ProgramFormsInstalled.h"
#include "windows/Hvviset16ch.h"

#include <QComboBox>

namespace {

struct MapHost : RegistryHost {
    void SwitchReadStatTimerOn() override {}
    void SetLogOnTimerEnabled(bool) override {}
    bool GesStatTimerRunning() const override { return true; }
    bool StatusReadFlag() const override { return true; }
    QString BusStatusText() const override { return "OK"; }
    void CloseMainWindow() override {}
    uint16_t CanLine() const override { return 0; }
    bool FastCommunication() const override { return false; }
    bool ServiceSwitch() const override { return false; }
    uint16_t KpzFlashModuleId() const override { return 0; }
    void ShowModuleMap(std::vector<MapLabel> labels) override { ++maps; last = std::move(labels); }
    int maps = 0;
    std::vector<MapLabel> last;
};

// Centre of an address's label on the map.
int X(int address) { return 70 * (address & 7) + 120; }
int Y(int address) { return 30 * (address >> 3) + 50; }

class Map : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        sim.Add("class=0,addr=5,vnom=3000,inom=1000,fw=3.07");
        sim.Add("class=0,addr=12,vnom=6000,inom=500,fw=4.02");
        sim.Add("class=0,addr=9,vnom=3000,inom=1000,fw=1.05");
        sim.Add("class=4,addr=3,channels=8");
        form = std::make_unique<THVMainForm>();
        HVMainForm = form.get();
        form->ActivateTimer1->SetEnabled(false);
        if (!HV815xxx) HV815xxx = new THV815xxx;
        reg = std::make_unique<TCANComunicator>(&host);
        for (int a : {5, 12, 9, 3}) {
            const uint8_t cls = a == 3 ? 4 : 0;
            driver.QueueReceived(static_cast<uint16_t>((a << 3) | 0x200), {0xD8, 0x65, cls});
        }
        driver.QueueReceived(static_cast<uint16_t>((20 << 3) | 0x200), {0xD8, 0x65, 9});  // outside the table
        for (int i = 0; i < 50 && (driver.PendingCount() > 0 || KeptLogOnCount() > 0); ++i) reg->ProcessLogOns();
        form->Registry = reg.get();
        form->LogOnTimer->SetEnabled(true);
        for (const auto& e : reg->Entries()) e->cursor = 0;
        // The I/O card's entry gets its model here when the registry does not make one (yet).
        if (TCANComunicator::ModList* io = Entry("FJU 03"); io && !io->modIOStd) {
            ioModel = std::make_unique<CHVModIOStd>();
            ioModel->SetModuleId(0x218);
            ioModel->SetDeviceClass(4);
            io->modIOStd = ioModel.get();
        }
        Clear();
    }
    void TearDown() override {
        if (HV815xxx) HV815xxx->SetModule(nullptr);
        w->SetModule(nullptr);
        form->Registry = nullptr;
        if (ioModel && Entry("FJU 03")) Entry("FJU 03")->modIOStd = nullptr;
        reg.reset();
        HVMainForm = nullptr;
        form.reset();
        WindowTest::TearDown();
    }
    TCANComunicator::ModList* Entry(const char* name) { return reg->FindByName(name); }
    int Requests(uint8_t command) {
        int n = 0;
        for (const SentFrame& f : driver.Sent(Call::WriteRead)) n += f.data.at(0) == command;
        return n;
    }
    std::vector<QString> Cursors() {
        std::vector<QString> out;
        for (const auto& e : reg->Entries())
            if (e->cursor) out.push_back(e->name);
        return out;
    }

    MapHost host;
    ProgramFormsInstalled programForms_;  // the module lists take the registry through it
    std::unique_ptr<THVMainForm> form;
    std::unique_ptr<TCANComunicator> reg;
    std::unique_ptr<CHVModIOStd> ioModel;
};

TEST_F(Map, RegistryHoldsTheSimulatedModules) {
    std::vector<QString> names;
    for (const auto& e : reg->Entries()) names.push_back(e->name);
    EXPECT_EQ(names, (std::vector<QString>{"", "FJU 03", "KPV 05", "KPV 09", "KPV 12"}));
}

TEST_F(Map, LeftClickOpensTheWindowOfTheClassWithItsList) {
    form->FormMouseDown(Qt::LeftButton, Qt::NoModifier, X(12), Y(12));
    EXPECT_EQ(w->GetModule(), Entry("KPV 12")->mod16Std);
    EXPECT_TRUE(w->isVisible());
    std::vector<QString> items;
    for (int i = 0; i < w->MBox->count(); ++i) items.push_back(w->MBox->itemText(i));
    EXPECT_EQ(items, (std::vector<QString>{"KPV 05", "KPV 09", "KPV 12"}));
    EXPECT_EQ(w->MBox->currentText(), "KPV 12");
    EXPECT_EQ(Cursors(), (std::vector<QString>{"KPV 12"}));
    // The group status words are shown: 1 to 4 (release 4.02 reads all four).
    EXPECT_EQ(Requests(0xC4), 1);
    EXPECT_EQ(Requests(0xC8), 1);
    EXPECT_EQ(Requests(0xF8), 1);
    EXPECT_TRUE(form->LogOnTimer->Enabled());
    EXPECT_GT(host.maps, 0);

    // The I/O card opens its own window; the 16-channel window keeps its module.
    form->FormMouseDown(Qt::LeftButton, Qt::NoModifier, X(3), Y(3));
    ASSERT_NE(Entry("FJU 03")->modIOStd, nullptr);
    EXPECT_EQ(HV815xxx->GetModule(), Entry("FJU 03")->modIOStd);
    EXPECT_EQ(w->GetModule(), Entry("KPV 12")->mod16Std);
    w->hide();
    HV815xxx->hide();
}

TEST_F(Map, BorderOfTheLabelAndEntriesWithoutModelHitNothing) {
    Entry("KPV 05")->cursor = 1;
    for (int x : {70 * 5 + 100, 70 * 5 + 140}) {
        form->FormMouseDown(Qt::LeftButton, Qt::NoModifier, x, Y(5));
        EXPECT_TRUE(Cursors().empty());
        EXPECT_EQ(w->GetModule(), nullptr);
    }
    EXPECT_FALSE(mapui::Hits(*Entry(""), X(20), Y(20)));
    form->FormMouseDown(Qt::LeftButton, Qt::NoModifier, X(20), Y(20));
    EXPECT_TRUE(Cursors().empty());
    form->FormMouseMove(Qt::NoModifier, X(20), Y(20));
    EXPECT_TRUE(form->ClientArea()->toolTip().isEmpty());
}

TEST_F(Map, ArrowKeysMoveTheCursorAndEnterOpens) {
    Entry("KPV 05")->cursor = 1;
    struct Step {
        int key;
        const char* expected;
    } steps[] = {
        {Qt::Key_Right, "KPV 09"}, {Qt::Key_Left, "KPV 05"}, {Qt::Key_Left, "FJU 03"},
        {Qt::Key_Down, "KPV 12"},  // the smallest number above 3 + 7
        {Qt::Key_Up, "FJU 03"},    // the largest number below 12 - 7
        {Qt::Key_Up, "FJU 03"},    // none: the first entry with a model (the entry without one is passed)
        {Qt::Key_Right, "KPV 05"}, {Qt::Key_Right, "KPV 09"}, {Qt::Key_Right, "KPV 12"},
        {Qt::Key_Right, "FJU 03"},  // from the highest number back to the first entry
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.expected);
        form->FormKeyDown(step.key, Qt::NoModifier);
        EXPECT_EQ(Cursors(), (std::vector<QString>{step.expected}));
    }
    EXPECT_EQ(Entry("")->cursor, 0);

    Entry("FJU 03")->cursor = 0;
    Entry("KPV 09")->cursor = 1;
    Clear();
    form->LogOnTimer->SetEnabled(true);
    form->FormKeyDown(Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(w->GetModule(), Entry("KPV 09")->mod16Std);
    EXPECT_EQ(w->MBox->currentText(), "KPV 09");
    EXPECT_EQ(Requests(0xC4), 0) << "the keyboard path shows no group status words";
    EXPECT_TRUE(form->LogOnTimer->Enabled());
    w->hide();
}

// The arrow keys go by the address in the list name, whatever the length of its series word: every
// form the registry gives the modules of the demo rack, and the forms without a blank.
TEST(MapKeyboardNumber, IsTheAddressOfEveryListNameForm) {
    const struct {
        const char* name;
        int number;
    } cases[] = {
        {"KPV 00", 0},   {"KPV 16", 16},   {"KRV 16", 16},  {"KWV 16", 16},  {"NIM 24", 24},
        {"FJU 32", 32},  {"KTZ 40", 40},   {"KPZ 41", 41},  {"KRZ 41", 41},  {"KWZ 41", 41},
        {"DORN 42", 42}, {"YFR 44", 44},   {"KPZ 45", 45},  {"KPZ 52", 52},  {"YFT 62", 62},
        {"NUBE 44", 44}, {"SOLVX 52", 52}, {"GANTH 53", 53}, {"ZLM05", 5},   {"KQA17", 17},
        {"", 0},         {"DORN ", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(mapui::KeyboardNumber(QString::fromLatin1(c.name)), c.number) << c.name;
}

TEST_F(Map, ArrowKeysDoNotSkipAFourLetterSeriesWord) {
    Entry("KPV 09")->name = "DORN 09";
    Entry("KPV 05")->cursor = 1;
    for (const char* expected : {"DORN 09", "KPV 12"}) {
        form->FormKeyDown(Qt::Key_Right, Qt::NoModifier);
        EXPECT_EQ(Cursors(), (std::vector<QString>{expected}));
    }
    form->FormKeyDown(Qt::Key_Left, Qt::NoModifier);
    EXPECT_EQ(Cursors(), (std::vector<QString>{"DORN 09"}));
}

TEST_F(Map, HoverHintShowsIdentityAndNominalValuesOnce) {
    form->FormMouseMove(Qt::NoModifier, X(9), Y(9));
    const QString hint = form->ClientArea()->toolTip();
    EXPECT_TRUE(hint.startsWith("Device ")) << hint.toStdString();
    EXPECT_TRUE(hint.endsWith("\nDevice class 0\nFirmware 1.05\nVnominal 0.5kV\nInominal 2.5" + QString::fromUtf8("µA")))
        << hint.toStdString();
    EXPECT_EQ(Requests(0xF4), 0) << "release 1.05: no nominal values asked for";
    EXPECT_EQ(Entry("KPV 09")->selected, 1);
    form->ClientArea()->setToolTip("kept");
    form->FormMouseMove(Qt::NoModifier, X(9) + 3, Y(9));
    EXPECT_EQ(form->ClientArea()->toolTip(), "kept") << "built once per entering";

    form->FormMouseMove(Qt::NoModifier, X(12), Y(12));
    EXPECT_TRUE(form->ClientArea()->toolTip().endsWith("Vnominal 6kV\nInominal 500" + QString::fromUtf8("µA")))
        << form->ClientArea()->toolTip().toStdString();
    EXPECT_EQ(Entry("KPV 09")->selected, 0);
}

TEST_F(Map, ModuleListBindsOnlyItsOwnFamily) {
    w->MBox->addItems({"FJU 03", "KPV 05", "KPV 12", "kpv 05"});
    for (const char* refused : {"FJU 03", "kpv 05"}) {
        SCOPED_TRACE(refused);
        w->MBox->setCurrentText(refused);
        w->MBoxChange();
        EXPECT_EQ(w->GetModule(), nullptr);
    }
    w->MBox->setCurrentText("KPV 12");
    w->MBoxChange();
    EXPECT_EQ(w->GetModule(), Entry("KPV 12")->mod16Std);

    EXPECT_EQ(form->FindModuleObject("FJU 03"), static_cast<void*>(Entry("FJU 03")->modIOStd));
    EXPECT_EQ(form->FindModuleObject("kpv 05"), nullptr);

    // A model leaving the registry is let go of first.
    reg->RemoveEntry(Entry("KPV 12"), false);
    EXPECT_EQ(w->GetModule(), nullptr);
}

}  // namespace

namespace {

TEST_F(Map, MiddleButtonRemovesAKrlpModuleOnlyWithTheServiceSwitch) {
    sim.Add("class=21,addr=62");
    driver.QueueReceived(static_cast<uint16_t>((62 << 3) | 0x200), {0xD8, 0x65, 21});
    for (int i = 0; i < 50 && (driver.PendingCount() > 0 || KeptLogOnCount() > 0); ++i) reg->ProcessLogOns();
    TCANComunicator::ModList* krlp = nullptr;
    for (const auto& e : reg->Entries())
        if (e->mod24f) krlp = e.get();
    ASSERT_NE(krlp, nullptr) << "the class-21 module logged on";
    const QString name = krlp->name;
    const uint32_t serial = QString::fromLatin1(krlp->mod24f->ReadModuleInfo().serial).toUInt(nullptr, 10);
    Clear();

    // Without the service switch the middle button changes nothing but the cursor flags.
    Entry("KPV 05")->cursor = 1;
    form->FormMouseDown(Qt::MiddleButton, Qt::NoModifier, X(62), Y(62));
    EXPECT_NE(reg->FindByName(name), nullptr);
    EXPECT_TRUE(Cursors().empty());
    EXPECT_TRUE(driver.Sent(Call::Write).empty());

    // The second byte is 00 only for the identifier word 0x3F0 (address 62) or 0x3F8 with its line
    // bits: on line 1 the word of address 62 is 0x13F0.
    platform::SetArguments({"hevoran", "", "", "qax"});
    for (const auto& [line, second] : std::vector<std::pair<uint16_t, uint8_t>>{{0, 0x00}, {1, 0x04}}) {
        SCOPED_TRACE(line);
        if (!reg->FindByName(name)) {
            driver.QueueReceived(static_cast<uint16_t>((62 << 3) | 0x200), {0xD8, 0x65, 21});
            for (int i = 0; i < 50 && (driver.PendingCount() > 0 || KeptLogOnCount() > 0); ++i) reg->ProcessLogOns();
            ASSERT_NE(reg->FindByName(name), nullptr);
        }
        env.line = line;
        Clear();
        form->FormMouseDown(Qt::MiddleButton, Qt::NoModifier, X(62), Y(62));
        env.line = 0;
        EXPECT_EQ(reg->FindByName(name), nullptr);
        const std::vector<SentFrame> writes = driver.Sent(Call::Write);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0], W(static_cast<uint16_t>(line << 12 | 4),
                               {0xE0, second, 0x00, uint8_t(serial >> 16), uint8_t(serial >> 8), uint8_t(serial)}));
    }
}

}  // namespace
