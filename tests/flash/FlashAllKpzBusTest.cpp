// The update of all matching KRLP modules through the real driver library on a virtual bus: which
// modules the file name names, a module that fails to enter its boot loader, a line that fails 21
// times, and closing the dialog during a run.
#include "LineFlashFixture.h"

#include "flash/Flashallkpz.h"
#include "flash/Flashkpz.h"
#include "windows/Vmecanhviset12ch.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {

class AllKpz : public LineFlashTest {
protected:
    void SetUp() override {
        LineFlashTest::SetUp();
        if (!KPZFlash) KPZFlash = new TKPZFlash;
        if (!FlashAllKPZs) FlashAllKPZs = new TFlashAllKPZs;
        KPZFlash->SetInBootLoader(0);  // as the menu opens the dialog
    }
    TFlashAllKPZs& Dialog() {
        TFlashAllKPZs& d = *FlashAllKPZs;
        d.SetCommunicator(registry.get());
        d.FormActivate();
        return d;
    }
    QString Message() const { return FlashAllKPZs->Message->text(); }
};

TEST_F(AllKpz, FileNameSelectsByPrefixAndDeviceTypeAndAFailingModuleIsSkipped) {
    Modules({"class=25,addr=5", "class=24,addr=6,type=XQ9", "class=38,addr=7", "class=25,addr=8,bootfail=mute",
             "class=0,addr=9"});
    // R36V4_ (classes 25) as a part of the name, XQ9 (the device type of module 6) as a word of it;
    // W47M4 (class 38) is no word of it.
    const QByteArray file = KrlpFirmware(2);
    const QString path = WriteFile(file, QStringLiteral("R36V4_XQ9_W47M45.hex"));
    TFlashAllKPZs& d = Dialog();
    Run(d, path, [&] { d.Button1Click(); });
    ASSERT_EQ(boxes.size(), 2u);  // the confirmation, and the report of the failed module
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("KPZ 05\nKPZ 06\nKPZ 08"))) << boxes[0].toStdString();
    EXPECT_EQ(Program(5), DataLines(file));
    EXPECT_EQ(Program(6), DataLines(file));
    EXPECT_EQ(Program(8), "");
    EXPECT_TRUE(Commands(7).empty());
    // Module 8 never answered: it was told to restart, and the run went on after it.
    const std::vector<uint8_t> failed = Commands(8);
    EXPECT_EQ(failed.back(), 0x09);
    for (int address : {5, 6}) {
        EXPECT_EQ(Commands(address), (std::vector<uint8_t>{0x00, 0x03, 0x06, 0x09})) << address;
        EXPECT_FALSE(InBootLoader(address));
    }
    // Module 8 was not programmed: the run ends with a failure, and the box tells each module's lot.
    EXPECT_EQ(Message(), QStringLiteral("Failed! Not programmed: KPZ 08."));
    EXPECT_TRUE(boxes[1].contains(QStringLiteral("Programmed: KPZ 05, KPZ 06\nFailed: KPZ 08 (its boot loader did not "
                                                 "report ready; told to restart)\nNot visited: none")))
        << boxes[1].toStdString();
    EXPECT_TRUE(d.CloseBtn->isEnabled());
    for (const auto& e : registry->Entries()) EXPECT_EQ(e->cursor, 1) << e->name.toStdString();
}

TEST_F(AllKpz, ALineFailingTwentyOneTimesStopsTheRun) {
    Modules({"class=25,addr=5,bootreject=2,bootrejects=0,bootstatus=0x93", "class=25,addr=6"});
    const QString path = WriteFile(KrlpFirmware(3));
    THV835xxx panel;
    HV835xxx = &panel;
    TFlashAllKPZs& d = Dialog();
    Run(d, path, [&] { d.Button1Click(); });
    // The panel window shows the module being updated.
    EXPECT_EQ(panel.GetModule(), registry->FindByName(QStringLiteral("KPZ 05"))->mod24f);
    HV835xxx = nullptr;
    EXPECT_EQ(Message(), QStringLiteral("Failed! KPZ 05 is left in its boot loader."));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[1].contains(QStringLiteral("Programmed: none\nFailed: KPZ 05 (line 2 failed 21 times, refused: "
                                                 "ERROR S19_FLASH; left in its boot loader)\nNot visited: KPZ 06")))
        << boxes[1].toStdString();
    EXPECT_EQ(Commands(5), (std::vector<uint8_t>{0x00, 0x03}));  // no restart: left in its boot loader
    EXPECT_TRUE(InBootLoader(5));
    EXPECT_TRUE(Commands(6).empty());
    int chunks = 0;
    OnBootLoader(5, [&](hvsim::LineBootLoader& b, hvsim::SimModule&) { chunks = b.Chunks(); });
    EXPECT_EQ(chunks, 4 + 21 * 8);  // the header line once, then line 2 (45 characters) 21 times
}

