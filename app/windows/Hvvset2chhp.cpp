/*
 * Runs the control window for high precision modules with one or two channels. Each refresh reads
 * one channel, fills its panel and adds to a record line, which is written once the last channel
 * has been read. Entered values are turned into device counts and sent on the channel concerned.
 * The ramp entries offered in the menus follow what the module answers during the refresh. A
 * timer-driven stress test swings channel 1 between zero and its nominal voltage, tied to the
 * model it was started on.
 */
#include "windows/Hvvset2chhp.h"

#include "bus/ModelBinding.h"
#include "dialogs/ServiceTarget.h"
#include "platform/OperatorDialogs.h"
#include "platform/VclTimer.h"

#include <QAction>
#include <QComboBox>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolButton>

#include <cmath>
#include <cstdlib>
#include <limits>

THV862xxx* HV862xxx = nullptr;

namespace {

constexpr int kTickMs = 100;
// The largest count a 24-bit value cell can carry, 16777215; Counts and SendCurrentTrip refuse
// anything above it.
constexpr uint32_t kMaxCount = 0xFFFFFF;

// The signed power of ten of an exponent byte.
int Power(uint8_t exponent) { return static_cast<int8_t>(exponent); }

// The exponent byte is signed: count 12345 with exponent 0xFE (-2) gives 123.45.
double Scaled(uint32_t count, uint8_t exponent) { return count * std::pow(10.0, Power(exponent)); }

const WindowCommand<THV862xxx> kCommands[] = {
    {ChannelCommand, nullptr, "C1", "Select &channel", nullptr, Qt::Key_C, &THV862xxx::C1Click},
    {ChannelCommand, "V1", "V2", "&Vset", nullptr, Qt::Key_V, &THV862xxx::V1Click},
    {ChannelCommand, "I1", "I2", "Current &trip", nullptr, Qt::Key_T, &THV862xxx::I1Click},
    {ChannelCommand, "S1", "S2", "&Start voltage change", nullptr, Qt::Key_S, &THV862xxx::S1Click},
    // Key R opens whichever of the two ramp boxes the module offers (HandleHotkey).
    {ChannelCommand, "R1", "R2", "&Ramp", nullptr, 0, &THV862xxx::R1Click},
    {ChannelCommand, "ER1", "ER2", "&Extended ramp", nullptr, 0, &THV862xxx::ER1Click},
    {ModuleCommand, "L1", "L2", "LAM status", "&LAM status", 0, &THV862xxx::L1Click},
};

}  // namespace

THV862xxx::THV862xxx(QWidget* parent)
    : NimWindow(nim::FrameFor(QStringLiteral("CAN Control of tavr JPV high precision modules"),
                              QStringLiteral("HV862xxx"), 8),
                parent) {
    // The 1000 ms is only a starting value; Strsstest1Click sets the real interval before it
    // enables the timer.
    StressTimer = new VclTimer(this, 1000, false);
    StressTimer->setObjectName(QStringLiteral("StressTimer"));
    StressTimer->SetOnTimer([this] { StressTimerTimer(); });
    BuildTools();
    BuildMenus();
    MBox->setToolTip(QStringLiteral("Module"));
    // The values are shown only; the module is chosen from the main window.
    EnableValueEdits(false);
    // The stress test never drives a model that leaves the registry.
    stressHolder_ = RegisterModelHolder([this](const void* model) {
        // While no test runs stressModel_ is null, so the test for a non-null model keeps a null
        // argument from matching it.
        if (model && model == stressModel_) StopStress();
    });
}

// The registered callback captures this window, so it has to be withdrawn before the window is
// gone.
THV862xxx::~THV862xxx() { UnregisterModelHolder(stressHolder_); }

void THV862xxx::BuildTools() {
    ToolButton5 = AddToolButton("ToolButton5", QStringLiteral("Adjustment"), QStyle::SP_BrowserReload, false,
                                [this] { ToolButton5Click(); });
    HintOnHover(ToolButton5, [this] { ToolButton5MouseMove(); });
    AddInformationTools();
    AddHelpTools();
}

