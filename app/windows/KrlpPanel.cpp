/*
 * Turns clicks, menu choices and typed texts of a module window into reads and writes on the
 * module that window has bound. The usual path is: test the binding, ask the operator, test the
 * binding again because a box was open meanwhile, check the number against nominal values, scale
 * it, send it. Numbers leave as float cells, scaled by the display unit or, in percent mode, by
 * the module's counts per percent. The mode flag and the registry pointer are the state shared
 * between commands; the per-window differences come from the rules given at construction.
 */
#include "windows/KrlpPanel.h"

#include "bus/CInit.h"
#include "bus/Cancom.h"
#include "dialogs/Adcspscommongnd.h"
#include "dialogs/Chnstatctrl.h"
#include "dialogs/Confighvm.h"
#include "dialogs/GroupDialog.h"
#include "dialogs/Hwcvlimit.h"
#include "dialogs/Modstatctrl.h"
#include "dialogs/Modulestatus_q580m7.h"
#include "dialogs/ServiceTarget.h"
#include "dialogs/Supply.h"
#include "flash/Flashkpz.h"
#include "forms/ProgramForms.h"
#include "models/ModelEnvironment.h"
#include "platform/AccessCodes.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/VclTimer.h"
#include "windows/KrlpPanelWindow.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <optional>

namespace {

// The nominal current in the display unit, rounded to three decimals ("%1.3f" and back).
double NominalInDisplayUnit(double amperes, double currentExponent) {
    // The limit takes the same rounding as a three-decimal display, so a typed value can equal it.
    // 0.0123456 A with exponent -3 gives 12.3456, then "12.346", so a typed 12.346 passes although
    // the exact nominal is slightly lower. The sign of the exponent is dropped, so -3 and 3 both
    // multiply by 1000.
    return std::strtod(QString::asprintf("%1.3f", amperes * std::pow(10.0, std::fabs(currentExponent)))
                           .toLatin1()
                           .constData(),
                       nullptr);
}

// A value cell that carries a float to a Set operation.
ValueCellF FloatCell(double value) {
    ValueCellF cell;
    cell.value = static_cast<float>(value);
    return cell;
}

// The number the box's answer reads as; a text that is no number gives the conversion error.
bool TypedNumber(const QString& text, double* value) {
    // On failure *value keeps what it held, so callers must test the result before using it.
    const std::optional<double> typed = service::TypedNumber(text);
    if (typed) *value = *typed;
    return typed.has_value();
}

// The box of a refused value for all channels (no beep).
void RefuseValue(const QString& text) {
    platform::MessageBox(platform::MessageRequest{text, QStringLiteral("Input value doesn't match!"),
                                                  platform::Buttons::Ok, platform::Icon::None, platform::Answer::Ok});
}

}  // namespace

KrlpPanel::KrlpPanel(KrlpPanelWindow& window, ProgramWindow which, const Rules& rules)
    : window_(window), which_(which), rules_(rules) {}

CHVMod24f* KrlpPanel::Module() const { return window_.GetModule(); }

// The comparison is exact, including case. Without this argument PercentClick cannot turn percent
// mode on.
bool KrlpPanel::ServiceSwitch() { return platform::Argument(3) == QLatin1String("qax"); }

uint8_t KrlpPanel::InsertionModeNow() const { return Krlp().GetInsertionMode(); }

// Entries are matched by model pointer, not by name. With a registry set, the forms' list is not
// asked: a model missing from the registry falls through to the text of the module box. Without a
// bound module the name is empty.
QString KrlpPanel::ModuleListName() const {
    CHVMod24f* const model = Module();
    if (!model) return QString();
    if (communicator_) {
        for (const auto& e : communicator_->Entries())
            if (e && e->mod24f == model) return e->name;
    } else if (const QString name = forms::Forms().ListNameOf(model); !name.isEmpty()) {
        return name;
    }
    return window_.MBox->currentText();
}

