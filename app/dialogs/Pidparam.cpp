/*
 * Reads and writes regulation parameters through tables that pair each edit with its channel
 * accessors. Activation fills the edits that the device class has. Set parses every edit, sends
 * the values and starts a timer whose tick runs the activation code once more, so the edits end up
 * showing what the module reports.
 */
#include "dialogs/Pidparam.h"

#include "dialogs/CurrentKrlpModule.h"
#include "dialogs/ServiceTarget.h"
#include "models/CHVMod24f.h"
#include "models/CommGuard.h"
#include "platform/VclTimer.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <optional>
#include <vector>

TPidParamForm* PidParamForm = nullptr;

namespace {

// One regulation parameter: its edit and the channel item it shows.
struct Parameter {
    // One entry serves both directions: Show uses the read accessor, Button2Click the write
    // accessor.
    QLineEdit* edit;
    ValueCellF (CHVChn24f::*read)();
    void (CHVChn24f::*write)(ValueCellF);
};

constexpr uint8_t kHeatingChannel = 0;
constexpr uint8_t kEmissionChannel = 1;
// Lifts floats that lie just under their decimal value: 0.7 is held as about 0.69999999 and
// becomes 0.70000099, so its first five decimals read 0.70000 even if the rest is cut off.
constexpr double kShowOffset = 0.000001;  // added to every value shown

// These two tests decide both what is read and what is sent: class 53 has heating only, class 71
// has both.
bool HasHeating(uint8_t deviceClass) { return deviceClass == 53 || deviceClass == 71; }
bool HasEmission(uint8_t deviceClass) { return deviceClass == 71; }

}  // namespace

