/*
 * Runs a dialog that shows and changes one module setting at a time: bit rate, error threshold or
 * relay mask. FamilyOf sorts the device class into a family, FindTarget picks the matching model
 * pointer, and Poll, EnterHandling and ComboBox1Change do their bus work through that Target. The
 * opener has to set the module and the device class before the dialog is shown. While the dialog
 * is open its timer polls the module into Edit1 and the opener's refresh timer is held stopped;
 * typing stops the poll until an accepted Enter starts it again, and hiding the dialog gives the
 * refresh back.
 */
#include "dialogs/Confighvm.h"

#include "bus/CCommunication.h"
#include "dialogs/ServiceTarget.h"
#include "models/CHVMod16Std.h"
#include "models/CHVMod244SHP.h"
#include "models/CHVMod24SHP.h"
#include "models/CHVMod24f.h"
#include "models/CHVMod8Std.h"
#include "models/CommGuard.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/ScreenPlacement.h"
#include "platform/VclTimer.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

TConfig* Config = nullptr;

namespace {

constexpr int kBitRates[] = {20, 50, 100, 125, 250};
// Full scale of the threshold counts: volts = count * nominal / scale, so a count equal to the
// scale stands for the nominal voltage. Families A and C use this scale; with 4000 V nominal, 2500
// counts are 200 V. Families B and D use the finer one below.
constexpr int64_t kScale16 = 50000;
constexpr int64_t kScale24 = 10000000;

const QString& NotImplemented() {
    static const QString text = QStringLiteral("Not implemented!");
    return text;
}

void TavrBox(const QString& text) {
    platform::MessageBox(text, QStringLiteral("tavrHVM"), platform::Buttons::Ok);
}

// Gives the module time after a write before the value is read back; without a driver or its delay
// function there is no wait.
void Pause500() {
    if (CanDriver && CanDriver->CanDelay) CanDriver->CanDelay(500);
}

// Lifts the 20 % ceiling in EnterHandling, whatever the letter case of the argument. Negative
// values and counts too large for the module's field are refused all the same.
bool SetValueLimitSwitch() { return platform::Argument(1).toLower() == QLatin1String("vuhepa"); }

}  // namespace

// FindTarget sets at most one of the model pointers. The access methods try them in turn and take
// the last one without a test, so they may be called only after FindTarget has returned true.
struct TConfig::Target {
    Family family = Family::None;
    CHVMod16Std* a = nullptr;
    CHVMod24SHP* b = nullptr;
    CHVMod8Std* c = nullptr;
    CHVMod244SHP* d = nullptr;
    CHVModIOStd* e = nullptr;
    CHVMod24f* f = nullptr;
    VclTimer* timer = nullptr;  // refresh timer of the window that gave the module

    uint16_t ReadBitRate() const {
        if (a) return a->ReadBitRate();
        if (b) return b->ReadBitRate();
        if (c) return c->ReadBitRate();
        if (d) return d->ReadBitRate();
        if (e) return e->ReadBitRate();
        return f->ReadBitRate();
    }
    void SetBitRate(uint16_t kbits) const {
        if (a) a->SetBitRate(kbits);
        else if (b) b->SetBitRate(kbits);
        else if (c) c->SetBitRate(kbits);
        else if (d) d->SetBitRate(kbits);
        else if (e) e->SetBitRate(kbits);
        else f->SetBitRate(kbits);
    }
    // Nominal voltage in whole volts, without its sign.
    int64_t Vnom() const {
        // Stays 0 for families E and F, which have no nominal voltage here; code that divides by
        // the result has to rule out 0 first.
        int64_t v = 0;
        if (a) v = a->ReadModuleNominal().voltage;
        else if (b) v = b->ReadModuleNominal().voltage;
        else if (c) v = c->ReadModuleNominal().voltage;
        else if (d) v = d->ReadModuleNominal().voltage;
        return std::llabs(v);
    }
    // Firmware release major number (families A and B).
    int FirmwareMajor() const {
        // Reads through b whenever a is null, so a call for another family would use a null
        // pointer; ItemOffered asks for families A and B only.
        const ModuleInfoRecord info = a ? a->ReadModuleInfo() : b->ReadModuleInfo();
        // atoi stops at the first character that is no digit, so "3.12" gives 3; text that does
        // not start with a number gives 0 and counts as older than release 3.
        return std::atoi(info.firmware);
    }
    // Families C, D and E have no relay mask here, and family F has one only when the model itself
    // reports class 21. Test this before the two mask methods, which fall through to f.
    bool HasRelay() const { return a || b || (f && f->GetDeviceClass() == 21); }
    uint8_t ReadRelayMask() const { return a ? a->ReadRelayMask() : b ? b->ReadRelayMask() : f->ReadRelayMask(); }
    void SetRelayMask(uint8_t mask) const {
        if (a) a->SetRelayMask(mask);
        else if (b) b->SetRelayMask(mask);
        else f->SetRelayMask(mask);
    }
};