// Needs a bound module, so callers test Module() first. The channel count comes from the identity
// the model already holds, without a new request. While that record is not valid the count is not
// compared, and a panel that maps to a channel is enough. With a valid count of 12, channel 11
// passes and channel 12 brings the box.
bool KrlpPanel::ChannelSelected() {
    const ModuleInfoRecord info = Module()->GetModuleInfo();
    const int selected = window_.SelectedChannel();
    const int channel = window_.ChannelOfSelection();
    const bool shown = selected >= 0 && selected < window_.Parameters().channels && channel >= 0;
    if (shown && (info.valid != ValidMark || channel < info.channels)) return true;
    platform::MessageBox(platform::MessageRequest{
        QStringLiteral("No channel of %1 is selected: nothing was sent.").arg(ModuleListName()),
        QStringLiteral("Select a channel"), platform::Buttons::Ok, platform::Icon::Warning, platform::Answer::Ok});
    return false;
}

// ----- value entry ----------------------------------------------------------------------------------

bool KrlpPanel::SetFromText(ValueItem item, const QString& text, int panel) {
    if (!Module() || panel < 0 || panel >= window_.Parameters().channels) return false;
    double x = 0;
    if (!TypedNumber(text, &x)) return false;
    const bool voltage = item == ValueItem::Voltage;
    const double unit = voltage ? window_.VoltageUnit() : window_.CurrentUnit();
    // In percent mode the unit plays no part: the text is a percentage and is turned into counts.
    // Otherwise a unit of 1000 turns a typed 1.5 into 1500.
    const double value = percentMode_ ? x * Module()->GetCountsPerPercent() : x * unit;
    window_.OnChannel(window_.ChannelOfPanel(panel), [&] {
        if (voltage) Module()->SetVset(FloatCell(value));
        else Module()->SetIset(FloatCell(value));
    });
    return true;
}

// The text is taken as typed, so this path differs from RampMenu, which refuses values outside its
// limit. The field's modified flag is cleared after the send; a text that is no number leaves the
// flag as it was.
void KrlpPanel::RampEntered(QLineEdit* field, const QString& text, bool current) {
    double x = 0;
    if (!Module() || !TypedNumber(text, &x)) return;
    // Percent of the nominal value per second, without a range check.
    if (current) Module()->SetIramp(FloatCell(x));
    else Module()->SetVramp(FloatCell(x));
    field->setModified(false);
}

// The null result for a panel outside the window's range lets ValueMenu open its box with an empty
// proposal.
QLineEdit* KrlpPanel::FieldOf(ValueItem item, int panel) const {
    if (panel < 0 || panel >= window_.Parameters().channels) return nullptr;
    const ChannelPanel* p = window_.Panels[static_cast<size_t>(panel)];
    switch (item) {
    case ValueItem::Voltage: return p->Vset;
    case ValueItem::Current: return p->ITrip;
    case ValueItem::VoltageBound: return p->Vbound;
    case ValueItem::CurrentBound: return p->Ibound;
    }
    return nullptr;
}

