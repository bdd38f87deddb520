// The single-module update run end to end against a simulated module with its byte-wise boot
// loader, through a driver table wired straight to the simulator.
#include "HexText.h"
#include "SimBusDriver.h"
#include "boot_loader.h"
#include "flash/BootLink.h"
#include "flash/Flashkpv.h"
#include "models/CHVMod16Std.h"
#include "models/CHVModIOStd.h"
#include "models/KeptMessages.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"
#include "windows/Hvviset16ch.h"
#include "windows/Hvvset16ch.h"
#include "tests/support/ProgramFormsInstalled.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

// Drives the update dialog KPVflash against simulated modules that SimBusDriver holds in memory,
// with waits, file choice and message boxes replaced by hooks. A test adds a module, picks a file
// through Choose and calls Button1Click, then checks the dialog's text, the frames the driver
// recorded and the state of the module's boot loader. A module either starts in its boot loader
// with SetInBootLoader(1), or is bound to a window whose model supplies what the identity check
// needs. The dialog and the windows are globals shared between tests, so each further run in a
// test calls FormActivate again.
constexpr uint16_t Module5 = 0x228;  // address 5, line 0

// The empty check must come first, as data[0] does not exist in a frame without data. The identity
// request, a lone FC, counts as a boot frame too.
bool IsBootFrame(const BusFrame& f) { return !f.data.empty() && f.data[0] == 0xFC; }

class KpvFlashTest : public ::testing::Test {
protected:
    // As the first member it is constructed before the driver, the model and the folder, and
    // destroyed after them.
    ProgramFormsInstalled programForms_;
    void SetUp() override {
        if (!HV831xxx) HV831xxx = new THV831xxx;
        if (!HV815xxx) HV815xxx = new THV815xxx;
        if (!KPVflash) KPVflash = new TKPVflash;
        HV831xxx->SetModule(nullptr);
        HV815xxx->SetModule(nullptr);
        ClearKeptMessages();
        // The hook adds up the milliseconds the dialog asks to wait, so a test can check the
        // length of the pauses as a sum.
        platform::SetWaitHook([this](int ms) { waited += ms; });
        platform::Script script;
        // chosen is read when the dialog asks, not when the script is installed, so a test can
        // change the file between runs. An empty string acts as a cancelled dialog.
        script.onFile = [this](const platform::FileRequest& r) {
            fileRequests.push_back(r);
            return chosen;
        };
        script.onMessage = [this](const platform::MessageRequest& r) {
            boxes.push_back(r.text);
            return platform::Answer::Ok;
        };
        platform::InstallScript(script);
        KPVflash->FormActivate();
        KPVflash->SetInBootLoader(0);
        KPVflash->SetModuleId(static_cast<int16_t>(Module5));
    }
    // The windows hold a pointer to the fixture's model and the hooks capture this, so both must
    // be let go before the fixture is destroyed.
    void TearDown() override {
        HV831xxx->SetModule(nullptr);
        HV815xxx->SetModule(nullptr);
        platform::RemoveScript();
        platform::SetWaitHook(nullptr);
    }