TConfig::TConfig(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Config"));
    setWindowTitle(QStringLiteral("Configurations of the module"));
    resize(580, 298);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems({QStringLiteral("bit rate"), QStringLiteral("threshold for the evaluation of errors"),
                         QStringLiteral("bitmask for the control of the relay on the HV generator too grounding")});
    // Filling an empty combo box selects its first entry; -1 is put back because FormActivate
    // takes it as the sign of the first showing.
    ComboBox1->setCurrentIndex(-1);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Label1 = new QLabel(QStringLiteral("kbit/s"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    LabRM = new QLabel(QStringLiteral("Bit mask to switch on the relay if: "), this);
    LabRM->setVisible(false);
    CheckListBox1 = new QListWidget(this);
    CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
    for (const char* text : {"hardware current limit", "voltage limit", "software current trip", "safety loop",
                             "fast regulation error", "all channels are set  to off then the HV will discharged without a ramp",
                             "all channels has been ramped to off"}) {
        // The row number is the bit number of the relay mask, so the order of these texts must not
        // change.
        auto* item = new QListWidgetItem(QString::fromLatin1(text), CheckListBox1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    CheckListBox1->setVisible(false);
    CheckListBox1->setEnabled(false);
    Button1 = new QPushButton(QStringLiteral("&Cancel"), this);
    Button2 = new QPushButton(QStringLiteral("&Ok"), this);
    Button4 = new QPushButton(QStringLiteral("NMT Stop to store permanently"), this);
    // QDialog would otherwise turn Enter into a click on an auto-default button.
    for (QPushButton* b : {Button1, Button2, Button4}) b->setAutoDefault(false);
    auto* grid = new QGridLayout(this);
    grid->addWidget(ComboBox1, 0, 0, 1, 3);
    grid->addWidget(Edit1, 1, 0);
    grid->addWidget(Label1, 1, 1);
    grid->addWidget(LabRM, 2, 0, 1, 3);
    grid->addWidget(CheckListBox1, 3, 0, 1, 3);
    grid->addWidget(Button4, 4, 0);
    grid->addWidget(Button2, 4, 1);
    grid->addWidget(Button1, 4, 2);
    Edit1->installEventFilter(this);
    CheckListBox1->installEventFilter(this);
    // activated comes only from a choice by the operator, so the setCurrentIndex calls in the
    // handlers do not run them again. The click handler goes first because it may move the choice
    // back to item 0 before the change handler reads it.
    connect(ComboBox1, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
        ComboBox1Click();
        ComboBox1Change();
    });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });

    Timer1 = new VclTimer(this, 1000, false);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->SetOnTimer([this] { Timer1Timer(); });
    FormCreate();
}

void TConfig::FormCreate() { PlaceWindowFromScreenFile(this, 12); }

// Enter on either key block is consumed here and becomes key 13. Other keys that carry text are
// reported first and then still reach the widget; keys without text, such as the arrows, leave the
// poll running.
bool TConfig::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == Edit1 || watched == CheckListBox1) && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Edit1KeyPress(13);
            return true;
        }
        if (!key->text().isEmpty()) Edit1KeyPress(key->text().at(0).unicode());
    }
    return QDialog::eventFilter(watched, event);
}

