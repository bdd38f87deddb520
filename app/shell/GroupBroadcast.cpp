/*
 * Builds the main window's pop-up menu and carries out its commands. A value command prompts
 * through AskGroupValue, which checks the entry and remembers it as the next default, and then
 * hands the number to Nmt. The picker commands run a form modally and send the word it holds
 * afterwards. Live insertion is a toggle whose state lies in the caption of its menu entry and in
 * two members. BuildPopupMenu has to run first, because ShowPopupMenu does nothing without the
 * menu and the live insertion handler uses its action.
 */
#include "dialogs/GroupBroadcast.h"

#include "bus/Cancom.h"
#include "platform/OperatorDialogs.h"
#include "shell/Chnevntmsk.h"
#include "shell/Modcontrol.h"
#include "shell/Modevntchnmsk.h"
#include "shell/Modevntmsk.h"
#include "shell/Tavrhvm.h"
#include "windows/ModuleControlWindow.h"

#include <QAction>
#include <QLocale>
#include <QMenu>

#include <charconv>
#include <cmath>
#include <limits>


namespace {

// Index into LastGroupValues. Each of the four value commands has its own slot, so a voltage typed
// last is not offered as the default for a ramp speed.
enum GroupValue { kVset = 0, kIset = 1, kVramp = 2, kIramp = 3 };

// Asks for the value of a group command. Cancel offers the remembered value again. A text that is
// not a number, a value outside [low, high] or one that does not fit a float is refused with a
// message; nothing is sent then and the remembered value stays.
bool AskGroupValue(float& remembered, const QString& caption, const QString& prompt, double low, double high,
                   float* out) {
    const QString text = platform::InputBox(caption, prompt, group0::DefaultText(remembered));
    double typed = 0;
    if (!group0::ParseTypedNumber(text, &typed)) {
        platform::MessageBox(QStringLiteral("'%1' is not a valid floating point value").arg(text),
                             QStringLiteral("Hevoran"), platform::Buttons::Ok);
        return false;
    }
    // Narrowed before the checks because the float is what gets sent. An entry such as 1e39 is a
    // valid double but becomes infinite here.
    const float value = static_cast<float>(typed);
    // The limits are compared with the double as typed, so 100.000000001 is refused for a ramp
    // although it would round to 100 as a float. The finite test matters for voltage and current,
    // whose infinite limits let every typed number through.
    if (typed < low || typed > high || !std::isfinite(value)) {
        platform::Beep();
        platform::MessageBox(text, QStringLiteral("Input value doesn't match!"), platform::Buttons::Ok);
        return false;
    }
    // Reached only after both checks, so a refused entry does not change the default of the next
    // prompt.
    remembered = value;
    *out = value;
    return true;
}

// Passed as -kAny and kAny for commands without a range: no finite number lies outside, and only
// the float check remains.
constexpr double kAny = std::numeric_limits<double>::infinity();

}  // namespace

void THVMainForm::BuildPopupMenu() {
    // Creates one entry and ties it to a member handler. The lambda keeps the member pointer by
    // value because it runs long after this call, and naming this as context ends the connection
    // together with the window.
    auto add = [this](QMenu* menu, const char* name, const QString& caption, void (THVMainForm::*handler)()) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return a;
    };
    QMenu* m = PopupMenu1;
    Vsetgroup1 = add(m, "Vsetgroup1", QStringLiteral("&Vset group 0"), &THVMainForm::Vsetgroup1Click);
    Isetgroup1 = add(m, "Isetgroup1", QStringLiteral("&Iset group 0"), &THVMainForm::Isetgroup1Click);
    Eventmask01 = add(m, "Eventmask01", QStringLiteral("Event mask 0"), &THVMainForm::Eventmask01Click);
    Switch1 = m->addMenu(QStringLiteral("&Switch"));
    Switch1->setObjectName(QStringLiteral("Switch1"));
    On1 = add(Switch1, "On1", QStringLiteral("On group 0"), &THVMainForm::On1Click);
    Off1 = add(Switch1, "Off1", QStringLiteral("Off group 0"), &THVMainForm::Off1Click);
    m->addSeparator();
    Rampspeed1 = m->addMenu(QStringLiteral("&Ramp speed"));
    Rampspeed1->setObjectName(QStringLiteral("Rampspeed1"));
    Voltage1 = add(Rampspeed1, "Voltage1", QStringLiteral("Voltage"), &THVMainForm::Voltage1Click);
    Current1 = add(Rampspeed1, "Current1", QStringLiteral("Current"), &THVMainForm::Current1Click);
    Control = add(m, "Control", QStringLiteral("&Control"), &THVMainForm::ControlClick);
    Eventmask1 = add(m, "Eventmask1", QStringLiteral("Event mask"), &THVMainForm::Eventmask1Click);
    Eventchannelmask1 =
        add(m, "Eventchannelmask1", QStringLiteral("Event channel mask"), &THVMainForm::Eventchannelmask1Click);
    m->addSeparator();
    // This caption is also the toggle's state: Liveinsertion1Click searches for the same words to
    // choose between set and reset. Changing the text here alone would make the first click take
    // the reset branch.
    Liveinsertion1 = add(m, "Liveinsertion1", QStringLiteral("Live insertion set"), &THVMainForm::Liveinsertion1Click);
    m->addSeparator();
    Setmonitoringexternalinhibit1 =
        add(m, "Setmonitoringexternalinhibit1",
            QStringLiteral("A ramp down configuration if there is an external inhibit"),
            &THVMainForm::Setmonitoringexternalinhibit1Click);
    Configurearampdowndelayedtripforallchannels1 =
        add(m, "Configurearampdowndelayedtripforallchannels1",
            QStringLiteral("A ramp down configuration if threre is an over-current"),
            &THVMainForm::Configurearampdowndelayedtripforallchannels1Click);
}

