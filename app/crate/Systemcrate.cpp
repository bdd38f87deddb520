/*
 * Shows and controls one crate through the TCrate it owns. Activation looks for a crate until one
 * has answered, then starts a 500 ms timer that reads the supplies, temperatures, status word and
 * power state into the controls. The crate identifier inside the model is shared state: the crate
 * list window changes it between ticks, and the switch-off scan changes it for a while and
 * restores it. Handlers therefore test HasCrate before they act, and OfferCrateCommands brings the
 * buttons in line with it. Switching off also removes the modules of the crate's address range
 * from the registry and closes their windows.
 */
#include "crate/Systemcrate.h"

#include "bus/CancomFamilies.h"
#include "crate/Crate.h"
#include "crate/Cratebox.h"
#include "dialogs/ServiceTarget.h"  // RejectInput
#include "flash/Flashkfp.h"
#include "flash/Flashkpz.h"
#include "forms/ProgramForms.h"
#include "models/CHVMod16Std.h"
#include "models/CHVMod244SHP.h"
#include "models/CHVMod24SHP.h"
#include "models/CHVMod24f.h"
#include "models/CHVMod8Std.h"
#include "models/CommGuard.h"
#include "models/ModelEnvironment.h"
#include "platform/AccessCodes.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"
#include "platform/ScreenPlacement.h"
#include "platform/VclTimer.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

TCrateContr* CrateContr = nullptr;

namespace {

// Upper bound of the module identifier blocks (the block after the last one, 7 x 64).
constexpr uint16_t kNoUpperCrate = 0x240;
// Bound of the switch-off scan's collection.
constexpr int kScanFrames = 200;

// Serial number and firmware release go on one line with 14 blanks between them.
QString ReleaseBoxText(const ModuleInfoRecord& info) {
    return QString::fromLatin1(info.serial) + QString(14, QLatin1Char(' ')) + QString::fromLatin1(info.firmware);
}

// The crate-controller update dialog takes the crate's identifier word once it offers it.
template <typename Dialog>
void PassCrateId(Dialog* d, uint16_t id) {
    // The test is settled at compile time for each dialog type: one without SetCrateId gets the
    // empty branch and still compiles. A null dialog is passed over.
    if constexpr (requires { d->SetCrateId(id); }) {
        if (d) d->SetCrateId(id);
    } else {
        (void)d;
        (void)id;
    }
}

}  // namespace

// Gives a blank and then at least two lowercase hex digits or padding: 0x7C2 becomes " 7c2". Both
// crate lists find duplicates by comparing this text exactly, and CrateIdFromListText relies on
// the leading blank, so a format change concerns all of them.
QString CrateIdText(uint16_t id) { return QString::asprintf(" %2x", static_cast<unsigned>(id)); }

// Skips the first character and reads hex digits up to the first other character. " 7c2" gives 7,
// then 7 * 16 + 12 = 124, then 124 * 16 + 2 = 1986, which is 0x7C2. Text without a digit in second
// place gives 0, which the model takes as no crate.
uint16_t CrateIdFromListText(const QString& text) {
    uint32_t value = 0;
    for (int i = 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        int d = -1;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) d = c.unicode() - '0';
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('f')) d = c.unicode() - 'a' + 10;
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) d = c.unicode() - 'A' + 10;
        if (d < 0) break;
        // The mask keeps the last four digits of longer text, so " 12345" reads as 0x2345.
        value = (value * 16u + static_cast<uint32_t>(d)) & 0xFFFFu;
    }
    return static_cast<uint16_t>(value);
}

TCrateContr::TCrateContr(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CrateContr"));
    setWindowTitle(QStringLiteral("KFP crate monitoring unit"));
    setModal(false);
    // The controls must exist first: FormCreate hands two of the labels to the model and sets the
    // enabled state of the buttons.
    BuildControls();
    FormCreate();
}

TCrateContr::~TCrateContr() { FormDestroy(); }

