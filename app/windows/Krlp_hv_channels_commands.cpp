// The channel grid window's menus, its single keys, the mouse and the editing of cells, and the
// commands they run: the single-channel menu, the module and group menus, the service dialogs.
#include "windows/Krlp_hv_channels.h"

#include "bus/CInit.h"
#include "bus/Cancom.h"
#include "dialogs/Adcspscommongnd.h"
#include "dialogs/Chnstatctrl.h"
#include "dialogs/Delayedtripform.h"
#include "dialogs/Externalinhibitform.h"
#include "dialogs/Hwcvlimit.h"
#include "dialogs/Modstatctrl.h"
#include "dialogs/Modulehvsource.h"
#include "dialogs/Mongroup.h"
#include "dialogs/Pidparam.h"
#include "dialogs/Setgroup.h"
#include "dialogs/Statgroup.h"
#include "dialogs/Trpgroup.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "windows/Bounds.h"

#include <QAction>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

using namespace krlpgrid;

namespace {

// Linear membership test for the short class lists used below; an empty list gives false.
bool In(int value, std::initializer_list<int> list) { return std::find(list.begin(), list.end(), value) != list.end(); }
// The whole third program argument has to match, upper and lower case included. Rampcurrent1Click
// and I1Click both depend on it, in opposite directions: the switch disables the first and enables
// the second.
bool ServiceSwitchExact() { return platform::Argument(3) == QLatin1String("qax"); }

// Key codes of the key table.
enum Key : uint16_t {
    kEnter = 13,
    kCtrl = 17,
    kAlt = 18,
    kEsc = 27,
    kUp = 38,
    kDown = 40,
    kF9 = 120,
    kF10 = 121,
    // KeyCode numbers the keypad digits from 96, so 3 gives 96 + 3 = 99 and 9 gives 96 + 9 = 105.
    // The digits of the main row keep their character codes, which is why '3' and keypad 3 can run
    // different commands.
    kPad3 = 99,
    kPad9 = 105,
    kPadPlus = 107,
    kPadMinus = 109,
    kNumLock = 144,
};

// Channel control bits.
constexpr uint16_t kRippleMeasurement = 1u << 1;
// Set together with kRippleMeasurement by ArmChannelRippleMeasurement, but that method tests
// kRippleMeasurement alone to decide whether a channel is already armed.
constexpr uint16_t kExternalMeasurement = 1u << 2;
constexpr uint16_t kOn = 1u << 3;
constexpr uint16_t kEmergency = 1u << 5;
// Module control bit doCLEAR.
constexpr uint16_t kClear = 1u << 6;

// Narrows to float, so a value computed in double loses digits beyond about seven significant
// ones. The other members of the cell keep their defaults.
ValueCellF FloatCell(double value) {
    ValueCellF cell;
    cell.value = static_cast<float>(value);
    return cell;
}

// Callers pass results of int arithmetic such as value & ~bit; the uint16_t parameter cuts them
// back to the 16 bits of a control or status word.
ValueCell16 WordCell(uint16_t value) {
    ValueCell16 cell;
    cell.value = value;
    return cell;
}

// The refused input itself is the message text, and the reason stands in the window title.
void RefuseWithoutBeep(const QString& text) {
    platform::MessageBox(platform::MessageRequest{text, QStringLiteral("Input value doesn't match!"),
                                                  platform::Buttons::Ok, platform::Icon::None, platform::Answer::Ok});
}

uint8_t InsertionNow() { return Krlp().GetInsertionMode(); }

// The device manual of the class-20 modules: the first line of Manual20.cfg in the settings folder
// (a file name in the installation's Manuals folder), else the family's manual.
QString Class20Manual() {
    // An unreadable file, an empty file and a blank first line all end at the default name below.
    // fileName() drops any folder in the line, so an entry like "docs/a.pdf" yields "a.pdf".
    QByteArray bytes;
    if (platform::ReadFile(platform::SettingsFilePath(QStringLiteral("Manual20.cfg")), &bytes)) {
        const QStringList lines = platform::Lines(bytes);
        const QString name = lines.isEmpty() ? QString() : QFileInfo(lines.first().trimmed()).fileName();
        if (!name.isEmpty()) return name;
    }
    return QStringLiteral("yfr_multi_channel_can.pdf");
}

}  // namespace

// ===== menus ======================================================================================

