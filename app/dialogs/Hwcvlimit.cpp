/*
 * Shows a module's hardware voltage and current limits in two read-only fields, reading them again
 * on each tick of a 50 ms timer that showing the dialog starts and hiding it stops. A tick picks
 * one of three displays: bare counts when the command line asks for them, percent for the KRLP
 * classes, and otherwise physical units scaled by nominal values. Module, class and channel are
 * set separately and have to match, because the class alone decides which model type the tick asks
 * for.
 */
#include "dialogs/Hwcvlimit.h"

#include "bus/CInit.h"
#include "dialogs/ServiceTarget.h"
#include "models/CHVMod16Std.h"
#include "models/CHVMod244SHP.h"
#include "models/CHVMod24SHP.h"
#include "models/CHVMod24f.h"
#include "models/CHVMod8Std.h"
#include "models/CommGuard.h"
#include "platform/CommandLine.h"
#include "platform/VclTimer.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>

THWLim* HWLim = nullptr;

namespace {

// One shared text for both fields, built on first use, so repeated ticks do not build it again.
const QString& Unsupported() {
    static const QString text = QStringLiteral("unsupported");
    return text;
}

// Only the first program argument counts, in upper or lower case.
bool RawValueSwitch() { return platform::Argument(1).toLower() == QLatin1String("pomvy"); }

// atof gives 0 for a text that does not start with a number, so such firmware counts as older than
// 3.0.
double FirmwareNumber(const ModuleInfoRecord& info) { return std::atof(info.firmware); }

// Saves the model's channel cursor, selects a channel and puts the cursor back on the way out.
template <class Model>
class CursorHold {
public:
    // The model must not be null. The old channel is stored in the initializer list, before the
    // body selects the new one.
    CursorHold(Model* m, uint8_t channel) : m_(m), saved_(m->GetChannel()) { m_->SelectChannel(channel); }
    ~CursorHold() { m_->SelectChannel(saved_); }
    // A copy would put the cursor back a second time, possibly after someone else has moved it.
    CursorHold(const CursorHold&) = delete;
    CursorHold& operator=(const CursorHold&) = delete;

private:
    Model* m_;
    uint8_t saved_;
};

// Classes whose limits are shown in percent. None of them is a case in ScaledTick, so a class
// missing here would get no display at all.
bool IsKrlpClass(uint8_t c) {
    return c == 20 || c == 21 || (c >= 22 && c <= 32) || (c >= 35 && c <= 42) || c == 61 || c == 70 || c == 90;
}

}  // namespace

THWLim::THWLim(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HWLim"));
    setWindowTitle(QStringLiteral("Hardware limits"));
    resize(317, 164);
    Label2 = new QLabel(QStringLiteral("Voltage Limit"), this);
    VLimit = new QLineEdit(QStringLiteral("Voltage limit"), this);
    VLimit->setObjectName(QStringLiteral("VLimit"));
    VLimit->setReadOnly(true);
    UnitLabelV = new QLabel(QStringLiteral("V"), this);
    UnitLabelV->setObjectName(QStringLiteral("UnitLabelV"));
    Label1 = new QLabel(QStringLiteral("Current limit"), this);
    CLimit = new QLineEdit(QStringLiteral("Current limit"), this);
    CLimit->setObjectName(QStringLiteral("CLimit"));
    CLimit->setReadOnly(true);
    UnitLabelI = new QLabel(QStringLiteral("\u00B5A"), this);
    UnitLabelI->setObjectName(QStringLiteral("UnitLabelI"));
    Button1 = new QPushButton(QStringLiteral("&close"), this);
    auto* grid = new QGridLayout(this);
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(VLimit, 1, 0);
    grid->addWidget(UnitLabelV, 1, 1);
    grid->addWidget(Label1, 2, 0);
    grid->addWidget(CLimit, 3, 0);
    grid->addWidget(UnitLabelI, 3, 1);
    grid->addWidget(Button1, 4, 0);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    // FormActivate and FormClose switch this timer; the constructor only prepares it.
    Timer1 = new VclTimer(this, 50, false);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->SetOnTimer([this] { Timer1Timer(); });
}

void THWLim::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

