// The line-wise link and the single-module run against simulated KRLP boot loaders behind a driver
// table wired straight to the simulator: which frames count as an answer, how a line is cut into
// chunks, the class-43 poll, the enter loop, and how a failing line ends the run.
#include "HexText.h"
#include "SimBusDriver.h"
#include "flash/FlashForm.h"
#include "flash/Flashallkpz.h"
#include "flash/Flashkpz.h"
#include "line_boot_loader.h"
#include "models/CHVMod24f.h"
#include "models/KeptMessages.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "support/QuietRegistryHost.h"
#include "tests/support/ProgramFormsInstalled.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPalette>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace {

constexpr uint16_t Id = 0x228;  // address 5, line 0

// Header, two S2 data records, S8; LF line ends.
QByteArray File() {
    QByteArray f = Record('0', 0, Text("fw", false)) + "\n";
    f += Record('2', 0x010000, {1, 2, 3, 4, 5, 6, 7, 8}, 3) + "\n";
    f += Record('2', 0x010008, {9, 10}, 3) + "\n";
    f += Record('8', 0x010000, {}, 3) + "\n";
    return f;
}

class KpzLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearKeptMessages();
        std::memset(PendingBootMessages, 0, sizeof PendingBootMessages);
        platform::SetWaitHook([this](int ms) { waited += ms; });
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    }
    void TearDown() override {
        platform::SetWaitHook(nullptr);
        platform::SetArguments({});
    }
    int Count(uint16_t id, const std::vector<uint8_t>& data) const {
        const std::vector<BusFrame>& sent = driver.Sent();
        return static_cast<int>(std::count(sent.begin(), sent.end(), BusFrame{id, data}));
    }

    SimBusDriver driver;
    QTemporaryDir dir;
    std::atomic<long> waited{0};
    ProgramFormsInstalled programForms_;  // a run binds the panel window to its module through it
};

TEST_F(KpzLinkTest, StatusAndEchoAreTakenOnlyFromTheModulesOwnFrames) {
    struct Row {
        uint16_t id;
        std::vector<uint8_t> data;
        uint16_t status;
    } rows[] = {
        {0x229, {0x15, 0x81}, 0x81},        // from id + 1
        {0x228, {0x15, 0x85}, 0x85},        // from id
        {0x229, {0x15, 0x99}, 2},           // the announcement
        {0x228, {0x15, 0x99}, 0x99},        // from id: no announcement
        {0x238, {0x15, 0x85}, 0},           // another module
        {0x239, {0x15, 0x85}, 0},
        {0x228, {0x15, 0x00, 0x41}, 0},     // three bytes
        {0x230, {0xD8, 0x65, 0x18}, 0},     // a log-on: answered, no status
    };
    KpzBootLink link(Id);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        driver.Inject(row.id, row.data);
        EXPECT_EQ(link.ReadStatus(), row.status);
    }
    EXPECT_EQ(link.ReadStatus(), 0);  // nothing read
    EXPECT_EQ(Count(0x230, {0xD8, 0x01}), 1);
    // The boot-loader messages the KRLP drain set aside are read after the driver's lists.
    PendingBootMessages[0] = PendingBootMessage{1, 0, 0x229, {2, 0x15, 0x85}, {}};
    EXPECT_EQ(link.ReadStatus(), 0x85);

    driver.Inject(0x228, {0x15, 0x00, 'S', '2'});
    EXPECT_EQ(link.ReadEcho(), QByteArray("S2"));
    driver.Inject(0x229, {0x15, 0x00, 'S', '2'});
    EXPECT_EQ(link.ReadEcho(), QByteArray());
}