void TKrlpChannels::BuildMenus() {
    using Handler = void (TKrlpChannels::*)();
    // Binds a handler of this window to a menu entry. The member pointer is copied into the inner
    // lambda, which therefore stays valid after BuildMenus returns; the QAction is returned for
    // the few entries whose visibility changes.
    auto item = [this](QMenu* menu, const char* name, const char* caption, Handler handler) {
        return AddMenuItem(menu, name, QString::fromLatin1(caption), [this, handler] { (this->*handler)(); });
    };
    // The object name is set by hand because addSeparator creates an unnamed action.
    auto separator = [](QMenu* menu, const char* name) {
        QAction* a = menu->addSeparator();
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };

    QMenu* file = MainMenu->addMenu(QStringLiteral("&File"));
    item(file, "Exit1", "&Exit", &TKrlpChannels::Exit1Click);

    QMenu* single = MainMenu->addMenu(QStringLiteral("&Single channel access"));
    single->setObjectName(QStringLiteral("Singlechannelaccess1"));
    item(single, "SelectChnFM", "&Select channel (c)", &TKrlpChannels::SelectChn1Click);
    item(single, "VSet", "Set &voltage (v)", &TKrlpChannels::VSetClick);
    item(single, "Currenttrip1", "Set &current (i)/ trip current (t)", &TKrlpChannels::Currenttrip1Click);
    separator(single, "N5");
    QMenu* bounds = single->addMenu(QStringLiteral("&Bounds (b)"));
    bounds->setObjectName(QStringLiteral("Bounds1"));
    item(bounds, "VBoundsctrlV1", "&V Bounds", &TKrlpChannels::Vbounds2Click);
    item(bounds, "IBoundsctrlI1", "&I Bounds", &TKrlpChannels::Ibounds2Click);
    separator(single, "N2");
    item(single, "StatusControl2", "Status (s)/  Control", &TKrlpChannels::StatusControl2Click);
    separator(single, "N7");
    item(single, "On2", "&On (o)", &TKrlpChannels::ChnOnClick);
    item(single, "Off2", "O&ff (f)", &TKrlpChannels::ChnOffClick);
    separator(single, "N3");
    item(single, "Emergencyset1", "Emergenc&y set (y)", &TKrlpChannels::ChnEmcySetClick);
    item(single, "Emergencyreset1", "E&mergency reset (m)", &TKrlpChannels::ChnEmcyResetClick);
    // The separator and its entry are hidden and shown as a pair, otherwise a stray line would end
    // the menu. Both are kept as members so that they can be reached after the menu is built.
    N10 = separator(single, "N10");
    PidParam = item(single, "PidParam", "PID-parameters", &TKrlpChannels::PidParamClick);
    N10->setVisible(false);
    PidParam->setVisible(false);

    QMenu* group = MainMenu->addMenu(QStringLiteral("&Group access"));
    group->setObjectName(QStringLiteral("Groupaccess1"));
    item(group, "Setgoup1", "&Set goup", &TKrlpChannels::Setgoup1Click);
    item(group, "Statusgroup1", "St&atus group", &TKrlpChannels::Statusgroup1Click);
    item(group, "Monitoringgroup1", "&Monitoring group", &TKrlpChannels::Monitoringgroup1Click);
    item(group, "Tripgroup1", "&Trip group", &TKrlpChannels::Tripgroup1Click);

    QMenu* module = MainMenu->addMenu(QStringLiteral("&Module access"));
    module->setObjectName(QStringLiteral("Moduleaccess1"));
    item(module, "Setvoltagegeneral1", "Set &voltage general (ctrl+v)", &TKrlpChannels::Setvoltagegeneral1Click);
    item(module, "Setcurrentgeneral1", "Set &current general (ctrl+i) /trip current general (ctrl+ t)",
         &TKrlpChannels::ItripGeneral1Click);
    item(module, "Rampvoltage1", "&Ramp voltage (r)", &TKrlpChannels::Rampvoltage1Click);
    item(module, "Rampcurrent11", "Ramp curren&t (ctrl+r)", &TKrlpChannels::Rampcurrent1Click);
    item(module, "Hardwarelimits1", "&Hardware limits", &TKrlpChannels::Hardwarelimits1Click);
    item(module, "ADCsamplesanddigitalfilter1", "&ADC SPS and Digital filter",
         &TKrlpChannels::ADCsamplesanddigitalfilter1Click);
    separator(module, "N4");
    item(module, "StatusControl1", "Status (ctrl+s) / Control", &TKrlpChannels::StatusControl1Click);
    separator(module, "N16");
    QMenu* all = module->addMenu(QStringLiteral("&Instruction for all channels"));
    all->setObjectName(QStringLiteral("Instructionforallchannels1"));
    item(all, "On1", "&On (ctrl+o)", &TKrlpChannels::ModOnClick);
    item(all, "Off1", "O&ff (ctrl+f)", &TKrlpChannels::ModOffClick);
    separator(all, "N6");
    item(all, "Emergencysetctrly1", "Emergency set      (ctrl+y)", &TKrlpChannels::ModEmcySetClick);
    item(all, "Emergancyresetctrly1", "Emergancy reset    (ctrl+m)", &TKrlpChannels::ModEmcyResetClick);
    separator(all, "N9");
    item(module, "Setvoltageincremental1", "Set voltage incremental (ctrl-alt-v)",
         &TKrlpChannels::Setvoltageincremental1Click);
    separator(module, "N1");
    item(module, "N8", "&Statistic", &TKrlpChannels::N8Click);
    separator(module, "N11");
    // Kept as a member and hidden at creation, like the PID entry above.
    SetRippleMeasurement1 = item(module, "SetRippleMeasurement1", "&SetExternalRippleMeasurement   no",
                                 &TKrlpChannels::SetExternalRippleMeasurement1Click);
    SetRippleMeasurement1->setVisible(false);
    separator(module, "N12");
    item(module, "I1", "Vmeas-Converter / Imeas-total / Converter Sync Frequency", &TKrlpChannels::I1Click);

    QMenu* timer = MainMenu->addMenu(QStringLiteral("&Timer"));
    item(timer, "Recordtime1", "&Record time", &TKrlpChannels::Recordtime1Click);
    AddHelpMenu("Help1", [] { OpenHelpFile(); });
}

// ===== editing, keys, mouse =======================================================================

void TKrlpChannels::ArmEditing(bool armed) {
    // The flag and the edit triggers must change together: ArmedCellTakes reads the flag to decide
    // whether a printable key is typing or a command, and the triggers decide whether the view
    // opens an editor for it. If they disagreed, a key could do both or neither.
    editingArmed_ = armed;
    ChnStrGrid->setEditTriggers(armed ? QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                                            QAbstractItemView::DoubleClicked
                                      : QAbstractItemView::NoEditTriggers);
}

// Disarms before closing, so that a key arriving afterwards cannot open the editor again.
void TKrlpChannels::LeaveEditMode() {
    ArmEditing(false);
    ChnStrGrid->CloseEditor();
}

// Moving to a cell decides anew whether typing edits it, so an armed state never carries over to a
// cell that is not editable.
void TKrlpChannels::ChnStrGridSelectCell(int column, int row) { ArmEditing(Editable(column, row)); }

// Relies on GridKey having stored the editor's last key in lastKey_ before the text arrives; text
// left by a click elsewhere or by Esc is dropped. Row 0 holds the titles, so row 1 is channel 0.
void TKrlpChannels::ChnStrGridSetEditText(int column, const QString& text, int row) {
    // Only the text the operator finished with Enter is taken.
    if (text.isEmpty() || lastKey_ != kEnter || !module_ || row < 1) return;
    const int channel = row - 1;
    if (column == ColStatus) {
        // Spaces around the word and its case do not matter, so " off " switches the channel off.
        // Another word changes nothing on the module but still disarms the cell.
        const QString word = text.trimmed().toUpper();
        if (word == QLatin1String("ON") || word == QLatin1String("OFF"))
            SwitchControlBit(channel, kOn, word == QLatin1String("ON"));
        ArmEditing(false);
        return;
    }
    // On text that is not a number the method returns without disarming, so the operator can type
    // again in the same cell.
    double v = 0;
    if (!ParseNumber(text, &v)) {
        RejectInput(text);
        return;
    }
    const bool voltage = column == ColVset || column == ColVbounds;
    // In percent mode the typed number is turned into counts; otherwise the displayed unit is
    // turned into the unit the module takes. With 100 counts per percent, for example, a typed 50
    // is sent as 5000.
    const double factor = percentMode_ ? static_cast<double>(module_->GetCountsPerPercent())
                                       : (voltage ? VoltageUnit() : CurrentUnit());
    // The last branch also catches columns that are no value column; the test before the send
    // keeps those from reaching the module as a current bound.
    const ValueItem item = column == ColVset       ? ValueItem::Vset
                           : column == ColVbounds  ? ValueItem::Vbounds
                           : column == ColIset     ? ValueItem::Iset
                                                      : ValueItem::Ibounds;
    if (column == ColVset || column == ColVbounds || column == ColIset || column == ColIbounds)
        OnChannel(channel, [&] { SendValue(item, channel, v * factor); });
    ArmEditing(false);
}