void TCrateContr::BuildControls() {
    auto* outer = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    outer->addWidget(bar);
    auto tool = [this, bar](const char* name, const QString& hint, QStyle::StandardPixmap icon,
                            void (TCrateContr::*handler)()) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setIcon(style()->standardIcon(icon));
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, [this, handler] { (this->*handler)(); });
        bar->addWidget(b);
        return b;
    };
    ToolButton6 = tool("ToolButton6", QStringLiteral("Choose another crate"), QStyle::SP_FileDialogListView,
                       &TCrateContr::ToolButton6Click);
    bar->addSeparator();
    ToolButton1 = tool("ToolButton1", QStringLiteral("Switch on"), QStyle::SP_MediaPlay, &TCrateContr::ToolButton1Click);
    ToolButton2 = tool("ToolButton2", QStringLiteral("Switch off"), QStyle::SP_MediaStop, &TCrateContr::ToolButton2Click);
    ToolButton11 = tool("ToolButton11", QStringLiteral("Reset status "), QStyle::SP_DialogResetButton,
                        &TCrateContr::ToolButton11Click);
    ToolButton10 = tool("ToolButton10", QStringLiteral("Release"), QStyle::SP_FileDialogInfoView,
                        &TCrateContr::ToolButton10Click);
    bar->addSeparator();
    ToolButton13 = tool("ToolButton13", QString(), QStyle::SP_BrowserReload, &TCrateContr::ToolButton13Click);
    ToolButton13->setEnabled(false);
    ToolButton7 = tool("ToolButton7", QStringLiteral("Flash programming"), QStyle::SP_DriveFDIcon,
                       &TCrateContr::ToolButton7Click);
    ToolButton7->setVisible(false);
    ToolButton7->setEnabled(false);
    bar->addSeparator();
    ToolButton8 = tool("ToolButton8", QStringLiteral("Enter a password"), QStyle::SP_DialogApplyButton,
                       &TCrateContr::ToolButton8Click);
    bar->addSeparator();
    ToolButton3 = tool("ToolButton3", QStringLiteral("Exit"), QStyle::SP_DialogCloseButton, &TCrateContr::ToolButton3Click);

    auto* grid = new QGridLayout;
    outer->addLayout(grid);
    auto edit = [this](const char* name, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QString::fromLatin1(name));
        e->setEnabled(false);
        e->setMaximumWidth(70);
        return e;
    };
    auto label = [this](const QString& text) { return new QLabel(text, this); };
    Vcc24 = edit("Vcc24", QString());
    Vcc5 = edit("Vcc5", QString());
    Vbat = edit("Vbat", QString());
    grid->addWidget(label(QStringLiteral("V")), 0, 0);
    grid->addWidget(label(QStringLiteral("24")), 0, 1);
    grid->addWidget(Vcc24, 0, 2);
    grid->addWidget(label(QStringLiteral("5")), 1, 1);
    grid->addWidget(Vcc5, 1, 2);
    grid->addWidget(label(QStringLiteral("battery")), 2, 1);
    grid->addWidget(Vbat, 2, 2);

    T1 = edit("T1", QString());
    T2 = edit("T2", QString());
    T3 = edit("T3", QString());
    FanBP = edit("FanBP", QStringLiteral("Stage1"));
    FanPS = edit("FanPS", QStringLiteral("Stage1"));
    grid->addWidget(label(QStringLiteral("Tbp")), 0, 3);
    grid->addWidget(T1, 0, 4);
    grid->addWidget(label(QStringLiteral("\u00B0C")), 0, 5);
    grid->addWidget(label(QStringLiteral("Fan rear")), 0, 6);
    grid->addWidget(FanBP, 0, 7);
    grid->addWidget(label(QStringLiteral("Tps")), 1, 3);
    grid->addWidget(T2, 1, 4);
    grid->addWidget(label(QStringLiteral("\u00B0C")), 1, 5);
    grid->addWidget(label(QStringLiteral("Fan PS")), 1, 6);
    grid->addWidget(FanPS, 1, 7);
    QLabel* t3Label = label(QStringLiteral("T3"));
    t3Label->setObjectName(QStringLiteral("T3Label"));
    t3Label->setVisible(false);
    T3->setVisible(false);
    grid->addWidget(t3Label, 2, 3);
    grid->addWidget(T3, 2, 4);

    Status = new QLineEdit(this);
    Status->setObjectName(QStringLiteral("Status"));
    Status->setMaximumWidth(70);
    // The filter sees key presses before the edit does, which lets StatusKeyDown take Enter and
    // refuse further digits.
    Status->installEventFilter(this);
    grid->addWidget(label(QStringLiteral("Status")), 3, 0, 1, 2);
    grid->addWidget(Status, 3, 2);
    CID = label(QStringLiteral("-"));
    CID->setObjectName(QStringLiteral("CID"));
    grid->addWidget(label(QStringLiteral("Crate ID")), 3, 3);
    grid->addWidget(CID, 3, 4, 1, 2);

    auto* panel = new QHBoxLayout;
    outer->addLayout(panel);
    CrateStatus = label(QStringLiteral("Crate is"));
    CrateStatus->setObjectName(QStringLiteral("CrateStatus"));
    Comment = label(QString());
    Comment->setObjectName(QStringLiteral("Comment"));
    panel->addWidget(CrateStatus);
    panel->addWidget(Comment, 1);

    // A working list outside the layout. The crate list window refills it while its timer runs,
    // and the switch-off scan clears and refills it for NextCrateBlock.
    CrateLBox = new QListWidget(this);
    CrateLBox->setObjectName(QStringLiteral("CrateLBox"));
    CrateLBox->setVisible(false);

    CrateParamRefresh = new VclTimer(this, 500, false);
    CrateParamRefresh->setObjectName(QStringLiteral("CrateParamRefresh"));
    CrateParamRefresh->SetOnTimer([this] { CrateParamRefreshTimer(); });
}