void THV862xxx::BuildMenus() {
    AddInstructionMenus(kCommands);
    AddMenuItem(PopupMenu2, "Statistic1", QStringLiteral("&Statistic"), [this] { Statistic1Click(); });
    PopupMenu2->addSeparator();
    AddMenuItem(PopupMenu2, "Strsstest1", QStringLiteral("Strss test"), [this] { Strsstest1Click(); });
    AddTimerAndHelpMenus([this] { LooptimeL1Click(); });
    // The four actions exist only after AddInstructionMenus has built them from the table, and
    // OfferExtendedRamp dereferences all four, so this order must stay. The menus start with the
    // ordinary ramp until a module answers for the extended one.
    R1 = MenuItem("R1");
    R2 = MenuItem("R2");
    ER1 = MenuItem("ER1");
    ER2 = MenuItem("ER2");
    OfferExtendedRamp(false);
}

void THV862xxx::FormActivate() {
    NimWindow::FormActivate();
    const bool jpv = module_ && module_->GetDeviceClass() == 11;
    setWindowTitle(jpv ? QStringLiteral("Control of tavr JPV high precision supplies")
                       : QStringLiteral("Control of tavr ZPV high precision supplies"));
}

// A spontaneous hide event comes from the window system, for example on minimising, and leaves a
// running test alone; only a hide made by the program ends it.
void THV862xxx::hideEvent(QHideEvent* event) {
    NimWindow::hideEvent(event);
    // A stress test stops with the window: it never drives a module the operator no longer sees.
    if (!event->spontaneous()) StopStress();
}

// ----- formats ------------------------------------------------------------------------------------

int THV862xxx::VoltageDecimals(uint8_t exponent) {
    // One decimal per negative power of ten: exponent -2 gives 2 decimals. Outside -3 to -1 the
    // result -1 makes Formatted fall back to the general number format.
    const int e = Power(exponent);
    return e >= -3 && e <= -1 ? -e : -1;
}

int THV862xxx::CurrentDecimals(uint8_t exponent) {
    // Currents are shown in milliamperes, which takes three decimals off the ampere exponent: at
    // -8 one count is 0.00001 mA, so 5 decimals show it exactly.
    const int magnitude = std::abs(Power(exponent));
    return magnitude >= 7 && magnitude <= 10 ? magnitude - 3 : -1;
}

QString THV862xxx::Formatted(double value, int decimals) {
    return decimals < 0 ? service::GeneralText(value) : service::PatternText(value, 1, decimals);
}

std::optional<uint32_t> THV862xxx::Counts(double value, uint8_t exponent) {
    // The small addend makes up for binary rounding: 0.29 at exponent -2 multiplies to just under
    // 29 and would otherwise be cut to 28.
    const double counts = std::trunc(value * std::pow(10.0, std::abs(Power(exponent))) + 1e-6);
    // Written as a negated comparison so that NaN is refused along with negative counts.
    if (!(counts >= 0) || counts > kMaxCount) return std::nullopt;
    return static_cast<uint32_t>(counts);
}

// ----- the refresh --------------------------------------------------------------------------------