uint16_t TKrlpChannels::KeyCode(const QKeyEvent& event) {
    const int k = event.key();
    // The keypad is tested first because Qt reports its digits with the same key values as the
    // main row and tells them apart by the modifier alone. Keypad keys not listed here, such as
    // Enter or the arrows with Num Lock off, fall through to the general table and get the codes
    // of their ordinary twins.
    if (event.modifiers() & Qt::KeypadModifier) {
        if (k >= Qt::Key_0 && k <= Qt::Key_9) return static_cast<uint16_t>(96 + (k - Qt::Key_0));
        switch (k) {
        case Qt::Key_Asterisk: return 106;
        case Qt::Key_Plus: return kPadPlus;
        case Qt::Key_Minus: return kPadMinus;
        case Qt::Key_Period: case Qt::Key_Comma: return 110;
        case Qt::Key_Slash: return 111;
        default: break;
        }
    }
    // Qt's values for A to Z and 0 to 9 equal their character codes, which lets ChnStrGridKeyDown
    // compare with 'B' or '1' directly. Letters are upper case whether or not Shift is held.
    if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9)) return static_cast<uint16_t>(k);
    // F1 is 112, so F9 becomes 112 + 8 = 120 and F10 becomes 121, the values of kF9 and kF10.
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return static_cast<uint16_t>(112 + (k - Qt::Key_F1));
    switch (k) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return: case Qt::Key_Enter: return kEnter;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return kCtrl;
    case Qt::Key_Alt: return kAlt;
    case Qt::Key_Escape: return kEsc;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return kUp;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return kDown;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_NumLock: return kNumLock;
    // 0 matches no command in ChnStrGridKeyDown, so an unlisted key does nothing there except
    // replace the remembered previous key.
    default: return 0;
    }
}

