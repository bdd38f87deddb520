// Form TBtrForm (form object BtrForm, "Bit rate"): the operator picks a CAN bit rate in kbit/s.
// Mode 0 tells all modules of the line the new rate through service messages on identifier 4
// (enter configuration three times, the rate [D4 hi lo], leave configuration); mode 1 only keeps
// the choice for the caller (the crate window sends it in its own way) and sends nothing.
// Created once at program start, shown modally and hidden until exit. The program's own bit rate
// is the one of the CAN hardware dialog; this dialog does not change it.
#pragma once

#include "models/CHVModIOStd.h"

#include <QDialog>

#include <cstdint>

class QComboBox;
class QPushButton;

class TBtrForm : public QDialog {
    Q_OBJECT
public:
    explicit TBtrForm(QWidget* parent = nullptr);

    // 0: Apply sends the rate to the modules; 1: Apply only keeps it (GetBitRate). Any other
    // value makes Apply do nothing.
    void SetMode(uint8_t mode) { mode_ = mode; }
    uint8_t GetMode() const { return mode_; }
    // The rate kept by the last Apply in mode 1 (kbit/s; 0 before the first).
    uint8_t GetBitRate() const { return bitRate_; }

    // ----- handlers -----
    void FormActivate();   // "125" when nothing is selected yet
    void ApplyClick();     // "&Apply": the dialog stays open
    void CloseClick();     // "&Close"

    // ----- controls (names as on the form) -----
    QComboBox* ComboBox1 = nullptr;  // "20", "50", "100", "125", "250"
    QPushButton* Button1 = nullptr;  // "&Apply"
    QPushButton* Button2 = nullptr;  // "&Close"

protected:
    void showEvent(QShowEvent* event) override;

private:
    CHVModIOStd sender_;  // service messages to identifier 4
    uint8_t mode_ = 0;
    uint8_t bitRate_ = 0;
};

extern TBtrForm* BtrForm;
