// Form TADCSPS (form object ADCSPS, caption "ADC samples per second"): the sample rate of a KRLP
// module's measurement converter and the step count of its digital filter. The KRLP windows bind
// their module with SetModule and show it modal; activation shows what the module holds ("Not
// valid!" for a value the dialog does not offer), OK sends the chosen valid values and closes.
#pragma once

#include "dialogs/BoundModel.h"
#include <QDialog>

class CHVMod24f;
class QComboBox;
class QPushButton;

class TADCSPS : public QDialog {
    Q_OBJECT
public:
    explicit TADCSPS(QWidget* parent = nullptr);

    void SetModule(CHVMod24f* model) { module_ = model; }
    CHVMod24f* GetModule() const { return module_; }

    // ----- handlers -----
    void FormActivate();  // reads both settings and selects their items
    void Button1Click();  // "&OK"
    void Button2Click();  // "&Cancel": nothing is sent

    QComboBox* CB_ADC_SPS = nullptr;  // "SPS"
    QComboBox* FSteps = nullptr;      // "Digital Filter"
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    BoundModel module_;
};

extern TADCSPS* ADCSPS;
