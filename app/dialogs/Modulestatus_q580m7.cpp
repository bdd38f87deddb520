/*
 * Shows a module's status words in check lists and sends the event reset, event mask and control
 * words the operator ticks. Activation is the entry point: it fits the hardware-voltage-limit
 * items to the bound module and opener, loads the mask and control lists once and starts the
 * timer. From then on each tick reads the status and event words, so ticks in the mask and control
 * lists are left alone between activations. Hiding the window stops the polling until the next
 * activation.
 */
#include "dialogs/Modulestatus_q580m7.h"

#include "dialogs/ModuleWordLists.h"
#include "dialogs/ServiceTarget.h"
#include "models/CHVMod24f.h"
#include "models/CommGuard.h"
#include "models/KrlpSurroundings.h"
#include "models/ModelEnvironment.h"
#include "platform/Clock.h"
#include "platform/VclTimer.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

TfrmModuleStatusQ580M7* frmModuleStatusQ580M7 = nullptr;

namespace {

using dialogs::ItemBit;
using namespace dialogs::modulewords;

// Status2 and EventStatus2: item i is bit i; items 4 to 7 stand for no bit.
constexpr ItemBit kSecondWordBits[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {8, 8}, {9, 9}};
constexpr int kSecondWordBlankItems[] = {4, 5, 6, 7};

// In this mode the event mask and event status are not read from the module and count as 0; the
// status, control and second words are still read.
bool InsertionService() { return Krlp().GetInsertionMode() == kInsertionService; }

}  // namespace

TfrmModuleStatusQ580M7::TfrmModuleStatusQ580M7(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmModuleStatusQ580M7"));
    setWindowTitle(QStringLiteral("frmModuleStatusQ580M7"));
    // Created stopped; FormActivate starts it once a module is bound.
    MdStatTimer = new VclTimer(this, 500, false);
    MdStatTimer->setObjectName(QStringLiteral("MdStatTimer"));
    MdStatTimer->SetOnTimer([this] { MdStatTimerTimer(); });

    CkLBoxMdStat = MakeList(this, "CkLBoxMdStat", StatusItems(), false);
    CkLBoxMdEvntStat = MakeList(this, "CkLBoxMdEvntStat", EventStatusItems(), false);
    CkLBoxMdEvntMask = MakeList(this, "CkLBoxMdEvntMask", EventMaskItems(), true);
    // The empty strings keep each named item at its fixed position (0, 2 and 6), because the bit
    // tables address items by index.
    CkLBoxMdCtrl = MakeList(this, "CkLBoxMdCtrl", {"setKILENA", "", "setENDN", "", "", "", "setADJ"}, true);
    CkLBoxMdCtrl1 = MakeList(this, "CkLBoxMdCtrl1", {"doCLEAR"}, true);
    // Exactly one row high: the row's height, the frame above and below, and 4 pixels to spare.
    CkLBoxMdCtrl1->setFixedHeight(CkLBoxMdCtrl1->sizeHintForRow(0) + 2 * CkLBoxMdCtrl1->frameWidth() + 4);
    // Here the position is the bit number, so the four empty places must stay: isIlkHvGood has to
    // be item 8 to show bit 8.
    CkLBoxMdStat2 = MakeList(this, "CkLBoxMdStat2",
                             {"isLineVoltageGood", "isLinkVoltageGood", "isAuxVoltageGood", "isPowerReduction", "", "",
                              "", "", "isIlkHvGood", "isIlkRelGood"},
                             false);
    CkLBoxMdEvntStat2 = MakeList(this, "CkLBoxMdEvntStat2",
                                 {"ELineVoltageBad", "ELinkVoltageBad", "EAuxVoltageBad", "EPowerReduction", "", "", "",
                                  "", "EIlkHvBad", "EIlkRelBad"},
                                 false);
    MakeDesignedBlanks(CkLBoxMdEvntStat, CkLBoxMdEvntMask, CkLBoxMdCtrl);
    for (int i : kSecondWordBlankItems) {
        dialogs::MakeBlankHeader(CkLBoxMdStat2, i);
        dialogs::MakeBlankHeader(CkLBoxMdEvntStat2, i);
    }

    ResetEventStatusButton = service::MakeButton(this, QStringLiteral("Reset"), "ResetEventStatusButton",
                                                 [this] { ResetEventStatusClick(); });
    SetEventMaskButton = service::MakeButton(this, QStringLiteral("Set"), "SetEventMaskButton", [this] { SetEventMaskClick(); });
    SetControlButton = service::MakeButton(this, QStringLiteral("Set"), "SetControlButton", [this] { SetControlClick(); });

    auto* words = new QGridLayout(this);
    const char* titles[] = {"Status", "EventStatus", "EventMask", "Control", "Status2", "EventStatus2"};
    QListWidget* lists[] = {CkLBoxMdStat, CkLBoxMdEvntStat, CkLBoxMdEvntMask, CkLBoxMdCtrl, CkLBoxMdStat2,
                            CkLBoxMdEvntStat2};
    // The column order matters for the rows below: the buttons and the doCLEAR list are placed by
    // number under the list they belong to, such as column 3 for Control.
    for (int c = 0; c < 6; ++c) {
        words->addWidget(new QLabel(QString::fromLatin1(titles[c]), this), 0, c);
        words->addWidget(lists[c], 1, c);
    }
    words->addWidget(CkLBoxMdCtrl1, 2, 3);
    words->addWidget(ResetEventStatusButton, 3, 1);
    words->addWidget(SetEventMaskButton, 3, 2);
    words->addWidget(SetControlButton, 3, 3);
    resize(656, 578);
}