    // A second call with the same name replaces the file, since WriteOnly truncates it. EXPECT is
    // used because a gtest ASSERT cannot return from a function that yields a value.
    QString WriteFile(const QByteArray& bytes, const char* name = "fw.hex") {
        const QString path = dir.filePath(QLatin1String(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // chosen must be set before the click, because OpenBtnClick fetches the path through the
    // script's onFile.
    void Choose(const QString& path) {
        chosen = path;
        KPVflash->OpenBtnClick();
    }
    QString Message() const { return KPVflash->Message->text(); }
    std::vector<BusFrame> BootFrames() const {
        std::vector<BusFrame> out;
        for (const BusFrame& f : driver.Sent())
            if (IsBootFrame(f)) out.push_back(f);
        return out;
    }
    // A class-0 module at address 5 with its model bound to the 16-channel window.
    hvsim::SimModule& BoundModule(const std::string& keys) {
        // The returned reference lives only as long as the driver's module list: modules_.clear()
        // ends it.
        hvsim::SimModule& m = driver.AddModule("class=0,addr=5," + keys);
        // The first byte is the length, so this is the two-byte frame D8 01.
        const uint8_t answer[9] = {2, 0xD8, 0x01};
        driver.Deliver(Module5, answer);  // the log-on answered
        // Both records are emptied so that the log-on exchange does not show up among the frames a
        // test checks after its run.
        driver.ClearPending();
        driver.ClearSent();
        // Identifier and class are filled in before the window gets the model, so the window never
        // sees it half set up.
        model.SetModuleId(Module5);
        model.SetDeviceClass(0);
        HV831xxx->SetModule(&model);
        return m;
    }

    SimBusDriver driver;
    CHVMod16Std model;
    QTemporaryDir dir;
    QString chosen;
    std::vector<platform::FileRequest> fileRequests;
    std::vector<QString> boxes;
    long waited = 0;
};

TEST_F(KpvFlashTest, HandedOverModuleIsProgrammedWithoutIdentityOrEnterFrame) {
    hvsim::SimModule& m = driver.AddModule("class=0,addr=5,boot=1");
    ASSERT_TRUE(m.Boot()->Active());
    // Frames the module queued when it was added are dropped, so the run starts with nothing
    // waiting to be read.
    driver.ClearPending();
    KPVflash->SetInBootLoader(1);
    const QByteArray firmware = Firmware("OTHER01");
    Choose(WriteFile(firmware));
    KPVflash->Button1Click();

    EXPECT_EQ(Message(), QStringLiteral("Programmed!"));
    // The module stored exactly the records of the file, and restarted.
    EXPECT_EQ(QByteArray::fromStdString(m.Boot()->Program()), QByteArray(firmware).replace("\r\n", "\n"));
    EXPECT_FALSE(m.Boot()->Active());
    const std::vector<BusFrame> sent = BootFrames();
    ASSERT_FALSE(sent.empty());
    // The request goes to the module's identifier plus one: 0x228 + 1 = 0x229.
    EXPECT_EQ(sent.front(), (BusFrame{0x229, {0xFC, 0x01}}));  // the ready request comes first
    for (const BusFrame& f : driver.Sent()) {
        EXPECT_NE(f.data.size(), 1u) << "identity request";
        EXPECT_NE(f.data, (std::vector<uint8_t>{0xFC, 0xAA, 0x55}));
    }
    EXPECT_FALSE(KPVflash->Button1->isVisible() && KPVflash->Button1->isEnabled());
    EXPECT_EQ(KPVflash->ProgressBar1->value(), 5);  // every record but the S9 answered "accepted"
    // The run resets the flag, so a test that programs a second waiting module must set it again.
    EXPECT_EQ(KPVflash->GetInBootLoader(), 0);
    EXPECT_TRUE(KPVflash->CloseBtn->isEnabled());
}

TEST_F(KpvFlashTest, CrLfAndLfFilesStreamTheSameFrames) {
    std::vector<std::vector<BusFrame>> runs;
    for (const char* end : {"\r\n", "\n"}) {
        // The module of the previous pass is removed first; otherwise two modules would sit at
        // address 5.
        driver.modules_.clear();
        driver.ClearPending();
        driver.AddModule("class=0,addr=5,boot=1");
        driver.ClearPending();
        driver.ClearSent();
        KPVflash->FormActivate();
        KPVflash->SetInBootLoader(1);
        Choose(WriteFile(Firmware("X", end)));
        KPVflash->Button1Click();
        EXPECT_EQ(Message(), QStringLiteral("Programmed!"));
        runs.push_back(driver.Sent());
    }
    // The whole sent sequence is compared, not just the data, so a carriage return that reached
    // the bus or changed how the lines are split into frames would show.
    EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(KpvFlashTest, IdentityCheckFollowsClassAndRelease) {
    // The module's own identity is KPV0000 in each row, so ident, which goes into the file,
    // decides whether a check can succeed.
    struct Row {
        const char* fw;
        const char* ident;
        bool expectChecked;
        bool expectProgrammed;
    } rows[] = {
        {"3.05", "WRONG00", false, true},   // at the threshold: no check
        {"3.06", "KPV0000", true, true},    // above: checked and matching
        {"3.06", "WRONG00", true, false},   // above: checked, mismatch
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.fw) + " " + row.ident);
        driver.modules_.clear();
        hvsim::SimModule& m = BoundModule(std::string("fw=") + row.fw + ",ident=KPV0000");
        KPVflash->FormActivate();
        Choose(WriteFile(Firmware(row.ident)));
        KPVflash->Button1Click();
        const std::vector<BusFrame> sent = driver.Sent();
        // A lone FC sent to 0x229 is the identity request; longer boot frames start with FC too,
        // so the whole data is compared.
        const bool identityAsked = std::any_of(sent.begin(), sent.end(), [](const BusFrame& f) {
            return f.id == Module5 + 1 && f.data == std::vector<uint8_t>{0xFC};
        });
        EXPECT_EQ(identityAsked, row.expectChecked);
        if (row.expectProgrammed) {
            EXPECT_EQ(Message(), QStringLiteral("Programmed!"));
            EXPECT_TRUE(m.Boot()->Programmed());
            // The enter frame goes to 0x228 itself, not to 0x229. With release 3.06 the identity
            // request is boot frame 0 and the enter frame is 1; with 3.05 there is no request, so
            // the enter frame is 0.
            EXPECT_EQ(BootFrames().at(row.expectChecked ? 1 : 0), (BusFrame{Module5, {0xFC, 0xAA, 0x55}}));
        } else {
            EXPECT_EQ(Message(), QStringLiteral("Wrong hex file for selected device!"));
            // The count stays 0 although the identity was asked, so Frames() does not include that
            // request.
            EXPECT_EQ(m.Boot()->Frames(), 0);
            EXPECT_FALSE(m.Boot()->Active());
        }
    }
}

TEST_F(KpvFlashTest, ClassReleaseAndIdentityComeFromTheModuleBeingProgrammed) {
    // The I/O card window holds a card at address 9 (the last window the search order asks), the
    // 16-channel window module 5, which is programmed: only module 5 may be asked and decide.
    hvsim::SimModule& m = BoundModule("fw=3.06,ident=KPV0000");
    hvsim::SimModule& card = driver.AddModule("class=4,addr=9,fw=2.00,ident=FJU0004");
    const uint8_t answer[9] = {2, 0xD8, 0x01};
    // Identifiers here are 0x200 plus eight times the address: address 5 gives 0x228 and address 9
    // gives 0x248.
    driver.Deliver(0x248, answer);
    driver.ClearPending();
    driver.ClearSent();
    CHVModIOStd cardModel;
    cardModel.SetModuleId(0x248);
    cardModel.SetDeviceClass(4);
    HV815xxx->SetModule(&cardModel);
    // Counts identity requests to one identifier. The expected 1 and 0 below show that module 5
    // was asked once and the card not at all.
    auto asked = [this](uint16_t id) {
        const std::vector<BusFrame> sent = driver.Sent();
        return std::count(sent.begin(), sent.end(), BusFrame{id, {0xFC}});
    };

    // This file matches the card and not module 5, so a run that asked the wrong window would
    // accept it and the refusal below would fail.
    Choose(WriteFile(Firmware("FJU0004")));  // the card's firmware
    KPVflash->Button1Click();
    EXPECT_EQ(Message(), QStringLiteral("Wrong hex file for selected device!"));
    EXPECT_EQ(asked(0x229), 1);
    EXPECT_EQ(asked(0x249), 0);
    EXPECT_FALSE(m.Boot()->Active());
    EXPECT_EQ(card.Boot()->Frames(), 0);

    // Frames and waiting time are cleared so that the counts and the sum below cover the second
    // run alone.
    driver.ClearSent();
    waited = 0;
    KPVflash->FormActivate();
    Choose(WriteFile(Firmware("KPV0000")));
    KPVflash->Button1Click();
    EXPECT_EQ(Message(), QStringLiteral("Programmed!"));
    EXPECT_EQ(asked(0x229), 1);
    EXPECT_EQ(asked(0x249), 0);
    EXPECT_TRUE(m.Boot()->Programmed());
    EXPECT_FALSE(card.Boot()->Active());
    // Class 0 waits nothing after "programmed"; the card's class would have waited 4 s.
    EXPECT_EQ(waited, 1000 + 200 + 10 + 2000 + 1000 + 2000);
}

TEST_F(KpvFlashTest, FileWithoutTerminationRecordIsRefusedBeforeTheModuleIsTouched) {
    hvsim::SimModule& m = BoundModule("fw=3.00");
    QByteArray cut = Firmware("KPV0000");
    // Cutting at the last "S9" keeps the records before it whole, so the missing end is the only
    // thing wrong with the file. Release 3.00 is below the identity threshold, so no mismatch can
    // cause the refusal instead.
    cut.truncate(cut.lastIndexOf("S9"));
    Choose(WriteFile(cut));
    KPVflash->Button1Click();
    EXPECT_TRUE(driver.Sent().empty());
    EXPECT_FALSE(m.Boot()->Active());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("no termination record")));
}