void TCrateContr::FormCreate() {
    crate_ = new TCrate;
    crate_->SetDisplay(CrateStatus, Comment, this);
    firstActivation_ = 1;
    crateLost_ = 0;
    PlaceWindowFromScreenFile(this, 10);
    OfferCrateCommands();
}

void TCrateContr::FormDestroy() {
    // The timer stops before the model is deleted because its handler reads through crate_. The
    // destructor gets here while the child timer still exists.
    if (CrateParamRefresh) CrateParamRefresh->SetEnabled(false);
    delete crate_;
    crate_ = nullptr;
}

void TCrateContr::ShowPowerState(uint8_t on) {
    CrateStatus->setText(on == 1 ? QStringLiteral("Crate power supplies are on.")
                                 : QStringLiteral("Crate power supplies are off."));
}

// Derives the state of the command buttons afresh from the known crate and the two access flags.
// It has to run after a change of either; the refresh tick calls it too, since the identifier can
// change from outside this window.
void TCrateContr::OfferCrateCommands() {
    const bool known = crate_ && crate_->HasCrate();
    for (QToolButton* b : {ToolButton1, ToolButton2, ToolButton11, ToolButton10}) b->setEnabled(known);
    Status->setEnabled(known);
    ToolButton13->setEnabled(known && resetAccess_);
    ToolButton7->setVisible(flashAccess_);
    ToolButton7->setEnabled(known && flashAccess_);
}

void TCrateContr::FormActivate() {
    crate_->SendLineCommand(2);
    // The scan repeats on later activations until a crate has answered, on every line.
    if (firstActivation_) crate_->SetCrateId(static_cast<int16_t>(crate_->ScanCrate()));
    if (crate_->HasCrate()) firstActivation_ = 0;
    OfferCrateCommands();
    if (crate_->HasCrate())
        ShowPowerState(crate_->ReadStatus().on);
    else
        CrateStatus->setText(QStringLiteral("No crate found."));
    CrateParamRefresh->SetEnabled(true);
    crate_->SendLineCommand(1);
    // A fresh activation forgets an earlier loss, so the next tick tries a full refresh at once.
    crateLost_ = 0;
}

// Stops the periodic reads while another window is active; the next activation starts them again.
void TCrateContr::FormDeactivate() { CrateParamRefresh->SetEnabled(false); }

void TCrateContr::FormClose() { crate_->SendLineCommand(2); }

void TCrateContr::done(int result) {
    // The test keeps line command 2 from being sent for a window that is already hidden.
    if (isVisible()) {
        CrateParamRefresh->SetEnabled(false);
        FormClose();
    }
    QDialog::done(result);
}

void TCrateContr::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::ActivationChange) return;
    if (isActiveWindow())
        FormActivate();
    else
        FormDeactivate();
}

