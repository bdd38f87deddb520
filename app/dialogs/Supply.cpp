/*
 * Shows the supply voltages and temperature of one module and rereads them from the bus while the
 * dialog is visible. Showing the dialog starts a timer and hiding it stops it. Each tick picks a
 * reading routine by ModuleClass; the routine reads through the model held in module_, works on
 * SuppliesCopy and hands formatted texts to ShowPositions. The opening window has to pass the
 * module and its class first, since both steer the tick. The timer runs fast until a reading is on
 * screen, then slows down.
 */
#include "dialogs/Supply.h"

#include "dialogs/ServiceTarget.h"
#include "models/CHVMod16Std.h"
#include "models/CHVMod244SHP.h"
#include "models/CHVMod24SHP.h"
#include "models/CHVMod24f.h"
#include "models/CHVMod8Std.h"
#include "models/CHVModIOStd.h"
#include "models/CommGuard.h"
#include "platform/CommandLine.h"
#include "platform/OperatorDialogs.h"
#include "platform/ScreenPlacement.h"
#include "platform/VclTimer.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

TSupplies* Supplies = nullptr;

namespace {

// Tick intervals in milliseconds: the short one lasts until a reading has been shown, so the
// dialog fills soon after opening; the long one then spares the bus.
constexpr int kFirstInterval = 100;
constexpr int kShownInterval = 3000;

const char* const kDesignCaption[5] = {"Vcc +24V", "Vcc +15V", "Vcc  +5V", "Vcc -15V", "Vcc  -5V"};

// Entries of the KRLP float record.
enum Entry { kLine = 0, kP24 = 1, kP15 = 2, kP5 = 3, kN15 = 4, kIdx6 = 5, kTemp = 6, kIdx4 = 7 };

// Classic records hold tenths of a unit: a raw 243 stands for 24.3.
QString Tenths(unsigned raw) { return service::GeneralText(raw * 0.1); }
QString Two(float v) { return service::PatternText(v, 2, 2); }    // "00.00" (also "##00.00")
QString Three(float v) { return service::PatternText(v, 1, 3); }  // "0.000"

// Classes the tick can read. A class added here but neither to IsViewClass nor to a branch of
// KrlpTick would fall into the last branch there, which is written for class 60.
bool ClassHasRow(uint8_t c) {
    if (c <= 8 || c == 254) return true;
    if (c >= 20 && c <= 32) return true;
    if (c >= 38 && c <= 43) return true;
    return c == 53 || c == 60 || c == 61 || c == 70 || c == 71 || c == 90;
}

// Classes read by KrlpViewsTick. Of the classes with a row this leaves 20, 22, 23, 29 to 32, 43
// and 60 to KrlpTick.
bool IsViewClass(uint8_t c) {
    return c == 21 || (c >= 24 && c <= 28) || (c >= 38 && c <= 42) || c == 53 || c == 61 || c == 70 || c == 71 ||
           c == 90;
}

}  // namespace

TSupplies::TSupplies(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Supplies"));
    setWindowTitle(QStringLiteral("Voltage supplies and temperature of module"));
    setFixedSize(436, 216);
    auto* grid = new QGridLayout(this);
    // Entry i is supply position i + 1. PositionLabel and PositionEdit repeat this order, so
    // position 4 is Vcc4 with Vcc15_; the arrays have to change together.
    QLabel** labels[5] = {&Vcc1, &Vcc2, &Vcc3, &Vcc4, &Vcc5};
    QLineEdit** edits[5] = {&Vcc_24, &Vcc_15, &Vcc_5, &Vcc15_, &Vcc5_};
    const char* editNames[5] = {"Vcc_24", "Vcc_15", "Vcc_5", "Vcc15_", "Vcc5_"};
    for (int i = 0; i < 5; ++i) {
        *labels[i] = new QLabel(QString::fromLatin1(kDesignCaption[i]), this);
        (*labels[i])->setObjectName(QStringLiteral("Vcc%1").arg(i + 1));
        *edits[i] = new QLineEdit(this);
        (*edits[i])->setObjectName(QString::fromLatin1(editNames[i]));
        (*edits[i])->setEnabled(false);
        grid->addWidget(*labels[i], 0, i);
        grid->addWidget(*edits[i], 1, i);
    }
    Label5 = new QLabel(QStringLiteral("Module temperature"), this);
    Temp = new QLineEdit(this);
    Temp->setObjectName(QStringLiteral("Temp"));
    Temp->setEnabled(false);
    Temp1 = new QLabel(QStringLiteral("\u00B0 C"), this);
    lblTemp2 = new QLabel(QStringLiteral("Temp 2 (\u00B0C)"), this);
    txtTemp2 = new QLineEdit(this);
    txtTemp2->setEnabled(false);
    lblTemp3 = new QLabel(QStringLiteral("Temp 3 (\u00B0C)"), this);
    txtTemp3 = new QLineEdit(this);
    txtTemp3->setEnabled(false);
    for (QWidget* w : {static_cast<QWidget*>(lblTemp2), static_cast<QWidget*>(txtTemp2),
                       static_cast<QWidget*>(lblTemp3), static_cast<QWidget*>(txtTemp3)})
        w->setVisible(false);
    grid->addWidget(Label5, 2, 0);
    grid->addWidget(Temp, 2, 1);
    grid->addWidget(Temp1, 2, 2);
    grid->addWidget(lblTemp2, 3, 0);
    grid->addWidget(txtTemp2, 3, 1);
    grid->addWidget(lblTemp3, 3, 2);
    grid->addWidget(txtTemp3, 3, 3);
    ToolButton1 = new QToolButton(this);
    ToolButton1->setText(QStringLiteral("Close"));
    ToolButton1->setToolTip(QStringLiteral("Close"));
    ToolButton3 = new QToolButton(this);
    ToolButton3->setVisible(false);
    ToolButton3->setEnabled(false);
    grid->addWidget(ToolButton1, 4, 0);
    grid->addWidget(ToolButton3, 4, 1);
    connect(ToolButton1, &QToolButton::clicked, this, [this] { ToolButton1Click(); });
    connect(ToolButton3, &QToolButton::clicked, this, [this] { ToolButton3Click(); });

    SupplyTimer = new VclTimer(this, kFirstInterval, false);
    SupplyTimer->setObjectName(QStringLiteral("SupplyTimer"));
    SupplyTimer->SetOnTimer([this] { SupplyTimerTimer(); });
    FormCreate();
}