TEST_F(KpzLinkTest, ALineGoesInChunksOfSixAndEndsWithItsLineEnd) {
    driver.AddModule("class=25,addr=5,boot=1");
    driver.ClearPending();
    KpzBootLink link(Id);
    link.SendCommand(flash::KpzProgram);
    flash::LineRun run;
    uint16_t last = 0;
    // Twelve characters, then CR LF in a chunk of their own; and a last line without line feed.
    const QByteArray line = Record('1', 0, {0xAA});
    ASSERT_EQ(line.size(), 12);
    EXPECT_TRUE(flash::TransferLine(link, line + "\r\n", run, &last));
    EXPECT_TRUE(flash::TransferLine(link, Record('9', 0, {}), run, &last));
    std::vector<QByteArray> chunks;
    for (const BusFrame& f : driver.Sent())
        if (f.id == Id + 1) chunks.emplace_back(reinterpret_cast<const char*>(f.data.data()) + 2, f.data.size() - 2);
    EXPECT_EQ(chunks, (std::vector<QByteArray>{line.left(6), line.mid(6), "\r\n", "S90300", "00FC"}));
    EXPECT_EQ(run.addressText, QStringLiteral("0x0000FC"));  // "0x" and characters 5 to 10 of the record
}

class KpzRunTest : public KpzLinkTest {
protected:
    void SetUp() override {
        KpzLinkTest::SetUp();
        if (!KPZFlash) KPZFlash = new TKPZFlash;
        platform::Script script;
        script.onFile = [this](const platform::FileRequest&) { return chosen; };
        script.onMessage = [this](const platform::MessageRequest& r) {
            boxes.push_back(r.text);
            return platform::Answer::Ok;
        };
        platform::InstallScript(script);
    }
    void TearDown() override {
        registry.reset();
        platform::RemoveScript();
        KpzLinkTest::TearDown();
    }
    void MakeRegistry(const std::vector<std::string>& modules) { registry = driver.Registry(host, modules); }
    // Runs the dialog in mode 3 with the file (or with none) and waits for the end of the run.
    void Run(uint8_t inBootLoader, const QByteArray& file = File()) {
        TKPZFlash& d = *KPZFlash;
        d.SetModuleId(Id);
        d.SetInBootLoader(inBootLoader);
        d.SetCommunicator(registry.get());
        d.FormActivate();
        if (!file.isEmpty()) {
            chosen = dir.filePath(QStringLiteral("fw.hex"));
            QFile f(chosen);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(file);
            f.close();
            d.OpenBtnClick();
        }
        d.Button1Click();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (d.Running() && std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_FALSE(d.Running());
    }
    hvsim::LineBootLoader& Boot() { return *driver.modules_.front()->LineBoot(); }

    QuietRegistryHost host;
    std::unique_ptr<TCANComunicator> registry;
    QString chosen;
    std::vector<QString> boxes;
};

TEST_F(KpzRunTest, ClassFortyThreePollsBeforeEveryStatusRead) {
    // Handed over at start-up, but the third argument names a class-43 module: it is told to enter,
    // and every status read is preceded by the poll.
    platform::SetArguments({"hevoran", "wuf", "", "z29m4"});
    driver.AddModule("class=43,addr=5,boot=1,bootfail=mute");
    driver.ClearPending();
    Run(1);
    EXPECT_EQ(Count(Id, {0x15, 0x00}), 1);
    EXPECT_EQ(Count(Id + 1, {0x15, 0x00}), 10);
    EXPECT_EQ(Count(Id, {0x15, 0x09}), 1);
    EXPECT_EQ(waited.load(), 10 * 1 + 10 * 1500 + 9 * 10 + 2000);  // polls, enter pauses, restart
    // The boot loader never said ready: a failure, never "Finished!".
    const QString failed =
        QStringLiteral("Failed! module 0x228 did not report its boot loader ready; it was told to restart.");
    EXPECT_EQ(KPZFlash->Message->text(), failed);
    EXPECT_EQ(KPZFlash->GetStatusText(), failed);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("it was not programmed"))) << boxes[0].toStdString();
    boxes.clear();

    // A class-43 module of the registry: its statuses come only on the poll, and the run succeeds.
    driver.modules_.clear();
    driver.ClearSent();
    MakeRegistry({"class=43,addr=5"});
    Run(0);
    EXPECT_TRUE(Boot().PostFlashed());
    const QList<QByteArray> lines = File().split('\n');
    EXPECT_EQ(QByteArray::fromStdString(Boot().Program()), lines[1] + "\n" + lines[2] + "\n");
    EXPECT_GE(Boot().Polls(), 5);
    EXPECT_EQ(KPZFlash->Message->text(), QStringLiteral("Finished!"));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(KpzRunTest, AnAnnouncementInTheEnterLoopRepeatsTheEnterCommandOnce) {
    driver.AddModule("class=25,addr=5,bootfail=mute");
    driver.ClearPending();
    driver.Inject(0x229, {0x15, 0x99});
    driver.Inject(0x229, {0x15, 0x99});
    Run(0);
    EXPECT_EQ(Count(Id, {0x15, 0x00}), 2);
    EXPECT_EQ(Count(Id, {0x15, 0x09}), 1);
}