bool TCrateContr::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Status && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (StatusKeyDown(key->key())) return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TCrateContr::CrateParamRefreshTimer() {
    // A held bus skips the whole tick, before the first request is made.
    if (BusRequestsHeld() || !crate_) return;
    // The crate list may have chosen another crate (or none) meanwhile.
    OfferCrateCommands();
    if (!crate_->HasCrate()) {
        CID->setText(QStringLiteral("-"));
        return;
    }
    // This first read doubles as the test of whether the crate still answers. After a failure the
    // ticks send line command 1 and leave the display as it is. The tick that gets an answer again
    // merely clears crateLost_, so the values return one tick, or 500 ms, later.
    const CrateTemperatureCell bp = crate_->ReadTemperatureBP();
    if (bp.valid == InvalidMark) crateLost_ = 1;
    if (crateLost_) {
        crate_->SendLineCommand(1);
        if (bp.valid == ValidMark) crateLost_ = 0;
        return;
    }
    // A raw value of 2048 stands for the nominal voltage: 1960 gives 1960 * 24 / 2048 = 22.97,
    // shown as 23.0. The 5 V supply uses the same scale with 5 as its factor. A failed read shows
    // the last value, which the model keeps.
    Vcc24->setText(QString::number(crate_->ReadVcc24().value * 24.0 / 2048.0, 'f', 1));
    Vcc5->setText(QString::number(crate_->ReadVcc5().value * 5.0 / 2048.0, 'f', 1));
    Vbat->setText(QString::number(crate_->ReadVbat().value * 24.0 / 2048.0, 'f', 1));
    T1->setText(QString::number(crate_->ReadTemperatureBP().value));
    FanBP->setText(bp.fan ? QStringLiteral("Stage2") : QStringLiteral("Stage1"));
    const CrateTemperatureCell ps = crate_->ReadTemperaturePS();
    T2->setText(QString::number(ps.value));
    FanPS->setText(ps.fan ? QStringLiteral("Stage2") : QStringLiteral("Stage1"));
    T3->setText(QString::number(crate_->ReadTemperature3().value));
    // Text the operator has begun to edit is not overwritten. The flag falls when StatusKeyDown
    // has written the value, and the next tick shows the crate's own again. Only the low byte
    // appears, so 0x0105 shows as 5.
    if (!Status->isModified()) Status->setText(QString::number(crate_->ReadStatusWord().value & 0xFF));
    CID->setText(QStringLiteral("0x") + QString::number(crate_->GetCanId() & 0xFFE, 16));
    ShowPowerState(crate_->ReadStatus().on);
}

// Returns true for a key it has dealt with, which then does not reach the edit. Enter writes the
// status word, or is swallowed while no crate is known. Digits are refused at three characters
// unless a selection is there to be replaced. Pasted text passes that limit, so the number is
// still checked on Enter.
bool TCrateContr::StatusKeyDown(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (!crate_->HasCrate()) return true;
        const QString text = Status->text();
        bool ok = false;
        const int value = text.trimmed().toInt(&ok, 10);
        if (!ok) {
            platform::MessageBox(QStringLiteral("'%1' is not a valid integer value").arg(text),
                                 QStringLiteral("Hevoran"), platform::Buttons::Ok);
            return true;
        }
        // The status word has 16 bits, so 0 to 65535 is accepted; a larger number would lose its
        // upper bits in the cast below.
        if (value < 0 || value > 0xFFFF) {
            service::RejectInput(text);
            return true;
        }
        ValueCell16 cell;
        cell.value = static_cast<uint16_t>(value);
        crate_->SetStatusWord(cell);
        Status->setModified(false);
        return true;
    }
    // The edit keeps at most three digits.
    if (key >= Qt::Key_0 && key <= Qt::Key_9 && Status->text().size() >= 3 && !Status->hasSelectedText()) return true;
    return false;
}

void TCrateContr::ToolButton1Click() {
    if (!crate_->HasCrate()) return;  // offered only while a crate is known
    CrateStatusRecord on;
    on.on = 1;
    crate_->SetPower(on);
    // Shows the state just requested without reading it back; the next complete refresh replaces
    // it with what the crate reports.
    ShowPowerState(1);
}

// Adds to the list without emptying it, so the caller clears it first. False means that no crate
// answered and the list is unchanged.
bool TCrateContr::ScanIntoList() {
    std::vector<CrateScanAnswer> answers;
    if (!CollectCrateScan(10, kScanFrames, &answers)) return false;
    for (const CrateScanAnswer& a : answers) {
        const QString text = CrateIdText(static_cast<uint16_t>(a.sub & 0xFFE));
        if (CrateLBox->findItems(text, Qt::MatchExactly).isEmpty()) CrateLBox->addItem(text);
    }
    return true;
}