void TSupplies::FormCreate() { PlaceWindowFromScreenFile(this, 9); }

// The button for the internal view appears if the first program argument matches in upper or lower
// case. Nothing hides it again afterwards.
void TSupplies::FormActivate() {
    SupplyTimer->SetEnabled(true);
    if (platform::Argument(1).toLower() == QLatin1String("wuf")) {
        ToolButton3->setVisible(true);
        ToolButton3->setEnabled(true);
    }
}

// Going back to the short interval lets the next showing read after 100 ms instead of 3 s.
void TSupplies::FormClose() {
    SupplyTimer->SetEnabled(false);
    SupplyTimer->SetInterval(kFirstInterval);
}

void TSupplies::ToolButton1Click() { close(); }
// The other view appears with the next tick, which can be up to 3 s away.
void TSupplies::ToolButton3Click() { InternalSupplies = !InternalSupplies; }

// Starting and stopping hang on the show and hide events, so closing by button, by window frame or
// from code ends the bus reads alike.
void TSupplies::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

void TSupplies::hideEvent(QHideEvent* event) {
    FormClose();
    QDialog::hideEvent(event);
}

// Gives null for n outside 1 to 5. ShowPositions stays within that range and uses the result
// unchecked.
QLabel* TSupplies::PositionLabel(int n) const {
    QLabel* const labels[5] = {Vcc1, Vcc2, Vcc3, Vcc4, Vcc5};
    return n >= 1 && n <= 5 ? labels[n - 1] : nullptr;
}

QLineEdit* TSupplies::PositionEdit(int n) const {
    QLineEdit* const edits[5] = {Vcc_24, Vcc_15, Vcc_5, Vcc15_, Vcc5_};
    return n >= 1 && n <= 5 ? edits[n - 1] : nullptr;
}

// Looks up each of the five positions in the list, so an unlisted one is hidden and an empty list
// leaves just the temperature. Were a position listed twice, the later entry would win.
void TSupplies::ShowPositions(std::initializer_list<Shown> shown, const QString& temperature, bool extraTemps,
                              const QString& temp2, const QString& temp3) {
    for (int n = 1; n <= 5; ++n) {
        const Shown* s = nullptr;
        for (const Shown& candidate : shown)
            if (candidate.position == n) s = &candidate;
        PositionLabel(n)->setVisible(s != nullptr);
        PositionEdit(n)->setVisible(s != nullptr);
        if (!s) continue;
        // The caption is set on each showing, because an earlier module may have left another one,
        // such as "Vcc-12V" at position 4.
        PositionLabel(n)->setText(s->caption.isEmpty() ? QString::fromLatin1(kDesignCaption[n - 1]) : s->caption);
        PositionEdit(n)->setText(s->value);
    }
    Temp->setText(temperature);
    for (QWidget* w : {static_cast<QWidget*>(lblTemp2), static_cast<QWidget*>(txtTemp2),
                       static_cast<QWidget*>(lblTemp3), static_cast<QWidget*>(txtTemp3)})
        w->setVisible(extraTemps);
    if (extraTemps) {
        txtTemp2->setText(temp2);
        txtTemp3->setText(temp3);
    }
}