bool TKrlpChannels::ArmedCellTakes(const QKeyEvent& event) const {
    // A printable key on an armed cell opens its editor: the key is typed, no command runs.
    if (!editingArmed_ || event.text().isEmpty() || !event.text().at(0).isPrint()) return false;
    // With Ctrl, Alt or Meta held the key stays a command even on an armed cell. Shift is not in
    // the list, since it belongs to ordinary typing.
    return !(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

// Splits keys between typing and commands. Both ways store the key in lastKey_ and previousKey_,
// so the Enter test of ChnStrGridSetEditText and the Ctrl test of ChnStrGridKeyDown see the true
// sequence whichever way a key went.
bool TKrlpChannels::GridKey(QKeyEvent* event, bool inEditor) {
    if (event->type() == QEvent::KeyRelease) {
        // A held key produces automatic releases between its repeats; counting them would clear
        // previousKey_ and lose a Ctrl that is still down.
        if (!event->isAutoRepeat()) ChnStrGridKeyUp();
        return false;
    }
    const uint16_t key = KeyCode(*event);
    if (inEditor || ArmedCellTakes(*event)) {
        // Keys go to the cell editor; Esc still lets go of the selected channel.
        lastKey_ = static_cast<uint8_t>(key & 0xFF);
        // Reached from an open editor, since Esc is not a printable key and ArmedCellTakes turns
        // it down. Outside the editor Esc is handled in ChnStrGridKeyDown.
        if (key == kEsc) {
            SetSelected(kNoChannel);
            ArmEditing(false);
        }
        previousKey_ = key;
        return false;
    }
    ChnStrGridKeyDown(key);
    return false;
}

// Releasing a key ends the combination, so Ctrl pressed and released before V leaves the plain V
// command.
void TKrlpChannels::ChnStrGridKeyUp() { previousKey_ = 0; }

// Runs the command of a key. A modifier is recognised by being the key pressed just before, not by
// the event's modifier state. lastKey_ is stored even without a module, but no command runs then.
void TKrlpChannels::ChnStrGridKeyDown(uint16_t key) {
    const int n = ChannelCount();
    lastKey_ = static_cast<uint8_t>(key & 0xFF);
    // A key right after Alt belongs to the menu shortcuts, so no command runs for it.
    if (previousKey_ != kAlt && module_) {
        // Taken before the switch because previousKey_ is overwritten at the end of this method.
        // Handlers that open dialogs may deliver further key events in between, and the copy is
        // not touched by those.
        const bool ctrl = previousKey_ == kCtrl;
        const int cls = DeviceClass();
        const int sel = selected_;
        switch (key) {
        case kAlt: altLatch_ = kAlt; break;
        case kEsc:
            // Acts as a mouse press at x 47, inside the 62 pixel strip that ChnStrGridMouseDown
            // accepts. Where y 11 falls in the title row, this deselects the channel.
            ChnStrGridMouseDown(47, 11);
            ArmEditing(false);
            break;
        case kUp:
            // Wraps at the top and also covers an empty selection: with 8 channels, 3 goes to 2,
            // while 0 and 255 (none) both go to 7. Without channels the selection stays as it is.
            if (n > 0) SetSelected(sel == 0 || sel >= n ? n - 1 : sel - 1);
            ArmChannelRippleMeasurement();
            ChnStrGrid->viewport()->update();
            break;
        case kDown:
            // With 8 channels, 6 goes to 7, while 7 and 255 (none) both go to 0.
            if (n > 0) SetSelected(sel < n - 1 ? sel + 1 : 0);
            ArmChannelRippleMeasurement();
            ChnStrGrid->viewport()->update();
            break;
        case '1': case '2': case '3': case '4':
            // The guard matters for a digit pressed with Ctrl on an armed cell: ArmedCellTakes
            // lets it through to here, and it must not open a group status word in the middle of
            // editing. The digit is the number of the word, 1 to 4.
            if (!editingArmed_) GroupStatusClick(key - '0');
            break;
        case '5':
            if (!editingArmed_) ToolButton4Click();
            break;
        case 'B':
            RunBoundsChooser(static_cast<uint8_t>(cls), [this] { Vbounds2Click(); }, [this] { Ibounds2Click(); });
            break;
        case 'C': {
            // The selection box runs the event loop: the measurement is armed only on the module
            // the channel was chosen for.
            CHVMod24f* const chosenOn = module_;
            SelectChn1Click();
            if (StillBound(chosenOn)) ArmChannelRippleMeasurement();
            break;
        }
        case 'D':
            // 255 means the whole module to the dialog: only Ctrl asks for that.
            if (ctrl || sel < n) GrpDelayedTripClick(ctrl ? kNoChannel : static_cast<uint8_t>(sel));
            else platform::Beep();
            LeaveEditMode();
            break;
        case 'F':
            if (ctrl) ModOffClick();
            else ChnOffClick();
            LeaveEditMode();
            break;
        case 'G': Setvoltagegeneral1Click(); break;
        case 'I':
            if (!In(cls, {21, 29})) {
                if (ctrl) ItripGeneral1Click();
                else Currenttrip1Click();
            }
            break;
        case 'M':
            if (ctrl) ModEmcyResetClick();
            else ChnEmcyResetClick();
            LeaveEditMode();
            break;
        case 'N':
            if (ctrl || sel < n) GrpInhClick(ctrl ? kNoChannel : static_cast<uint8_t>(sel));
            else platform::Beep();
            LeaveEditMode();
            break;
        case 'O':
            if (ctrl) ModOnClick();
            else ChnOnClick();
            LeaveEditMode();
            break;
        case 'P': ItripGeneral1Click(); break;
        case 'R':
            if (ctrl) Rampcurrent1Click();
            else Rampvoltage1Click();
            break;
        case 'S':
            if (ctrl) StatusControl1Click();
            else StatusControl2Click();
            break;
        case 'T':
            if (In(cls, {21, 29})) {
                if (ctrl) ItripGeneral1Click();
                else Currenttrip1Click();
            }
            break;
        case 'V':
            // V has three meanings. Alone it sets one channel, after Ctrl all channels. For the
            // staircase, Alt stores 18 in altLatch_, the Ctrl that follows makes previousKey_ 17,
            // and V then finds both. The latch is needed because previousKey_ holds a single key;
            // it is cleared on use so that the next Ctrl+V sets the general voltage again.
            if (!ctrl) {
                VSetClick();
            } else if (altLatch_ == kAlt) {
                altLatch_ = 0;
                Setvoltageincremental1Click();
            } else {
                Setvoltagegeneral1Click();
            }
            break;
        case 'Y':
            if (ctrl) ModEmcySetClick();
            else ChnEmcySetClick();
            LeaveEditMode();
            break;
        // The step of keypad plus and minus is stored in the module object, so each module keeps
        // its own. From 1, keypad 3 gives 0.1 and keypad 9 gives 10; Num Lock returns it to 1.
        case kPad3: module_->KeypadVsetStep *= 0.1f; break;
        case kPad9: module_->KeypadVsetStep *= 10.0f; break;
        case kPadPlus:
        case kPadMinus: {
            // No channel selected (or one the module does not have): nothing is sent.
            if (sel >= n) {
                platform::Beep();
                break;
            }
            CHVMod24f* m = module_;
            OnChannel(sel, [&] {
                // The new value is built from the set voltage the module reports, not from the
                // cell, which may be out of date. With 100 read and a step of 0.1, plus sends
                // 100.1. An unanswered read sends nothing, since the step would otherwise be added
                // to a number the module did not give.
                const ValueCellF vset = m->ReadVset();
                if (!ReadAnswered()) return;
                const float step = m->KeypadVsetStep;
                m->SetVset(FloatCell(key == kPadPlus ? vset.value + step : vset.value - step));
            });
            ArmEditing(false);
            break;
        }
        case kF9:
            // Covers both an empty selection (255) and a channel beyond the module's count;
            // neither may be addressed.
            if (sel >= n) {
                platform::Beep();
                break;
            }
            OnChannel(sel, [&] { module_->SetChannelEventStatus(WordCell(0xFFFF)); });
            break;
        case kF10: {
            // Read, changed and written back so that the other control bits keep their state. If
            // the read is not answered the write is skipped, because it would replace those bits
            // with unknown ones.
            const uint16_t control = module_->ReadModuleControl();
            if (!ReadAnswered()) break;
            module_->SetModuleControl(static_cast<uint16_t>(control | kClear));
            StatusLabel1->clear();
            break;
        }
        case kNumLock: module_->KeypadVsetStep = 1.0f; break;
        default: break;
        }
    }
    // Must come after the switch, which needs the key before this one. It also runs when no
    // command did, so that Ctrl or Alt is remembered for the next key.
    previousKey_ = key;
    // Brings the keyboard back to the grid after a command that opened a dialog; without it the
    // next single key would not reach the event filter.
    ChnStrGrid->setFocus();
}

// Selects a channel by a press in the left 62 pixels; presses further right leave the selection
// alone and serve the cells. Row 0, the titles, deselects, and row 5 selects channel 4. A press
// below the last row gives row -1 and is ignored.
void TKrlpChannels::ChnStrGridMouseDown(int x, int y) {
    if (x > 62) return;
    const int row = ChnStrGrid->rowAt(y);
    if (row < 0) return;
    // The grid is disabled while the selection changes and the module may be asked. No return may
    // be added before the matching setEnabled(true), or the grid would stay dead.
    ChnStrGrid->setEnabled(false);
    SetSelected(row == 0 ? kNoChannel : row - 1);
    if (DeviceClass() == 90) ArmChannelRippleMeasurement();
    ChnStrGrid->viewport()->update();
    ChnStrGrid->setEnabled(true);
}

void TKrlpChannels::ChnStrGridMouseUp(int x, int y) {
    ChnStrGrid->setFocus();
    const int column = ChnStrGrid->columnAt(x);
    const int row = ChnStrGrid->rowAt(y);
    // The fine reading is asked for on a click into the measured current column, and only in these
    // four classes.
    if (!module_ || column != ColImeas || row < 1 || !In(DeviceClass(), {26, 27, 39, 70})) return;
    OnChannel(row - 1, [&] {
        uint8_t fine = 0;
        module_->ReadImeasFine(static_cast<uint8_t>(row - 1), &fine);
    });
}

bool TKrlpChannels::eventFilter(QObject* watched, QEvent* event) {
    // Key events arrive at the grid itself, mouse events at its viewport, so the two are filtered
    // on different objects. The pointer test covers events that come while the grid does not exist
    // yet.
    if (ChnStrGrid && watched == ChnStrGrid && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease))
        GridKey(static_cast<QKeyEvent*>(event), false);
    if (ChnStrGrid && watched == ChnStrGrid->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Viewport coordinates, as rowAt and columnAt expect them.
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            ChnStrGridMouseDown(at.x(), at.y());
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            ChnStrGridMouseUp(at.x(), at.y());
        }
    }
    // The handlers above run before the view's own processing, and the event is still passed on,
    // so normal cell selection and opening of editors keep working.
    return ModelWindow::eventFilter(watched, event);
}

