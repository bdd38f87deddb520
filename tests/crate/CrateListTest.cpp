// The crate list window: the scan into sorted parallel lists, the selection handed to the crate
// monitoring window, the DBT/NMT dialog and the bit-rate change.
#include "CrateFixture.h"

#include "dialogs/Bitrate.h"
#include "dialogs/Idtnmt.h"
#include "crate/Cratebox.h"
#include "crate/Systemcrate.h"
#include "platform/VclTimer.h"
#include "windows/ModuleControlWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

// Gives the rows from top to bottom, so one comparison checks texts, order and count together.
QStringList Texts(QListWidget* l) {
    QStringList out;
    for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
    return out;
}

// Puts the list window and the monitoring window side by side, joined by their global pointers,
// with three crates on the fake line. Modal dialogs do not block: the runner notes them and lets
// whileShown play the operator.
class CrateList : public CrateTest {
protected:
    void SetUp() override {
        CrateTest::SetUp();
        ASSERT_TRUE(config.isValid());
        // Set before the windows are built, so settings come from the empty temporary directory.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        monitor = std::make_unique<TCrateContr>();
        CrateContr = monitor.get();
        list = std::make_unique<TCrateWin>();
        CrateWin = list.get();
        FakeCrate a, b, c;
        a.sub = 0x7E0;
        a.address = 3;
        b.sub = 0x200;
        b.address = 0x0A;
        b.adc = 0x580;
        b.emcy = 0x080;
        c.sub = 0x1E0;
        c.address = 1;
        // The order 7e0, 200, 1e0 is the reverse of the sorted one, so rows in the order of
        // arrival would fail the tests. The addresses 3, a, 1 do not follow the identifiers either
        // way, which shows whether the parallel lists are sorted together.
        crates = {a, b, c};
        // Takes the place of the dialog's own event loop, which would wait for an operator who is
        // not there.
        ModuleControlWindow::ModalRunner() = [this](QDialog* d) {
            shown.push_back(d);
            if (whileShown) whileShown(d);
            return 0;
        };
    }
    void TearDown() override {
        // The runner captures this fixture, so it is removed before anything it uses goes away.
        ModuleControlWindow::ModalRunner() = nullptr;
        CrateWin = nullptr;
        CrateContr = nullptr;
        list.reset();
        monitor.reset();
        CrateTest::TearDown();
    }

    QTemporaryDir config;
    std::unique_ptr<TCrateContr> monitor;
    std::unique_ptr<TCrateWin> list;
    std::vector<QDialog*> shown;
    std::function<void(QDialog*)> whileShown;
};

TEST_F(CrateList, ScanListsEachCrateOnceInOrderOfItsSubIdentifier) {
    // A repeated answer pending on the line adds no row.
    driver.QueueReceived(0x7E7, ScanAnswer(crates[1]));
    // Crate 7e0 answers directly, 200 and 1e0 are queued behind the repeated answer of 200: four
    // answers, three rows.
    list->FormActivate();
    EXPECT_EQ(driver.Sent().front(), Wr(0, {0x02}));
    // A row text is a blank followed by lower-case hex digits without a prefix, so 0x0E0 reads "
    // e0".
    EXPECT_EQ(Texts(list->CListBoxSUBID), (QStringList{" 1e0", " 200", " 7e0"}));
    EXPECT_EQ(Texts(list->CListBoxAddr), (QStringList{" 1", " a", " 3"}));
    EXPECT_EQ(Texts(list->CListBoxADCID), (QStringList{" 5e0", " 580", " 5e0"}));
    EXPECT_EQ(Texts(list->CListBoxEMCYID), (QStringList{" e0", " 80", " e0"}));
    EXPECT_EQ(list->CListBoxSUBID->currentRow(), 0);
    EXPECT_TRUE(list->Timer1->Enabled());

    // The next activation starts from empty lists.
    crates.pop_back();
    list->FormActivate();
    EXPECT_EQ(Texts(list->CListBoxSUBID), (QStringList{" 200", " 7e0"}));

    // Without an answer in ten tries the lists stay empty.
    crates.clear();
    driver.ClearSent();
    list->FormActivate();
    EXPECT_EQ(list->CListBoxSUBID->count(), 0);
    // Each try is one remote request, so a scan of an empty line ends after ten of them.
    EXPECT_EQ(driver.Sent(Call::WriteReadRTR).size(), 10u);
}

