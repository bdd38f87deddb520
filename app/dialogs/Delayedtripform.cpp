/*
 * Fills and applies the delayed trip settings, which live in two places: a timeout group in the
 * shared GroupTable and the set current of the channel itself. SetChannel comes first, because it
 * fixes the current limit and stores the channel that the other two methods turn into a group
 * number and member mask. FormActivate shows a group only when its mask and type match that
 * channel. Button1Click checks the input against each target channel before it writes anything,
 * then sends the group and after it the set current.
 */
#include "dialogs/Delayedtripform.h"

#include "dialogs/CurrentKrlpModule.h"
#include "dialogs/EditUpDown.h"
#include "dialogs/RadioGroup.h"
#include "dialogs/ServiceTarget.h"
#include "models/CHVMod24f.h"
#include "models/GroupRecord.h"
#include "models/GroupWord.h"
#include "dialogs/GroupBroadcast.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <cmath>
#include <optional>

TdelayedTrip* delayedTrip = nullptr;

namespace {
constexpr double kMicro = 0.000001;       // amperes per microampere
constexpr double kPerAmpere = 1000000.0;  // microamperes per ampere

// A channel's nominal current in whole microamperes, as far as it is known.
struct ChannelNominal {
    // Unanswered is the default state, so an empty result means that the read failed. Button1Click
    // gives the operator a different message for each of the two states without a number.
    enum class State { Known, Unknown, Unanswered };
    State state = State::Unanswered;  // Unknown: the module answered with no number
    double microamperes = 0;
};

// Reads the nominal current with the channel selected through the scope. An invalid cell or a
// failed communication state gives Unanswered, and a NaN or infinite number gives Unknown.
// Fractions are cut off, not rounded, so 0.0000125 A becomes 12 microamperes.
ChannelNominal NominalMicroamperes(CHVMod24f& m, uint8_t channel) {
    dialogs::ChannelScope scope(&m, channel);
    const NominalPairCell nominal = m.ReadInominal();
    if (nominal.valid != ValidMark || m.GetCommState() != CommOk) return {};
    const double microamperes = std::trunc(double(nominal.second) * kPerAmpere);
    if (!std::isfinite(microamperes)) return {ChannelNominal::State::Unknown, 0};
    // Negative readings become 0. The upper bound is the largest 32-bit int, which keeps the cast
    // to int in SetChannel within range.
    return {ChannelNominal::State::Known, std::clamp(microamperes, 0.0, 2147483647.0)};
}
}  // namespace

// The order of the four action texts matters: the index of the selected item is written as the
// action of the group word, and an action read back selects the item with that index.
TdelayedTrip::TdelayedTrip(QWidget* parent)
    : AutomaticGroupDialog(QStringLiteral("delayedTrip"), QStringLiteral("Delayed Trip Settings"),
                           &group0::TripGroupOfChannel, QStringLiteral("Channel configuration"),
                           {"no action", "Turn channel off with ramp", "Turn channel off without ramp",
                            "Turn the whole modile of (without ramp)"},
                           parent) {
    IsetEdit = new QLineEdit(QStringLiteral("0.0"), Body());
    IsetEdit->setObjectName(QStringLiteral("IsetEdit"));
    // The range stays 0 to 0 until SetChannel supplies the nominal current.
    UpDownIset = new EditUpDown(IsetEdit, 0, 0, Body());
    UpDownIset->setObjectName(QStringLiteral("UpDownIset"));
    CheckBox1 = new QCheckBox(QStringLiteral("Turn the channel off when reaching this current."), Body());
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    TimeEdit = new QLineEdit(QStringLiteral("0"), Body());
    TimeEdit->setObjectName(QStringLiteral("TimeEdit"));
    UpDownTime = new EditUpDown(TimeEdit, 0, 4000, Body());
    UpDownTime->setObjectName(QStringLiteral("UpDownTime"));

    auto* grid = new QGridLayout(Body());
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(IsetEdit, 0, 0);
    grid->addWidget(UpDownIset, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("uA"), Body()), 0, 2);
    grid->addWidget(CheckBox1, 1, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Turn off after: "), Body()), 2, 0);
    grid->addWidget(TimeEdit, 2, 1);
    grid->addWidget(UpDownTime, 2, 2);
    grid->addWidget(new QLabel(QStringLiteral("ms"), Body()), 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("Note:"), Body()), 3, 0);
    grid->addWidget(new QLabel(QStringLiteral("Delayed trip is only available in mode Kill Disable!"), Body()), 3, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Note:"), Body()), 4, 0);
    grid->addWidget(new QLabel(QStringLiteral("The Voltage Ramp Speed will be limited to 1% when Delayed Trip is enabled"),
                               Body()),
                    4, 1, 1, 3);
}

