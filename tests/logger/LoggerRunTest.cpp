// Logger runs through the main window's menu items against simulated modules in the registry: one
// line per logged module and scan, other families left out, a newer run replacing an endless one,
// files that cannot be opened or written, scan counts that are refused, the scan-count dialog.
#include "LoggerFixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// Each test fills a registry, sets the scan count and file answer, and triggers the menu item. The
// run then advances only while the test serves GUI events, so between two Pump calls files and
// counters stand still and can be compared.
class LoggerRun : public LoggerTest {
protected:
    // Two 16-channel modules (5, 12), a KRLP module (7), an 8-channel module (3), an I/O card (9).
    void MakeMixedRegistry() {
        // The simulated modules are attached before the log-ons are processed, so that requests
        // sent while the registry fills find an answer.
        sims = std::make_unique<SimulatedModules>(driver);
        sims->Add("class=0,addr=5,vnom=3000,inom=3000");
        sims->Add("class=0,addr=12,vnom=6000,inom=1000");
        sims->Add("class=42,addr=7,vnom=2000,inom=2000,type=ABC");
        sims->Add("class=1,addr=3");
        sims->Add("class=4,addr=9");
        // Identifier word and class must match the modules above: the word is 0x200 + 8 * address,
        // so address 12 gives 0x260.
        MakeMainWindow({{0x228, 0}, {0x260, 0}, {0x238, 42}, {0x218, 1}, {0x248, 4}});
        ASSERT_EQ(reg->Count(), 5);
    }
    QString Path(const char* name) const { return config.filePath(name); }
    // Starts a run through File > "Save measurement data file".
    void Start(const QString& scans, const QString& file) {
        // The menu item reads the scan count and asks for the file while it is triggered, so both
        // must be in place before.
        dialog->ScanCnt->setText(scans);
        fileAnswer = file;
        form->O1->trigger();
    }

    // Works on the base fixture's driver, which outlives it because members of the derived class
    // are destroyed first.
    std::unique_ptr<SimulatedModules> sims;
};

TEST_F(LoggerRun, OneScanGivesOneLinePerLoggedModule) {
    MakeMixedRegistry();
    Start("1", Path("one.txt"));
    ASSERT_TRUE(AllRunsEnded());
    EXPECT_EQ(form->MeasDataRun, nullptr) << "the run is gone";
    ASSERT_EQ(fileRequests.size(), 1u);
    EXPECT_EQ(fileRequests[0].fileName, ".\\Data\\*.txt");
    EXPECT_EQ(fileRequests[0].filter, "Data|*txt");

    const QList<QByteArray> lines = FileLines(Path("one.txt"));
    ASSERT_EQ(lines.size(), 3) << "the 8-channel module and the I/O card are not logged";
    QStringList heads;
    for (const QByteArray& l : lines) {
        const QList<QByteArray> f = Fields(l);
        ASSERT_GE(f.size(), 2);
        heads << QString::fromLatin1(f[0] + ";" + f[1]);
        // Two leading fields, voltage and current per channel, temperature and time: 2 + 32 + 2 =
        // 36 for sixteen channels, 2 + 16 + 2 = 20 for eight.
        EXPECT_EQ(f.size(), f[0] == "Q3M7R" ? 36 : 20) << l.toStdString();
    }
    // Registry order (sorted by list name).
    QStringList expected;
    // The expected heads are taken from the registry itself; an entry with neither model pointer
    // adds none, just as the logger writes no line for it.
    for (const auto& e : reg->Entries()) {
        if (e->mod16Std) expected << QStringLiteral("Q3M7R;KPV%1").arg(e->Address(), 2, 10, QLatin1Char('0'));
        if (e->mod24f) expected << QStringLiteral("ABC;PXU07");
    }
    EXPECT_EQ(heads, expected);
    EXPECT_TRUE(heads.contains("Q3M7R;KPV05") && heads.contains("Q3M7R;KPV12"));
    // Entries that give no line are waited for too. The total is a lower bound because the pauses
    // after channel values are added to the same counter.
    EXPECT_GE(waited, 5 * 10) << "10 ms after every registry entry";
}