// Asks for one value, checks it for the selected channel and sends it. The numeric value of the
// item indexes both the captions and the rules, so the order of ValueItem, kCaptions and
// Rules::values must stay the same.
void KrlpPanel::ValueMenu(ValueItem item) {
    if (!Module() || !ChannelSelected()) return;
    static const char* const kCaptions[] = {"Input a set voltage", "Input a set current",
                                            "Input a bound for the voltage", "Input a bound for the current"};
    const QLineEdit* field = FieldOf(item, window_.SelectedChannel());
    const QString proposal = field ? field->text() : QString();
    CHVMod24f* const model = Module();
    // Cancel hands back the proposal, which is then taken like a typed text.
    const QString answer = service::NormalizeDecimal(
        window_.AskForChannel(QString::fromLatin1(kCaptions[static_cast<int>(item)]), proposal));
    // The module can be released or exchanged while the box is open; the answer was meant for the
    // one bound before it.
    if (!window_.StillBound(model)) return;
    const ValueRule rule = rules_.values[static_cast<size_t>(item)];
    const bool voltage = item == ValueItem::Voltage || item == ValueItem::VoltageBound;
    const bool setValue = item == ValueItem::Voltage || item == ValueItem::Current;
    const bool cls28 = Module()->GetDeviceClass() == 28;
    // Reads, check and write run together on the selected channel, so the limits belong to the
    // channel that gets the value. A return in here leaves just this lambda, and OnChannel still
    // finishes its own work.
    window_.OnChannel(window_.ChannelOfSelection(), [&] {
        double x = 0;
        if (!TypedNumber(answer, &x)) return;
        const double unit = voltage ? window_.VoltageUnit() : window_.CurrentUnit();
        bool accepted = false;
        // The channel's limits as the module gives them now: the model's cells may hold another
        // channel's after an unanswered read.
        if (voltage) {
            const NominalPairCell vnom = Module()->ReadVnominal();
            if (!window_.ReadAnswered()) return;
            // A voltage is compared after scaling, as x times the unit against the magnitude of
            // the nominal value. Negative input fails here and depends on the tests below.
            if (x >= 0) accepted = x * unit <= std::fabs(vnom.first);
            // Class 28 with a rule that allows it also accepts the span from the negative nominal
            // up to the positive one. With -500 and 500 and a unit of 1, -200 fails the test above
            // and passes here, while -600 fails both.
            if (!accepted && rule.negativeRange && cls28) {
                const double vneg = Module()->ReadVnominalNeg().first;
                if (!window_.ReadAnswered()) return;
                if (vneg <= x * unit) accepted = x * unit <= std::fabs(vnom.first);
            }
        } else {
            const NominalPairCell inom = Module()->ReadInominal();
            if (!window_.ReadAnswered()) return;
            const double exponent = KrlpPanelWindow::Formatter().GetCurrentExponent(window_.ResolutionClass());
            // A current is compared in the display unit, unlike a voltage, because the limit is
            // rounded to what the display can show.
            accepted = 0 <= x && x <= NominalInDisplayUnit(inom.second, exponent);
        }
        // Lets the operator step down from a shown value that lies above the limit: with 600 shown
        // and a nominal of 500, 550 passes. The comparison is strict, so a cancelled box, which
        // returns the shown value itself, does not pass here. A proposal that is no number ends
        // the command with nothing sent.
        if (!accepted && rule.secondTest) {
            double shown = 0;
            if (!TypedNumber(service::NormalizeDecimal(proposal), &shown)) return;
            accepted = x < shown && (!rule.secondTestNonNegative || x >= 0);
        }
        // Bounds are not percentages: percent is false for them, so they keep their check and
        // their unit in percent mode too. For set values, a rule with PercentCheck::Ignored lets a
        // failed check through while percent mode is on.
        const bool percent = setValue && percentMode_;
        if (!accepted && !(percent && rule.percent == PercentCheck::Ignored)) {
            KrlpPanelWindow::RejectInput(answer);
            return;
        }
        const ValueCellF cell = FloatCell(percent ? x * Module()->GetCountsPerPercent() : x * unit);
        switch (item) {
        case ValueItem::Voltage: Module()->SetVset(cell); break;
        case ValueItem::Current: Module()->SetIset(cell); break;
        case ValueItem::VoltageBound: Module()->SetVbounds(cell); break;
        case ValueItem::CurrentBound: Module()->SetIbounds(cell); break;
        }
    });
}