// Returns the lowest address block above `lower` among the crates that are switched on, or
// kNoUpperCrate. With `lower` 0x40 and other crates at 0x100 and 0xC0, upper falls from 0x240 to
// 0x100 and then to 0xC0. The crate's own entry drops out because its block is not above `lower`.
uint16_t TCrateContr::NextCrateBlock(uint16_t lower) {
    const int16_t own = crate_->GetCrateId();
    uint16_t upper = kNoUpperCrate;
    for (int i = 0; i < CrateLBox->count(); ++i) {
        crate_->SetCrateId(static_cast<int16_t>(CrateIdFromListText(CrateLBox->item(i)->text())));
        const CrateStatusRecord s = crate_->ReadStatus();
        // A crate that did not answer tells nothing about its block.
        if (s.valid != ValidMark || s.on != 1) continue;
        // GetAddressBlock returns a cached value and names no crate, so it must follow the
        // ReadStatus of the crate in question.
        const uint16_t block = crate_->GetAddressBlock();
        if (block > lower && block < upper) upper = block;
    }
    // Puts the crate back that the loop replaced; otherwise the switch-off that follows in
    // ToolButton2Click would go to the last one in the list.
    crate_->SetCrateId(own);
    return upper;
}

// The program-wide registry wins when there is one; communicator_ is the fallback. The result can
// still be null, and the callers in this class that use it directly test for that.
TCANComunicator* TCrateContr::GetCommunicator() const {
    if (TCANComunicator* registry = forms::Forms().Registry(); registry && registry != communicator_) return registry;
    return communicator_;
}

// Removes the high-voltage modules whose identifier block lies in [lower, upper). The block is
// made of bits 6 to 8, in steps of 64: word 0x1A8 gives 0x180 and leaves for the bounds 0x180 and
// 0x240. As the largest possible block is 0x1C0, the bound 0x240 takes everything from `lower` up.
void TCrateContr::PruneRegistry(uint16_t lower, uint16_t upper) {
    TCANComunicator* registry = GetCommunicator();
    if (!registry) return;
    for (int i = 0; i < registry->Count();) {
        TCANComunicator::ModList* e = registry->Entry(i);
        // I/O cards and NIM modules stay.
        const bool leaves = e->mod16Std || e->mod24SHP || e->mod8Std || e->mod244SHP || e->mod24f;
        const uint32_t word = leaves ? static_cast<uint32_t>(families::ModuleCanId(*e)) : 0;
        const uint16_t block = static_cast<uint16_t>(word & 0x1C0);
        if (!leaves || block < lower || block >= upper) {
            // The index moves on only past an entry that stays; after a removal the same index is
            // looked at again, with Count read anew.
            ++i;
            continue;
        }
        // Windows close before the entry is detached, while it is still registered. They are found
        // by bits 3 to 8 of the word, so 0x1A8 gives 0x1A8 >> 3 = 53. The detached entry is kept
        // in removed_.
        forms::Forms().CloseWindowsShowing(static_cast<int>((word & 0x1F8) >> 3));
        removed_.push_back(registry->DetachEntry(i));
    }
}

void TCrateContr::ToolButton2Click() {
    if (!crate_->HasCrate()) return;
    crate_->SendLineCommand(2);
    CrateLBox->clear();
    // Without an answer the crate is not switched off, and the main timers have not been touched
    // yet.
    if (!ScanIntoList()) return;
    models::Environment().StopMainTimers(models::LogOnAndStatus);
    // The address range is worked out and pruned while the supplies are still on, because
    // NextCrateBlock counts switched-on crates. A crate that reads as off skips this but still
    // gets the off command. The main timers stay stopped afterwards; the model's power-on hook is
    // there to start them again.
    if (crate_->ReadStatus().on == 1) {
        const uint16_t lower = crate_->GetAddressBlock();
        const uint16_t upper = NextCrateBlock(lower);
        PruneRegistry(lower, upper);
        if (TCANComunicator* registry = GetCommunicator()) registry->RepaintModuleMap();
    }
    CrateStatusRecord off;
    off.on = 0;
    crate_->SetPower(off);
    ShowPowerState(0);
}

void TCrateContr::ToolButton3Click() { close(); }

void TCrateContr::ToolButton6Click() {
    if (!CrateWin) return;
    CrateWin->show();
    CrateWin->raise();
}