// The timer stops on every way of hiding, so a hidden dialog causes no further limit reads.
void THWLim::hideEvent(QHideEvent* event) {
    FormClose();
    QDialog::hideEvent(event);
}

void THWLim::FormActivate() { Timer1->SetEnabled(true); }
void THWLim::FormClose() { Timer1->SetEnabled(false); }
void THWLim::Button1Click() { close(); }

// The raw switch is tested first and so overrides the class, even for KRLP modules.
void THWLim::Timer1Timer() {
    if (BusRequestsHeld()) return;  // the operator is being asked about a communication error
    if (RawValueSwitch()) RawTick();
    else if (IsKrlpClass(ModuleClass)) KrlpTick();
    else ScaledTick();
}

// Takes the limits in volts and amperes but the nominal current in nanoamperes, hence the factor
// 1e-9: an inom of 1000000 is passed on as 0.001 A. The class's exponents choose the unit labels.
void THWLim::ShowScaled(uint8_t cls, int vnom, int64_t inom, double volts, double amperes) {
    const CInit& format = CurrentInit();
    UnitLabelV->setText(format.GetVoltageExponent(cls) == 3 ? QStringLiteral("kV") : QStringLiteral("V"));
    VLimit->setText(format.FormatValue('V', vnom, volts, cls));
    const double ce = format.GetCurrentExponent(cls);
    // Comparing a double exactly works here because small whole numbers are represented exactly.
    // Any other exponent leaves the label as it was.
    if (ce == -6) UnitLabelI->setText(QStringLiteral("\u00B5A"));
    else if (ce == -3) UnitLabelI->setText(QStringLiteral("mA"));
    else if (ce == 0) UnitLabelI->setText(QStringLiteral("A"));
    CLimit->setText(format.FormatValue('C', static_cast<double>(inom) * 1e-9, amperes, cls));
}

// Families whose limits are per channel: the limit counts are full-scale counts of the channel's
// nominal values.
template <class Model>
void THWLim::ShowChannelLimits(Model* m, double voltageFullScale, double currentPerCount) {
    // Without a model the fields keep their last text.
    if (!m) return;
    NominalRecord nom;
    double v = 0;
    double i = 0;
    {
        // The nominal values and both limits are read under one hold, so they belong to the same
        // channel. The block ends before the display is updated, which puts the cursor back first.
        CursorHold<Model> hold(m, ModuleChannel);
        nom = m->ReadChannelNominal();
        // The bracket is counts per volt: with a full scale of 50000 and a nominal 1000 V it is
        // 50, so a count of 25000 gives 500 V.
        v = m->ReadHwVoltageLimit() / (voltageFullScale / nom.voltage);
        // currentPerCount is the reciprocal of the full scale. With 2e-5, a count of 25000 at a
        // nominal 1000000 nA gives 500000 nA, and 1e-9 turns that into 0.0005 A.
        i = m->ReadHwCurrentLimit() * static_cast<double>(nom.current) * currentPerCount * 1e-9;
    }
    ShowScaled(m->GetDeviceClass(), nom.voltage, nom.current, v, i);
}