// Read, change, write back, so the other bits of the control word survive. Setting 0x0008 in
// 0x0021 writes 0x0029; clearing 0x0008 in 0x0029 writes 0x0021.
void KrlpPanel::SwitchSelected(uint16_t bit, bool set) {
    if (!Module() || !ChannelSelected()) return;
    window_.OnChannel(window_.ChannelOfSelection(), [&] {
        ValueCell16 control = Module()->ReadChannelControl();
        // A word the module did not give is not written back: the cache may be another channel's.
        if (!window_.ReadAnswered()) return;
        control.value = static_cast<uint16_t>(set ? control.value | bit : control.value & ~bit);
        CopyTimeText(control.time, NoDelayTimeText);
        Module()->SetChannelControl(control);
    });
}

// ----- module menus ---------------------------------------------------------------------------------

bool KrlpPanel::LongMasks() {
    // Channels 16 to 31 are reached only by the 32-bit forms.
    return Module()->GetDeviceClass() != 29 && Module()->ReadModuleInfo().channels > 16;
}

void KrlpPanel::AllChannelsOn(bool on) {
    if (!Module()) return;
    if (LongMasks()) Module()->SetChannelOnMaskLong(on ? 0xFFFFFFFFu : 0u);
    else Module()->SetChannelOnMask(on ? 0xFFFF : 0x0000);
}

void KrlpPanel::AllChannelsEmergency(bool set) {
    if (!Module()) return;
    if (LongMasks()) Module()->SetEmergencyMaskLong(set ? 0xFFFFFFFFu : 0u);
    else Module()->SetEmergencyMask(set ? 0xFFFF : 0x0000);
}

// The typed number goes to the window's check as it stands, in the display unit or in percent;
// scaling comes after the check has passed. The value then leaves as one general write instead of
// one write per channel.
void KrlpPanel::GeneralValue(GeneralItem item, const QString& offered) {
    if (!Module()) return;
    CHVMod24f* const model = Module();
    QString typed;
    const QString caption = item == GeneralItem::Voltage ? QStringLiteral("Input the set voltage for all channels ")
                                                          : QStringLiteral("Input the set current for all channels ");
    if (!window_.QueryForModule(caption, offered, &typed) || !window_.StillBound(model)) return;
    double x = 0;
    if (!TypedNumber(typed, &x)) return;
    const Check check = window_.GeneralCheck(item, x);
    // The check may send requests for many channels, and the binding can change during them, so
    // the model is compared once more before anything is written.
    if (!window_.StillBound(model)) return;
    if (check == Check::Unanswered) {
        window_.AnsweredOrTold(CommIgnored);  // nothing was written
        return;
    }
    if (check == Check::Refused) {
        RefuseValue(typed);
        return;
    }
    const double unit = item == GeneralItem::Voltage ? window_.VoltageUnit() : window_.CurrentUnit();
    const ValueCellF cell = FloatCell(percentMode_ ? x * Module()->GetCountsPerPercent() : x * unit);
    if (item == GeneralItem::Voltage) Module()->SetVsetGeneral(cell);
    else Module()->SetIsetGeneral(cell);
}

// Walks the channels from 0 and stops at the first one that fails or does not answer, so a later
// channel cannot change the result. The test gets the voltage as a magnitude, from the first part
// of its pair, and the current from the second part of its pair.
KrlpPanel::Check KrlpPanel::EveryChannel(const std::function<bool(double vnom, double inom)>& test) {
    CHVMod24f* model = Module();
    const uint8_t saved = model->GetChannel();
    // The channel count once: the identity is three requests.
    const int channels = model->ReadModuleInfo().channels;
    Check found = Check::Passed;
    // The binding is compared before each round, because requests take time and the window may let
    // go of the model meanwhile. The saved pointer must not be used after that.
    for (int ch = 0; found == Check::Passed && Module() == model && ch < channels; ++ch) {
        model->SelectChannel(static_cast<uint8_t>(ch));
        const NominalPairCell vnom = model->ReadVnominal();
        const NominalPairCell inom = model->ReadInominal();
        // A channel whose nominal values did not come checks nothing.
        if (vnom.valid != ValidMark || inom.valid != ValidMark) found = Check::Unanswered;
        else if (!test(std::fabs(vnom.first), inom.second)) found = Check::Refused;
    }
    // The cursor goes back after a refused or unanswered channel too. It stays untouched when the
    // window has bound something else, since the saved channel belongs to the old model.
    if (Module() == model) model->SelectChannel(saved);
    return found;
}