void TConfig::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

// Closing by a button or by the window frame ends here as well, so the opener's refresh comes back
// on each of these ways.
void TConfig::hideEvent(QHideEvent* event) {
    FormClose();
    QDialog::hideEvent(event);
}

// The order of the tests matters: 254 belongs to family E and must be caught before the test for
// 20 and above. Classes 9 to 19 give None, for which the dialog reads and writes nothing.
TConfig::Family TConfig::FamilyOf() const {
    const uint8_t c = ModuleClass;
    if (c == 0) return Family::A;
    if (c >= 1 && c <= 3) return Family::B;
    if (c == 6) return Family::C;
    if (c == 7) return Family::D;
    if (c == 4 || c == 5 || c == 8 || c == 254) return Family::E;
    if (c >= 20) return Family::F;
    return Family::None;
}

bool TConfig::FindTarget(Target* t) const {
    // Filled in even when the result is false: ComboBox1Change uses the family to fall back to the
    // bit rate when no module is found.
    t->family = FamilyOf();
    switch (t->family) {
    case Family::A:
        t->a = module_.Mod16(), t->timer = module_.RefreshTimer();
        return t->a;
    case Family::B:
        t->b = module_.Mod24SHP(), t->timer = module_.RefreshTimer();
        return t->b;
    case Family::C:
        t->c = module_.Mod8Std(), t->timer = module_.RefreshTimer();
        return t->c;
    case Family::D:
        t->d = module_.Mod244SHP(), t->timer = module_.RefreshTimer();
        return t->d;
    case Family::E:
        t->e = module_.ModIOStd(), t->timer = module_.RefreshTimer();
        return t->e;
    case Family::F: {
        t->f = module_.Mod24f(), t->timer = module_.RefreshTimer();
        return t->f;
    }
    case Family::None: return false;
    }
    return false;
}

// For families A and B this may read the firmware release from the module, so the target must have
// been found. Class 3 is accepted before that read is made.
bool TConfig::ItemOffered(const Target& t, int item) const {
    if (item <= 0) return true;
    switch (t.family) {
    case Family::A: return t.FirmwareMajor() >= 3;
    case Family::B: return ModuleClass == 3 || t.FirmwareMajor() >= 3;
    case Family::C:
    case Family::D: return item == 1;
    case Family::E: return false;
    case Family::F: return ModuleClass == 21 || item == 1;
    case Family::None: return false;
    }
    return false;
}

// Family A gives whole volts whatever the flag says; the flag matters for family B only. Family
// F's value is shown as read, without a nominal voltage.
QString TConfig::ThresholdText(const Target& t, bool whole) const {
    switch (t.family) {
    case Family::A: {
        const int64_t vnom = t.Vnom();
        return QString::number(static_cast<int64_t>(t.a->ReadErrorThreshold()) * vnom / kScale16);
    }
    case Family::B: {
        const int64_t vnom = t.Vnom();
        // 64 bits are needed for the product: 1234567 counts at 3000 V give 3703701000, too large
        // for a signed 32-bit integer. Divided by the scale that is 370 as whole volts, or about
        // 370.37 otherwise.
        const int64_t count = t.b->ReadErrorThreshold();
        if (whole) return QString::number(count * vnom / kScale24);
        return service::GeneralText(static_cast<double>(count) * vnom / kScale24);
    }
    case Family::C: {
        const int64_t vnom = t.Vnom();
        return service::GeneralText(static_cast<double>(t.c->ReadErrorThreshold()) * vnom / kScale16);
    }
    case Family::D: {
        const int64_t vnom = t.Vnom();
        return service::GeneralText(static_cast<double>(t.d->ReadErrorThreshold()) * vnom / kScale24);
    }
    case Family::F: return service::GeneralText(t.f->ReadErrorThreshold());
    default: return NotImplemented();
    }
}