// Files the byte-wise boot loader would take only in part, or end nowhere: the stream stops at the
// first S9 and answers "programmed" only there, so records after it never arrive and an S7/S8 file
// leaves the module erased in its boot loader. Refused with the line before anything is sent.
TEST_F(KpvFlashTest, FilesTheBootLoaderWouldNotTakeWhollyAreRefusedBeforeAnythingIsSent) {
    const QByteArray firmware = Firmware("X", "\n");
    struct Row {
        const char* what;
        QByteArray file;
        const char* reason;
    } rows[] = {
        {"data after S9", firmware + Record('1', 0x3000, {0x77}) + "\n",
         ", line 7: a record after the termination record of line 6"},
        {"two S9", firmware + Record('9', 0x1000, {}) + "\n", ", line 7: a record after the termination record"},
        {"S28", Record('2', 0x010000, {1, 2, 3}, 3) + "\n" + Record('8', 0x010000, {}, 3) + "\n",
         ", line 2: the file ends with an S8 record"},
        {"S37", Record('3', 0x08000000, {1, 2, 3}, 4) + "\n" + Record('7', 0x08000000, {}, 4) + "\n",
         ", line 2: the file ends with an S7 record"},
        {"overlap", Record('1', 0x1000, {1, 2, 3, 4}) + "\n" + Record('1', 0x1002, {3, 5}) + "\n" +
                        Record('9', 0x1000, {}) + "\n",
         ", line 2: address 1003 gets 05 here and 04 from line 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        driver.modules_.clear();
        // Pending frames are cleared before and after the module is added: first what the previous
        // row left, then what the new module queued.
        driver.ClearPending();
        hvsim::SimModule& m = driver.AddModule("class=0,addr=5,boot=1");
        driver.ClearPending();
        driver.ClearSent();
        boxes.clear();
        KPVflash->FormActivate();
        KPVflash->SetInBootLoader(1);
        const QString path = WriteFile(row.file, "refused.hex");
        Choose(path);
        KPVflash->Button1Click();
        EXPECT_TRUE(driver.Sent().empty());
        EXPECT_EQ(m.Boot()->Frames(), 0);
        // The old firmware must survive a refusal, so the erase must not have run either.
        EXPECT_FALSE(m.Boot()->Erased());
        // ASSERT stops here when no box came up, since boxes[0] is read next.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].startsWith(path + QLatin1String(row.reason))) << boxes[0].toStdString();
        EXPECT_EQ(Message(), boxes[0]);
        EXPECT_TRUE(KPVflash->Button1->isEnabled());
    }
    // The same data written once, or repeated with the same values, is programmed.
    driver.modules_.clear();
    hvsim::SimModule& m = driver.AddModule("class=0,addr=5,boot=1");
    driver.ClearPending();
    KPVflash->FormActivate();
    KPVflash->SetInBootLoader(1);
    Choose(WriteFile(Record('1', 0x1000, {1, 2, 3, 4}) + "\n" + Record('1', 0x1002, {3, 4, 5}) + "\n" +
                     Record('9', 0x1000, {}) + "\n"));
    KPVflash->Button1Click();
    EXPECT_EQ(Message(), QStringLiteral("Programmed!"));
    EXPECT_EQ(m.Boot()->Image(), (std::map<uint32_t, uint8_t>{{0x1000, 1}, {0x1001, 2}, {0x1002, 3}, {0x1003, 4},
                                                              {0x1004, 5}}));
}

// The erase pauses a second after its command; the pause must not stay with the link when the
// erase fails, or every ready request of the next run waits a second.
TEST_F(KpvFlashTest, AFailedEraseLeavesNoLongPauseForTheNextRun) {
    driver.AddModule("class=0,addr=5,boot=1,bootfail=noterase");
    driver.ClearPending();
    KPVflash->SetInBootLoader(1);
    Choose(WriteFile(Firmware("X")));
    KPVflash->Button1Click();
    // The trailing spaces belong to the dialog's text and the comparison is exact.
    ASSERT_EQ(Message(), QStringLiteral("Not erased!   "));

    driver.modules_.clear();
    hvsim::SimModule& m = driver.AddModule("class=0,addr=5,boot=1");
    driver.ClearPending();
    // The first run had its own long pause, so the counter is read here and only the difference is
    // checked.
    const int before = driver.LongDelays();
    KPVflash->FormActivate();
    KPVflash->SetInBootLoader(1);
    Choose(WriteFile(Firmware("X")));
    KPVflash->Button1Click();
    EXPECT_EQ(Message(), QStringLiteral("Programmed!"));
    EXPECT_TRUE(m.Boot()->Programmed());
    EXPECT_EQ(driver.LongDelays() - before, 1);  // the erase command only
}

TEST_F(KpvFlashTest, MalformedFileIsRefusedAndNothingIsSent) {
    driver.AddModule("class=0,addr=5,boot=1");
    driver.ClearPending();
    KPVflash->SetInBootLoader(1);
    QByteArray firmware = Firmware("KPV0000");
    // One hex digit becomes a G, which leaves the record's length unchanged; only the character
    // itself is invalid.
    firmware.replace("DEADBEEF", "DEADBEEG");
    const QString path = WriteFile(firmware, "broken.hex");
    Choose(path);
    KPVflash->Button1Click();
    EXPECT_TRUE(driver.Sent().empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].startsWith(path + QStringLiteral(", line 4: "))) << boxes[0].toStdString();
    EXPECT_EQ(Message(), boxes[0]);
    EXPECT_TRUE(KPVflash->CloseBtn->isEnabled());
}

