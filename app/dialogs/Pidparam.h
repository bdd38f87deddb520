// Form TPidParamForm (form object PidParamForm, caption "PID-Parameters"): the regulation
// parameters of the KRLP modules of device classes 53 and 71: the heating regulation of channel 0
// (constant voltage and constant current, P, I and D) and, for class 71, the emission regulation
// of channel 1 with its minimum and maximum current. The channel grid window binds its module with
// SetModule and shows the dialog modeless. "&Set" sends every parameter and reads them back 3 s
// later.
#pragma once

#include "dialogs/BoundModel.h"

#include <QDialog>

class CHVMod24f;
class QLineEdit;
class QPushButton;
class VclTimer;

class TPidParamForm : public QDialog {
    Q_OBJECT
public:
    explicit TPidParamForm(QWidget* parent = nullptr);

    void SetModule(CHVMod24f* model) { module_ = model; }
    CHVMod24f* GetModule() const { return module_; }

    // ----- handlers -----
    void FormActivate();   // reads and shows the parameters
    void Button2Click();   // "&Set"
    void RefreshTimer();   // one read-back after Set
    void Button1Click();   // "&Close"

    QLineEdit* EditRegHCvP = nullptr;
    QLineEdit* EditRegHCvI = nullptr;
    QLineEdit* EditRegHCvD = nullptr;
    QLineEdit* EditRegHCcP = nullptr;
    QLineEdit* EditRegHCcI = nullptr;
    QLineEdit* EditRegHCcD = nullptr;
    QLineEdit* EditRegECcP = nullptr;
    QLineEdit* EditRegECcI = nullptr;
    QLineEdit* EditRegECcD = nullptr;
    QLineEdit* EditRegMinCurr = nullptr;
    QLineEdit* EditRegMaxCurr = nullptr;
    QPushButton* Button2 = nullptr;  // "&Set"
    QPushButton* Button1 = nullptr;  // "&Close"
    VclTimer* Refresh = nullptr;     // 3000 ms, one shot after Set

protected:
    bool event(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    BoundModel module_;  // letting it go stops the read-back
};

extern TPidParamForm* PidParamForm;