void THV862xxx::RefreshChannel() {
    if (!module_) return;
    // The refresh moves the model's channel selection, so the selection found here is put back at
    // the end. The early return below comes before any selection and needs no restoring.
    const uint8_t saved = module_->GetChannel();
    // Counted before the communication check, so record time goes on even while communication is
    // aborted.
    if (recordInterval_ != 0) ++tickCounter_;
    if (module_->GetCommState() == CommAborted) return;
    const int channels = ReadChannelCount();
    ShowClock();
    ShowChannelCount(channels, false);
    // With two channels the cursor alternates 1, 2, 1, 2, so each panel is refreshed on every
    // second call; with any other count it stays at 1.
    refreshCursor_ = refreshCursor_ == 1 && channels == 2 ? 2 : 1;
    const int ch = refreshCursor_;
    module_->SelectChannel(static_cast<uint8_t>(ch));
    module_->ReadChannelNominal();
    ChannelPanel* p = PanelOf(ch);

    const ValueCell24Exp vm = module_->ReadVmeas();
    p->Vmeas->setText(Formatted(Scaled(vm.value, vm.exponent), VoltageDecimals(vm.exponent)));
    // Channel 1 starts a new line and channel 2 appends to it on the next call, so a two-channel
    // line reads voltage 1, current 1, voltage 2, current 2, time.
    if (ch == 1) recordLine_.clear();
    recordLine_ += p->Vmeas->text() + QLatin1Char(';');
    const ValueCell24Exp im = module_->ReadImeas();
    const int currentDecimals = CurrentDecimals(im.exponent);
    // Amperes become milliamperes here: count 12345 at exponent -8 is shown as 0.12345.
    p->Imeas->setText(Formatted(Scaled(im.value, im.exponent) * 1000, currentDecimals));
    recordLine_ += p->Imeas->text() + QLatin1Char(';');
    // The nominal current is in microamperes, so 1000 marks 1 mA. A trip count of 50000 means 0.5
    // mA on a 500 µA channel but 5 mA on a 2000 µA one.
    const NominalRecord nom = module_->ReadChannelNominal();
    const ValueCell24Exp trip = module_->ReadItrip();
    // The trip counts 10 nA below a maximum of 1 mA, 100 nA from it.
    p->ITrip->setText(Formatted(trip.value * (nom.current < 1000 ? 0.00001 : 0.0001), currentDecimals));
    ShowRamp(p, ch);
    p->Vnom->setText(QString::number(nom.voltage));
    p->Inom->setText(Formatted(static_cast<double>(nom.current) * 0.001, currentDecimals));
    const uint16_t status = module_->ReadChannelStatus();
    // One status word carries both channels, channel 1 in the low byte and channel 2 in the high
    // byte: 0x8401 gives 0x01 and 0x84.
    ShowChannelStatus(ch, static_cast<uint8_t>(ch == 1 ? status & 0xFF : status >> 8));
    // The set voltage is scaled with the exponent of a measured voltage, matching SendSetVoltage,
    // which builds its counts the same way. The time of this reading also stamps the record line.
    const ValueCell24Exp last = module_->ReadVmeas();
    const ValueCell24Exp vset = module_->ReadVset();
    p->Vset->setText(Formatted(Scaled(vset.value, last.exponent), VoltageDecimals(last.exponent)));

    // Only the last channel completes a line, so a due record waits for it and half a line is
    // never written.
    if (ch == channels && RecordDue(kTickMs)) {
        recordLine_ += QString::fromLatin1(last.time) + QLatin1Char(';');
        record_.Write(recordLine_ + QLatin1Char('\n'));
        tickCounter_ = 1;
    }
    module_->SelectChannel(saved);
}

void THV862xxx::ShowRamp(ChannelPanel* panel, int channel) {
    // What was learned about the extended ramp belongs to one module; a different model starts
    // again with both channels unasked.
    if (rampModel_ != module_) {
        rampModel_ = module_;
        noExtendedRamp_ = {};
        extendedRampAnswered_ = false;
    }
    bool& absent = noExtendedRamp_[channel == 2 ? 1 : 0];
    // A module without the extended ramp is asked once per channel: every unanswered request would
    // spend one of the silent retries of the communication-error handling.
    const uint16_t extended = absent ? CHVChnNIMHP::NoExtendedRamp : module_->ReadExtendedRamp();
    if (extended != CHVChnNIMHP::NoExtendedRamp) {
        extendedRampAnswered_ = true;
        // An answer from either channel proves the module has the extended ramp, so the marks of
        // both are cleared and both are asked again. The value is in tenths: 125 shows as 12.5.
        noExtendedRamp_ = {};
        panel->Grad->setText(service::PatternText(extended * 0.1, 1, 1));
        OfferExtendedRamp(true);
        return;
    }
    if (extendedRampAnswered_) {
        OfferExtendedRamp(true);  // one lost reply: the value shown stays until the next answer
        return;
    }
    // Reached only while no channel of this module has ever answered; from now on this channel
    // shows the ordinary ramp without asking first.
    absent = true;
    panel->Grad->setText(QString::number(module_->ReadVramp()));
    OfferExtendedRamp(false);
}

// Exactly one pair of ramp entries is visible and enabled at a time, and HandleHotkey reads that
// state to choose the box for key R.
void THV862xxx::OfferExtendedRamp(bool extended) {
    for (QAction* a : {R1, R2}) {
        a->setVisible(!extended);
        a->setEnabled(!extended);
    }
    for (QAction* a : {ER1, ER2}) {
        a->setVisible(extended);
        a->setEnabled(extended);
    }
}