void TKrlpChannels::ArmChannelRippleMeasurement() {
    // The comparison with the channel count also stops an empty selection, whose 255 is above any
    // count.
    if (!module_ || !externalRipple_ || selected_ >= ChannelCount(module_->GetModuleInfo())) return;
    module_->SelectChannel(static_cast<uint8_t>(selected_));
    const ValueCell16 control = module_->ReadChannelControl();
    // A channel that already measures is left alone, which avoids a needless write each time the
    // selection passes over it.
    if (!ReadAnswered() || (control.value & kRippleMeasurement)) return;
    // The other bits are kept: a control word of 0x0008 (on) becomes 0x0008 | 0x0002 | 0x0004 =
    // 0x000E, and the channel stays on.
    module_->SetChannelControl(WordCell(static_cast<uint16_t>(control.value | kRippleMeasurement | kExternalMeasurement)));
}

// ===== single channel =============================================================================

bool TKrlpChannels::CheckChannel() {
    // Gate of the single-channel commands. It can change selected_, so callers must read the
    // selection after this call, not before. With 8 channels, a selected 12 becomes 0 and the
    // command goes to channel 0.
    if (!module_) return false;
    const int n = ChannelCount();
    if (selected_ == kNoChannel || n == 0) {
        // No channel selected: no channel command goes out.
        platform::Beep();
        return false;
    }
    if (selected_ >= n) SetSelected(0);
    return true;
}

// Changes one bit and keeps the others: clearing kOn in 0x0028 writes 0x0020, so the emergency bit
// survives. Without an answered read there is no word to start from, and nothing is written.
void TKrlpChannels::SwitchControlBit(int channel, uint16_t bit, bool set) {
    OnChannel(channel, [&] {
        const ValueCell16 control = module_->ReadChannelControl();
        if (!ReadAnswered()) return;
        module_->SetChannelControl(WordCell(set ? control.value | bit : control.value & ~bit));
    });
}

void TKrlpChannels::ChnOnClick() {
    if (CheckChannel()) SwitchControlBit(selected_, kOn, true);
}
void TKrlpChannels::ChnOffClick() {
    if (CheckChannel()) SwitchControlBit(selected_, kOn, false);
}
void TKrlpChannels::ChnEmcySetClick() {
    if (CheckChannel()) SwitchControlBit(selected_, kEmergency, true);
}
void TKrlpChannels::ChnEmcyResetClick() {
    if (CheckChannel()) SwitchControlBit(selected_, kEmergency, false);
}

// Writes to the channel the module currently has selected, so it has to be called inside
// OnChannel. The value must already be in counts or in the module's unit; no scaling happens here.
void TKrlpChannels::SendValue(ValueItem item, int channel, double value) {
    (void)channel;
    const ValueCellF cell = FloatCell(value);
    switch (item) {
    case ValueItem::Vset: module_->SetVset(cell); break;
    case ValueItem::Iset: module_->SetIset(cell); break;
    case ValueItem::Vbounds: module_->SetVbounds(cell); break;
    case ValueItem::Ibounds: module_->SetIbounds(cell); break;
    }
}

// Tests a typed value against the limits of the channel selected on the module, so it too must run
// inside OnChannel. v and o are in the displayed unit, as typed and as shown before; scale
// converts voltages for the comparison. o is NaN when the cell held no number.
TKrlpChannels::ValueCheck TKrlpChannels::CheckValue(ValueItem item, double v, double o, double scale) {
    CHVMod24f& m = *module_;
    const int cls = m.GetDeviceClass();
    const bool lower = !std::isnan(o) && v < o;  // a lower value than the one shown is always taken
    // A limit the module did not give checks nothing: the value is then not taken at all.
    bool unanswered = false;
    auto seen = [&](const NominalPairCell& c) {
        // Notes a missing answer on the side, so the comparisons below can be written as if each
        // limit were there; the flag is evaluated once at the end.
        if (c.valid != ValidMark) unanswered = true;
        return c;
    };
    auto vn = [&] { return static_cast<double>(seen(m.ReadVnominal()).first); };
    auto vneg = [&] { return static_cast<double>(seen(m.ReadVnominalNeg()).first); };
    // For modules with a negative nominal voltage: with -500 the range is -500 to 500. A positive
    // lower limit n would allow nothing but n itself.
    auto inNeg = [&](double x) { const double n = vneg(); return n <= x && x <= std::fabs(n); };
    // The nominal current in the class's unit, to three decimals.
    auto limit = [&] {
        // The exponent's sign is dropped and the nominal current multiplied up: with exponent -3,
        // a nominal of 0.02 becomes 20.000. The currents are therefore compared as typed, without
        // scale, unlike the voltages.
        const double e = std::fabs(std::trunc(Formatter().GetCurrentExponent(cls)));
        return std::strtod(QString::asprintf("%1.3f", seen(m.ReadInominal()).second * std::pow(10.0, e)).toLatin1().constData(),
                           nullptr);
    };
    // Called on the spot, so each case can return at the first rule that fits. Limits are read
    // only when a rule gets that far, and a limit that was never read cannot count as unanswered.
    const bool accepted = [&] {
        switch (item) {
        case ValueItem::Vset:
            // Classes 40 and 41 accept either sign up to the nominal voltage; the others need a
            // value from 0 upwards here. Classes 28 and 60 get a second chance with the negative
            // range.
            if (cls != 40 && cls != 41 && v >= 0 && v * scale <= std::fabs(vn())) return true;
            if ((cls == 40 || cls == 41) && std::fabs(v) * scale <= std::fabs(vn())) return true;
            if ((cls == 28 || cls == 60) && inNeg(v * scale)) return true;
            return lower || percentMode_;
        case ValueItem::Vbounds:
            if (v >= 0 && v * scale <= std::fabs(vn())) return true;
            // Unlike the set voltage, the negative range of a voltage bound applies to class 28
            // alone.
            if (cls == 28 && inNeg(v * scale)) return true;
            return lower || percentMode_;
        case ValueItem::Iset: {
            const double l = limit();
            // The set current may exceed the nominal by a thousandth: with a limit of 20, 20.02 is
            // the highest value this rule takes. The current bound below has no such margin.
            if (0 <= v && v <= l + l * 0.001) return true;
            return lower || percentMode_;
        }
        case ValueItem::Ibounds: {
            const double l = limit();
            if (0 <= v && v <= l) return true;
            return lower || percentMode_;
        }
        }
        return false;
    }();
    // Tested before the result, so a missing limit outweighs even the rules that accept lower
    // values or percent mode.
    if (unanswered) return ValueCheck::LimitUnanswered;
    return accepted ? ValueCheck::Accepted : ValueCheck::Refused;
}