void KrlpPanel::RampMenu(bool current, const QString& caption, const QString& prompt, const QString& offered,
                         double limit) {
    if (!Module()) return;
    CHVMod24f* const model = Module();
    const QString answer = platform::InputBox(caption, prompt, offered);
    if (!window_.StillBound(model)) return;
    double x = 0;
    if (!TypedNumber(answer, &x)) return;
    // Both ends are accepted: with a limit of 20, 0 and 20 are sent and 20.1 is rejected.
    if (x < 0 || x > limit) {
        KrlpPanelWindow::RejectInput(answer);
        return;
    }
    // Percent of the nominal value per second, for the whole module.
    if (current) Module()->SetIramp(FloatCell(x));
    else Module()->SetVramp(FloatCell(x));
}

// The dialog gets its module before it is shown, so it does not appear with the one of an earlier
// opening. A refusal is silent: no box tells the operator why nothing opened.
void KrlpPanel::OpenGroupDialog(GroupDialog* dialog) {
    if (!Module() || !dialog || percentMode_ || !GroupDialogsOpen(InsertionModeNow())) return;
    dialog->SetModule(Module());
    dialog->show();
    dialog->raise();
}

// ----- group status words ---------------------------------------------------------------------------

uint16_t KrlpPanel::ReadGroupWord(int n) {
    switch (n) {
    case 1: return Module()->ReadGroupStatus1();
    case 2: return Module()->ReadGroupStatus2();
    case 3: return Module()->ReadGroupStatus3();
    default: return rules_.groupWords[3].inhibit ? Module()->ReadGroupStatusInhibit() : Module()->ReadGroupStatus4();
    }
}

// Must choose the same word as ReadGroupWord for a given n. Otherwise a reset would write the bits
// of one status word into another.
void KrlpPanel::WriteGroupWord(int n, uint16_t word) {
    switch (n) {
    case 1: return Module()->SetGroupStatus1(word);
    case 2: return Module()->SetGroupStatus2(word);
    case 3: return Module()->SetGroupStatus3(word);
    default:
        return rules_.groupWords[3].inhibit ? Module()->SetGroupStatusInhibit(word) : Module()->SetGroupStatus4(word);
    }
}

// The range test comes first because n - 1 indexes the rules. Without the commissioning switch the
// window asks which bits to reset, and an empty result writes nothing.
void KrlpPanel::GroupStatusClick(int n) {
    if (!Module() || n < 1 || n > 4) return;
    const GroupWordSpec& g = rules_.groupWords[static_cast<size_t>(n - 1)];
    const int items = g.items ? g.items : Module()->ReadModuleInfo().channels;
    if (ModuleControlWindow::CommissioningSwitch()) {
        window_.StatusLabel1->clear();
        // Writing back exactly what was read resets the bits that were seen. A word of 0x0005
        // resets bits 0 and 2; a bit that rises after the read is not in the word and stays for
        // the next look.
        const uint16_t word = ReadGroupWord(n);
        if (!window_.ReadAnswered()) return;
        WriteGroupWord(n, word);  // every bit that was set is reset in the module
        window_.ShowGroupWord(n, word);
        return;
    }
    if (const std::optional<uint16_t> word =
            window_.AskGroupWord(n, QString::fromLatin1(g.boxCaption), QString::fromLatin1(g.dialogCaption), items))
        WriteGroupWord(n, *word);
}

// ----- toggles --------------------------------------------------------------------------------------