// Shown by the monitoring window's button on a window system that leaves a newly shown window
// inactive, the list still becomes active and scans.
TEST_F(CrateList, ShownItBecomesActiveAndScans) {
    list->setAttribute(Qt::WA_ShowWithoutActivating);
    monitor->ToolButton6Click();
    // The activation and the scan it starts come through events, which have to be processed before
    // the lists can be checked.
    QApplication::processEvents();
    EXPECT_TRUE(list->isActiveWindow());
    EXPECT_EQ(Texts(list->CListBoxSUBID), (QStringList{" 1e0", " 200", " 7e0"}));
    list->hide();
}

TEST_F(CrateList, OnlyWholeScanAnswersAreListed) {
    // A crate whose answer lacks its last byte, as the answer to the request and pending after it.
    crates[2].scanLength = 7;
    FakeCrate pending;
    pending.sub = 0x300;
    pending.scanLength = 7;
    driver.QueueReceived(0x7E7, ScanAnswer(pending));
    list->FormActivate();
    EXPECT_EQ(Texts(list->CListBoxSUBID), (QStringList{" 200", " 7e0"}));
    // The braces copy the element before the vector is replaced. The cut frame is now the direct
    // answer rather than a queued one, and it is refused there too.
    crates = {crates[2]};
    list->FormActivate();
    EXPECT_EQ(list->CListBoxSUBID->count(), 0);
}

TEST_F(CrateList, RowTextsReadBackAsIdentifiers) {
    EXPECT_EQ(CrateIdFromText(QStringLiteral(" 1e0")), 0x1E0);
    EXPECT_EQ(CrateIdFromText(QStringLiteral(" 1E0")), 0x1E0);
    // A single digit is too short to be an identifier and gives 0, the same as an empty text.
    EXPECT_EQ(CrateIdFromText(QStringLiteral("  a")), 0);
    EXPECT_EQ(CrateIdFromText(QString()), 0);
    EXPECT_EQ(CrateIdText(0xA), QStringLiteral("  a"));
}

TEST_F(CrateList, TimerHandsTheSelectedCrateToTheMonitoringWindow) {
    list->FormActivate();
    // Selecting a row in one list moves the others to the same row, which keeps the columns of one
    // crate together.
    list->CListBoxSUBID->setCurrentRow(1);
    EXPECT_EQ(list->CListBoxAddr->currentRow(), 1);
    EXPECT_EQ(list->CListBoxEMCYID->currentRow(), 1);
    // The handler is called directly. It hands over both the selected crate and the rows, so the
    // monitoring window shows the same three entries with row 1 selected.
    list->Timer1Timer();
    EXPECT_EQ(monitor->GetCrate()->GetCrateId(), 0x200);
    EXPECT_EQ(Texts(monitor->CrateLBox), (QStringList{" 1e0", " 200", " 7e0"}));
    EXPECT_EQ(monitor->CrateLBox->currentRow(), 1);

    // Closing stops the timer, empties the lists and sends 0x01 on identifier 0, where activation
    // had sent 0x02.
    list->FormClose();
    EXPECT_FALSE(list->Timer1->Enabled());
    EXPECT_EQ(list->CListBoxSUBID->count(), 0);
    EXPECT_EQ(driver.Sent().back(), Wr(0, {0x01}));
    list->Timer1Timer();  // no row selected: the crate stays
    EXPECT_EQ(monitor->GetCrate()->GetCrateId(), 0x200);
    EXPECT_EQ(monitor->CrateLBox->count(), 0);
}

TEST_F(CrateList, DbtNmtGetsTheSelectedRowsTexts) {
    TDBTNMT dbt;
    DBTNMT = &dbt;
    // Before the first activation the lists are empty, so there is nothing to hand over.
    list->ToolButton1Click();
    EXPECT_TRUE(shown.empty());  // no row, no dialog

    list->FormActivate();
    list->CListBoxSUBID->setCurrentRow(1);
    list->ToolButton1Click();
    // The dialog is a local object, so the global pointer is cleared before the test can end.
    DBTNMT = nullptr;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], &dbt);
    // The dialog gets the texts without their leading blank: " 200" arrives as "200".
    EXPECT_EQ(dbt.SubIdEdit->text(), QStringLiteral("200"));
    EXPECT_EQ(dbt.AddressEdit->text(), QStringLiteral("a"));
    EXPECT_EQ(dbt.EmcyIdEdit->text(), QStringLiteral("80"));
    EXPECT_EQ(dbt.HiddenAdcId(), QStringLiteral("580"));
}