// Common path of the four value commands: pick the cell and caption, ask, check and send on the
// channel, then update the cell. The channel is fixed before the dialog opens, so a selection
// changed meanwhile does not redirect the value.
void TKrlpChannels::ValueDialog(ValueItem item) {
    if (!CheckChannel()) return;
    const int cls = DeviceClass();
    const bool voltage = item == ValueItem::Vset || item == ValueItem::Vbounds;
    int column = ColVset;
    QString caption;
    switch (item) {
    case ValueItem::Vset:
        caption = QStringLiteral("Input a set voltage (") + Formatter().VoltageUnitText(cls) + QLatin1Char(')');
        break;
    case ValueItem::Iset:
        column = ColIset;
        caption = QStringLiteral("Input a set current (") + Formatter().CurrentUnitText(cls) + QLatin1Char(')');
        break;
    case ValueItem::Vbounds:
        column = ColVbounds;
        caption = QStringLiteral("Input a bound voltage");
        break;
    case ValueItem::Ibounds:
        column = ColIbounds;
        caption = QStringLiteral("Input a bound current");
        break;
    }
    const int channel = selected_;
    // Serves twice: as the text offered in the dialog and, parsed below, as the old value that
    // CheckValue compares with.
    const QString old = model_->Cell(column, channel + 1);
    // The dialog runs the event loop, in which the window may be bound to another module. The
    // value was meant for this one, so it is dropped if the binding changed.
    CHVMod24f* const model = module_;
    const QString typed = AskForChannel(caption, old);
    if (!StillBound(model)) return;
    double v = 0;
    if (!ParseNumber(typed, &v)) {
        RejectInput(typed);
        return;
    }
    double o = std::numeric_limits<double>::quiet_NaN();
    // NaN is put back after a failed parse so that CheckValue cannot treat the input as lower than
    // a number that was never shown.
    if (!ParseNumber(old, &o)) o = std::numeric_limits<double>::quiet_NaN();
    const double scale = voltage ? VoltageUnit() : CurrentUnit();
    const double sent = percentMode_ ? v * module_->GetCountsPerPercent() : v * scale;
    // Kept outside the lambda because the boolean result says only that nothing was sent; the
    // reason decides between the message about a missing answer and the refusal of the input.
    ValueCheck check = ValueCheck::Refused;
    const bool accepted = OnChannel(channel, [&] {
        check = CheckValue(item, v, o, scale);
        if (check != ValueCheck::Accepted) return false;
        SendValue(item, channel, sent);
        return true;
    });
    // The cell changes only after the value went out, so a refused input leaves the old text
    // standing.
    if (accepted) model_->SetCell(column, channel + 1, General(sent));
    else if (check == ValueCheck::LimitUnanswered) AnsweredOrTold(CommIgnored);
    else RejectInput(typed);
    LeaveEditMode();
}

void TKrlpChannels::VSetClick() { ValueDialog(ValueItem::Vset); }
void TKrlpChannels::Currenttrip1Click() { ValueDialog(ValueItem::Iset); }
void TKrlpChannels::Vbounds2Click() { ValueDialog(ValueItem::Vbounds); }
void TKrlpChannels::Ibounds2Click() { ValueDialog(ValueItem::Ibounds); }

void TKrlpChannels::SelectChn1Click() {
    // An empty selection is 255, above 32, and becomes 0 so that the box offers a real channel. It
    // happens before the value is remembered, so a refused input falls back to 0 in that case, not
    // to no selection.
    if (selected_ > kMaxChannels) SetSelected(0);
    const int remembered = selected_;
    const QString typed =
        platform::InputBox(QStringLiteral("Select a new channel of modul"), QString(), QString::number(selected_));
    bool ok = false;
    const int number = typed.trimmed().toInt(&ok, 10);
    if (!ok) {
        RejectInput(typed);
        return;
    }
    if (number != selected_) {
        // The low byte is kept: -1 becomes 255, which the count check below then refuses.
        SetSelected(number & 0xFF);
        ChnStrGrid->viewport()->update();
    }
    // The new channel is set first and taken back if the module does not have it. The comparison
    // with count - 1 works in int, so a module with no channels refuses any number.
    if (selected_ > ChannelCount() - 1) {
        WarnWrongChannel();
        SetSelected(remembered);
    }
}

void TKrlpChannels::StatusControl2Click() {
    // CheckChannel comes after the mode tests because it can beep or move the selection, which
    // should not happen when the dialog is not available anyway.
    if (percentMode_ || InsertionNow() != 0 || !CheckChannel() || !ChnStatCtrlInfo) return;
    ChnStatCtrlInfo->SetModule(module_, ProgramWindow::KrlpGrid);
    ChnStatCtrlInfo->SetChannel(Selected());
    OpenDialog(ChnStatCtrlInfo);
}

void TKrlpChannels::PidParamClick() {
    if (!module_ || !PidParamForm) return;
    PidParamForm->SetModule(module_);
    OpenDialog(PidParamForm);
}

// ===== module and groups ==========================================================================

void TKrlpChannels::Setvoltagegeneral1Click() { GeneralValue(true); }
void TKrlpChannels::ItripGeneral1Click() { GeneralValue(false); }

