// Form THWLim (form object HWLim, "Hardware limits"): the hardware voltage and current limits of a
// module, refreshed every 50 ms while the dialog is open. The control window that shows the dialog
// passes its module first. The dialog leaves the model's channel cursor as it found it. Created once at program start, shown and
// hidden until exit.
#pragma once

#include "dialogs/OpenedModule.h"

#include <QDialog>

#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;
class VclTimer;

class THWLim : public QDialog {
    Q_OBJECT
public:
    explicit THWLim(QWidget* parent = nullptr);

    // ----- services for the windows and the models -----
    // The module of the window that opens the dialog (a KRLP window also says which of them it
    // is); no bus traffic.
    template <class Model>
    void SetModule(Model* module) { module_.Set(module); }
    void SetModule(CHVMod24f* module, ProgramWindow opener) { module_.Set(module, opener); }
    const dialogs::OpenedModule& Module() const { return module_; }
    // The device class of that module; no bus traffic.
    uint8_t SetDeviceClass(uint8_t deviceClass) { return ModuleClass = deviceClass; }
    uint8_t GetDeviceClass() const { return ModuleClass; }
    // The 0-based channel whose nominal values scale the limits; no bus traffic.
    uint8_t SetChannel(uint8_t channel) { return ModuleChannel = channel; }
    uint8_t GetChannel() const { return ModuleChannel; }
    VclTimer* Timer1 = nullptr;  // display timer; a communication error stops it while it runs

    // ----- handlers -----
    void FormActivate();
    void FormClose();
    void Button1Click();
    void Timer1Timer();

    QLabel* Label2 = nullptr;
    QLineEdit* VLimit = nullptr;
    QLabel* UnitLabelV = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* CLimit = nullptr;
    QLabel* UnitLabelI = nullptr;
    QPushButton* Button1 = nullptr;

    uint8_t ModuleClass = 0;
    uint8_t ModuleChannel = 0;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ScaledTick();
    void RawTick();
    void KrlpTick();
    // Unit labels and texts of the scaled display.
    void ShowScaled(uint8_t deviceClass, int vnom, int64_t inom, double volts, double amperes);
    template <class Model>
    void ShowChannelLimits(Model* m, double voltageFullScale, double currentPerCount);

    dialogs::OpenedModule module_;
};

extern THWLim* HWLim;
