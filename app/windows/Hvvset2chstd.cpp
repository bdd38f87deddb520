/*
 * Shows one module channel per refresh tick and sends typed set values back to it. RefreshChannel
 * moves refreshCursor_ on, selects that channel on the model, copies its readings to the panel and
 * adds them to recordLine_; a finished cycle may move that line into recordList_. Typed text takes
 * the other way: a panel callback, the range check in TypedEntry, a whole-number check, then a
 * 16-bit cell sent through OnChannel. Stat1Click creates and drops the list that the refresh fills
 * and ToolButton12Click saves.
 */
#include "windows/Hvvset2chstd.h"

#include "dialogs/ServiceTarget.h"
#include "platform/OperatorDialogs.h"
#include "platform/TextFile.h"
#include "platform/VclTimer.h"
#include "windows/RecordFile.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolButton>

#include <cmath>

THV861xxx* HV861xxx = nullptr;

namespace {

// Must equal the period at which RefreshChannel is called, because RecordFile::Due gets it
// together with a tick count: 10 ticks stand for 1000 ms.
constexpr int kTickMs = 100;

// Microamperes shown in milliamperes.
QString Milliamperes(double microamperes) { return service::PatternText(microamperes * 0.001, 1, 4); }

// The commands of the menus and their hot keys.
const WindowCommand<THV861xxx> kCommands[] = {
    {ChannelCommand, nullptr, "C1", "Select &channel", nullptr, Qt::Key_C, &THV861xxx::C1Click},
    {ChannelCommand, "V1", "V2", "&Vset", nullptr, Qt::Key_V, &THV861xxx::V1Click},
    {ChannelCommand, "I1", "I2", "Current &trip", nullptr, Qt::Key_T, &THV861xxx::I1Click},
    {ChannelCommand, "S1", "S2", "&Start voltage change", nullptr, Qt::Key_S, &THV861xxx::S1Click},
    {ChannelCommand, "R1", "R2", "&Ramp", nullptr, Qt::Key_R, &THV861xxx::R1Click},
    {ModuleCommand, "L1", "L2", "&LAM status", nullptr, 0, &THV861xxx::L1Click},
};

}  // namespace

THV861xxx::THV861xxx(QWidget* parent)
    : NimWindow(nim::FrameFor(QStringLiteral("CAN Control of tavr JPV / KPV standard modules"),
                              QStringLiteral("HV861xxx"), 7),
                parent) {
    BuildTools();
    BuildMenus();
    // Panels count from 0 and the entry methods from 1, hence index + 1: the first panel enters
    // values for channel 1 (A).
    for (ChannelPanel* p : Panels) {
        p->onVsetEnter = [this](int index, const QString& text) { SetVoltageFromText(text, index + 1); };
        p->onCurrentEnter = [this](int index, const QString& text) { SetCurrentTripFromText(text, index + 1); };
    }
    recordInterval_ = 1;  // every complete cycle
}

THV861xxx::~THV861xxx() = default;

void THV861xxx::BuildTools() {
    AddInformationTools();
    ToolButton3 = AddToolButton("ToolButton3", QStringLiteral("Hotkeys enabled!"), QStyle::SP_ComputerIcon, true,
                                [this] { ToolButton3Click(); });
    HotkeyButton = ToolButton3;
    AddHelpTools();
}

void THV861xxx::BuildMenus() {
    AddInstructionMenus(kCommands);
    AddMenuItem(PopupMenu2, "Stat1", QStringLiteral("&Statistic"), [this] { Stat1Click(); });
    AddTimerAndHelpMenus([this] { LooptimeL1Click(); });
}

// ----- the refresh --------------------------------------------------------------------------------

