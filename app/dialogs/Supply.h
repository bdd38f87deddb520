// Form TSupplies (form object Supplies): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

#include <cstdint>

class VclTimer;

class TSupplies : public QDialog {
    Q_OBJECT
public:
    explicit TSupplies(QWidget* parent = nullptr);

    // ----- services for the windows and the models -----
    // Nominal voltage (whole volts) and device class for the next showing; no bus traffic.
    void SetModuleInfo(int16_t nominalVoltage, uint8_t deviceClass) {
        nominalVoltage_ = nominalVoltage;
        deviceClass_ = deviceClass;
    }
    int16_t GetNominalVoltage() const { return nominalVoltage_; }
    uint8_t GetDeviceClass() const { return deviceClass_; }
    VclTimer* SupplyTimer = nullptr;  // display timer; a communication error stops it while it runs

private:
    int16_t nominalVoltage_ = 0;
    uint8_t deviceClass_ = 0;
};

extern TSupplies* Supplies;
