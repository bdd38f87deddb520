/*
 * Scans the CAN line for crates whenever the window becomes active and passes the operator's
 * choice to the monitoring window. Answers go into four parallel lists in which one row number
 * stands for one crate. A timer then copies the selected SUB identifier into the TCrate owned by
 * CrateContr, so both windows work on the same model, and mirrors the list into CrateContr's
 * hidden CrateLBox. Line command 2 precedes the scan and line command 1 follows on closing. The
 * password handler uncovers the DBT/NMT and bit-rate buttons; a bit-rate change first halts the
 * refresh timers that would otherwise use the bus.
 */
#include "crate/Cratebox.h"

#include "crate/Crate.h"
#include "crate/Systemcrate.h"
#include "dialogs/Bitrate.h"
#include "dialogs/Idtnmt.h"
#include "forms/ProgramForms.h"
#include "models/ModelEnvironment.h"
#include "platform/AccessCodes.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"
#include "platform/ScreenPlacement.h"
#include "platform/VclTimer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <vector>

TCrateWin* CrateWin = nullptr;

namespace {

// Bound of the scan's collection.
constexpr int kScanFrames = 200;

// Finds a timer by its object name, so the name passed in must match the setObjectName of the
// window that owns it. A null window or an unknown name gives null.
VclTimer* RefreshTimer(QObject* window, const char* name = "TimerHVChRefresh") {
    return window ? window->findChild<VclTimer*>(QString::fromLatin1(name)) : nullptr;
}

// Rates are in kbit/s and fit in one byte, 250 being the highest accepted. 0, the value
// ToolButton5Click starts with, is refused, so a dialog closed without a choice sends nothing.
bool ValidBitRate(uint8_t rate) { return rate == 20 || rate == 50 || rate == 100 || rate == 125 || rate == 250; }

}  // namespace

uint16_t CrateIdFromText(const QString& text) { return CrateIdFromListText(text); }