TEST_F(LoggerRun, NewerRunReplacesEndlessRun) {
    MakeMixedRegistry();
    Start("-1", Path("first.txt"));
    ASSERT_NE(form->MeasDataRun, nullptr);
    // Three modules are logged per scan, so six lines are two scans.
    ASSERT_TRUE(Pump([&] { return FileLines(Path("first.txt")).size() >= 6; })) << "two scans at least";
    // No scan runs while the GUI thread is here: what the first file holds now is all it gets.
    const int firstLines = static_cast<int>(FileLines(Path("first.txt")).size());
    EXPECT_EQ(firstLines % 3, 0) << "whole scans only";
    // Kept for comparison only; the run behind it may be gone once the second one starts.
    THVMainForm::THVRefrMeasDataThread* first = form->MeasDataRun;
    Start("2", Path("second.txt"));
    EXPECT_NE(form->MeasDataRun, first);
    // An endless run never ends by itself, so this can only hold if the second start ended the
    // first.
    ASSERT_TRUE(AllRunsEnded());
    EXPECT_EQ(FileLines(Path("first.txt")).size(), firstLines);
    EXPECT_EQ(FileLines(Path("second.txt")).size(), 6) << "two scans of three modules";
}

TEST_F(LoggerRun, EndlessRunEndsWithTheProgram) {
    MakeMixedRegistry();
    Start("-1", Path("endless.txt"));
    ASSERT_TRUE(Pump([&] { return !FileLines(Path("endless.txt")).isEmpty(); }));
    THVMainForm::THVRefrMeasDataThread::StopAll();
    // Checked before any event is served: StopAll has to end the runs before it returns.
    EXPECT_EQ(THVMainForm::THVRefrMeasDataThread::LiveRuns(), 0);
    EXPECT_EQ(form->MeasDataRun, nullptr);
    const qsizetype lines = FileLines(Path("endless.txt")).size();
    // An event left over from the stopped run would be served here and add lines.
    QCoreApplication::processEvents();
    EXPECT_EQ(FileLines(Path("endless.txt")).size(), lines);
}

TEST_F(LoggerRun, RunWithoutRegistryWritesEmptyFile) {
    MakeMainWindow({});
    // MakeMainWindow attaches a registry even when no module logs on; this takes it away to cover
    // a form with none.
    form->Registry = nullptr;
    Start("3", Path("empty.txt"));
    ASSERT_TRUE(AllRunsEnded());
    EXPECT_TRUE(QFile::exists(Path("empty.txt")));
    EXPECT_TRUE(FileLines(Path("empty.txt")).isEmpty());
}