bool KrlpPanel::KillOn(bool statusWordRule) {
    const int cls = Module()->GetDeviceClass();
    // Classes 30 to 32 and 35 to 37 take the state from bit 0x8000 of the status word. Classes 33
    // and 34 lie in the gap and use the kill enable flag like the rest.
    if (statusWordRule && ((cls >= 30 && cls <= 32) || (cls >= 35 && cls <= 37)))
        return (Module()->ReadModuleStatus() & 0x8000) != 0;
    return Module()->ReadKillEnable() != 0;
}

// The new state is the opposite of what the module reports now, not of what the button shows, so a
// stale image cannot reverse the command.
void KrlpPanel::KillClick(QToolButton* button, int imageOff, int imageOn) {
    if (!Module()) return;
    Module()->ReadModuleControl();
    const bool on = Module()->ReadKillEnable() != 0;
    if (!window_.ReadAnswered()) return;
    Module()->SetKillEnable(on ? 0 : 1);
    // Here "on" is the state before the click, so the images are swapped compared with KillHint,
    // where it is the current state.
    KrlpPanelWindow::SetToolImage(button, on ? imageOff : imageOn);
}

void KrlpPanel::KillHint(QToolButton* button, int imageOff, int imageOn, bool statusWordRule) {
    if (!Module()) return;
    const bool on = KillOn(statusWordRule);
    button->setToolTip(on ? QStringLiteral("Kill enable!") : QStringLiteral("Kill disable!"));
    KrlpPanelWindow::SetToolImage(button, on ? imageOn : imageOff);
}

// Toggles from the module's own answer, as KillClick does. The button is not touched here; its
// text follows when AdjustmentHint reads the flag again.
void KrlpPanel::AdjustmentClick() {
    if (!Module()) return;
    Module()->ReadModuleControl();
    const bool on = Module()->ReadAdjustment() != 0;
    if (window_.ReadAnswered()) Module()->SetAdjustment(on ? 0 : 1);
}

void KrlpPanel::AdjustmentHint(QToolButton* button) {
    if (Module())
        button->setToolTip(Module()->ReadAdjustment() ? QStringLiteral("Adjust is true!")
                                                      : QStringLiteral("Adjust is false!"));
}

// Turning the mode on needs the service switch and the mode being off. In the other cases the mode
// ends up off and the short message is sent, even if it was off already. The module gets the
// message directly as a service, and the flag decides how later set values are scaled.
void KrlpPanel::PercentClick(QToolButton* button) {
    if (!Module()) return;
    // The bytes not listed are zero. In both messages the first byte equals the number of bytes
    // that follow it before the zero filling: 2 here, 6 in the calibration message.
    uint8_t message[9] = {2, 0xE0, 0x04};
    if (!percentMode_ && ServiceSwitch()) {
        percentMode_ = true;
        // The identity is requested before the serial number is taken from the model, since the
        // message is addressed by that number.
        Module()->ReadModuleInfo();
        // The final-calibration mode of the module with this serial number.
        const uint32_t s = Module()->GetSerialNumber();
        // The low 24 bits of the serial number go out with the highest byte first: 0x0A1B2C
        // becomes 0x0A, 0x1B, 0x2C.
        const uint8_t calibration[9] = {6,
                                        0xE0,
                                        0x03,
                                        0x00,
                                        static_cast<uint8_t>(s >> 16),
                                        static_cast<uint8_t>(s >> 8),
                                        static_cast<uint8_t>(s)};
        std::copy(std::begin(calibration), std::end(calibration), message);
    } else {
        percentMode_ = false;
    }
    window_.nmt_.SendService(message);
    PercentHint(button);
}

void KrlpPanel::PercentHint(QToolButton* button) const {
    if (!button) return;
    button->setToolTip(percentMode_
                           ? QStringLiteral("Mode final calibration: Values of Vset, Iset, Vmeas and Imeas in percent!")
                           : QStringLiteral("Mode normal resp. test: Real values of Vset, Iset, Vmeas and Imeas!"));
}