TEST_F(KpzRunTest, ALineRefusedTwentyOneTimesEndsTheRunByItsStatus) {
    struct Row {
        const char* status;
        bool restart;
        const char* reason;
    } rows[] = {{"0x92", false, "ERROR S19_CHECKSUM"},
                {"0x93", true, "ERROR S19_FLASH"},
                {"0x94", true, "ERROR S19_ADDRESS"},
                {"0x96", false, "ERROR S19_COMPARE"},
                {"0x98", true, "ERROR S19_UPDATE_VERSION_TO_HIGH"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        boxes.clear();
        registry.reset();
        driver.modules_.clear();
        MakeRegistry({std::string("class=25,addr=5,bootreject=2,bootrejects=0,bootstatus=") + row.status,
                      "class=24,addr=7", "class=0,addr=9"});
        waited = 0;
        Run(0);
        EXPECT_EQ(Count(Id, {0x15, 0x09}), row.restart ? 1 : 0);
        EXPECT_EQ(Boot().Active(), !row.restart);
        // After each refusal the other KRLP module hears its log-on answer again; the classic
        // module only once, before the run.
        EXPECT_EQ(Count(0x238, {0xD8, 0x01}), 1 + 21);
        EXPECT_EQ(Count(0x248, {0xD8, 0x01}), 1);
        // A failure, never "Finished!": the text says so and where the module is left, a box tells the line.
        const QString failed = row.restart ? QStringLiteral("Failed! KPZ 05 refused line 2; it was told to restart.")
                                           : QStringLiteral("Failed! KPZ 05 is left in its boot loader.");
        EXPECT_EQ(KPZFlash->Message->text(), failed);
        EXPECT_EQ(KPZFlash->GetStatusText(), failed);
        EXPECT_EQ(KPZFlash->Message->palette().color(QPalette::WindowText), QColor(Qt::red));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].contains(QStringLiteral("KPZ 05 failed at line 2 of ") + chosen +
                                      QStringLiteral(" after 21 attempts (refused: ") + QLatin1String(row.reason)))
            << boxes[0].toStdString();
        EXPECT_EQ(waited.load(), 20 + 21 * (500 + 3 * 20) + (row.restart ? 2000 : 0));
    }
}

// The module stops at the termination record: records after it, or records that give one address
// two values, are refused with the line before the module is asked into its boot loader.
TEST_F(KpzRunTest, AFileTheModuleWouldTakeOnlyInPartIsRefusedBeforeItIsAsked) {
    MakeRegistry({"class=25,addr=5", "class=24,addr=7"});
    struct Row {
        const char* what;
        QByteArray file;
        const char* reason;
    } rows[] = {
        {"data after S8", File() + Record('2', 0x010010, {7}, 3) + "\n",
         ", line 5: a record after the termination record of line 4"},
        {"overlap", Record('2', 0x010000, {1, 2}, 3) + "\n" + Record('2', 0x010001, {9}, 3) + "\n" +
                        Record('8', 0x010000, {}, 3) + "\n",
         ", line 2: address 10001 gets 09 here and 02 from line 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        boxes.clear();
        driver.ClearSent();
        Run(0, row.file);
        EXPECT_TRUE(driver.Sent().empty());
        EXPECT_FALSE(Boot().Active());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].startsWith(chosen + QLatin1String(row.reason))) << boxes[0].toStdString();
    }
}