// The base class handles the event first. Coming back to the window with a module bound reloads
// the mask and control lists, which replaces ticks that were not sent.
bool TfrmModuleStatusQ580M7::event(QEvent* e) {
    const bool handled = QDialog::event(e);
    if (e->type() == QEvent::WindowActivate) FormActivate();
    return handled;
}

void TfrmModuleStatusQ580M7::hideEvent(QHideEvent* e) {
    MdStatTimer->SetEnabled(false);
    QDialog::hideEvent(e);
}

// Also run by SetControlClick to show the result. The item texts are redone each time because the
// module or the opener may have changed since the last activation.
void TfrmModuleStatusQ580M7::FormActivate() {
    if (Current().FollowsHwVoltageLimit()) {
        dialogs::MakeOrdinary(CkLBoxMdStat, kHwVoltageLimitItem, QStringLiteral("isHwVLIMgd"));
        dialogs::MakeOrdinary(CkLBoxMdEvntStat, kHwVoltageLimitItem, QStringLiteral("EHwVLIMngd"));
        dialogs::MakeOrdinary(CkLBoxMdEvntMask, kHwVoltageLimitItem, QStringLiteral("MEHwVLIMngd"));
    } else {
        for (QListWidget* l : {CkLBoxMdStat, CkLBoxMdEvntStat, CkLBoxMdEvntMask})
            dialogs::MakeBlankHeader(l, kHwVoltageLimitItem);
    }
    MakeDesignedBlanks(CkLBoxMdEvntStat, CkLBoxMdEvntMask, CkLBoxMdCtrl);

    CHVMod24f* m = module_.get();
    // Without a module the items are still arranged, but nothing is read and the timer is not
    // started.
    if (!m) return;
    const uint16_t mask = InsertionService() ? 0 : m->ReadModuleEventMask();
    const uint16_t control = m->ReadModuleControl();
    dialogs::ShowWord(CkLBoxMdEvntMask, kEventMaskBits, mask);
    // Shown separately because this item is a blank header for modules that do not follow the
    // limit.
    if (Current().FollowsHwVoltageLimit()) dialogs::ShowWord(CkLBoxMdEvntMask, kHwVoltageLimitBit, mask);
    dialogs::ShowWord(CkLBoxMdCtrl, kControlActivation, control);
    dialogs::ShowWord(CkLBoxMdCtrl1, kClearBit, control);
    MdStatTimer->SetEnabled(true);
    // Makes the next tick bring the window to the front, once.
    activated_ = true;
}

void TfrmModuleStatusQ580M7::MdStatTimerTimer() {
    if (BusRequestsHeld()) return;  // "Communication error!" is being asked
    if (activated_) {
        raise();
        activated_ = false;
    }
    CHVMod24f* m = module_.get();
    if (!m) return;
    const uint16_t status = m->ReadModuleStatus();
    const uint16_t events = InsertionService() ? 0 : m->ReadModuleEventStatus();
    dialogs::ShowWord(CkLBoxMdStat, kStatusBits, status);
    dialogs::ShowWord(CkLBoxMdEvntStat, kEventStatusShown, events);
    status2_ = m->ReadModuleStatus2();
    eventStatus2_ = m->ReadModuleEventStatus2();
    // Both second words share one table. A word of 0x0101 ticks items 0 and 8; bits 4 to 7 have no
    // entry and are not shown.
    dialogs::ShowWord(CkLBoxMdStat2, kSecondWordBits, status2_);
    dialogs::ShowWord(CkLBoxMdEvntStat2, kSecondWordBits, eventStatus2_);
}

// The word comes from the list as the last tick left it, not from a new read, so an event that
// arrives after that tick is not part of the reset.
void TfrmModuleStatusQ580M7::ResetEventStatusClick() {
    CHVMod24f* m = module_.get();
    if (!m) return;
    m->SetModuleEventStatus(ListWord(CkLBoxMdEvntStat, kEventStatusReset, Current().FollowsHwVoltageLimit()));
}

// Sends the whole mask in one word, built from the ticks; the limit bit takes part only when the
// module follows it.
void TfrmModuleStatusQ580M7::SetEventMaskClick() {
    CHVMod24f* m = module_.get();
    if (!m) return;
    m->SetModuleEventMask(ListWord(CkLBoxMdEvntMask, kEventMaskBits, Current().FollowsHwVoltageLimit()));
}

void TfrmModuleStatusQ580M7::SetControlClick() {
    CHVMod24f* m = module_.get();
    if (!m) return;
    // The word is built from both control lists: the named control bits here, the clear bit below.
    uint16_t word = static_cast<uint16_t>(dialogs::BuildWord(CkLBoxMdCtrl, kControlActivation) | kEndOfRampBit);
    shell::SetChecked(CkLBoxMdCtrl, kEndOfRampItem, true);  // the end-of-ramp bit always goes out set
    word |= dialogs::BuildWord(CkLBoxMdCtrl1, kClearBit);
    // A clear also replaces the status text of both panel windows, before the word goes out.
    if (word & kClearWordBit)
        for (ProgramWindow w : {ProgramWindow::KrlpPanel, ProgramWindow::KrlpPanel16})
            models::Environment().ShowWindowStatus(w, QString());
    m->SetModuleControl(word);
    m->ReadModuleControl();
    // After the pause FormActivate fetches the bound module again and reloads the lists, so they
    // show the control word the module then reports rather than the one sent.
    platform::WaitMs(250);
    FormActivate();
}