// Asks one value and sends it with a single general command rather than channel by channel. A
// cancelled query ends silently, while text that is not a number is reported.
void TKrlpChannels::GeneralValue(bool voltage) {
    if (!module_) return;
    const int cls = DeviceClass();
    const QString caption =
        voltage ? QStringLiteral("Input the set voltage for all channels (") + Formatter().VoltageUnitText(cls) + QLatin1Char(')')
                : QStringLiteral("Input the set current (") + Formatter().CurrentUnitText(cls) +
                      QStringLiteral(") for all channels ");
    // As in ValueDialog, the module may change while the query is open, and the value must not
    // reach another one.
    CHVMod24f* const model = module_;
    QString typed;
    if (!QueryForModule(caption, QString(), &typed)) {
        ArmEditing(false);
        return;
    }
    if (!StillBound(model)) return;
    double v = 0;
    if (!ParseNumber(typed, &v)) {
        RejectInput(typed);
        return;
    }
    const double s = voltage ? VoltageUnit() : CurrentUnit();
    // Outside the percent mode: at most the module's nominal voltage, or every channel's nominal
    // current.
    bool unanswered = false;
    // Separates two kinds of no: a value above the nominal, and a limit that could not be read.
    // The caller shows a different message for each.
    auto withinNominal = [&] {
        if (voltage) {
            const double vnom = std::fabs(static_cast<double>(module_->ReadModuleNominal().voltage));
            unanswered = module_->GetCommState() != CommOk;
            return !unanswered && v * s <= vnom;
        }
        const int n = ChannelCount();
        for (int i = 0; i < n; ++i) {
            // The smallest nominal current decides: with 0.002, 0.002 and 0.001 A, an input of
            // 0.0015 A passes two channels and is refused at the third. The tiny addition lets a
            // value equal to the nominal pass despite rounding in the conversion.
            const NominalPairCell in = OnChannel(i, [&] { return module_->ReadInominal(); });
            unanswered = in.valid != ValidMark;
            if (unanswered || v * s > static_cast<double>(in.second) + 0.000000005) return false;
        }
        return true;
    };
    // Percent mode skips the check and therefore also the reads it needs.
    if (!percentMode_ && !withinNominal()) {
        if (unanswered) {
            AnsweredOrTold(CommIgnored);
            return;
        }
        RefuseWithoutBeep(typed);
        return;
    }
    const ValueCellF cell = FloatCell(percentMode_ ? v * module_->GetCountsPerPercent() : v * s);
    if (voltage) module_->SetVsetGeneral(cell);
    else module_->SetIsetGeneral(cell);
    ArmEditing(false);
}

void TKrlpChannels::Rampvoltage1Click() {
    if (!module_) return;
    // The ramp belongs to the module; the channel only names it in the prompt.
    if (selected_ >= ChannelCount()) SetSelected(0);
    CHVMod24f* const model = module_;
    const QString typed =
        platform::InputBox(QStringLiteral("Input a ramp speed in % "),
                           QStringLiteral("of V nominal per second for channel ") + QString::number(selected_), QString());
    double v = 0;
    if (!StillBound(model)) return;
    // Both ends are allowed, 0 and 1000. The parse stands first so that v is judged only when the
    // text gave a number.
    if (!ParseNumber(typed, &v) || v < 0 || v > 1000) RejectInput(typed);
    else module_->SetVramp(FloatCell(v));
    LeaveEditMode();
}

void TKrlpChannels::Rampcurrent1Click() {
    // With the service switch or on class 29 no ramp is asked for; the key or menu entry then
    // merely ends the editing.
    if (module_ && !ServiceSwitchExact() && DeviceClass() != 29) {
        CHVMod24f* const model = module_;
        const ValueCellF ramp = module_->ReadIramp();
        const QString typed =
            platform::InputBox(QStringLiteral("Input a ramp speed in %"),
                               QStringLiteral("of I nominal per second for channel ") + QString::number(selected_),
                               General(ramp.value));
        double v = 0;
        if (!StillBound(model)) return;
        if (!ParseNumber(typed, &v) || v < 0 || v > 1000) RejectInput(typed);
        else module_->SetIramp(FloatCell(v));
    }
    ArmEditing(false);
}

bool& TKrlpChannels::StaircaseFalling() {
    // A function-local static, so the direction survives closing the window and a change of
    // module. It is returned by reference, which lets callers set it as well as read it.
    static bool falling = false;
    return falling;
}

// Spreads set voltages over the channels as a staircase that ends or starts at the nominal
// voltage, rising and falling on alternate calls. The work is done by selecting channels directly,
// so the module's own channel is saved first and restored at the end.
void TKrlpChannels::Setvoltageincremental1Click() {
    if (!module_) return;
    CHVMod24f& m = *module_;
    const uint8_t saved = m.GetChannel();
    const int n = ChannelCount();
    // Leaves before anything is asked or sent, and keeps the division by n below away from zero.
    if (n == 0) return;
    const int cls = m.GetDeviceClass();
    // Every step is built from the nominal voltage: without the module's answer nothing is sent
    // and the staircase keeps its direction.
    const std::optional<NominalRecord> nominal = Answered(m.ReadModuleNominal());
    if (!nominal) return;
    double top = nominal->voltage;
    // Classes 28 and 40 keep the sign of their nominal voltage, so their staircase may lie below
    // zero; the others always count from a positive top.
    if (cls != 28 && cls != 40) top = std::fabs(top);
    // Steps of 100 are used where they fit under the nominal. With 8 channels and 500 V, 800
    // exceeds 500, so the step becomes 500 / 8 = 62.5. With 16 channels and 3000 V, 1600 fits and
    // the step stays 100. Class 28 always uses 100.
    const bool byNominal = n * 100 > top && cls != 28;
    double stepSize = 100.0;
    if (byNominal) {
        const std::optional<NominalRecord> again = Answered(m.ReadModuleNominal());
        if (!again) return;
        stepSize = std::fabs(static_cast<double>(again->voltage)) / n;
    }
    double step = 0;
    double value = 0;
    bool& falling = StaircaseFalling();
    if (!falling) {
        step = stepSize;
        // Chosen so that the last channel lands exactly on top: 500 - 7 * 62.5 = 62.5 for channel
        // 0, rising to 500 for channel 7. The falling run starts at 500 and ends at 62.5.
        value = top - (n - 1) * step;
        falling = true;
    } else {
        step = -stepSize;
        value = top;
        falling = false;
    }
    for (int i = 0; i < n; ++i) {
        m.SelectChannel(static_cast<uint8_t>(i));
        m.SetVset(FloatCell(value));
        value += step;
    }
    m.SelectChannel(saved);
    // Runs the activation again after the values were sent and the channel restored, so the window
    // starts from the module's normal state.
    FormActivate();
}