TEST_F(AllKpz, ANameThatNamesNoModuleStartsNothing) {
    Modules({"class=25,addr=5", "class=90,addr=6"});
    const QString path = WriteFile(KrlpFirmware(1), QStringLiteral("R36M4_2.90.hex"));
    TFlashAllKPZs& d = Dialog();
    chosen = path;
    d.OpenBtnClick();
    d.Button1Click();
    EXPECT_FALSE(d.Running());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("names no registered module")));
    EXPECT_TRUE(Commands(5).empty());
    EXPECT_TRUE(Commands(6).empty());
}

// A file the boot loaders would take only in part is refused before the operator is asked, and
// when it was changed after the question the run refuses it before any module is touched; either
// way the reason stays in the status line, never "Finished!".
TEST_F(AllKpz, ARefusedFileIsRefusedBeforeTheQuestionAndNeverEndsFinished) {
    Modules({"class=25,addr=5"});
    const QByteArray good = KrlpFirmware(1);
    const QByteArray bad = good + Record('2', 0x010010, std::vector<uint8_t>(16, 1), 3) + "\r\n";
    TFlashAllKPZs& d = Dialog();
    for (bool changedAfterTheQuestion : {false, true}) {
        SCOPED_TRACE(changedAfterTheQuestion);
        const QString path = WriteFile(changedAfterTheQuestion ? good : bad);
        boxes.clear();
        platform::Script script;
        script.onFile = [&path](const platform::FileRequest&) { return path; };
        script.onMessage = [&](const platform::MessageRequest& r) {
            boxes.push_back(r.text);
            if (r.text.endsWith(QLatin1String("Start the update?"))) WriteFile(bad);
            return platform::Answer::Yes;
        };
        platform::InstallScript(script);
        d.FormActivate();
        Run(d, path, [&] { d.Button1Click(); });
        const std::size_t question = changedAfterTheQuestion ? 1 : 0;
        ASSERT_EQ(boxes.size(), question + 1);
        if (changedAfterTheQuestion) {
            EXPECT_TRUE(boxes[0].endsWith(QLatin1String("Start the update?")));
        }
        const QString refusal = boxes[question];
        EXPECT_TRUE(refusal.startsWith(path + QLatin1String(", line 5: a record after the termination record of line 4")))
            << refusal.toStdString();
        EXPECT_EQ(Message(), refusal);
        EXPECT_TRUE(Commands(5).empty());
        EXPECT_FALSE(InBootLoader(5));
    }
}

TEST_F(AllKpz, ClosingDuringARunStopsAfterTheCurrentLine) {
    Modules({"class=25,addr=5"});
    const QString path = WriteFile(KrlpFirmware(200));
    TFlashAllKPZs& d = Dialog();
    chosen = path;
    d.OpenBtnClick();
    d.Button1Click();
    boxes.clear();
    // Some lines in, the operator closes the dialog and says Yes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (d.ProgressBar1->value() < 5 && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(d.Running());
    d.reject();
    EXPECT_EQ(boxes, std::vector<QString>{QStringLiteral("Do you really want to stop the update process???")});
    EXPECT_FALSE(d.Running());
    EXPECT_EQ(d.Worker(), nullptr);
    OnBootLoader(5, [](hvsim::LineBootLoader& b, hvsim::SimModule&) {
        EXPECT_TRUE(b.PartialLine().empty()) << b.PartialLine();  // nothing half-sent
        EXPECT_TRUE(b.Active());
        EXPECT_LT(b.Program().size(), 100u * 45);
    });
    EXPECT_EQ(Commands(5), (std::vector<uint8_t>{0x00, 0x03}));
}

TEST(FileNames, PrefixWithoutUnderscoreCountsOnlyAsAWord) {
    struct Row {
        const char* file;
        const char* prefix;
        const char* type;
        bool names;
    } rows[] = {
        {"R36V4_2.18.hex", "R36V4_", "", true},
        {"r36v4_2.18.hex", "R36V4_", "", true},
        {"R36V4_2.90.hex", "90", "", false},
        {"90_2.01.hex", "90", "", true},
        {"W47M45.hex", "W47M4", "", false},
        {"W47M4-3.00.hex", "W47M4", "", true},
        {"r52m7.hex", "R52M7", "", true},
        {"FW_Q3M7R.hex", "????", "Q3M7R", true},
        {"FW.hex", "????", "", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(flash::FileNameNames(QLatin1String(r.file), r.prefix, r.type), r.names) << r.file << " " << r.prefix;
}

TEST(FileNames, LongRestartWaitByRelease) {
    EXPECT_FALSE(flash::NeedsLongRestart("R36V4_", 2.18));
    EXPECT_FALSE(flash::NeedsLongRestart("R36V4_", 2.49));
    EXPECT_TRUE(flash::NeedsLongRestart("R36V4_", 2.17));
    EXPECT_TRUE(flash::NeedsLongRestart("R36V4_", 2.50));
    EXPECT_FALSE(flash::NeedsLongRestart("R36M4_", 2.04));
    EXPECT_TRUE(flash::NeedsLongRestart("R36M4_", 2.03));
    EXPECT_FALSE(flash::NeedsLongRestart("W47M4", 1.00));
}

}  // namespace