// ----- value entry --------------------------------------------------------------------------------

bool THV862xxx::SendSetVoltage(double volts) {
    // Counts of the exponent the module measures the channel's voltage in.
    const ValueCell24Exp vm = module_->ReadVmeas();
    // Without an answer the exponent is the one another channel was read with.
    if (!ReadAnswered() || vm.valid != ValidMark) return true;  // told; nothing sent
    // False is returned only for a voltage that cannot be expressed in counts; a failed read above
    // returns true. For example, 500 V at exponent -2 becomes 50000 counts.
    const std::optional<uint32_t> counts = Counts(volts, vm.exponent);
    if (!counts) return false;
    ValueCell24Exp cell = CellOf<ValueCell24Exp>(*counts);
    cell.exponent = vm.exponent;
    module_->SetVset(cell);
    return true;
}

bool THV862xxx::SendCurrentTrip(double milliamperes) {
    // Steps of 10 nA below a maximum of 1 mA, of 100 nA from it.
    const NominalRecord nom = module_->ReadChannelNominal();
    if (!ReadAnswered() || nom.valid != ValidMark) return true;  // told; nothing sent
    // The inverse of the trip display in RefreshChannel: 0.5 mA becomes 50000 counts when the
    // nominal current is 500 µA, and 5000 when it is 2000 µA. The two scalings must be changed
    // together.
    const double counts = std::trunc(milliamperes * (nom.current < 1000 ? 100000 : 10000) + 1e-6);
    if (counts > kMaxCount) return false;
    module_->SetItrip(CellOf<ValueCell24Exp>(static_cast<int64_t>(counts)));
    return true;
}

void THV862xxx::ER1Click() {
    if (!module_) return;
    // Channel and model are noted before the dialog opens, because either may change while it
    // waits. The value goes to the channel it was typed for, and is dropped if the window no
    // longer holds the same model.
    const int ch = NimChannel();
    CHVModNIMHP* const model = module_;
    const QString typed = platform::InputBox(QStringLiteral("Input the extended ramp speed "),
                                             QStringLiteral("of modul ") + AddressText(), PanelOf(ch)->Grad->text());
    if (!StillBound(model)) return;
    const std::optional<double> x = TypedNumber(typed);
    if (!x) return;
    // From 0.1 V/s (the bound lies just under it) to 2500 V/s, in steps of 0.1 V/s.
    if (*x < 0.09999999999 || *x > 2500) {
        ShowRejected(typed);
        return;
    }
    // 12.5 V/s is sent as 125, and the upper bound gives 25000, which fits 16 bits. The addend
    // keeps an entry just under 0.1 that passed the bound from being cut to 0.
    const auto tenths = static_cast<uint16_t>(std::trunc(*x * 10 + 1e-6));
    OnChannel(ch, [&] { module_->SetExtendedRamp(tenths); });
}

// ----- recording ----------------------------------------------------------------------------------

void THV862xxx::Statistic1Click() {
    recording_ = recording_ ? 0 : 1;
    if (!recording_) record_.Close();
    ShowTool(ToolButton12, recording_ != 0);
}

void THV862xxx::ToolButton12Click() {
    QString file = platform::FileDialog(platform::FileRequest{
        true, QString(), QStringLiteral(".\\Data\\*.txt"), QStringLiteral("Data|*.txt"), QString(), true});
    if (file.isEmpty()) return;
    if (!file.contains(QStringLiteral(".txt"))) file += QStringLiteral(".txt");
    OpenRecordFile(file);
}

void THV862xxx::LooptimeL1Click() {
    const QString typed = platform::InputBox(QStringLiteral("interval time [ms]"),
                                             QStringLiteral("input a new value of record time"),
                                             QString::number(recordInterval_));
    const std::optional<int64_t> ms = TypedWhole(typed);
    if (!ms) return;
    if (*ms < 0 || *ms > std::numeric_limits<int32_t>::max()) {
        ShowRejected(typed);
        return;
    }
    // Entries from 0 to 99 are raised to 100 ms, the length of one tick, so an interval entered
    // here is never zero and the refresh goes on counting ticks.
    recordInterval_ = static_cast<int32_t>(std::max<int64_t>(*ms, 100));
    tickCounter_ = 0;
}