// A tick that shows nothing leaves the interval alone. After opening, the dialog therefore retries
// every 100 ms until a model is present and its communication is not aborted.
void TSupplies::SupplyTimerTimer() {
    if (BusRequestsHeld()) return;  // the operator is being asked about a communication error
    const uint8_t c = ModuleClass;
    if (!ClassHasRow(c)) {
        // The timer slows down but keeps running, so a readable class set later through
        // SetModuleInfo is still picked up.
        SupplyTimer->SetInterval(kShownInterval);
        return;
    }
    bool shown = false;
    if (c <= 8 || c == 254) shown = ClassicTick();
    else if (IsViewClass(c)) shown = KrlpViewsTick();
    else shown = KrlpTick();
    if (shown) SupplyTimer->SetInterval(kShownInterval);
}

// Each branch asks module_ for the model of its family. A null model or an aborted communication
// returns false before the supplies are read and leaves the last texts on screen.
bool TSupplies::ClassicTick() {
    const uint8_t c = ModuleClass;
    // s and the two lambdas refer to SuppliesCopy itself, so calls made after the assignments
    // below see the new record; a copy here would show the values of the previous tick. b counts
    // from 1: b(5) reads supply[4].
    const SuppliesRecord& s = SuppliesCopy;
    auto b = [&s](int n) { return Tenths(s.supply[n - 1]); };
    auto t = [&s] { return Tenths(s.temperature); };
    if (c == 0) {
        CHVMod16Std* m = module_.Mod16();
        if (!m || m->GetCommState() == CommAborted) return false;
        SuppliesCopy = m->ReadSupplies();
        ShowPositions({{1, {}, b(1)}, {2, {}, b(2)}, {3, {}, b(3)}, {4, {}, b(4)}, {5, {}, b(5)}}, t());
    } else if (c == 1 || c == 2 || c == 3) {
        CHVMod24SHP* m = module_.Mod24SHP();
        if (!m || m->GetCommState() == CommAborted) return false;
        SuppliesCopy = m->ReadSupplies();
        ShowPositions({{1, {}, b(1)}, {2, {}, b(2)}, {3, {}, b(3)}}, t());
    } else if (c == 6) {
        CHVMod8Std* m = module_.Mod8Std();
        if (!m || m->GetCommState() == CommAborted) return false;
        SuppliesCopy = m->ReadSupplies();
        ShowPositions({{1, {}, b(1)}, {2, {}, b(2)}, {3, {}, b(3)}, {4, {}, b(4)}, {5, {}, b(5)}}, t());
    } else if (c == 7) {
        CHVMod244SHP* m = module_.Mod244SHP();
        if (!m || m->GetCommState() == CommAborted) return false;
        SuppliesCopy = m->ReadSupplies();
        ShowPositions({{1, {}, b(1)}, {2, {}, b(2)}, {3, {}, b(3)}}, t());
    } else {  // I/O cards: 4, 5, 8, 254
        CHVModIOStd* m = module_.ModIOStd();
        if (!m || m->GetCommState() == CommAborted) return false;
        SuppliesCopy = m->ReadSupplies();
        // Class 4 has no position 2 and carries another caption at position 1; the other I/O
        // classes keep the design captions.
        if (c == 4) ShowPositions({{1, QStringLiteral("Vcc +12V"), b(1)}, {3, {}, b(3)}, {5, {}, b(5)}}, t());
        else ShowPositions({{1, {}, b(1)}, {2, {}, b(2)}, {3, {}, b(3)}, {5, {}, b(5)}}, t());
    }
    return true;
}

