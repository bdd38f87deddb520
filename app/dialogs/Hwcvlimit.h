// Form THWLim (form object HWLim): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

#include <cstdint>

class VclTimer;

class THWLim : public QDialog {
    Q_OBJECT
public:
    explicit THWLim(QWidget* parent = nullptr);

    // ----- services for the windows and the models -----
    // The device class whose window's module the dialog reads and writes; no bus traffic.
    void SetDeviceClass(uint8_t deviceClass) { deviceClass_ = deviceClass; }
    uint8_t GetDeviceClass() const { return deviceClass_; }
    VclTimer* Timer1 = nullptr;  // display timer; a communication error stops it while it runs

private:
    uint8_t deviceClass_ = 0;
};

extern THWLim* HWLim;