// The callback looks up Refresh when it runs, not here, which is why it can be handed over before
// the body creates the timer.
TPidParamForm::TPidParamForm(QWidget* parent)
    : QDialog(parent), module_([this] { Refresh->SetEnabled(false); }) {
    setObjectName(QStringLiteral("PidParamForm"));
    setWindowTitle(QStringLiteral("PID-Parameters"));
    Refresh = new VclTimer(this, 3000, false);
    Refresh->setObjectName(QStringLiteral("Refresh"));
    Refresh->SetOnTimer([this] { RefreshTimer(); });

    auto edit = [this](const char* name) {
        // Placeholder text until FormActivate shows a value that was read.
        auto* e = new QLineEdit(QStringLiteral("00.00000"), this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    EditRegHCvP = edit("EditRegHCvP");
    EditRegHCvI = edit("EditRegHCvI");
    EditRegHCvD = edit("EditRegHCvD");
    EditRegHCcP = edit("EditRegHCcP");
    EditRegHCcI = edit("EditRegHCcI");
    EditRegHCcD = edit("EditRegHCcD");
    EditRegECcP = edit("EditRegECcP");
    EditRegECcI = edit("EditRegECcI");
    EditRegECcD = edit("EditRegECcD");
    EditRegMinCurr = edit("EditRegMinCurr");
    EditRegMaxCurr = edit("EditRegMaxCurr");
    Button2 = service::MakeButton(this, QStringLiteral("&Set"), "Button2", [this] { Button2Click(); }, true);
    Button1 = service::MakeButton(this, QStringLiteral("&Close"), "Button1", [this] { Button1Click(); });

    auto* grid = new QGridLayout(this);
    const char* columns[] = {"P", "I", "D"};
    for (int c = 0; c < 3; ++c) grid->addWidget(new QLabel(QString::fromLatin1(columns[c]), this), 0, c + 1);
    const char* rows[] = {"Heating Regulation CV:", "Heating Regulation CC:", "Emission Regulation CC:"};
    QLineEdit* edits[3][3] = {{EditRegHCvP, EditRegHCvI, EditRegHCvD},
                              {EditRegHCcP, EditRegHCcI, EditRegHCcD},
                              {EditRegECcP, EditRegECcI, EditRegECcD}};
    for (int r = 0; r < 3; ++r) {
        grid->addWidget(new QLabel(QString::fromLatin1(rows[r]), this), r + 1, 0);
        for (int c = 0; c < 3; ++c) grid->addWidget(edits[r][c], r + 1, c + 1);
    }
    grid->addWidget(new QLabel(QStringLiteral("min Current"), this), 4, 0);
    grid->addWidget(EditRegMinCurr, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("max Current"), this), 4, 2);
    grid->addWidget(EditRegMaxCurr, 4, 3);
    grid->addWidget(Button2, 5, 2);
    grid->addWidget(Button1, 5, 3);
}

namespace {

std::vector<Parameter> HeatingParameters(const TPidParamForm& f) {
    return {{f.EditRegHCvP, &CHVChn24f::ReadRegCvP, &CHVChn24f::SetRegCvP},
            {f.EditRegHCvI, &CHVChn24f::ReadRegCvI, &CHVChn24f::SetRegCvI},
            {f.EditRegHCvD, &CHVChn24f::ReadRegCvD, &CHVChn24f::SetRegCvD},
            {f.EditRegHCcP, &CHVChn24f::ReadRegCcP, &CHVChn24f::SetRegCcP},
            {f.EditRegHCcI, &CHVChn24f::ReadRegCcI, &CHVChn24f::SetRegCcI},
            {f.EditRegHCcD, &CHVChn24f::ReadRegCcD, &CHVChn24f::SetRegCcD}};
}

// The first three entries use the same accessors as the constant-current heating entries; only the
// channel chosen by the caller tells them apart.
std::vector<Parameter> EmissionParameters(const TPidParamForm& f) {
    return {{f.EditRegECcP, &CHVChn24f::ReadRegCcP, &CHVChn24f::SetRegCcP},
            {f.EditRegECcI, &CHVChn24f::ReadRegCcI, &CHVChn24f::SetRegCcI},
            {f.EditRegECcD, &CHVChn24f::ReadRegCcD, &CHVChn24f::SetRegCcD},
            {f.EditRegMinCurr, &CHVChn24f::ReadRegMinCurrent, &CHVChn24f::SetRegMinCurrent},
            {f.EditRegMaxCurr, &CHVChn24f::ReadRegMaxCurrent, &CHVChn24f::SetRegMaxCurrent}};
}

void Show(CHVMod24f& m, uint8_t channel, const std::vector<Parameter>& parameters) {
    // Must stay alive for the whole loop, because the accessors themselves take no channel.
    dialogs::ChannelScope scope(&m, channel);
    for (const Parameter& p : parameters)
        p.edit->setText(service::PatternText(double((m.*p.read)().value) + kShowOffset, 2, 5));
}

}  // namespace

bool TPidParamForm::event(QEvent* e) {
    const bool handled = QDialog::event(e);
    if (e->type() == QEvent::WindowActivate) FormActivate();
    return handled;
}

// Drops a read-back that is still pending after Set.
void TPidParamForm::hideEvent(QHideEvent* e) {
    Refresh->SetEnabled(false);
    QDialog::hideEvent(e);
}

// Replaces the text of the edits it reads, including values typed but not yet sent, each time the
// window becomes active.
void TPidParamForm::FormActivate() {
    if (!module_) return;
    const uint8_t k = module_->GetDeviceClass();
    // The heating edits follow the module bound now (a module of another class disables them).
    for (const Parameter& p : HeatingParameters(*this)) p.edit->setEnabled(HasHeating(k));
    if (HasHeating(k)) Show(*module_, kHeatingChannel, HeatingParameters(*this));
    if (HasEmission(k)) Show(*module_, kEmissionChannel, EmissionParameters(*this));
}

// Works in two passes: collect, then send. Class 53 gives 6 values, class 71 gives 6 + 5 = 11,
// each kept with its channel.
void TPidParamForm::Button2Click() {
    if (!module_) return;
    const uint8_t k = module_->GetDeviceClass();
    struct Typed {
        uint8_t channel;
        Parameter parameter;
        float value;
    };
    std::vector<Typed> sends;
    auto take = [&](uint8_t channel, const std::vector<Parameter>& parameters) {
        for (const Parameter& p : parameters) {
            // One text that is not a number ends the whole Set, with no parameter sent and the
            // timer not started.
            const std::optional<float> v = service::TypedFloat(p.edit->text());
            if (!v) return false;
            sends.push_back({channel, p, *v});
        }
        return true;
    };
    // Every edit is checked before the first parameter goes out.
    if (HasHeating(k) && !take(kHeatingChannel, HeatingParameters(*this))) return;
    if (HasEmission(k) && !take(kEmissionChannel, EmissionParameters(*this))) return;
    for (const Typed& t : sends) {
        // Chosen anew for each value, since the list holds channel 0 entries followed by channel 1
        // entries.
        dialogs::ChannelScope scope(module_, t.channel);
        ValueCellF cell;
        cell.value = t.value;
        (module_->*t.parameter.write)(cell);
    }
    // Reading back waits for the timer's 3 s instead of following the last write at once.
    Refresh->SetEnabled(true);
}

// While requests are held the timer keeps running, so the read-back is tried again 3 s later.
// Otherwise it is stopped before the read, which makes it a single shot.
void TPidParamForm::RefreshTimer() {
    if (BusRequestsHeld()) return;  // "Communication error!" is being asked
    Refresh->SetEnabled(false);
    FormActivate();
}

// Closing hides the window, and hideEvent then stops the timer.
void TPidParamForm::Button1Click() { close(); }