// ----- adjustment and access ----------------------------------------------------------------------

void THV862xxx::ToolButton5Click() { ToggleFlag(&CHVModNIMHP::ReadAdjustment, &CHVModNIMHP::SetAdjustment); }

void THV862xxx::ToolButton5MouseMove() {
    HintFromFlag(ToolButton5, &CHVModNIMHP::ReadAdjustment, "Adjustment is true!", "Adjustment is false!");
}

void THV862xxx::ApplyAccess(bool flash, bool adjustment, bool setup) {
    NimWindow::ApplyAccess(flash, adjustment, setup);
    adjustmentAccess_ = adjustment;
    ShowTool(ToolButton5, adjustment);
}

bool THV862xxx::HandleHotkey(int key, bool control) {
    if (control || key != Qt::Key_R) return false;
    if (R1->isVisible() && R1->isEnabled()) R1Click();
    else ER1Click();
    return true;
}

// ----- stress test --------------------------------------------------------------------------------

std::optional<uint32_t> THV862xxx::StressAmplitude() {
    // Both callers run this inside OnChannel for channel 1, since the reads apply to the selected
    // channel. A nominal 4000 V at exponent -1 gives 40000 counts; no result means a nominal of
    // zero or less, or one beyond 24 bits.
    const NominalRecord nom = module_->ReadChannelNominal();
    const ValueCell24Exp vm = module_->ReadVmeas();
    if (nom.voltage <= 0) return std::nullopt;
    return Counts(nom.voltage, vm.exponent);
}

void THV862xxx::Strsstest1Click() {
    if (StressTimer->Enabled()) {
        StopStress();
        return;
    }
    if (!module_) return;
    // Zero doubles as the failure mark: it stays if there is no usable amplitude, and the message
    // below is shown instead of starting the timer.
    int interval = 0;
    OnChannel(1, [&] {
        const std::optional<uint32_t> amplitude = StressAmplitude();
        if (!amplitude) return;
        // The time of a full ramp at 10 V/s.
        interval = static_cast<int>(std::trunc(0.1 * module_->GetChannelNominal().voltage * 1000));
        // The ramp is set before the voltage change starts, because the interval assumes 10 V/s:
        // 4000 V takes 400 s, or 400000 ms.
        module_->SetVramp(10);
        module_->SetVset(CellOf<ValueCell24Exp>(*amplitude));
        module_->StartVoltageChange();
    });
    if (interval <= 0) {
        platform::MessageBox(platform::MessageRequest{
            QStringLiteral("Channel A has no maximum voltage that fits the module: the stress test is not started."),
            QStringLiteral("Strss test"), platform::Buttons::Ok, platform::Icon::Warning, platform::Answer::Ok});
        return;
    }
    // The model is noted before the timer is enabled, since StressTimerTimer stops the test when
    // it differs from the bound one.
    stressModel_ = module_;
    StressTimer->SetInterval(interval);
    StressTimer->SetEnabled(true);
}

void THV862xxx::StressTimerTimer() {
    // Only the model the test was started on, and only while the window holds it.
    if (!module_ || module_ != stressModel_) {
        StopStress();
        return;
    }
    OnChannel(1, [&] {
        const std::optional<uint32_t> amplitude = StressAmplitude();
        if (!amplitude) {
            StopStress();
            return;
        }
        // The direction comes from the set voltage read back, not from a stored flag: if it equals
        // the full amplitude the next target is 0, otherwise the amplitude. The first timer event
        // after the start therefore normally ramps down.
        const uint32_t set = module_->ReadVset().value == *amplitude ? 0 : *amplitude;
        module_->SetVset(CellOf<ValueCell24Exp>(set));
        module_->StartVoltageChange();
    });
}

// May be called when no test is running. It sends nothing to the module, so the last set voltage
// stays in force and a ramp under way is not halted.
void THV862xxx::StopStress() {
    StressTimer->SetEnabled(false);
    stressModel_ = nullptr;
}