// Switching off is one write without a check. Switching on is confirmed by reading the flag back,
// and the hint shows what the module reported.
void KrlpPanel::PwmCalibrationClick(QToolButton* button) {
    if (!Module()) return;
    const bool on = Module()->ReadPwmCalibration() != 0;
    if (!window_.ReadAnswered()) return;
    if (on) {
        Module()->SetPwmCalibration(0);
        button->setToolTip(QStringLiteral("Calibration PWM false"));
        return;
    }
    bool taken = false;
    // Each try writes, waits 100 ms and reads back, so giving up takes at least a second. The
    // binding is tested again after the wait, because the module can be gone by then.
    for (int attempt = 0; attempt < 10 && !taken && Module(); ++attempt) {
        Module()->SetPwmCalibration(1);
        platform::WaitMs(100);
        taken = Module() && Module()->ReadPwmCalibration() != 0;
    }
    button->setToolTip(taken ? QStringLiteral("Calibration PWM true") : QStringLiteral("Calibration PWM false"));
    if (!taken)
        platform::MessageBox(platform::MessageRequest{
            QStringLiteral("%1 did not take the PWM calibration after 10 tries.").arg(ModuleListName()),
            QStringLiteral("Calibration PWM false"), platform::Buttons::Ok, platform::Icon::Warning,
            platform::Answer::Ok});
}

void KrlpPanel::PwmCalibrationHint(QToolButton* button) {
    if (Module())
        button->setToolTip(Module()->ReadPwmCalibration() ? QStringLiteral("Clibration PWM true")
                                                          : QStringLiteral("Clibration PWM false"));
}

// ----- service dialogs ------------------------------------------------------------------------------

void KrlpPanel::SuppliesDialog() {
    if (!Module() || !Supplies) return;
    // The nominal voltage of the channel the refresh handled last, in whole volts.
    const double vnom = std::trunc(Module()->ReadVnominal().first);
    Supplies->SetModule(Module(), which_);
    // The voltage is clamped before the cast because the dialog takes a 16-bit number: 1999.7
    // arrives as 1999, and 40000 as 32767 instead of a value out of range.
    Supplies->SetModuleInfo(static_cast<int16_t>(std::clamp(vnom, -32768.0, 32767.0)), Module()->GetDeviceClass());
    Supplies->show();
    Supplies->raise();
}

// The window's refresh stops for as long as the modal dialog runs, so its requests do not mix with
// the transfer.
void KrlpPanel::FirmwareUpdate() {
    if (!Module() || !KPZFlash) return;
    window_.TimerHVChRefresh->SetEnabled(false);
    {
        // No log-on scan and no status reading meanwhile; the map is painted from cached status.
        const models::MainTimersPause pause(models::LogOnAndStatus);
        KPZFlash->SetInBootLoader(0);
        KPZFlash->SetModuleId(static_cast<uint16_t>(Module()->GetModuleCanId()));
        KPZFlash->SetCommunicator(communicator_);
        // The busy hold and the timer pause last until the end of this block. Both are released,
        // in reverse order, before the refresh timer is started again below.
        const forms::RegistryBusyHold busy;
        KrlpPanelWindow::RunModal(KPZFlash);
    }
    window_.TimerHVChRefresh->SetEnabled(true);
}

void KrlpPanel::ModuleSetup() {
    if (!Module() || !Config) return;
    Config->SetModule(Module(), which_, window_.TimerHVChRefresh);
    Config->SetDeviceClass(Module()->GetDeviceClass());
    Config->show();
    Config->raise();
}

// Nothing is saved when the control word did not come or has bit 0x8000 set.
void KrlpPanel::SaveAllToEeprom() {
    if (!Module()) return;
    const uint16_t control = Module()->ReadModuleControl();
    if (!window_.ReadAnswered() || (control & 0x8000)) return;
    window_.RunEepromSave([this] {
        // The binding is tested inside the callback because it runs from within RunEepromSave,
        // after the test at the top.
        if (Module()) Module()->ReadModuleControl();
    });
}