bool TSupplies::KrlpTick() {
    const uint8_t c = ModuleClass;
    CHVMod24f* m = module_.Mod24f();
    if (!m || m->GetCommState() == CommAborted) return false;
    // e points into SuppliesCopy. Assigning a whole record overwrites the entries in place, so e
    // then gives the new values.
    float* e = SuppliesCopy.krlp;
    const QString p12 = QStringLiteral("Vcc+12V");
    const QString n12 = QStringLiteral("Vcc-12V");
    if (c == 20 || c == 29) {
        SuppliesCopy = m->ReadSupplies();
        ShowPositions({{2, p12, Two(e[kP15])}, {3, {}, Three(e[kP5])}, {4, n12, Two(e[kN15])}, {5, {}, Three(e[kIdx6])}},
                      Two(e[kTemp]));
    } else if (c == 22 || c == 23) {
        // Classes 22 and 23 show the temperature alone; SuppliesCopy is not touched.
        const ValueCellF t = m->ReadTemperature();
        ShowPositions({}, Two(t.value));
    } else if (c >= 30 && c <= 32) {
        SuppliesCopy = m->ReadSupplies();
        // The low byte of the device record decides which supplies are shown. Bit 0x40 is tested
        // first and wins: 0x60 takes the first branch, 0x20 the second and 0x00 the last.
        const uint8_t record = static_cast<uint8_t>(m->ReadDeviceRecord().value & 0xFF);
        if (record & 0x40) {
            // This single read has to follow ReadSupplies, which would otherwise overwrite the
            // entry.
            e[kP5] = m->ReadSupplyP5();
            const ValueCellF t = m->ReadTemperature();
            ShowPositions({{2, p12, Two(e[kP15])}, {3, {}, Three(e[kP5])}, {4, n12, Two(e[kN15])}}, Two(t.value));
        } else if (record & 0x20) {
            const ValueCellF t = m->ReadTemperature();
            ShowPositions({{2, p12, Two(e[kP15])}, {4, n12, Two(e[kN15])}}, Two(t.value));
        } else {
            const ValueCellF t = m->ReadTemperature();
            ShowPositions({{1, {}, Three(e[kP24])}, {5, QStringLiteral("Vcc+24V"), Three(e[kIdx6])}}, Two(t.value));
        }
    } else if (c == 43) {
        const ValueCellF t = m->ReadTemperature();
        ShowPositions({}, Two(t.value));
    } else {  // 60
        // The full record comes first, because it replaces the whole of SuppliesCopy; the
        // temperature and line voltage read singly are then put into it.
        SuppliesCopy = m->ReadSupplies();
        const ValueCellF t = m->ReadTemperature();
        e[kTemp] = t.value;
        e[kLine] = m->ReadLineVoltage();
        const float t2 = m->ReadTemperature2();
        const float t3 = m->ReadTemperature3();
        ShowPositions({{1, QStringLiteral("AC 230 V"), Two(e[kLine])}, {2, {}, Two(e[kP15])}, {4, {}, Two(e[kN15])}},
                      Two(t.value), true, Two(t2), Two(t3));
    }
    return true;
}

// InternalSupplies chooses between a short view of two or three supplies and a view of all five
// positions. The opener matters too, as the KrlpGrid window gets different reads for some classes.
bool TSupplies::KrlpViewsTick() {
    const uint8_t c = ModuleClass;
    const bool fromGrid = module_.Opener() == ProgramWindow::KrlpGrid;
    float* e = SuppliesCopy.krlp;
    if (!InternalSupplies) {
        CHVMod24f* m = module_.Mod24f();
        if (!m || m->GetCommState() == CommAborted) return false;
        e[kP24] = m->ReadSupplyP24();
        e[kP5] = m->ReadSupplyP5();
        // The -24V supply needs the full record, and the class is asked of the model here, not
        // taken from ModuleClass.
        const bool withMinus24 =
            fromGrid && (m->GetDeviceClass() == 38 || m->GetDeviceClass() == 39);
        if (withMinus24) SuppliesCopy = m->ReadSupplies();
        // Read after the full record, whose assignment would replace this entry.
        e[kTemp] = m->ReadTemperature().value;
        if (withMinus24)
            ShowPositions({{1, {}, Two(e[kP24])}, {3, {}, Three(e[kP5])}, {5, QStringLiteral("Vcc -24V"), Three(e[kIdx4])}},
                          Two(e[kTemp]));
        else
            ShowPositions({{1, {}, Two(e[kP24])}, {3, {}, Three(e[kP5])}}, Two(e[kTemp]));
        return true;
    }
    CHVMod24f* m = module_.Mod24f();
    if (!m || m->GetCommState() == CommAborted) return false;
    if ((c == 70 || c == 39 || c == 38) && fromGrid) {
        e[kP24] = m->ReadSupplyP24();
        e[kP5] = m->ReadSupplyP5();
        // From the grid, classes 38, 39 and 70 show this view only if the third program argument
        // matches exactly, case included.
        if (platform::Argument(3) != QLatin1String("qax")) {
            // The timer stops before the box opens: the box keeps events running, and further
            // ticks would open more boxes over it.
            SupplyTimer->SetEnabled(false);
            platform::MessageBox(QStringLiteral("The intern supplies are visible  only in mode 1.Wuf!"), QString(),
                                 platform::Buttons::Ok);
            // Closing hides the dialog, and FormClose restores the short interval. Returning false
            // keeps SupplyTimerTimer from setting the long one over it.
            close();
            return false;
        }
        e[kP15] = m->ReadSupplyP15();
        e[kN15] = m->ReadSupplyN15();
    } else {
        SuppliesCopy = m->ReadSupplies();
    }
    auto g = [](float v) { return service::GeneralText(v); };
    ShowPositions({{1, {}, g(e[kP24])}, {2, {}, g(e[kP15])}, {3, {}, g(e[kP5])}, {4, {}, g(e[kN15])}, {5, {}, g(e[kIdx6])}},
                  g(e[kTemp]));
    return true;
}