void THV861xxx::RefreshChannel() {
    // Without a model, or after an aborted communication, nothing is read and the panel texts stay
    // as they were.
    if (!module_ || module_->GetCommState() == CommAborted) return;
    const int channels = ReadChannelCount();
    ShowClock();
    ShowChannelCount(channels, true);
    // A, B, A, B on a two-channel module; A on every tick otherwise.
    refreshCursor_ = refreshCursor_ == 1 && ReadChannelCount() == 2 ? 2 : 1;
    const int ch = refreshCursor_;
    // The reads below name no channel, so the selection has to come first; otherwise the values of
    // one channel would land in the panel of the other.
    module_->SelectChannel(static_cast<uint8_t>(ch));
    const NominalRecord nom = module_->ReadChannelNominal();
    ChannelPanel* p = PanelOf(ch);
    // With the hot keys off the operator may be typing in an edit, so a modified one is not
    // overwritten. With them on, the module's value replaces the text. QLineEdit::setText clears
    // the modified flag, so an edit follows the module again after that.
    const bool keepTyped = !HotkeysOn();

    const ValueCell16 vm = module_->ReadVmeas();
    p->Vmeas->setText(QString::number(vm.value));
    // Emptied only at channel A, so that on a two-channel module the fields of B follow those of A
    // in the same line.
    if (ch == 1) recordLine_.clear();
    RecordField(p->Vmeas->text(), vm.time);
    const ValueCell16 im = module_->ReadImeas();
    p->Imeas->setText(Milliamperes(im.value));
    RecordField(p->Imeas->text(), im.time);
    if (!keepTyped || !p->ITrip->isModified()) p->ITrip->setText(Milliamperes(module_->ReadItrip().value));
    p->Grad->setText(QString::number(module_->ReadVramp()));
    p->Vnom->setText(QString::number(nom.voltage));
    p->Inom->setText(Milliamperes(static_cast<double>(nom.current)));
    const uint16_t status = module_->ReadChannelStatus();
    // One 16-bit word carries both channels, A in the low byte and B in the high byte: 0x8104
    // gives 0x04 for A and 0x81 for B.
    ShowChannelStatus(ch, static_cast<uint8_t>(ch == 1 ? status & 0xFF : status >> 8));
    if (!keepTyped || !p->Vset->isModified()) p->Vset->setText(QString::number(module_->ReadVset().value));

    // Ticks count even while nothing is recorded, which is why Stat1Click sets the counter back to
    // 0 at the start. An interval of 0 stops the count.
    if (recordInterval_ != 0) ++tickCounter_;
    if (recordList_) {
        // A line at the end of each complete cycle, once the record time has passed.
        const bool cycleDone = ReadChannelCount() == 1 || ch == 2;
        // A cycle that ends before the record time is up leaves no line: its text is cleared at
        // the next channel A, and the counter runs on until a line is appended.
        if (cycleDone && RecordFile::Due(tickCounter_, recordInterval_, kTickMs)) {
            recordList_->append(recordLine_);
            tickCounter_ = 0;
        }
    }
    StatusLabel3->setText(MBox->currentText());
}

// ----- value entry --------------------------------------------------------------------------------

void THV861xxx::SendVset(int channel, int64_t volts) {
    // No range check here: the caller has already had TypedEntry refuse values above 0xFFFF.
    ValueCell16 cell = CellOf<ValueCell16>(volts);
    OnChannel(channel, [&] { module_->SetVset(cell); });
}

bool THV861xxx::SendSetVoltage(double volts) {
    // The fraction is cut before the limit is tested, so 65535.9 is sent as 65535, while 65536
    // returns false and sends nothing.
    const double whole = std::trunc(volts);
    if (whole > 0xFFFF) return false;
    module_->SetVset(CellOf<ValueCell16>(static_cast<int64_t>(whole)));
    return true;
}

bool THV861xxx::SendCurrentTrip(double milliamperes) {
    // Microamperes; a hair added so that a typed 1.001 stays 1001.
    const double microamperes = std::trunc(milliamperes * 1000 + 1e-6);
    // The field ends at 65535 microamperes: 65.535 mA is sent, 65.536 mA returns false.
    if (microamperes > 0xFFFF) return false;
    module_->SetItrip(CellOf<ValueCell16>(static_cast<int64_t>(microamperes)));
    return true;
}