void KrlpPanel::HardwareLimits() {
    if (!Module() || !HWLim) return;
    HWLim->SetModule(Module(), which_);
    HWLim->SetDeviceClass(Module()->GetDeviceClass());
    HWLim->SetChannel(static_cast<uint8_t>(window_.SelectedChannel()));
    KrlpPanelWindow::RunModal(HWLim);
}

void KrlpPanel::AdcDialog() {
    if (!Module() || !ADCSPS) return;
    ADCSPS->SetModule(Module());
    KrlpPanelWindow::RunModal(ADCSPS);
}

// The dialog is modeless and stays open while the operator works on; FollowSelectionInStatusDialog
// then moves it to a newly selected channel. It opens in insertion mode 0 and outside percent
// mode.
void KrlpPanel::ChannelStatusDialog() {
    if (!Module() || !ChnStatCtrlInfo || percentMode_ || InsertionModeNow() != 0) return;
    ChnStatCtrlInfo->SetModule(Module(), which_);
    ChnStatCtrlInfo->SetChannel(static_cast<uint8_t>(window_.ChannelOfSelection()));
    ChnStatCtrlInfo->show();
    ChnStatCtrlInfo->raise();
}

void KrlpPanel::FollowSelectionInStatusDialog() {
    // Only the channel status dialog this window opened on its module follows its selection.
    if (Module() && ChnStatCtrlInfo && ChnStatCtrlInfo->GetModule() == Module())
        ChnStatCtrlInfo->SetChannel(static_cast<uint8_t>(window_.ChannelOfSelection()));
}

void KrlpPanel::ModuleStatusDialog(bool class60Window) {
    if (!Module()) return;
    // The common base pointer serves the null test and the showing. The module is handed over
    // through the concrete pointers, since SetModule belongs to the two dialog types and not to
    // QDialog.
    QDialog* dialog = class60Window ? static_cast<QDialog*>(frmModuleStatusQ580M7) : ModStatCtrlInfo;
    if (!dialog) return;
    if (class60Window) frmModuleStatusQ580M7->SetModule(Module(), which_);
    else ModStatCtrlInfo->SetModule(Module(), which_);
    dialog->show();
    dialog->raise();
}

void KrlpPanel::DeviceInformation(const QString& label) {
    if (!Module()) return;
    const ModuleInfoRecord info = Module()->ReadModuleInfo();
    if (label.isEmpty()) {
        platform::MessageBox(window_.AddressText(), QStringLiteral("Device information of HV module"),
                             platform::Buttons::Ok);
        return;
    }
    window_.ShowDeviceInformationLabelled(info, label);
}

// The status line is rewritten right after the reset, so it does not go on showing the events that
// were just cleared.
void KrlpPanel::ResetModuleEvents() {
    if (!Module()) return;
    Module()->ResetModuleEvents();
    window_.ShowModuleStatus(QString());
}

void KrlpPanel::RenameLabel(int panel, const QString& prompt) {
    if (!Module() || panel < 0 || panel >= window_.Parameters().channels) return;
    // A text that does not match the access code ends the command without a message, and the label
    // stays.
    if (!platform::MatchesAccessCode(QStringLiteral("WindowSetup"), window_.PasswordText())) return;
    window_.RenameChannel(panel, prompt);
}

// The chooser gets callbacks into ValueMenu, so a bound chosen here passes the same channel test,
// binding test and limits as one from the menu.
void KrlpPanel::BoundsChooser() {
    if (!Module()) return;
    KrlpPanelWindow::RunBoundsChooser(Module()->GetDeviceClass(), [this] { ValueMenu(ValueItem::VoltageBound); },
                                      [this] { ValueMenu(ValueItem::CurrentBound); });
}
