/*
 * Shows the words of one KRLP module as check lists and writes the edited ones back. Activating
 * the window fits the lists to the module, reads event mask and control word and starts the timer;
 * the ticks then read status and event status and, while a countdown runs, refresh part of the
 * control word. Each writable word has a flag that tells whether the boxes come from an answered
 * read, and the three write handlers stop when it is not set. Writing the control word ends in a
 * new activation, which shows what the module took over.
 */
#include "dialogs/Modstatctrl.h"

#include "dialogs/ModuleWordLists.h"
#include "dialogs/WordCheckList.h"
#include "forms/ProgramForms.h"
#include "models/CommGuard.h"
#include "models/ModelEnvironment.h"
#include "platform/Clock.h"
#include "platform/VclTimer.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TModStatCtrlInfo* ModStatCtrlInfo = nullptr;

namespace {

using dialogs::ItemBit;
using namespace dialogs::modulewords;

// Control items of device classes 90 and 44: doMultiplex, setR1, setR2.
constexpr ItemBit kControlMultiplex[] = {{7, 4}, {8, 7}, {9, 13}};
constexpr int kMultiplexItem = 7;

bool HasMultiplexControl(uint8_t deviceClass) { return deviceClass == 90 || deviceClass == 44; }
bool InsertionService() { return Krlp().GetInsertionMode() == kInsertionService; }
// Grid modules of device class 43 are not asked for event status or event mask; both words then
// count as 0.
bool NoEventWords(const dialogs::CurrentKrlp& c) { return c.Grid() && c.module->GetDeviceClass() == 43; }

}  // namespace

TModStatCtrlInfo::TModStatCtrlInfo(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ModStatCtrlInfo"));
    setWindowTitle(QStringLiteral("Module Status / Control"));
    MdStatTimer = new VclTimer(this, 100, false);
    MdStatTimer->setObjectName(QStringLiteral("MdStatTimer"));
    MdStatTimer->SetOnTimer([this] { MdStatTimerTimer(); });

    CkLBoxMdStat = MakeList(this, "CkLBoxMdStat", StatusItems(), false);
    CkLBoxMdEvntStat = MakeList(this, "CkLBoxMdEvntStat", EventStatusItems(), false);
    CkLBoxMdEvntMask = MakeList(this, "CkLBoxMdEvntMask", EventMaskItems(), true);
    CkLBoxMdCtrl = MakeList(this, "CkLBoxMdCtrl",
                            {"setKILENA", "", "setENDN", "", "", "", "setADJ", "doMultiplex", "setR1", "setR2"}, true);
    CkLBoxMdCtrl1 = MakeList(this, "CkLBoxMdCtrl1", {"doCLEAR"}, true);
    CkLBoxMdCtrl1->setFixedHeight(CkLBoxMdCtrl1->sizeHintForRow(0) + 2 * CkLBoxMdCtrl1->frameWidth() + 4);
    // Needs the three lists to exist; FormActivate repeats it after its own changes to the rows.
    MakeDesignedBlanks(CkLBoxMdEvntStat, CkLBoxMdEvntMask, CkLBoxMdCtrl);

    ResetEventStatusButton = new QPushButton(QStringLiteral("Reset"), this);
    SetEventMaskButton = new QPushButton(QStringLiteral("Set"), this);
    SetControlButton = new QPushButton(QStringLiteral("Set"), this);
    // Push buttons in a QDialog are auto-default, so without this the Enter key could press one of
    // them and write to the module.
    for (QPushButton* b : {ResetEventStatusButton, SetEventMaskButton, SetControlButton}) b->setAutoDefault(false);
    CloseButton = new QToolButton(this);
    CloseButton->setText(QStringLiteral("X"));
    CloseButton->setToolTip(QStringLiteral("Close"));
    connect(ResetEventStatusButton, &QPushButton::clicked, this, [this] { ResetEventStatusClick(); });
    connect(SetEventMaskButton, &QPushButton::clicked, this, [this] { SetEventMaskClick(); });
    connect(SetControlButton, &QPushButton::clicked, this, [this] { SetControlClick(); });
    connect(CloseButton, &QToolButton::clicked, this, [this] { close(); });

    auto* words = new QGridLayout;
    const char* titles[] = {"Status", "EventStatus", "EventMask", "Control"};
    QListWidget* lists[] = {CkLBoxMdStat, CkLBoxMdEvntStat, CkLBoxMdEvntMask, CkLBoxMdCtrl};
    QWidget* buttons[] = {nullptr, ResetEventStatusButton, SetEventMaskButton, SetControlButton};
    for (int c = 0; c < 4; ++c) {
        words->addWidget(new QLabel(QString::fromLatin1(titles[c]), this), 0, c);
        words->addWidget(lists[c], 1, c);
    }
    words->addWidget(CkLBoxMdCtrl1, 2, 3);
    for (int c = 1; c < 4; ++c) words->addWidget(buttons[c], 3, c);
    auto* top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(CloseButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(words);
}

// WindowActivate comes each time the window gets the focus back, not only on opening, so returning
// from another window also reads mask and control word again and replaces edits not yet set.
bool TModStatCtrlInfo::event(QEvent* e) {
    const bool handled = QDialog::event(e);
    if (e->type() == QEvent::WindowActivate) FormActivate();
    return handled;
}

// Shown means shown in front and active, as the windows that open it expect: the activation reads
// the module's words and starts the refresh (a window system that does not activate a new window
// by itself would leave every box empty).
void TModStatCtrlInfo::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    activateWindow();
}

