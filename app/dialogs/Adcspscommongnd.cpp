/*
 * Shows two converter settings of the bound module in combo boxes and writes the operator's choice
 * back. The position of an item in its box is the position of the number in a constant table, so
 * reading turns a number into an index and OK turns the index into a number again. Each showing
 * reads the module afresh; without a bound module the boxes stay as they are and OK merely closes.
 */
#include "dialogs/Adcspscommongnd.h"

#include "dialogs/ServiceTarget.h"
#include "models/CHVMod24f.h"
#include "platform/Clock.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <span>

TADCSPS* ADCSPS = nullptr;

namespace {

// The order here is the item order of the boxes. Neither table may hold 0, because SelectedValue
// uses 0 for "send nothing".
constexpr std::array<uint16_t, 7> kSampleRates = {5, 10, 25, 50, 60, 100, 500};
constexpr std::array<uint16_t, 6> kFilterSteps = {1, 16, 64, 256, 512, 1024};
constexpr int kPauseMs = 100;  // after each write

QComboBox* MakeBox(QWidget* parent, const char* name, std::span<const uint16_t> values) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    for (uint16_t v : values) box->addItem(QString::number(v));
    // This item gets index values.size(), the distance SelectValue computes when its search finds
    // nothing.
    box->addItem(QStringLiteral("Not valid!"));
    return box;
}

// The item of a value; the last item ("Not valid!") for any other.
void SelectValue(QComboBox* box, std::span<const uint16_t> values, uint16_t value) {
    const auto it = std::find(values.begin(), values.end(), value);
    // A rate of 50 is found at index 3 of kSampleRates; 55 is not found, so the distance is 7, the
    // extra item.
    box->setCurrentIndex(static_cast<int>(it - values.begin()));
}

// The value of the selected item, 0 for "Not valid!".
uint16_t SelectedValue(const QComboBox* box, std::span<const uint16_t> values) {
    const int i = box->currentIndex();
    // The test also covers index -1, which a box without a selection reports.
    return i >= 0 && i < static_cast<int>(values.size()) ? values[static_cast<std::size_t>(i)] : 0;
}

}  // namespace

TADCSPS::TADCSPS(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ADCSPS"));
    setWindowTitle(QStringLiteral("ADC samples per second"));
    CB_ADC_SPS = MakeBox(this, "CB_ADC_SPS", kSampleRates);
    FSteps = MakeBox(this, "FSteps", kFilterSteps);
    Button1 = service::MakeButton(this, QStringLiteral("&OK"), "Button1", [this] { Button1Click(); }, true);
    Button2 = service::MakeButton(this, QStringLiteral("&Cancel"), "Button2", [this] { Button2Click(); });
    auto* layout = new QGridLayout(this);
    layout->addWidget(CB_ADC_SPS, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("SPS"), this), 0, 1);
    layout->addWidget(FSteps, 1, 0);
    layout->addWidget(new QLabel(QStringLiteral("Digital Filter"), this), 1, 1);
    layout->addWidget(Button1, 2, 0);
    layout->addWidget(Button2, 2, 1);
}

void TADCSPS::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormActivate();
}

void TADCSPS::FormActivate() {
    if (!module_) return;
    SelectValue(CB_ADC_SPS, kSampleRates, module_->ReadFilter());
    SelectValue(FSteps, kFilterSteps, module_->ReadFilterSteps().value);
}

void TADCSPS::Button1Click() {
    if (module_) {
        // A setting the dialog cannot express is left untouched in the module, while the other one
        // can still be sent.
        if (const uint16_t rate = SelectedValue(CB_ADC_SPS, kSampleRates)) {
            module_->SetFilter(rate);
            platform::WaitMs(kPauseMs);
        }
        if (const uint16_t steps = SelectedValue(FSteps, kFilterSteps)) {
            ValueCell16 cell;
            cell.value = steps;
            module_->SetFilterSteps(cell);
            platform::WaitMs(kPauseMs);
        }
    }
    accept();
}

void TADCSPS::Button2Click() { reject(); }