std::optional<double> THV861xxx::TypedEntry(const QString& text, int channel, bool trip, int* target) {
    if (!module_) return std::nullopt;
    // The entry goes to its own channel on a two-channel module, else to the channel the refresh
    // left the cursor on; it is checked against that channel's maximum and the 16-bit field.
    *target = ReadChannelCount() > 1 ? channel : module_->GetChannel();
    // The maximum comes from the module; without an answer there is nothing to check against and
    // the entry is dropped.
    const std::optional<NominalRecord> answered = AnsweredNominal(*target);
    if (!answered) return std::nullopt;
    const NominalRecord nom = *answered;
    const std::optional<double> x = TypedNumber(text);
    if (!x) return std::nullopt;
    // Volts, or milliamperes against Imax in microamperes.
    const double raw = trip ? *x * 1000 : *x;
    const double bound = trip ? static_cast<double>(nom.current) : nom.voltage;
    // A maximum of 0 refuses every entry, even 0. Example for a trip with Imax 1000 microamperes:
    // 0.5 gives raw 500 and passes, 1.5 gives 1500 and is rejected.
    if (bound <= 0 || *x < 0 || raw > bound || raw > 0xFFFF) {
        ShowRejected(text);
        return std::nullopt;
    }
    return raw;
}

void THV861xxx::SetVoltageFromText(const QString& text, int channel) {
    int target = 1;
    // Only the range check and the target are taken from this call; the number sent is parsed
    // again from the text as a whole number.
    if (!TypedEntry(text, channel, false, &target)) return;
    // Whole volts only.
    const std::optional<int64_t> volts = TypedWhole(text);
    if (volts) SendVset(target, *volts);
}

void THV861xxx::SetCurrentTripFromText(const QString& text, int channel) {
    int target = 1;
    const std::optional<double> microamperes = TypedEntry(text, channel, true, &target);
    if (!microamperes) return;
    // Whole microamperes only: at most three decimals of a milliampere.
    const double whole = std::round(*microamperes);
    // The tolerance absorbs binary rounding: 1.001 mA may come out a hair under 1001 and is still
    // taken as 1001, whereas 0.5005 mA gives 500.5, half a microampere from a whole number, and is
    // refused.
    if (std::fabs(*microamperes - whole) > 1e-6) {
        service::NotANumber(QString::number(*microamperes, 'g', 15), true);
        return;
    }
    OnChannel(target, [&] { module_->SetItrip(CellOf<ValueCell16>(static_cast<int64_t>(whole))); });
}

// ----- recording ----------------------------------------------------------------------------------

void THV861xxx::Stat1Click() {
    recording_ = recording_ ? 0 : 1;
    if (recording_) {
        if (!recordList_) recordList_ = std::make_unique<QStringList>();
        // Starts the record time at the click, not at the ticks counted before it.
        tickCounter_ = 0;
    } else {
        recordList_.reset();  // unsaved lines are let go
    }
    ShowTool(ToolButton12, recording_ != 0);
}

void THV861xxx::ToolButton12Click() {
    if (!recordList_) return;
    const QString file = platform::FileDialog(platform::FileRequest{
        true, QString(), QStringLiteral(".\\Data\\*.txt"), QStringLiteral("Data|*.txt"), QString(), true});
    if (file.isEmpty()) return;
    QByteArray bytes;
    // Lines are stored as Latin-1 with CR LF ends, whatever the platform.
    for (const QString& line : *recordList_) bytes += line.toLatin1() + "\r\n";
    QString error;
    // Saving leaves the list in place: recording goes on, and a later save writes the earlier
    // lines again along with the new ones.
    if (platform::WriteFileAtomic(file, bytes, &error)) return;
    platform::MessageBox(platform::MessageRequest{
        QStringLiteral("The measurement cannot be saved to %1: %2").arg(QDir::toNativeSeparators(file), error),
        QStringLiteral("Save mesurement"), platform::Buttons::Ok, platform::Icon::Error, platform::Answer::Ok});
}