void THWLim::ScaledTick() {
    switch (ModuleClass) {
    case 0: {
        CHVMod16Std* m = module_.Mod16();
        if (!m) return;
        // Older firmware gets the text in both fields and its limits are not read.
        if (FirmwareNumber(m->ReadModuleInfo()) < 3.0) {
            VLimit->setText(Unsupported());
            CLimit->setText(Unsupported());
            return;
        }
        const NominalRecord nom = m->ReadModuleNominal();
        // The factor 2e-5 is 1/50000: a count of 40000 at a nominal 500 V gives 400 V.
        const double v = m->ReadHwVoltageLimit() * static_cast<double>(nom.voltage) * 2e-5;
        const double i = m->ReadHwCurrentLimit() * static_cast<double>(nom.current) * 2e-5 * 1e-9;
        ShowScaled(m->GetDeviceClass(), nom.voltage, nom.current, v, i);
        return;
    }
    case 1:
    case 2:
    case 3: {
        CHVMod24SHP* m = module_.Mod24SHP();
        if (!m) return;
        if (FirmwareNumber(m->ReadModuleInfo()) < 3.0) {
            VLimit->setText(Unsupported());
            CLimit->setText(Unsupported());
            return;
        }
        NominalRecord nom;
        double v = 0;
        double i = 0;
        // Captures by reference, so nom must be filled before the call. Full scale is 10000000
        // counts: at a nominal 2000 V that is 5000 counts per volt, and a count of 5000000 gives
        // 1000 V.
        auto limits = [&] {
            v = m->ReadHwVoltageLimit() / (10000000.0 / nom.voltage);
            i = m->ReadHwCurrentLimit() * static_cast<double>(nom.current) * 1e-7 * 1e-9;
        };
        // Class 3 scales by the nominal values of the selected channel and reads its limits while
        // the cursor is held; classes 1 and 2 use the module's nominal values and leave the cursor
        // alone.
        if (ModuleClass == 3) {
            CursorHold<CHVMod24SHP> hold(m, ModuleChannel);
            nom = m->ReadChannelNominal();
            limits();
        } else {
            nom = m->ReadModuleNominal();
            limits();
        }
        ShowScaled(m->GetDeviceClass(), nom.voltage, nom.current, v, i);
        return;
    }
    case 6:
        ShowChannelLimits(module_.Mod8Std(), 50000.0, 2e-5);
        return;
    case 7:
        ShowChannelLimits(module_.Mod244SHP(), 10000000.0, 1e-7);
        return;
    default: return;  // no limits to show for this class
    }
}

void THWLim::KrlpTick() {
    CHVMod24f* m = module_.Mod24f();
    if (!m) return;
    // One decimal only from the grid window, and not for classes 21 and 29.
    const int decimals = (module_.Opener() == ProgramWindow::KrlpGrid && ModuleClass != 21 && ModuleClass != 29) ? 1 : 0;
    // Nothing returns between here and the last line, so the cursor is put back. A new early
    // return would have to restore it too, or use CursorHold.
    const uint8_t saved = m->GetChannel();
    m->SelectChannel(ModuleChannel);
    UnitLabelV->setText(QStringLiteral("%"));
    UnitLabelI->setText(QStringLiteral("%"));
    VLimit->setText(service::PatternText(m->ReadHwVoltageLimit().value, 1, decimals));
    CLimit->setText(service::PatternText(m->ReadHwCurrentLimit().value, 1, decimals));
    m->SelectChannel(saved);
}

// Writes the counts as the model returns them, without nominal values, and leaves the unit labels
// untouched. KRLP classes end in the default branch and keep the earlier texts.
void THWLim::RawTick() {
    switch (ModuleClass) {
    case 0: {
        CHVMod16Std* m = module_.Mod16();
        if (!m) {
            VLimit->setText(Unsupported());
            CLimit->setText(Unsupported());
            return;
        }
        if (FirmwareNumber(m->ReadModuleInfo()) < 3.0) {
            VLimit->setText(Unsupported());
            CLimit->setText(Unsupported());
            return;
        }
        CLimit->setText(QString::number(m->ReadHwCurrentLimit()));
        VLimit->setText(QString::number(m->ReadHwVoltageLimit()));
        return;
    }
    case 1:
    case 2:
    case 3: {
        CHVMod24SHP* m = module_.Mod24SHP();
        if (!m) return;
        if (FirmwareNumber(m->ReadModuleInfo()) < 3.0) {
            VLimit->setText(Unsupported());
            CLimit->setText(Unsupported());
            return;
        }
        CLimit->setText(QString::number(m->ReadHwCurrentLimit()));
        VLimit->setText(QString::number(m->ReadHwVoltageLimit()));
        return;
    }
    case 6: {
        CHVMod8Std* m = module_.Mod8Std();
        if (!m) return;
        CLimit->setText(QString::number(m->ReadHwCurrentLimit()));
        VLimit->setText(QString::number(m->ReadHwVoltageLimit()));
        return;
    }
    case 7: {
        CHVMod244SHP* m = module_.Mod244SHP();
        if (!m) return;
        CLimit->setText(QString::number(m->ReadHwCurrentLimit()));
        VLimit->setText(QString::number(m->ReadHwVoltageLimit()));
        return;
    }
    default: return;
    }
}