// Nothing is sent for a file that cannot be used. Without a file chosen its name turns red and the
// run ends as any run does; a refused file keeps its reason in the status line and never ends on
// "Finished!".
TEST_F(KpzRunTest, AFileThatCannotBeUsedSendsNothing) {
    MakeRegistry({"class=25,addr=5"});
    struct Row {
        const char* what;
        QByteArray file;  // empty: none chosen
    } rows[] = {
        {"no file chosen", QByteArray()},
        {"data after S8", File() + Record('2', 0x010010, {7}, 3) + "\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        boxes.clear();
        driver.ClearSent();
        Run(0, row.file);
        EXPECT_TRUE(driver.Sent().empty());
        if (row.file.isEmpty()) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(KPZFlash->fname->palette().color(QPalette::WindowText), QColor(Qt::red));
            EXPECT_EQ(KPZFlash->Message->text(), QStringLiteral("Finished!"));
            EXPECT_EQ(KPZFlash->GetStatusText(), QStringLiteral("Finished!"));
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(KPZFlash->Message->text(), boxes[0]);
            EXPECT_EQ(KPZFlash->GetStatusText(), boxes[0]);
            EXPECT_EQ(KPZFlash->Message->palette().color(QPalette::WindowText), QColor(Qt::red));
        }
    }
}

TEST_F(KpzRunTest, CrossingA4KiBBoundaryConfirmsTheOtherModulesLogOn) {
    MakeRegistry({"class=25,addr=5", "class=24,addr=7"});
    // S2 lines at 0x00FFE0, 0x00FFF0, 0x010000 (the boundary) and 0x010010; S8 at 0x00FFE0.
    QByteArray file = Record('0', 0, Text("fw", false)) + "\n";
    for (uint32_t address = 0xFFE0; address <= 0x10010; address += 16)
        file += Record('2', address, std::vector<uint8_t>(16, 0x5A), 3) + "\n";
    file += Record('8', 0xFFE0, {}, 3) + "\n";
    chosen = dir.filePath(QStringLiteral("R36V4_fw.hex"));
    QFile f(chosen);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(file);
    f.close();
    if (!FlashAllKPZs) FlashAllKPZs = new TFlashAllKPZs;
    TFlashAllKPZs& d = *FlashAllKPZs;
    KPZFlash->SetInBootLoader(0);
    d.SetCommunicator(registry.get());
    d.FormActivate();
    d.OpenBtnClick();
    platform::Script script;
    script.onFile = [this](const platform::FileRequest&) { return chosen; };
    script.onMessage = [](const platform::MessageRequest&) { return platform::Answer::Yes; };
    platform::InstallScript(script);
    d.Button1Click();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (d.Running() && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_FALSE(d.Running());
    EXPECT_TRUE(Boot().PostFlashed());
    // The class-24 module hears its log-on answer at the boundary, after post-flash and after the
    // restart.
    EXPECT_EQ(Count(0x238, {0xD8, 0x01}), 3);
    EXPECT_EQ(Count(Id, {0x15, 0x09}), 1);
}

}  // namespace

namespace {

// The chosen file's path, longer than its label: the label keeps the whole path (the run opens it)
// and shows the file's own name, leaving out part of the folders.
TEST(FlashFileLabel, ALongPathShowsTheFilesNameAndKeepsThePath) {
    TFlashAllKPZs dialog;
    const QString path = QStringLiteral("/home/operator/.config/tavr Morandik GmbH/Hevoran/Hex/a/long/way/down/"
                                        "to/the/firmware/of/the/demo/R36M4_2.10.hex");
    dialog.show();  // the activation starts with no file chosen
    dialog.fname->setText(path);
    auto* label = dynamic_cast<flash::FileNameLabel*>(dialog.fname);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), path);
    const QString shown = label->ShownText();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("R36M4_2.10.hex"))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/home"))) << shown.toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    dialog.hide();
}

}  // namespace
