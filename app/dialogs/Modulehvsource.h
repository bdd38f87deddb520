// Form THVSource (form object HVSource, caption "HV Converter"): watches the high-voltage converter
// of the module the channel grid window shows (converter voltage and total current of device type
// "R71S7"), sets the converter's synchronisation frequency and then starts the outside calibration
// program for that module with the arguments "BGN=<number>" and "FRQ=<hertz>". The program is a
// setting: the first line of Calibration.cfg in the settings folder.
//
// The grid window passes its module and shows it modeless with the service switch. Created once
// at program start; closing hides it and stops the timer.
#pragma once

#include "dialogs/BoundModel.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class VclTimer;

class THVSource : public QDialog {
    Q_OBJECT
public:
    explicit THVSource(QWidget* parent = nullptr);

    // The module of the window that opens it (null: none); no bus traffic.
    void SetModule(CHVMod24f* module) { module_ = module; }
    CHVMod24f* GetModule() const { return module_.get(); }

    // The configured calibration program (empty when none is set).
    static QString CalibrationProgram();

    // ----- handlers -----
    void FormActivate();    // starts the timer
    void FormClose();       // stops it, lets the frequency refresh again
    void OnHvSource();      // timer tick
    void Button1Click();    // "&Apply", also Enter in the frequency field
    // The frequency field holds the operator's text: the tick leaves it alone.
    bool Holding() const { return hold_; }

    QLineEdit* ConverterFrequency = nullptr;  // kHz
    QLineEdit* VmeasConverter = nullptr;      // V
    QLineEdit* ImeasTotal = nullptr;          // mA
    QPushButton* Button1 = nullptr;
    VclTimer* HvSourceTimer = nullptr;        // 1000 ms while the window is open

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    BoundModel module_;
    bool hold_ = false;
};

extern THVSource* HVSource;