TCrateWin::TCrateWin(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CrateWin"));
    setWindowTitle(QStringLiteral("Connected crates which has been scanned!"));
    setModal(false);

    auto* outer = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    outer->addWidget(bar);
    auto tool = [this, bar](const char* name, const QString& hint, QStyle::StandardPixmap icon,
                            void (TCrateWin::*handler)()) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setIcon(style()->standardIcon(icon));
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, [this, handler] { (this->*handler)(); });
        bar->addWidget(b);
        return b;
    };
    ToolButton1 = tool("ToolButton1", QStringLiteral("ID distribution & network management service"),
                       QStyle::SP_FileDialogDetailedView, &TCrateWin::ToolButton1Click);
    ToolButton5 = tool("ToolButton5", QStringLiteral("Bit rate"), QStyle::SP_DriveNetIcon, &TCrateWin::ToolButton5Click);
    // Both buttons stay hidden and disabled until ToolButton2Click finds a matching access code.
    for (QToolButton* hidden : {ToolButton1, ToolButton5}) {
        hidden->setVisible(false);
        hidden->setEnabled(false);
    }
    ToolButton2 = tool("ToolButton2", QStringLiteral("Enter a password"), QStyle::SP_DialogApplyButton,
                       &TCrateWin::ToolButton2Click);
    ToolButton4 = tool("ToolButton4", QStringLiteral("Exit"), QStyle::SP_DialogCloseButton, &TCrateWin::ToolButton4Click);

    outer->addWidget(new QLabel(QStringLiteral("Crate IDs"), this));
    auto* lists = new QHBoxLayout;
    outer->addLayout(lists);
    auto list = [this, lists](const char* name, bool shown) {
        auto* l = new QListWidget(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setVisible(shown);
        l->setEnabled(shown);
        lists->addWidget(l);
        return l;
    };
    // The SUB list is the visible one; the other three carry the rest of each answer under the
    // same row number. An insertion or removal in one list must be made in all four.
    CListBoxSUBID = list("CListBoxSUBID", true);
    CListBoxAddr = list("CListBoxAddr", false);
    CListBoxADCID = list("CListBoxADCID", false);
    CListBoxEMCYID = list("CListBoxEMCYID", false);
    connect(CListBoxSUBID, &QListWidget::currentRowChanged, this, [this] { CListBoxSUBIDClick(); });
    Label2 = new QLabel(QStringLiteral("Select  a crate with mouse or arrow keys!"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    outer->addWidget(Label2);

    Timer1 = new VclTimer(this, 1000, false);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->SetOnTimer([this] { Timer1Timer(); });
    FormCreate();
}

void TCrateWin::FormCreate() { PlaceWindowFromScreenFile(this, 11); }

// Borrows the model from the monitoring window. The result is null while there is no such window
// or its model has been deleted, so callers test it before use.
TCrate* TCrateWin::Crate() const { return CrateContr ? CrateContr->GetCrate() : nullptr; }

void TCrateWin::ClearLists() {
    for (QListWidget* l : {CListBoxSUBID, CListBoxAddr, CListBoxADCID, CListBoxEMCYID}) l->clear();
}

// With no answer the lists stay empty and Timer1 keeps the state it had. Otherwise the first row
// is selected and Timer1 starts, which makes the lowest SUB identifier the watched crate at the
// next tick unless the operator picks another row.
void TCrateWin::FormActivate() {
    if (TCrate* crate = Crate()) crate->SendLineCommand(2);
    ClearLists();
    std::vector<CrateScanAnswer> answers;
    if (!CollectCrateScan(10, kScanFrames, &answers)) return;
    for (const CrateScanAnswer& a : answers) {
        // The mask keeps bits 1 to 11, dropping bit 0 and the bits above the identifier: 0x17C3
        // becomes 0x7C2. Sorting and the duplicate test both work on this reduced value.
        const uint16_t sub = static_cast<uint16_t>(a.sub & 0xFFE);
        const QString subText = CrateIdText(sub);
        if (!CListBoxSUBID->findItems(subText, Qt::MatchExactly).isEmpty()) continue;
        // Finds the insertion row that keeps the list ascending. With 7c0 and 7c4 listed, 7c2
        // passes the first and stops at the second, giving row 1, and the other three lists insert
        // at that same row.
        int row = 0;
        while (row < CListBoxSUBID->count() && CrateIdFromText(CListBoxSUBID->item(row)->text()) <= sub) ++row;
        CListBoxSUBID->insertItem(row, subText);
        CListBoxAddr->insertItem(row, QString::asprintf(" %1x", static_cast<unsigned>(a.address)));
        CListBoxADCID->insertItem(row, CrateIdText(static_cast<uint16_t>(a.adc & 0xFFE)));
        CListBoxEMCYID->insertItem(row, CrateIdText(static_cast<uint16_t>(a.emcy & 0xFFE)));
    }
    for (QListWidget* l : {CListBoxSUBID, CListBoxAddr, CListBoxADCID, CListBoxEMCYID}) l->setCurrentRow(0);
    Timer1->SetEnabled(true);
}

// Carries the selection over to the monitoring window. Without a selected row the model keeps its
// identifier, but CrateLBox is still rebuilt and row -1 leaves it without a current row.
void TCrateWin::Timer1Timer() {
    const int row = CListBoxSUBID->currentRow();
    TCrate* crate = Crate();
    if (row >= 0 && crate) crate->SetCrateId(static_cast<int16_t>(CrateIdFromText(CListBoxSUBID->item(row)->text())));
    if (!CrateContr) return;
    CrateContr->CrateLBox->clear();
    for (int i = 0; i < CListBoxSUBID->count(); ++i) CrateContr->CrateLBox->addItem(CListBoxSUBID->item(i)->text());
    CrateContr->CrateLBox->setCurrentRow(row);
}

void TCrateWin::CListBoxSUBIDClick() {
    const int row = CListBoxSUBID->currentRow();
    // The length test covers the time during filling when the SUB list already has a row that the
    // others lack. Row -1 passes it and clears their selection too.
    for (QListWidget* l : {CListBoxADCID, CListBoxEMCYID, CListBoxAddr})
        if (row < l->count()) l->setCurrentRow(row);
}

void TCrateWin::FormClose() {
    Timer1->SetEnabled(false);
    ClearLists();
    if (TCrate* crate = Crate()) crate->SendLineCommand(1);
}

void TCrateWin::done(int result) {
    // A dialog can be finished while it is already hidden; the test keeps the closing work, with
    // its line command, to a window that is really being closed.
    if (isVisible()) FormClose();
    QDialog::done(result);
}

// Shown means active: the activation scans the line (a window system that does not activate a new
// window by itself would leave the list empty).
void TCrateWin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    activateWindow();
}

void TCrateWin::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Each activation scans again, also when the operator returns from another window, and a
    // successful scan puts the selection back on the first row.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TCrateWin::ToolButton2Click() {
    const QString entry =
        platform::InputBox(platform::InputRequest{QStringLiteral("Please enter password:"), QString(), QString(), true});
    // Both codes are tested against the same entry, so a new entry also withdraws access granted
    // by an earlier one that it does not match.
    const bool dbt = platform::MatchesAccessCode(QStringLiteral("CrateDbtNmt"), entry);
    ToolButton1->setVisible(dbt);
    ToolButton1->setEnabled(dbt);
    const bool bitRate = platform::MatchesAccessCode(QStringLiteral("Bitrate"), entry);
    ToolButton5->setVisible(bitRate);
    ToolButton5->setEnabled(bitRate);
}

