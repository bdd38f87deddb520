// Form TSupplies (form object Supplies, "Voltage supplies and temperature of module"): the
// internal supply voltages and the temperature of one module, refreshed while the dialog is open.
// The control window that shows the dialog passes its module first. Created once at program start, shown and hidden
// until exit.
#pragma once

#include "dialogs/OpenedModule.h"
#include "models/ValueCells.h"

#include <QDialog>
#include <QString>

#include <cstdint>

class QLabel;
class QLineEdit;
class QToolButton;
class VclTimer;

class TSupplies : public QDialog {
    Q_OBJECT
public:
    explicit TSupplies(QWidget* parent = nullptr);

    // ----- services for the windows and the models -----
    // Nominal voltage (whole volts) and device class for the next showing; no bus traffic.
    void SetModuleInfo(int16_t nominalVoltage, uint8_t deviceClass) {
        NominalVoltage = nominalVoltage;
        ModuleClass = deviceClass;
    }
    // The module of the window that opens the dialog (a classic family's model); no bus traffic.
    template <class Model>
    void SetModule(Model* module) { module_.Set(module); }
    // The same for a KRLP window, which also says which of them it is.
    void SetModule(CHVMod24f* module, ProgramWindow opener) { module_.Set(module, opener); }
    const dialogs::OpenedModule& Module() const { return module_; }
    int16_t GetNominalVoltage() const { return NominalVoltage; }
    uint8_t GetDeviceClass() const { return ModuleClass; }
    VclTimer* SupplyTimer = nullptr;  // display timer; a communication error stops it while it runs

    // ----- handlers -----
    void FormCreate();
    void FormActivate();
    void FormClose();
    void SupplyTimerTimer();
    void ToolButton1Click();  // close
    void ToolButton3Click();  // internal-supplies view on/off

    // Supply position n (1 to 5): caption label and value edit.
    QLabel* PositionLabel(int n) const;
    QLineEdit* PositionEdit(int n) const;

    QLabel* Vcc1 = nullptr;
    QLabel* Vcc2 = nullptr;
    QLabel* Vcc3 = nullptr;
    QLabel* Vcc4 = nullptr;
    QLabel* Vcc5 = nullptr;
    QLineEdit* Vcc_24 = nullptr;
    QLineEdit* Vcc_15 = nullptr;
    QLineEdit* Vcc_5 = nullptr;
    QLineEdit* Vcc15_ = nullptr;
    QLineEdit* Vcc5_ = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* Temp = nullptr;
    QLabel* Temp1 = nullptr;
    QLabel* lblTemp2 = nullptr;
    QLineEdit* txtTemp2 = nullptr;
    QLabel* lblTemp3 = nullptr;
    QLineEdit* txtTemp3 = nullptr;
    QToolButton* ToolButton1 = nullptr;
    QToolButton* ToolButton3 = nullptr;

    SuppliesRecord SuppliesCopy;
    uint8_t ModuleClass = 0;
    int16_t NominalVoltage = 0;
    bool InternalSupplies = false;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Shown {
        int position;     // 1 to 5
        QString caption;  // empty: the design caption
        QString value;
    };
    // Shows exactly the listed positions, the temperature text and, for class 60, the two
    // further temperatures.
    void ShowPositions(std::initializer_list<Shown> shown, const QString& temperature, bool extraTemps = false,
                       const QString& temp2 = QString(), const QString& temp3 = QString());
    // One tick for the classic and I/O card families; false when no window holds a model.
    bool ClassicTick();
    bool KrlpTick();
    bool KrlpViewsTick();

    dialogs::OpenedModule module_;
};

extern TSupplies* Supplies;