// Without this the ticks would go on sending requests for a window nobody sees; the next
// activation starts the timer again.
void TModStatCtrlInfo::hideEvent(QHideEvent* e) {
    MdStatTimer->SetEnabled(false);
    QDialog::hideEvent(e);
}

// The default countdown of 1 gives the doCLEAR box and control items 7 to 9 one refresh by the
// next tick, because this method itself does not show items 7 to 9.
void TModStatCtrlInfo::FormActivate() {
    controlRefresh_ = 1;
    const dialogs::CurrentKrlp current = Current();
    // The one dialog serves modules of different kinds, so the rows that depend on the module are
    // renamed or blanked at each activation, before any word is shown in them.
    if (current.FollowsHwVoltageLimit()) {
        dialogs::MakeOrdinary(CkLBoxMdStat, kHwVoltageLimitItem, QStringLiteral("isHwVLIMgd"));
        dialogs::MakeOrdinary(CkLBoxMdEvntStat, kHwVoltageLimitItem, QStringLiteral("EHwVLIMngd"));
        dialogs::MakeOrdinary(CkLBoxMdEvntMask, kHwVoltageLimitItem, QStringLiteral("MEHwVLIMngd"));
        const uint8_t deviceClass = current.module->GetDeviceClass();
        if (HasMultiplexControl(deviceClass)) {
            dialogs::MakeOrdinary(CkLBoxMdCtrl, 7, QStringLiteral("doMultiplex"));
            dialogs::MakeOrdinary(CkLBoxMdCtrl, 8, QStringLiteral("setR1"));
            dialogs::MakeOrdinary(CkLBoxMdCtrl, 9, QStringLiteral("setR2"));
        } else {
            for (int i : {7, 8, 9}) dialogs::MakeBlankHeader(CkLBoxMdCtrl, i);
        }
    } else {
        for (QListWidget* l : {CkLBoxMdStat, CkLBoxMdEvntStat, CkLBoxMdEvntMask})
            dialogs::MakeBlankHeader(l, kHwVoltageLimitItem);
    }
    MakeDesignedBlanks(CkLBoxMdEvntStat, CkLBoxMdEvntMask, CkLBoxMdCtrl);

    // Without a module nothing is read and the timer is not started here; the lists have already
    // been set to their blank form.
    if (!current) return;
    CHVMod24f* m = current.module;
    const bool maskAsked = !(InsertionService() || NoEventWords(current));
    const uint16_t mask = maskAsked ? m->ReadModuleEventMask() : 0;
    // Asked directly after the mask read and before the control read, so that each flag belongs to
    // its own word. A mask that is not asked for counts as read, with the value 0.
    eventMaskRead_ = !maskAsked || dialogs::JustAnswered(m);
    const uint16_t control = m->ReadModuleControl();
    controlRead_ = dialogs::JustAnswered(m);
    // Applies to a repeated activation with the timer running and a tick passed since the last
    // one, such as after "Set". The longer countdown follows a doCLEAR that takes time: 10 ticks
    // of 100 ms are about one second, 20 for class 27 about two.
    if (current.Grid() && MdStatTimer->Enabled() && !activated_)
        controlRefresh_ = m->GetDeviceClass() == 27 ? 20 : 10;
    dialogs::ShowWord(CkLBoxMdEvntMask, kEventMaskBits, mask);
    if (current.FollowsHwVoltageLimit()) dialogs::ShowWord(CkLBoxMdEvntMask, kHwVoltageLimitBit, mask);
    // Covers setKILENA, setADJ and setENDN only. The ticks leave these three alone, so the
    // operator can edit them while the timer runs.
    dialogs::ShowWord(CkLBoxMdCtrl, kControlActivation, control);
    dialogs::ShowWord(CkLBoxMdCtrl1, kClearBit, control);
    MdStatTimer->SetEnabled(true);
    activated_ = true;
}