void TCrateWin::ToolButton4Click() { close(); }

void TCrateWin::ToolButton1Click() {
    const int row = CListBoxSUBID->currentRow();
    if (row < 0 || !DBTNMT) return;
    auto text = [row](QListWidget* l) { return row < l->count() ? l->item(row)->text() : QString(); };
    DBTNMT->SetIdentifiers(text(CListBoxAddr), text(CListBoxADCID), text(CListBoxEMCYID), text(CListBoxSUBID));
    // The dialog gets the identifiers and the rescan callback before it runs, because RunModal
    // returns only once it is closed.
    DBTNMT->SetListActivation([this] { FormActivate(); });
    platform::RunModal(DBTNMT);
}

void TCrateWin::ToolButton5Click() {
    TCrate* crate = Crate();
    const models::MainTimersPause pause(models::LogOnAndStatus);
    std::vector<VclTimer*> running;
    using models::WindowRefreshTimer;
    for (VclTimer* t : {WindowRefreshTimer(ProgramWindow::Hv16), WindowRefreshTimer(ProgramWindow::Hv8),
                        WindowRefreshTimer(ProgramWindow::Hv8m), WindowRefreshTimer(ProgramWindow::Hv8Std),
                        WindowRefreshTimer(ProgramWindow::Hv8f), WindowRefreshTimer(ProgramWindow::IoCard),
                        WindowRefreshTimer(ProgramWindow::KrlpGrid), RefreshTimer(CrateContr, "CrateParamRefresh")}) {
        // Only timers found running are stopped and remembered, so the restart at the end does not
        // wake the timer of a window that was idle.
        if (t && t->Enabled()) {
            t->SetEnabled(false);
            running.push_back(t);
        }
    }
    platform::WaitMs(50);

    uint8_t rate = 0;
    if (BtrForm) {
        BtrForm->SetMode(1);
        platform::RunModal(BtrForm);
        rate = BtrForm->GetBitRate();
    }
    // Without a chosen rate nothing is sent.
    if (crate && ValidBitRate(rate)) {
        if (CListBoxSUBID->count() > 0) CListBoxSUBID->setCurrentRow(0);
        crate->SendLineCommand(2);
        crate->SendLineCommand(16);
        // The firmware of the crate currently held by the model decides the way for the whole
        // line. From release 3.0 on, one service sequence through sender_ carries the rate; older
        // firmware needs a separate write to each listed crate.
        if (CrateContr && CrateContr->IsNewFirmware()) {
            const uint8_t enter[] = {1, 0xC8};
            const uint8_t leave[] = {1, 0xC4};
            // The order matters: the enter message goes out twice, then the rate, then the leave
            // message, with a wait after each step.
            sender_.SendService(enter);
            platform::WaitMs(20);
            sender_.SendService(enter);
            platform::WaitMs(50);
            sender_.SendBitRate(rate);
            platform::WaitMs(50);
            sender_.SendService(leave);
            platform::WaitMs(20);
        } else {
            for (int i = 0; i < CListBoxSUBID->count(); ++i) {
                // SetBitRate writes to whichever crate the model holds, so the identifier is set
                // immediately before it. The loop leaves the last listed crate in the model; a
                // running Timer1 puts the selected one back at its next tick.
                crate->SetCrateId(static_cast<int16_t>(CrateIdFromText(CListBoxSUBID->item(i)->text())));
                crate->SetBitRate(CrateBitRateRecord{rate});
                platform::WaitMs(20);
            }
        }
        crate->SendLineCommand(16);
        platform::WaitMs(100);
    }

    for (VclTimer* t : running) t->SetEnabled(true);
}