void TConfig::FormActivate() {
    Timer1->SetEnabled(true);
    switch (ComboBox1->currentIndex()) {
    case -1:
        ComboBox1->setCurrentIndex(0);
        Edit1->setEnabled(true);
        Edit1->setVisible(true);
        break;
    case 0: Label1->setText(QStringLiteral("kbit/s")); break;
    case 1: Label1->setText(QStringLiteral("V")); break;
    // The relay item was left chosen at the last closing. The check list has to be filled again
    // for the present module, and ComboBox1Change goes back to the bit rate if that module does
    // not offer the mask. Items 0 and 1 get their value from the next poll.
    default:
        Label1->clear();
        Edit1->setEnabled(false);
        Edit1->setVisible(false);
        CheckListBox1->setEnabled(true);
        CheckListBox1->setVisible(true);
        ComboBox1Change();
        break;
    }
}

void TConfig::FormClose() {
    Timer1->SetEnabled(false);
    // Only the refresh the poll stopped comes back, and only while its window still shows a module:
    // a refresh the operator had switched off stays off.
    VclTimer* held = held_;
    // Cleared before the early returns, so a second hide cannot start the same timer twice. As a
    // QPointer, held_ is already null if the timer was destroyed with its window.
    held_ = nullptr;
    if (!held) return;
    if (held != module_.RefreshTimer()) {  // the window that opened the dialog before
        held->SetEnabled(true);
        return;
    }
    bool holds = false;
    switch (FamilyOf()) {
    case Family::A: holds = module_.Mod16(); break;
    case Family::B: holds = module_.Mod24SHP(); break;
    case Family::C: holds = module_.Mod8Std(); break;
    case Family::D: holds = module_.Mod244SHP(); break;
    case Family::E: holds = module_.ModIOStd(); break;
    // A KRLP window is asked which module it holds now; the other families go by the pointer
    // stored in module_.
    case Family::F: holds = Krlp().WindowModule(module_.Opener()); break;
    case Family::None: break;
    }
    if (holds) held->SetEnabled(true);
}

void TConfig::Timer1Timer() {
    if (BusRequestsHeld()) return;  // the operator is being asked about a communication error
    Poll(true);
}

// Both callers get the same work, the argument is not used. The refresh timer is dealt with before
// the first read, so the window's refresh is already stopped when the dialog reads.
void TConfig::Poll(bool) {
    Target t;
    if (!FindTarget(&t)) return;
    if (held_ && held_ != t.timer) {
        // Another window opened the dialog meanwhile: the one before gets its refresh back.
        held_->SetEnabled(true);
        held_ = nullptr;
    }
    // Only a running timer is stopped and remembered. Later polls find it stopped and leave held_
    // as it is, and one that was already off never gets into held_.
    if (t.timer && t.timer->Enabled()) {
        t.timer->SetEnabled(false);
        held_ = t.timer;
    }
    switch (ComboBox1->currentIndex()) {
    case 0: Edit1->setText(QString::number(t.ReadBitRate())); break;
    case 1:
        if (t.family == Family::E) {
            Edit1->setText(NotImplemented());
            break;
        }
        Label1->setText(t.family == Family::F ? QStringLiteral("%") : QStringLiteral("V"));
        Edit1->setText(ThresholdText(t, true));
        break;
    // Written as a decimal number, which ComboBox1Change parses back into check marks.
    case 2: Edit1->setText(t.HasRelay() ? QString::number(t.ReadRelayMask()) : NotImplemented()); break;
    default: break;
    }
}

void TConfig::ComboBox1Click() {
    if (FamilyOf() == Family::E) ComboBox1->setCurrentIndex(0);
}

