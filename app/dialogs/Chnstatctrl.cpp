/*
 * Shows the status, event, mask and control words of one module channel as check lists, one box
 * per bit, and writes the operator's ticks back to the module. Activating the dialog reads the
 * words that can be edited and starts the timer; each timer tick then reads the status words
 * again. Every word that can be written back has a flag telling whether its last read was
 * answered, and a button handler asks that flag before it builds and sends the word. Channel words
 * are accessed inside a ChannelScope for the selected channel, while the two module words are
 * accessed outside it. Hiding the dialog stops the timer.
 */
#include "dialogs/Chnstatctrl.h"

#include "dialogs/WordCheckList.h"
#include "models/CommGuard.h"
#include "platform/VclTimer.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

TChnStatCtrlInfo* ChnStatCtrlInfo = nullptr;

namespace {

// Items of the channel status list and their bits (item 14 "isPOS" only for the classes below).
constexpr dialogs::ItemBit kStatusBits[] = {{0, 15}, {1, 14}, {2, 13}, {3, 12}, {4, 11}, {5, 10}, {6, 8},
                                            {7, 7},  {8, 6},  {9, 5},  {10, 4}, {11, 3}, {12, 2}, {13, 1}};
// Items of the event status and event mask lists (item 6 is a blank header).
constexpr dialogs::ItemBit kEventBits[] = {{0, 15}, {1, 14}, {2, 13}, {3, 12}, {4, 11}, {5, 10}, {7, 7},
                                           {8, 6},  {9, 5},  {10, 4}, {11, 3}, {12, 2}, {13, 1}};
// Items of the channel control list: setEMCY, setON, setExternalMeasurement, setRippleMeasurement.
constexpr dialogs::ItemBit kControlBits[] = {{0, 5}, {1, 3}, {2, 2}, {3, 1}};
// Kept apart from kStatusBits so that the tick draws item 14 only for classes that have the bit. A
// status word of 0x8001 ticks item 0 (bit 15) and, for such a class, item 14 (bit 0).
constexpr dialogs::ItemBit kPosBit[] = {{14, 0}};

constexpr int kPosItem = 14;
// This item has no entry in kEventBits, so no bit of the event words is shown in it or built from
// it.
constexpr int kBlankEventItem = 6;

// Device classes whose channel status has the polarity bit.
bool HasPolarityBit(uint8_t deviceClass) {
    // A class that is not listed here gets item 14 as a blank header in FormActivate, and the tick
    // leaves that item alone.
    switch (deviceClass) {
        case 30: case 31: case 32: case 40: case 41: return true;
        default: return false;
    }
}
// Device classes of the grid window with external and ripple measurement.
bool HasMeasurementControl(uint8_t deviceClass) { return deviceClass == 90 || deviceClass == 44; }
// A grid-window module of device class 43 has no event masks nor module event channel words.
bool NoEventWords(const dialogs::CurrentKrlp& c) { return c.Grid() && c.module->GetDeviceClass() == 43; }

// A list that is not editable is disabled as a whole: the operator cannot tick it, but the code
// can still set its check states. The parent owns the list.
QListWidget* MakeList(QWidget* parent, const char* name, const QStringList& texts, bool editable) {
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    shell::FillCheckList(list, texts);
    list->setEnabled(editable);
    return list;
}

// The boxes of the module words carry no text of their own; the constructor puts the channel
// numbers in a row of labels above them.
QStringList Empty16() { return QStringList(16, QString()); }

}  // namespace