TEST_F(LoggerRun, ExistingFileIsEmptiedFirst) {
    MakeMixedRegistry();
    {
        // The inner block closes the file, and so writes it out, before the logger opens it. Four
        // old lines against three new ones would leave a rest if the file were not emptied.
        QFile f(Path("old.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old line 1\nold line 2\nold line 3\nold line 4\n");
    }
    Start("1", Path("old.txt"));
    ASSERT_TRUE(AllRunsEnded());
    const QList<QByteArray> lines = FileLines(Path("old.txt"));
    ASSERT_EQ(lines.size(), 3);
    for (const QByteArray& l : lines) EXPECT_FALSE(l.startsWith("old")) << l.toStdString();
}

TEST_F(LoggerRun, RegistryBusyKeepsTheLoggerOffTheBus) {
    MakeMixedRegistry();
    // Set only after the registry is filled. The sent frames are then cleared, so that the request
    // count covers the run alone.
    reg->busy = 1;
    driver.ClearSent();
    Start("2", Path("busy.txt"));
    ASSERT_TRUE(AllRunsEnded());
    EXPECT_TRUE(FileLines(Path("busy.txt")).isEmpty());
    EXPECT_EQ(driver.RequestCount(), 0);
}

TEST_F(LoggerRun, FileThatCannotBeOpenedIsReportedAndNothingStarts) {
    MakeMixedRegistry();
    Start("-1", Path("running.txt"));
    THVMainForm::THVRefrMeasDataThread* running = form->MeasDataRun;
    ASSERT_NE(running, nullptr);
    // The file is opened before the old run is replaced, so a bad path leaves that run untouched.
    Start("1", Path("no-such-folder/x.txt"));
    EXPECT_EQ(Count(boxes, "cannot be opened"), 1);
    EXPECT_EQ(Count(boxes, "no-such-folder"), 1) << "the message names the file";
    EXPECT_EQ(form->MeasDataRun, running) << "the running run goes on";
    EXPECT_TRUE(running->Active());
    EXPECT_EQ(THVMainForm::THVRefrMeasDataThread::LiveRuns(), 1);
}

TEST_F(LoggerRun, FileThatCannotBeWrittenIsReportedOnceAndEndsTheRun) {
    // This Linux device can be opened, but every write to it fails with "no space left", which
    // gets past the open check and reaches the write error.
    if (!QFile::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    MakeMixedRegistry();
    // With an endless count, only the failed write can end the run.
    Start("-1", "/dev/full");
    ASSERT_TRUE(AllRunsEnded());
    EXPECT_EQ(Count(boxes, "cannot be written"), 1);
    EXPECT_EQ(Count(boxes, "logging has stopped"), 1);
}

TEST_F(LoggerRun, RefusedScanCountsAskForNoFile) {
    MakeMixedRegistry();
    for (const char* text : {"0", "-5", "abc", "", "99999999999"}) {
        SCOPED_TRACE(text);
        // Cleared in each round so that exactly one box per refused text can be checked; the file
        // requests are left to add up over all rounds.
        boxes.clear();
        Start(text, Path("refused.txt"));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Input value doesn't match!");
        EXPECT_TRUE(boxes[0].text.contains("-1"));
    }
    EXPECT_TRUE(fileRequests.empty());
    EXPECT_FALSE(QFile::exists(Path("refused.txt")));
    EXPECT_EQ(THVMainForm::THVRefrMeasDataThread::LiveRuns(), 0);
}

TEST_F(LoggerRun, CancelledFileDialogStartsNothing) {
    MakeMixedRegistry();
    // A null file name is the answer of a cancelled dialog. The request itself is still counted,
    // unlike with a refused scan count.
    Start("-1", QString());
    EXPECT_EQ(fileRequests.size(), 1u);
    EXPECT_EQ(form->MeasDataRun, nullptr);
    EXPECT_EQ(THVMainForm::THVRefrMeasDataThread::LiveRuns(), 0);
}

TEST_F(LoggerRun, ScanCountDialog) {
    MakeMainWindow({});
    EXPECT_EQ(dialog->windowTitle(), "Measurement data logger");
    EXPECT_EQ(dialog->Label1->text(), "Scans");
    EXPECT_EQ(dialog->ScanCnt->text(), "1");
    EXPECT_EQ(dialog->OK->text(), "OK");

    // Configuration > "Measurement data" shows it modally; OK with a refused count keeps it open.
    int refusedWhileOpen = -1;
    bool stillOpen = false;
    // Queued before the trigger because that call blocks in the modal dialog's event loop, which
    // is where this code runs. It has to end by accepting the dialog, or the trigger would not
    // return.
    QTimer::singleShot(0, [&] {
        dialog->ScanCnt->setText("0");
        dialog->OKClick();
        refusedWhileOpen = static_cast<int>(boxes.size());
        stillOpen = dialog->isVisible();
        dialog->ScanCnt->setText("-1");
        dialog->OK->click();
    });
    form->Measurementdata1->trigger();
    EXPECT_EQ(refusedWhileOpen, 1);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->ScanCnt->text(), "-1") << "the edit keeps its text";
    EXPECT_EQ(boxes[0].caption, "Input value doesn't match!");
}

}  // namespace