TEST_F(CrateList, PasswordShowsTheServiceButtons) {
    // Each click takes one entry from the queue. The second password does not add to the first: it
    // enables the other button and switches the earlier one off again.
    typed = {QStringLiteral("KQWN"), QStringLiteral("Pyrnodwel")};
    list->ToolButton2Click();
    EXPECT_TRUE(list->ToolButton1->isEnabled());
    EXPECT_FALSE(list->ToolButton5->isEnabled());
    list->ToolButton2Click();
    EXPECT_FALSE(list->ToolButton1->isEnabled());
    EXPECT_TRUE(list->ToolButton5->isEnabled());
}

// Adds the bit-rate dialog to the list fixture and plays its operator: with a rate in chosen it is
// selected and applied, with an empty text the dialog closes unused.
class CrateBitRate : public CrateList {
protected:
    void SetUp() override {
        CrateList::SetUp();
        BtrForm = &bitRate;
        whileShown = [this](QDialog* d) {
            if (d != &bitRate || chosen.isEmpty()) return;
            EXPECT_EQ(bitRate.GetMode(), 1);
            bitRate.ComboBox1->setCurrentText(chosen);
            bitRate.ApplyClick();
        };
        for (FakeCrate& c : crates) c.major = 2;  // older firmware: the rate goes to each crate
        // The rate goes to listed crates, so the list is filled first. The frames and waits of
        // that scan are then dropped, to leave only those of the bit-rate change.
        list->FormActivate();
        driver.ClearSent();
        waits.clear();
    }
    void TearDown() override {
        // The dialog is a member of this fixture, so its global pointer must go before it does.
        BtrForm = nullptr;
        CrateList::TearDown();
    }
    TBtrForm bitRate;
    QString chosen = QStringLiteral("250");
};

TEST_F(CrateBitRate, OlderFirmwareGetsTheRateAtEveryListedCrate) {
    monitor->GetCrate()->SetCrateId(0x200);
    // Switched on beforehand so that the check at the end shows the refresh running again after
    // the change.
    monitor->CrateParamRefresh->SetEnabled(true);
    list->ToolButton5Click();
    // The line commands 0x02 and 0x10 go out twice each, then every crate gets the rate in list
    // order, and 0x10 closes the sequence twice.
    EXPECT_EQ(driver.Sent(Call::Write),
              (std::vector<SentFrame>{Wr(0, {0x02}), Wr(0, {0x02}), Wr(0, {0x10}), Wr(0, {0x10}),
                                      Wr(0x1E0, {0x43, 250}), Wr(0x200, {0x43, 250}), Wr(0x7E0, {0x43, 250}),
                                      Wr(0, {0x10}), Wr(0, {0x10})}));
    // The nine waits of 20 ms match the nine frames written: four line commands, three crates and
    // two closing commands.
    EXPECT_EQ(waits, (std::vector<int>{50, 20, 20, 20, 20, 20, 20, 20, 20, 20, 100}));
    EXPECT_TRUE(monitor->CrateParamRefresh->Enabled());
    EXPECT_EQ(list->CListBoxSUBID->currentRow(), 0);
}

TEST_F(CrateBitRate, NewerFirmwareGetsTheServiceMessages) {
    for (FakeCrate& c : crates) c.major = 3;
    // This crate answers the version request on the fake line, here with major release 3.
    monitor->GetCrate()->SetCrateId(0x1E0);
    list->ToolButton5Click();
    // No crate is addressed by its own identifier here. The rate goes once on identifier 4, as two
    // bytes with the high byte first: 250 is 0x00, 0xFA.
    EXPECT_EQ(driver.Sent(Call::Write),
              (std::vector<SentFrame>{Wr(0, {0x02}), Wr(0, {0x02}), Wr(0, {0x10}), Wr(0, {0x10}), Wr(4, {0xC8}),
                                      Wr(4, {0xC8}), Wr(4, {0xD4, 0x00, 0xFA}), Wr(4, {0xC4}), Wr(0, {0x10}),
                                      Wr(0, {0x10})}));
    EXPECT_FALSE(monitor->CrateParamRefresh->Enabled());
}

TEST_F(CrateBitRate, ClosingWithoutARateSendsNothing) {
    // Not even the rate applied in an earlier showing.
    for (const QString& rate : {QString(), QStringLiteral("250"), QString()}) {
        chosen = rate;
        driver.ClearSent();
        list->ToolButton5Click();
        // Frames are expected exactly when a rate was chosen. The third showing follows one with
        // 250 and must still send nothing.
        EXPECT_EQ(driver.Sent(Call::Write).empty(), rate.isEmpty()) << rate.toStdString();
    }
    ASSERT_EQ(shown.size(), 3u);
}

}  // namespace