// Builds the controls only and requests nothing from a module; the first reads come with the first
// activation.
TChnStatCtrlInfo::TChnStatCtrlInfo(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ChnStatCtrlInfo"));
    setWindowTitle(QStringLiteral("Channel"));
    // The short first interval brings the status words up soon after the dialog first opens. The
    // first tick after an activation sets 1000, and nothing in this class goes back to 100.
    ChStatTimer = new VclTimer(this, 100, false);
    ChStatTimer->setObjectName(QStringLiteral("ChStatTimer"));
    ChStatTimer->SetOnTimer([this] { ChStatTimerTimer(); });

    // The position of a text is the item number used in the bit tables, so inserting or moving one
    // means changing the table too. For example "isON" is item 11, which kStatusBits maps to bit
    // 3.
    CkLBoxStatus = MakeList(this, "CkLBoxStatus",
                            {"isVLIM", "isCLIM", "isTRIP", "isEINH", "isVBNDs", "isCBNDs", "isLRC", "isCV", "isCC",
                             "isEMCY", "isRAMP", "isON", "isIERR", "isREG", "isPos"},
                            false);
    CkLBoxEventStatus = MakeList(this, "CkLBoxEventStatus",
                                 {"EVLIM", "ECLIM", "ETRIP", "EEINH", "EVBNDs", "ECBNDs", "Test", "ECV", "ECC",
                                  "EEMCY", "EEOR", "EON", "EIERR", "EREG"},
                                 false);
    CkLBoxEventMask = MakeList(this, "CkLBoxEventMask",
                               {"MEVLIM", "MECLIM", "METRIP", "MEEINH", "MEVBNDs", "MECBNDs", "", "MECV", "MECC",
                                "MEEMCY", "MEEOR", "MEON", "MEIERR", "MEREG"},
                               true);
    CkLBoxCtrl = MakeList(this, "CkLBoxCtrl",
                          {"setEMCY", "setON", "setExternalMeasurement", "setRippleMeasurement"}, true);
    CkLBoxMdECS = MakeList(this, "CkLBoxMdECS", Empty16(), false);
    CkLBoxMdECM = MakeList(this, "CkLBoxMdECM", Empty16(), true);
    for (QListWidget* l : {CkLBoxMdECS, CkLBoxMdECM}) {
        dialogs::SetColumns(l, 28, 20);
        l->setFixedHeight(26);
    }
    dialogs::MakeBlankHeader(CkLBoxEventStatus, kBlankEventItem);
    dialogs::MakeBlankHeader(CkLBoxEventMask, kBlankEventItem);

    ResetEventStatusButton = new QPushButton(QStringLiteral("&Reset"), this);
    SetEventMaskButton = new QPushButton(QStringLiteral("&Set"), this);
    SetControlButton = new QPushButton(QStringLiteral("Set"), this);
    ResetMdECSButton = new QPushButton(QStringLiteral("R&eset"), this);
    SetMdECMButton = new QPushButton(QStringLiteral("Se&t"), this);
    SelectAllButton = new QPushButton(QStringLiteral("Select &all"), this);
    ResetAllButton = new QPushButton(QStringLiteral("Reset a&ll"), this);
    CloseButton = new QToolButton(this);
    CloseButton->setText(QStringLiteral("X"));
    CloseButton->setToolTip(QStringLiteral("Close"));
    // Push buttons in a QDialog are auto-default, so Enter could press one of them. Turning this
    // off keeps Enter from starting a write to the module.
    for (QPushButton* b : {ResetEventStatusButton, SetEventMaskButton, SetControlButton, ResetMdECSButton,
                           SetMdECMButton, SelectAllButton, ResetAllButton})
        b->setAutoDefault(false);
    connect(ResetEventStatusButton, &QPushButton::clicked, this, [this] { ResetEventStatusClick(); });
    connect(SetEventMaskButton, &QPushButton::clicked, this, [this] { SetEventMaskClick(); });
    connect(SetControlButton, &QPushButton::clicked, this, [this] { SetControlClick(); });
    connect(ResetMdECSButton, &QPushButton::clicked, this, [this] { ResetModuleEventChnStatClick(); });
    connect(SetMdECMButton, &QPushButton::clicked, this, [this] { SetModuleEventChnMaskClick(); });
    connect(SelectAllButton, &QPushButton::clicked, this, [this] { SelectAllClick(); });
    connect(ResetAllButton, &QPushButton::clicked, this, [this] { ResetAllClick(); });
    connect(CloseButton, &QToolButton::clicked, this, [this] { close(); });

    // Layout: the four channel words side by side, the two module words below.
    auto* words = new QGridLayout;
    const char* titles[] = {"Status", "EventStatus", "EventMask", "Control"};
    QListWidget* lists[] = {CkLBoxStatus, CkLBoxEventStatus, CkLBoxEventMask, CkLBoxCtrl};
    QWidget* buttons[] = {nullptr, ResetEventStatusButton, SetEventMaskButton, SetControlButton};
    // Column c takes its title, list and button from the same index of the three arrays. The
    // status word is never written, so its button is null and row 2 stays empty there.
    for (int c = 0; c < 4; ++c) {
        words->addWidget(new QLabel(QString::fromLatin1(titles[c]), this), 0, c);
        words->addWidget(lists[c], 1, c);
        if (buttons[c]) words->addWidget(buttons[c], 2, c);
    }
    // The labels run from C15 down to C0 because item 15 - n stands for channel n: channel 3 is
    // item 12, the thirteenth box from the left.
    auto channelRow = [this](QListWidget* list) {
        auto* box = new QVBoxLayout;
        auto* labels = new QHBoxLayout;
        for (int n = 15; n >= 0; --n) labels->addWidget(new QLabel(QStringLiteral("C%1").arg(n), this));
        box->addLayout(labels);
        box->addWidget(list);
        return box;
    };
    auto* ecs = new QGroupBox(QStringLiteral("Module.EventChannelStatus"), this);
    auto* ecsLayout = channelRow(CkLBoxMdECS);
    ecsLayout->addWidget(ResetMdECSButton);
    ecs->setLayout(ecsLayout);
    auto* ecm = new QGroupBox(QStringLiteral("Module.EventChannelMask"), this);
    auto* ecmLayout = channelRow(CkLBoxMdECM);
    auto* ecmButtons = new QHBoxLayout;
    for (QPushButton* b : {SetMdECMButton, SelectAllButton, ResetAllButton}) ecmButtons->addWidget(b);
    ecmLayout->addLayout(ecmButtons);
    ecm->setLayout(ecmLayout);
    auto* top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(CloseButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(words);
    layout->addWidget(ecs);
    layout->addWidget(ecm);
}

// The base class handles the event first, and its result is returned. FormActivate runs on every
// activation, also when the operator comes back from another window, so ticks that were not yet
// set give way to the words read anew.
bool TChnStatCtrlInfo::event(QEvent* e) {
    const bool handled = QDialog::event(e);
    if (e->type() == QEvent::WindowActivate) FormActivate();
    return handled;
}

// Without this the ticks would go on sending requests for a dialog nobody sees. The next
// activation starts the timer again.
void TChnStatCtrlInfo::hideEvent(QHideEvent* e) {
    ChStatTimer->SetEnabled(false);
    QDialog::hideEvent(e);
}

// Reads the editable words once per activation and not in the tick, which would overwrite the
// operator's ticks while they are being made. Without a module only the caption and the timer are
// set, and the lists keep what they showed.
void TChnStatCtrlInfo::FormActivate() {
    setWindowTitle(QStringLiteral("Channel %1").arg(channel_));
    ChStatTimer->SetEnabled(true);
    const dialogs::CurrentKrlp current = Current();
    if (!current) return;
    CHVMod24f* m = current.module;
    const uint8_t deviceClass = m->GetDeviceClass();
    uint16_t mask = 0;
    uint16_t control = 0;
    {
        // The braces end the channel scope before the module-wide mask is read further down.
        dialogs::ChannelScope scope(m, channel_);
        // A module without event words skips the read: the mask stays 0 and the flag stays true.
        // Otherwise the flag follows the validity mark of the cell just read.
        eventMaskRead_ = true;
        if (!NoEventWords(current)) {
            const ValueCell16 cell = m->ReadChannelEventMask();
            mask = cell.value;
            eventMaskRead_ = cell.valid == ValidMark;
        }
        const ValueCell16 cell = m->ReadChannelControl();
        control = cell.value;
        controlRead_ = cell.valid == ValidMark;
    }
    // The module may have changed since the last activation, so the class-dependent items are set
    // up each time and not once in the constructor.
    if (HasPolarityBit(deviceClass))
        dialogs::MakeOrdinary(CkLBoxStatus, kPosItem, QStringLiteral("isPOS"));
    else
        dialogs::MakeBlankHeader(CkLBoxStatus, kPosItem);
    // Control items 2 and 3 exist for the grid window's measurement classes only; the other
    // windows leave them as they are.
    if (current.Grid()) {
        if (HasMeasurementControl(deviceClass)) {
            dialogs::MakeOrdinary(CkLBoxCtrl, 2, QStringLiteral("setExternalMeasurement"));
            dialogs::MakeOrdinary(CkLBoxCtrl, 3, QStringLiteral("setRippleMeasurement"));
        } else {
            dialogs::MakeBlankHeader(CkLBoxCtrl, 2);
            dialogs::MakeBlankHeader(CkLBoxCtrl, 3);
        }
    }
    dialogs::ShowWord(CkLBoxEventMask, kEventBits, mask);
    dialogs::ShowWord(CkLBoxCtrl, kControlBits, control);
    // This read returns a bare value without a validity mark, so the module is asked directly
    // afterwards whether it answered. Keep the two statements together, with no other request
    // between them.
    const uint16_t channelMask = NoEventWords(current) ? 0 : m->ReadModuleEventChannelMask();
    channelMaskRead_ = NoEventWords(current) || dialogs::JustAnswered(m);
    dialogs::ShowChannelWord(CkLBoxMdECM, channelMask);
    dialogs::MakeBlankHeader(CkLBoxEventStatus, kBlankEventItem);
    dialogs::MakeBlankHeader(CkLBoxEventMask, kBlankEventItem);
    // Tells the next tick to raise the dialog once. It is not reached when there is no module.
    activated_ = true;
}

// While requests are held the tick returns before it touches activated_, so the raise is only
// postponed to a later tick and not lost.
void TChnStatCtrlInfo::ChStatTimerTimer() {
    if (BusRequestsHeld()) return;  // "Communication error!" is being asked
    if (activated_) {
        // Clearing the flag limits this to one raise per activation; otherwise the dialog would
        // come to the front again with every tick.
        raise();
        activated_ = false;
        ChStatTimer->SetInterval(1000);
    }
    // The module can be released between two ticks, so it is fetched anew each time and not kept.
    const dialogs::CurrentKrlp current = Current();
    if (!current) return;
    CHVMod24f* m = current.module;
    {
        dialogs::ChannelScope scope(m, channel_);
        // The validity mark is not looked at here because this word is only displayed and never
        // written back. The polarity item below is drawn from the same value, without a second
        // read.
        const uint16_t status = m->ReadChannelStatus().value;
        dialogs::ShowWord(CkLBoxStatus, kStatusBits, status);
        if (HasPolarityBit(m->GetDeviceClass())) dialogs::ShowWord(CkLBoxStatus, kPosBit, status);
        const ValueCell16 events = m->ReadChannelEventStatus();
        // Set anew with every tick, so one unanswered read blocks the reset button only until a
        // later read is answered.
        eventStatusRead_ = events.valid == ValidMark;
        dialogs::ShowWord(CkLBoxEventStatus, kEventBits, events.value);
    }
    const uint16_t channelStatus = NoEventWords(current) ? 0 : m->ReadModuleEventChannelStatus();
    channelStatusRead_ = NoEventWords(current) || dialogs::JustAnswered(m);
    dialogs::ShowChannelWord(CkLBoxMdECS, channelStatus);
}

// Sends back the events as they are ticked on display, so an event that latched after the last
// tick is not part of the word. With EVLIM (bit 15) and EON (bit 3) shown, the word is 0x8008. The
// list is not read again here; the next tick does that.
void TChnStatCtrlInfo::ResetEventStatusClick() {
    const dialogs::CurrentKrlp current = Current();
    if (!current || !dialogs::ShownWordAnswered(eventStatusRead_, "channel event status")) return;
    ValueCell16 cell;
    cell.value = dialogs::BuildWord(CkLBoxEventStatus, kEventBits);
    dialogs::ChannelScope scope(current.module, channel_);
    current.module->SetChannelEventStatus(cell);
}

// The word is built from the boxes and the table alone, so bits without an item are not carried
// over from the word read before. Reading back afterwards shows what the module holds now, and if
// that read fails, the flag stops the next write until an answered read.
void TChnStatCtrlInfo::SetEventMaskClick() {
    const dialogs::CurrentKrlp current = Current();
    if (!current || !dialogs::ShownWordAnswered(eventMaskRead_, "channel event mask")) return;
    ValueCell16 cell;
    cell.value = dialogs::BuildWord(CkLBoxEventMask, kEventBits);
    dialogs::ChannelScope scope(current.module, channel_);
    current.module->SetChannelEventMask(cell);
    const ValueCell16 shown = current.module->ReadChannelEventMask();
    eventMaskRead_ = shown.valid == ValidMark;
    dialogs::ShowWord(CkLBoxEventMask, kEventBits, shown.value);
}

// Works like SetEventMaskClick, with the control bits 5, 3, 2 and 1. Ticking setON (bit 3) and
// setExternalMeasurement (bit 2) gives 0x000C.
void TChnStatCtrlInfo::SetControlClick() {
    const dialogs::CurrentKrlp current = Current();
    if (!current || !dialogs::ShownWordAnswered(controlRead_, "channel control word")) return;
    ValueCell16 cell;
    cell.value = dialogs::BuildWord(CkLBoxCtrl, kControlBits);
    dialogs::ChannelScope scope(current.module, channel_);
    current.module->SetChannelControl(cell);
    const ValueCell16 shown = current.module->ReadChannelControl();
    controlRead_ = shown.valid == ValidMark;
    dialogs::ShowWord(CkLBoxCtrl, kControlBits, shown.value);
}

// The word covers the whole module, so no channel scope is opened and the selected channel plays
// no part.
void TChnStatCtrlInfo::ResetModuleEventChnStatClick() {
    const dialogs::CurrentKrlp current = Current();
    if (!current || !dialogs::ShownWordAnswered(channelStatusRead_, "module event channel status")) return;
    current.module->SetModuleEventChannelStatus(dialogs::BuildChannelWord(CkLBoxMdECS));
}

// There is no read-back here, unlike with the channel mask: the boxes keep the operator's ticks
// until the next activation reads the word.
void TChnStatCtrlInfo::SetModuleEventChnMaskClick() {
    const dialogs::CurrentKrlp current = Current();
    if (!current || !dialogs::ShownWordAnswered(channelMaskRead_, "module event channel mask")) return;
    current.module->SetModuleEventChannelMask(dialogs::BuildChannelWord(CkLBoxMdECM));
}

// Changes only the boxes; nothing reaches the module until SetModuleEventChnMaskClick sends them.
void TChnStatCtrlInfo::CheckMdECM(bool on) {
    // The module's channels: all 16 items for the 16-channel window's module, the items of the
    // module's channels (at most 16) for the panel and grid windows.
    const dialogs::CurrentKrlp current = Current();
    if (!current) return;
    // The 16-channel window needs no module information. Otherwise the count is capped at the 16
    // boxes of the list: a module with 8 channels changes items 15 down to 8 and leaves items 0 to
    // 7 as they are.
    const int channels = current.Panel16() ? 16 : std::min<int>(current.module->ReadModuleInfo().channels, 16);
    for (int i = 0; i < channels; ++i) shell::SetChecked(CkLBoxMdECM, current.Panel16() ? i : 15 - i, on);
}

void TChnStatCtrlInfo::SelectAllClick() { CheckMdECM(true); }
void TChnStatCtrlInfo::ResetAllClick() { CheckMdECM(false); }