void TConfig::ComboBox1Change() {
    Target t;
    const bool found = FindTarget(&t);
    int item = ComboBox1->currentIndex();
    if (item > 0 && (t.family == Family::E || t.family == Family::None || (found && !ItemOffered(t, item)))) {
        item = 0;
        ComboBox1->setCurrentIndex(0);
    }
    // Must come before the mask is taken from Edit1 below, because this read puts it there.
    Poll(false);
    if (item <= 1) {
        CheckListBox1->setEnabled(false);
        CheckListBox1->setVisible(false);
        Edit1->setEnabled(true);
        Edit1->setVisible(true);
        LabRM->setVisible(false);
        Label1->setText(item == 0 ? QStringLiteral("kbit/s") : QStringLiteral("V"));
        return;
    }
    LabRM->setVisible(true);
    CheckListBox1->setEnabled(true);
    CheckListBox1->setVisible(true);
    // Text that is no number, such as the "Not implemented!" text, gives 0 and clears all rows. A
    // mask of 133 (0x85) checks rows 0 and 2; bit 7 has no row.
    const unsigned mask = Edit1->text().toUInt();
    for (int j = 0; j < 7; ++j) SetRelayItemChecked(j, (mask >> j) & 1u);
}

bool TConfig::RelayItemChecked(int j) const {
    return j >= 0 && j < CheckListBox1->count() && CheckListBox1->item(j)->checkState() == Qt::Checked;
}