void TModStatCtrlInfo::MdStatTimerTimer() {
    if (BusRequestsHeld()) return;  // "Communication error!" is being asked
    // The first tick after an activation brings the window to the front, once; clearing the flag
    // also lets a later activation choose the long countdown.
    if (activated_) {
        raise();
        activated_ = false;
    }
    const dialogs::CurrentKrlp current = Current();
    if (!current) return;
    CHVMod24f* m = current.module;
    const uint16_t status = m->ReadModuleStatus();
    const bool eventsAsked = !(InsertionService() || NoEventWords(current));
    const uint16_t events = eventsAsked ? m->ReadModuleEventStatus() : 0;
    // Must follow the event status read directly, before the control word is requested. When the
    // module is not asked, the word is 0 and counts as read.
    eventStatusRead_ = !eventsAsked || dialogs::JustAnswered(m);
    // In insertion mode 4 the control word is read only for grid modules; otherwise it is taken as
    // 0, which also ends the countdown below.
    const bool controlAsked = !(InsertionService() && !current.Grid());
    const uint16_t control = controlAsked ? m->ReadModuleControl() : 0;
    // The control items it refreshes are written back with the rest of the word.
    if (controlRefresh_ != 0 && controlAsked && !dialogs::JustAnswered(m)) controlRead_ = false;
    dialogs::ShowWord(CkLBoxMdStat, kStatusBits, status);
    if (current.FollowsHwVoltageLimit()) dialogs::ShowWord(CkLBoxMdStat, kHwVoltageLimitBit, status);
    dialogs::ShowWord(CkLBoxMdEvntStat, kEventStatusShown, events);
    dialogs::ShowWord(CkLBoxMdEvntStat, kHwVoltageLimitBit, events);
    // While the countdown runs, each tick overwrites doCLEAR and items 7 to 9, including clicks
    // made meanwhile. It ends early once bit 6 reads 0: with 10 left and control 0x0840 it goes to
    // 9, then 0x0800 sets it to 0, and items 7 to 9 are still shown in that tick.
    if (controlRefresh_ != 0) {
        --controlRefresh_;
        dialogs::ShowWord(CkLBoxMdCtrl1, kClearBit, control);
        if (!(control & kClearWordBit)) controlRefresh_ = 0;
        dialogs::ShowWord(CkLBoxMdCtrl, kControlMultiplex, control);
    }
}

void TModStatCtrlInfo::ResetEventStatusClick() {
    const dialogs::CurrentKrlp current = Current();
    // Boxes not filled by an answered read must not be turned into a word and sent, since they may
    // show another module or nothing real.
    if (!current || !dialogs::ShownWordAnswered(eventStatusRead_, "module event status")) return;
    // Items 1 and 5 give bits 14 and 10, so 0x4400 is sent; item 9 adds bit 5 and makes it 0x4420
    // where the module has the hardware voltage limit.
    current.module->SetModuleEventStatus(
        ListWord(CkLBoxMdEvntStat, kEventStatusReset, current.FollowsHwVoltageLimit()));
}

void TModStatCtrlInfo::SetEventMaskClick() {
    const dialogs::CurrentKrlp current = Current();
    if (!current || !dialogs::ShownWordAnswered(eventMaskRead_, "module event mask")) return;
    current.module->SetModuleEventMask(ListWord(CkLBoxMdEvntMask, kEventMaskBits, current.FollowsHwVoltageLimit()));
}

void TModStatCtrlInfo::SetControlClick() {
    const dialogs::CurrentKrlp current = Current();
    if (!current || !dialogs::ShownWordAnswered(controlRead_, "module control word")) return;
    // With only setKILENA on, bit 14 and the end-of-ramp bit 11 give 0x4800. The box is checked as
    // well, so the list agrees with the word sent.
    uint16_t word = static_cast<uint16_t>(dialogs::BuildWord(CkLBoxMdCtrl, kControlActivation) | kEndOfRampBit);
    shell::SetChecked(CkLBoxMdCtrl, kEndOfRampItem, true);  // the end-of-ramp bit always goes out set
    word |= dialogs::BuildWord(CkLBoxMdCtrl, kControlMultiplex);
    word |= dialogs::BuildWord(CkLBoxMdCtrl1, kClearBit);
    // Comes before the control word goes out, so the ripple measurement is ended before
    // multiplexing is switched on.
    if (dialogs::ItemOn(CkLBoxMdCtrl, kMultiplexItem)) forms::Forms().EndRippleMeasurement();
    // A doCLEAR empties the status text of the three KRLP windows first, so that no text from
    // before the clear stays there.
    if (word & kClearWordBit)
        for (ProgramWindow w : {ProgramWindow::KrlpPanel, ProgramWindow::KrlpPanel16, ProgramWindow::KrlpGrid})
            models::Environment().ShowWindowStatus(w, QString());
    current.module->SetModuleControl(word);
    current.module->ReadModuleControl();
    platform::WaitMs(250);
    // Reads mask and control word again after the 250 ms pause and sets the countdown anew, which
    // is how the self-clearing bits are followed until they drop.
    FormActivate();
}