void TdelayedTrip::SetChannel(uint8_t channel) {
    CHVMod24f* m = GetModule();
    // For the whole module the limit shown is that of channel 0; Button1Click checks the other
    // channels one by one.
    const uint8_t shown = channel == kWholeModule ? 0 : channel;
    const ChannelNominal nominal = m ? NominalMicroamperes(*m, shown) : ChannelNominal{};
    // While this is false, Button1Click skips its first upper limit check and leaves the decision
    // to the reading made for each target channel.
    nominalKnown_ = nominal.state == ChannelNominal::State::Known;
    const int maximum = static_cast<int>(nominal.microamperes);
    UpDownIset->SetMax(maximum);
    StoreChannel(channel);
    // A nominal the module did not give, or gave as no number, is said to be unknown, not shown as 0.
    const QString range = nominalKnown_ ? QStringLiteral("(0..%1uA)").arg(maximum)
                                        : QStringLiteral("(nominal current unknown)");
    Label1->setText(channel == kWholeModule ? QStringLiteral("Input a Set current %1 for all channels:").arg(range)
                                            : QStringLiteral("Input a Set current %1 for channel %2").arg(range).arg(channel));
}

// Resets the action first, so a group that does not match leaves the form at "no action". The
// texts and the check box keep their former contents in that case.
void TdelayedTrip::FormActivate() {
    ActionRadioGroup->SetItemIndex(0);
    CHVMod24f* m = GetModule();
    const uint8_t c = ShownChannel();
    uint16_t mask = 0;
    // GroupOf fills mask as well as giving the table index, so mask holds nothing useful before
    // this line.
    const GroupRecord& record = GroupTable[GroupOf(c, &mask)];
    const GroupWord word(record.config);
    if (!m || record.members != mask || word.Type() != GroupType::Timeout) return;
    CheckBox1->setChecked(c < 16 && ((mask >> c) & 1u));
    TimeEdit->setText(QString::number(word.Timeout()));
    {
        dialogs::ChannelScope scope(m, c);
        // The module holds amperes and the edit shows microamperes: 0.25 A appears as 250000.
        IsetEdit->setText(group0::DefaultText(static_cast<float>(double(m->ReadIset().value) * kPerAmpere)));
    }
    ActionRadioGroup->SetItemIndex(word.Action());
}

// Works in three stages: parse the texts, check them against every target channel, write. A
// refusal leaves the dialog open with nothing written, while a missing module simply closes it.
void TdelayedTrip::Button1Click() {
    CHVMod24f* m = GetModule();
    if (!m) {
        accept();
        return;
    }
    // Everything typed is checked before the first group goes out.
    const std::optional<int64_t> timeout = service::TypedInteger(TimeEdit->text());
    if (!timeout) return;
    if (*timeout < 0 || *timeout > GroupWord::kMaxTimeout) {
        service::OutOfRange(QStringLiteral("Value of Timeout time not in range (0 to %1)").arg(GroupWord::kMaxTimeout));
        return;
    }
    const std::optional<double> current = service::TypedNumber(IsetEdit->text());
    if (!current) return;
    // The set current lies within the nominal current of every channel it goes to (none for a
    // nominal of 0); a channel whose nominal is not known takes none.
    if (*current < 0 || (nominalKnown_ && *current > UpDownIset->Max())) {
        service::RejectInput(IsetEdit->text());
        return;
    }
    // Checks all targets in a loop of their own, so that a refusal cannot leave the module half
    // written. If 800 is typed and channel 0 allows 1000 but channel 5 only 500, the dialog stops
    // at channel 5 before channel 0 has been changed.
    for (uint8_t c : TargetChannels()) {
        const ChannelNominal nominal = NominalMicroamperes(*m, c);
        // The pointer m does not notice a release, so the module is asked for again before m is
        // used further.
        if (!GetModule()) return;  // released while "Communication error!" was open
        if (nominal.state == ChannelNominal::State::Unanswered) {
            service::OutOfRange(QStringLiteral("The nominal current of channel %1 could not be read; nothing was sent.").arg(c));
            return;
        }
        if (nominal.state == ChannelNominal::State::Unknown) {
            service::OutOfRange(QStringLiteral("The nominal current of channel %1 is unknown; nothing was sent.").arg(c));
            return;
        }
        if (*current > nominal.microamperes) {
            service::RejectInput(IsetEdit->text());
            return;
        }
    }
    const int action = ActionRadioGroup->ItemIndex();
    // A negative index means that no action is selected; it must not reach the cast to uint8_t
    // below.
    if (action < 0) {
        service::NoSelection();
        return;
    }
    for (uint8_t c : TargetChannels()) {
        uint16_t mask = 0;
        const uint8_t g = GroupOf(c, &mask);
        GroupRecord& record = GroupTable[g];
        record.members = mask;
        // The word is built from scratch, so nothing of the former configuration survives. A
        // timeout of 500 with action 1 gives 0xD1F4.
        record.config = GroupWord::TimeoutGroup(static_cast<uint16_t>(*timeout), static_cast<uint8_t>(action)).Bits();
        m->WriteGroup(record, g);
        ValueCellF iset;
        iset.value = static_cast<float>(*current * kMicro);
        // The set current belongs to a channel, so the channel is selected for it; the group write
        // above is addressed by its group number instead.
        dialogs::ChannelScope scope(m, c);
        m->SetIset(iset);
    }
    accept();
}