bool TKrlpChannels::ModuleWideForm(std::initializer_list<const char*> types) {
    // Reads through module_ without a test, so callers check for a module first. The types in the
    // list match by exact text; R71S7 is accepted whatever the list holds, provided its firmware
    // text starts with a number of 5.0 or more, so "5.02" passes and "4.99" does not.
    const std::string type = module_->ReadDeviceType();
    for (const char* t : types)
        if (type == t) return true;
    // R71S7 from firmware release 5.
    return type == "R71S7" && std::strtod(module_->ReadModuleInfo().firmware, nullptr) >= 5.0;
}

void TKrlpChannels::WriteOnMask(bool on) {
    // One bit per channel: the long form carries 32 bits, the short one 24. The emergency mask
    // below has 16 bits in its short form.
    if (LongMasks()) module_->SetChannelOnMaskLong(on ? 0xFFFFFFFFu : 0u);
    else module_->SetChannelOnMask(on ? 0xFFFFFFu : 0u);
}

void TKrlpChannels::WriteEmergencyMask(bool set) {
    if (LongMasks()) module_->SetEmergencyMaskLong(set ? 0xFFFFFFFFu : 0u);
    else module_->SetEmergencyMask(set ? 0xFFFF : 0);
}

void TKrlpChannels::ModOnClick() {
    if (!module_) return;
    // The type is tested before the class, so a listed type gets the full 32 bits even if its
    // class is 43. Other class-43 modules get bit 0 alone.
    if (ModuleWideForm({"R36M9", "R52M7", "R71S6"})) module_->SetChannelOnMaskLong(0xFFFFFFFFu);
    else if (DeviceClass() == 43) module_->SetChannelOnMaskLong(1);
    else WriteOnMask(true);
}

void TKrlpChannels::ModOffClick() {
    if (!module_) return;
    // The type list differs from the one for switching on, so the two must not be merged without
    // care. Class 43 needs no case of its own, because a mask of 0 clears its single bit too.
    if (ModuleWideForm({"R36M9", "R52M7", "Z29M4"}) && !percentMode_) module_->SetChannelOnMaskLong(0);
    else WriteOnMask(false);
}

void TKrlpChannels::ModEmcySetClick() {
    if (!module_) return;
    // Same order as in ModOnClick: listed types first, then class 43 with bit 0, then the form
    // chosen by LongMasks.
    if (ModuleWideForm({"R36M9", "R52M7"})) module_->SetEmergencyMaskLong(0xFFFFFFFFu);
    else if (DeviceClass() == 43) module_->SetEmergencyMaskLong(1);
    else WriteEmergencyMask(true);
}

void TKrlpChannels::ModEmcyResetClick() {
    if (!module_) return;
    if (ModuleWideForm({"R36M9", "R52M7", "Z29M4"})) module_->SetEmergencyMaskLong(0);
    else WriteEmergencyMask(false);
}

namespace {

// A template because the four group dialogs are used only through SetModule, show and raise. The
// module is set before the dialog appears. The dialog is shown without blocking, and raise brings
// it forward when it was already open.
template <class Dialog>
void OpenGroupDialog(Dialog* dialog, CHVMod24f* module, bool percent) {
    if (!dialog || !module || percent || !GroupDialogsOpen(InsertionNow())) return;
    dialog->SetModule(module);
    dialog->show();
    dialog->raise();
}

}  // namespace

void TKrlpChannels::Setgoup1Click() { OpenGroupDialog(SetGrp, module_, percentMode_); }
void TKrlpChannels::Statusgroup1Click() { OpenGroupDialog(StatGrp, module_, percentMode_); }
void TKrlpChannels::Monitoringgroup1Click() { OpenGroupDialog(MonGrp, module_, percentMode_); }
void TKrlpChannels::Tripgroup1Click() { OpenGroupDialog(TrpGrp, module_, percentMode_); }

void TKrlpChannels::Hardwarelimits1Click() {
    if (!module_ || !HWLim) return;
    HWLim->SetModule(module_, ProgramWindow::KrlpGrid);
    HWLim->SetDeviceClass(module_->GetDeviceClass());
    // May be 255 when no channel is selected; unlike the single-channel commands, this one does
    // not go through CheckChannel.
    HWLim->SetChannel(Selected());
    RunModal(HWLim);
}

void TKrlpChannels::ADCsamplesanddigitalfilter1Click() {
    if (!module_ || !ADCSPS) return;
    ADCSPS->SetModule(module_);
    RunModal(ADCSPS);
}

void TKrlpChannels::StatusControl1Click() {
    if (!ModStatCtrlInfo) return;
    ModStatCtrlInfo->SetModule(module_, ProgramWindow::KrlpGrid);
    OpenDialog(ModStatCtrlInfo);
}

void TKrlpChannels::I1Click() {
    // Without the service switch the menu entry stays visible but does nothing.
    if (!ServiceSwitchExact() || !HVSource) return;
    HVSource->SetModule(module_);
    OpenDialog(HVSource);
}

// A channel of 255 asks for the whole module, as the Ctrl+N key does. Without a module or dialog
// the result is the same as for a cancelled dialog.
int TKrlpChannels::GrpInhClick(uint8_t channel) {
    if (!module_ || !externalInhibit) return QDialog::Rejected;
    externalInhibit->SetModule(module_);
    externalInhibit->SetChannel(channel);
    return RunModal(externalInhibit);
}

// Works like GrpInhClick, with 255 again standing for the whole module.
int TKrlpChannels::GrpDelayedTripClick(uint8_t channel) {
    if (!module_ || !delayedTrip) return QDialog::Rejected;
    delayedTrip->SetModule(module_);
    delayedTrip->SetChannel(channel);
    return RunModal(delayedTrip);
}

void TKrlpChannels::Devicemanual1Click() {
    // Without a module the class is 0, so the general manual opens; class 20 takes its name from
    // the settings file or the default there.
    const int cls = DeviceClass();
    if (cls == 20) OpenDeviceManual(Class20Manual());
    else if (cls == 28) OpenDeviceManual(QStringLiteral("kgz_multi_channel_can.pdf"));
    else OpenDeviceManual(QStringLiteral("kpz_ktz_multi_channel_can.pdf"));
}