void THVMainForm::ShowPopupMenu(const QPoint& globalPos) {
    if (!PopupMenu1) return;
    // The captions are read from the modules before the menu shows (the reads may ask the
    // operator about a communication error; no menu is open then).
    PopupMenu1Popup();
    // popup returns at once and the chosen action arrives later as a signal, so nothing placed
    // after this call could rely on the operator's choice.
    PopupMenu1->popup(globalPos);
}

// The value handlers share one shape: v is filled only when AskGroupValue returns true, so a
// refused entry sends nothing to the group.
void THVMainForm::Vsetgroup1Click() {
    float v = 0;
    if (AskGroupValue(LastGroupValues[kVset], QStringLiteral("Input a set voltage [V]"),
                      QStringLiteral("for group number 0"), -kAny, kAny, &v))
        Nmt.SendGroupVset(v);
}

void THVMainForm::Isetgroup1Click() {
    float v = 0;
    if (AskGroupValue(LastGroupValues[kIset], QStringLiteral("Input a set current [A]"),
                      QStringLiteral("for group number 0"), -kAny, kAny, &v))
        Nmt.SendGroupIset(v);
}

// Both limits are allowed values: 0 and 100 are sent, 100.5 is refused.
void THVMainForm::Voltage1Click() {
    float v = 0;
    if (AskGroupValue(LastGroupValues[kVramp], QStringLiteral("Input a ramp speed [%]"),
                      QStringLiteral("V nominal per second"), 0.0, 100.0, &v))
        Nmt.SendGroupVramp(v);
}

// Unlike the voltage ramp, the lower limit is 2: an entry of 1.9 is refused, 2 is sent.
void THVMainForm::Current1Click() {
    float v = 0;
    if (AskGroupValue(LastGroupValues[kIramp], QStringLiteral("Input a ramp speed [%]"),
                      QStringLiteral("I nominal per second"), 2.0, 100.0, &v))
        Nmt.SendGroupIramp(v);
}

// On sends a control word with only bit 3 set, and Off sends the word with all bits clear.
void THVMainForm::On1Click() { Nmt.SendGroupChannelControl(0x0008); }

void THVMainForm::Off1Click() { Nmt.SendGroupChannelControl(0x0000); }

// The pickers: shown modally; whether closed by their button or by the close box, the word of
// their last set button goes out.
void THVMainForm::ControlClick() {
    if (!ModCtrlForm) return;
    ModuleControlWindow::RunModal(ModCtrlForm);
    // Fetched after RunModal has returned, so that the word includes what the operator set in the
    // form.
    Nmt.SendGroupModuleControl(ModCtrlForm->GetModuleControl());
}

void THVMainForm::Eventmask01Click() {
    if (!ChnEventMaskForm) return;
    ModuleControlWindow::RunModal(ChnEventMaskForm);
    Nmt.SendGroupChannelEventMask(ChnEventMaskForm->GetEventMask());
}

void THVMainForm::Eventmask1Click() {
    if (!ModEventMaskForm) return;
    ModuleControlWindow::RunModal(ModEventMaskForm);
    Nmt.SendGroupModuleEventMask(ModEventMaskForm->GetEventMask());
}

void THVMainForm::Eventchannelmask1Click() {
    if (!ModEventChnMaskForm) return;
    ModuleControlWindow::RunModal(ModEventChnMaskForm);
    Nmt.SendGroupModuleEventChannelMask(ModEventChnMaskForm->GetChannelMask());
}

void THVMainForm::Liveinsertion1Click() {
    // Both mode messages go out while the flag is clear: each is sent once.
    if (Liveinsertion1->text().contains(QStringLiteral("Live insertion set"))) {
        // The mode equals the last byte of the message below, 6 for set and 0 for reset. Keep both
        // in step when changing either.
        InsertionMode = 6;
        const uint8_t on[] = {2, 0xE0, 0x06};
        Nmt.SendService(on);
        LiveInsertion = 1;
        Liveinsertion1->setText(QStringLiteral("Live insertion reset"));
    } else {
        InsertionMode = 0;
        // Cleared before the message goes out, whereas the other branch raises the flag after
        // sending. Swapping either pair would send a mode message while the flag is set.
        LiveInsertion = 0;
        const uint8_t off[] = {2, 0xE0, 0x00};
        Nmt.SendService(off);
        Liveinsertion1->setText(QStringLiteral("Live insertion set"));
    }
}