void TConfig::SetRelayItemChecked(int j, bool on) {
    if (j >= 0 && j < CheckListBox1->count()) CheckListBox1->item(j)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void TConfig::SendLeaveConfiguration() {
    const uint8_t leave[] = {1, 0xC4};
    ServiceSender.SendService(leave);
}

// Done does not mean that something was written: it is also returned without a module and after a
// value was refused by a message. Only text that cannot be parsed gives NotANumber, which keeps
// the callers from going on.
TConfig::Enter TConfig::EnterHandling() {
    Target t;
    if (!FindTarget(&t)) return Enter::Done;
    const QString typed = Edit1->text();
    const int item = ComboBox1->currentIndex();
    if (item == 0) {
        int64_t rate = 0;
        if (!service::ParseInteger(typed, &rate)) {
            service::NotANumber(typed, true);
            return Enter::NotANumber;
        }
        const bool differs = rate != t.ReadBitRate();
        if (differs) {
            // Compared at full width before the cast to 16 bits: 65556 would otherwise be cut to
            // 20 and pass as an allowed rate.
            if (std::find(std::begin(kBitRates), std::end(kBitRates), rate) != std::end(kBitRates)) {
                t.SetBitRate(static_cast<uint16_t>(rate));
                Pause500();
            } else {
                TavrBox(QStringLiteral("Wrong bitrate, only 20, 50, 100, 125 or 250 kbit/s allowed!"));
            }
        }
        // Shows what the module reports now, so a refused rate is replaced by the one in force.
        Edit1->setText(QString::number(t.ReadBitRate()));
        repaint();
        if (differs && t.family == Family::A) SendLeaveConfiguration();
        return Enter::Done;
    }
    if (item == 1) {
        if (t.family == Family::E) {
            Edit1->setText(NotImplemented());
            return Enter::Done;
        }
        const bool integer = t.family == Family::A || t.family == Family::B;
        double value = 0;
        if (integer) {
            int64_t whole = 0;
            if (!service::ParseInteger(typed, &whole)) {
                service::NotANumber(typed, true);
                return Enter::NotANumber;
            }
            value = static_cast<double>(whole);
        } else if (!service::ParseNumber(typed, &value)) {
            service::NotANumber(typed, false);
            return Enter::NotANumber;
        }
        const int64_t vnom = t.family == Family::F ? 0 : t.Vnom();
        double current = 0;
        switch (t.family) {
        // Families A and B are cut to whole volts as in the polled text, so Enter on unchanged
        // text finds no difference and writes nothing. At 4000 V nominal, 2510 counts are 200.8 V
        // and both sides see 200.
        case Family::A: current = static_cast<double>(static_cast<int64_t>(t.a->ReadErrorThreshold()) * vnom / kScale16); break;
        case Family::B: current = static_cast<double>(static_cast<int64_t>(t.b->ReadErrorThreshold()) * vnom / kScale24); break;
        case Family::C: current = static_cast<double>(t.c->ReadErrorThreshold()) * vnom / kScale16; break;
        case Family::D: current = static_cast<double>(t.d->ReadErrorThreshold()) * vnom / kScale24; break;
        default: current = t.f->ReadErrorThreshold(); break;
        }
        if (value != current) {
            // Family F's threshold is itself a percentage, so its ceiling is 20; for the others a
            // nominal of 4000 V allows up to 800 V.
            const double limit = t.family == Family::F ? 20.0 : 0.2 * static_cast<double>(vnom);
            if (value > limit && !SetValueLimitSwitch()) {
                TavrBox(QStringLiteral("Wrong value, max. is 20% of nominal voltage!"));
            } else if (value < 0 || (t.family != Family::F && vnom <= 0)) {
                // A negative threshold or an unknown nominal voltage gives no count the module takes.
                service::RejectInput(typed);
            } else {
                const int64_t scale = (t.family == Family::A || t.family == Family::C) ? kScale16 : kScale24;
                // Largest count that fits the 16-bit or 24-bit field. It matters once the 20 %
                // ceiling is lifted: 5300 V at 4000 V nominal would be 66250 counts, which the
                // cast would wrap, so it is refused.
                const int64_t maxCount = scale == kScale16 ? 0xFFFF : 0xFFFFFF;
                // Fractions of a count are dropped: 250.5 V at 4000 V nominal on family C is
                // 3131.25 and is sent as 3131. Family F skips the division because its vnom is 0
                // here.
                const double count = t.family == Family::F ? 0.0 : std::trunc(value * scale / static_cast<double>(vnom));
                if (t.family != Family::F && count > static_cast<double>(maxCount)) {
                    service::RejectInput(typed);
                } else {
                    switch (t.family) {
                    case Family::A: t.a->SetErrorThreshold(static_cast<uint16_t>(static_cast<int64_t>(value) * kScale16 / vnom)); break;
                    case Family::B: t.b->SetErrorThreshold(static_cast<uint32_t>(count)); break;
                    case Family::C: t.c->SetErrorThreshold(static_cast<uint16_t>(count)); break;
                    case Family::D: t.d->SetErrorThreshold(static_cast<uint32_t>(count)); break;
                    default: t.f->SetErrorThreshold(static_cast<float>(value)); break;
                    }
                    Pause500();
                }
            }
        }
        Edit1->setText(ThresholdText(t, t.family == Family::A));
        return Enter::Done;
    }
    if (item == 2) {
        if (!t.HasRelay()) {
            Edit1->setText(NotImplemented());
            return Enter::Done;
        }
        uint8_t mask = t.ReadRelayMask();
        // Bit 7 has no row in the check list, so it is carried over from the module: 0x80 with
        // rows 0 and 2 checked gives 0x85.
        mask &= 0x80;
        for (int j = 0; j < 7; ++j)
            if (RelayItemChecked(j)) mask |= static_cast<uint8_t>(1u << j);
        if (t.ReadRelayMask() != mask) t.SetRelayMask(mask);
        Pause500();
        Edit1->setText(QString::number(t.ReadRelayMask()));
        // Sets the check marks again from the mask the module reports, so a bit it did not take
        // shows as unchecked.
        ComboBox1Change();
    }
    return Enter::Done;
}

bool TConfig::Edit1KeyPress(int key) {
    if (key != 13) {
        // Otherwise the next poll would overwrite the text being typed.
        Timer1->SetEnabled(false);
        return true;
    }
    // The poll stays stopped, so the refused text remains in Edit1 to be corrected.
    if (EnterHandling() == Enter::NotANumber) return false;
    SendLeaveConfiguration();
    Timer1->SetEnabled(true);
    return true;
}

void TConfig::Button1Click() { close(); }

void TConfig::Button2Click() {
    // Takes the same path as Enter, so the setting is written before the dialog closes; only text
    // that is no number keeps it open.
    if (Edit1KeyPress(13)) close();
}

// Sends the counterpart of SendLeaveConfiguration and leaves the dialog open; the next accepted
// Enter or Ok sends the leave message.
void TConfig::Button4Click() {
    const uint8_t enter[] = {1, 0xC8};
    ServiceSender.SendService(enter);
}