TEST_F(KpvFlashTest, NoFileChosenTurnsTheNameRedAndSendsNothing) {
    driver.AddModule("class=0,addr=5,boot=1");
    driver.ClearPending();
    KPVflash->SetInBootLoader(1);
    // No file is picked in this test. As the dialog is shared, that relies on FormActivate in
    // SetUp dropping the choice of an earlier test.
    KPVflash->Button1Click();
    EXPECT_TRUE(driver.Sent().empty());
    EXPECT_EQ(KPVflash->fname->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(waited, 2000);
}

TEST_F(KpvFlashTest, BootLoaderFailuresStopTheRunWithTheirText) {
    struct Row {
        const char* keys;
        const char* text;
        bool buttonStays;
    } rows[] = {
        {"bootfail=novfp", "No Vfp error!", true},
        {"bootfail=noterase", "Not erased!   ", true},
        {"bootfail=notprogrammed", "Not programmed!", true},
        {"bootfail=mute", "CAN time out!", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keys);
        driver.modules_.clear();
        driver.ClearPending();
        // keys makes the simulated boot loader fail at one step. With "mute" the run has to end by
        // its own time-out, since no failure answer tells it to stop.
        hvsim::SimModule& m = driver.AddModule(std::string("class=0,addr=5,boot=1,") + row.keys);
        driver.ClearPending();
        KPVflash->FormActivate();
        KPVflash->SetInBootLoader(1);
        Choose(WriteFile(Firmware("X")));
        KPVflash->Button1Click();
        EXPECT_EQ(Message(), QLatin1String(row.text));
        EXPECT_FALSE(m.Boot()->Programmed());
        // The button must stay usable after a failure so that the operator can start the update
        // again.
        EXPECT_TRUE(KPVflash->Button1->isEnabled());
        EXPECT_TRUE(KPVflash->CloseBtn->isEnabled());
    }
}

TEST_F(KpvFlashTest, LateReadyAnswerIsAskedAgainAndLogOnsAreAnswered) {
    hvsim::SimModule& m = driver.AddModule("class=0,addr=5,boot=1,bootready=2");
    driver.ClearPending();
    // Injected after ClearPending, which would drop it, so the dialog finds it among the module's
    // own answers.
    driver.Inject(0x230, {0xD8, 0x65, 0x00});  // another module logs on meanwhile
    KPVflash->SetInBootLoader(1);
    Choose(WriteFile(Firmware("X")));
    KPVflash->Button1Click();
    EXPECT_EQ(Message(), QStringLiteral("Programmed!"));
    EXPECT_EQ(m.Boot()->ReadyRequests(), 4);  // two unanswered, one answered in each ready loop
    const std::vector<BusFrame> sent = driver.Sent();
    // The log-on must be answered on the identifier it came from, 0x230, and not one above it as
    // the module's requests are. Its place among the frames is left open.
    EXPECT_NE(std::find(sent.begin(), sent.end(), BusFrame{0x230, {0xD8, 0x01}}), sent.end());
}

TEST_F(KpvFlashTest, OpenDialogStartsInTheHexFolderAndKeepsNameOnCancel) {
    Choose(QString());
    ASSERT_EQ(fileRequests.size(), 1u);
    // Only the end of the folder is compared, because what precedes it depends on the machine.
    EXPECT_TRUE(fileRequests[0].initialFolder.endsWith(QStringLiteral("Hevoran/Hex")));
    EXPECT_EQ(fileRequests[0].filter, QStringLiteral("hexfile|*.hex|all files|*.*"));
    EXPECT_EQ(KPVflash->fname->text(), QStringLiteral("No file was selected!"));
}

}  // namespace