void TCrateContr::ToolButton7Click() {
    if (!crate_->HasCrate()) return;
    const bool newFirmware = IsNewFirmware();
    // From release 3.0 on, the update is refused while the supplies are on. This return comes
    // before the timers are stopped, so nothing needs restoring.
    if (newFirmware && crate_->ReadStatus().on == 1) {
        platform::MessageBox(QStringLiteral("No firmware update while crate is switched on!"), QStringLiteral("Abort"),
                             platform::Buttons::Ok);
        return;
    }
    models::Environment().StopMainTimers(models::LogOnAndStatus);
    CrateParamRefresh->SetEnabled(false);
    for (ProgramWindow w :
         {ProgramWindow::KrlpGrid, ProgramWindow::KrlpPanel, ProgramWindow::KrlpPanel16, ProgramWindow::Hv16})
        forms::Forms().Close(w);

    const ModuleInfoRecord info = crate_->ReadDeviceInfo();
    // The release picks the dialog: "3.0a" reads as 3 and opens KPZFlash, while 2.9 opens
    // KFPflash. Either one gets its crate identifier before RunModal, which blocks until it
    // closes. If the dialog does not exist, the handler runs on to restart the timers.
    if (CrateReleaseNumber(info.firmware) >= 3.0) {
        if (KPZFlash) {
            KPZFlash->SetInBootLoader(0);
            KPZFlash->SetCommunicator(GetCommunicator());
            KPZFlash->SetModuleId(crate_->GetCanId());
        }
        crate_->SendLineCommand(2);
        if (KPZFlash) platform::RunModal(KPZFlash);
    } else {
        PassCrateId(KFPflash, crate_->GetCanId());
        crate_->SendLineCommand(2);
        if (KFPflash) platform::RunModal(KFPflash);
    }

    crate_->SendLineCommand(1);
    CrateParamRefresh->SetEnabled(true);
    models::Environment().StartMainTimers(models::LogOnAndStatus);
}

void TCrateContr::ToolButton8Click() {
    const QString entry =
        platform::InputBox(platform::InputRequest{QStringLiteral("Please enter password:"), QString(), QString(), true});
    // Each entry sets both flags anew, so a code that matches neither takes back earlier access.
    flashAccess_ = platform::MatchesAccessCode(QStringLiteral("CrateFlash"), entry);
    resetAccess_ = platform::MatchesAccessCode(QStringLiteral("CrateReset"), entry);
    OfferCrateCommands();
}

void TCrateContr::ToolButton10Click() {
    if (!crate_->HasCrate()) return;
    crate_->ReadDeviceInfo();
    const ModuleInfoRecord info = crate_->ReadDeviceInfo();
    platform::MessageBox(ReleaseBoxText(info), QStringLiteral("device number and firmware release"),
                         platform::Buttons::Ok);
}

void TCrateContr::ToolButton11Click() {
    if (!crate_->HasCrate()) return;
    CrateParamRefresh->SetEnabled(false);
    // Reads the word and sets bit 8 on top of it, so the other bits go back as read: 0x0005 is
    // written as 0x0105. The refresh timer is off from before the read until 10 ms after the
    // write.
    ValueCell16 w = crate_->ReadStatusWord();
    w.value = static_cast<uint16_t>(w.value | 0x100);
    crate_->SetStatusWord(w);
    platform::WaitMs(10);
    CrateParamRefresh->SetEnabled(true);
    // Black undoes the red that the model can give this label for a comment, so that the next
    // plain text does not inherit it.
    QPalette p = Comment->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    Comment->setPalette(p);
    Comment->clear();
}

void TCrateContr::ToolButton13Click() {
    if (!crate_->HasCrate()) return;
    if (!IsNewFirmware()) {
        platform::MessageBox(QStringLiteral("Property to remote reset a single/doubble HV module is not implemented!"),
                             QStringLiteral("Abort"), platform::Buttons::Ok);
        return;
    }
    QString text;
    if (!platform::InputQuery(platform::InputRequest{QStringLiteral("Input the slot position for a reset"),
                                                     QStringLiteral("Example single KPZ32 -> 32 \nExample doubble KPZ32/KPZ33 -> 16"),
                                                     QString(), false},
                              &text))
        return;
    // An empty entry ends the command silently, like a cancelled dialog; other text that is no
    // number gets a message.
    if (text.isEmpty()) return;
    bool ok = false;
    const int slot = text.trimmed().toInt(&ok, 10);
    if (!ok) {
        platform::MessageBox(QStringLiteral("'%1' is not a valid integer value").arg(text), QStringLiteral("Hevoran"),
                             platform::Buttons::Ok);
        return;
    }
    // The slot travels as one byte, so 0 to 255 is accepted and the cast below loses nothing.
    if (slot < 0 || slot > 255) {
        service::RejectInput(text);
        return;
    }
    crate_->ResetModule(static_cast<uint8_t>(slot));
}

// Each call asks the crate currently held by the model and so costs a bus request. After a failed
// read the release kept from the last good one decides. crate_ must not be null here, which the
// callers see to.
bool TCrateContr::IsNewFirmware() { return CrateReleaseNumber(crate_->ReadDeviceInfo().firmware) >= 3.0; }
