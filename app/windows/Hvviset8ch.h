// Form THV833xxx (form object HV833xxx): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class VclTimer;
class CHVMod8Std;

class THV833xxx : public QDialog {
    Q_OBJECT
public:
    explicit THV833xxx(QWidget* parent = nullptr);
    ~THV833xxx() override;

    // ----- services for the models, the main window and the dialogs -----
    // The model the window drives (null while none is bound); no bus traffic.
    CHVMod8Std* GetModule() const { return module_; }
    void SetModule(CHVMod8Std* model) { module_ = model; }

    // Reads group status word n (1 to 4) of the bound model and shows it as "0x" and hexadecimal
    // digits, with the word's binary digits as hint.
    void ShowGroupStatus(int n);

    QComboBox* MBox = nullptr;            // module list
    QLabel* SafetyL = nullptr;            // safety-loop state
    QLabel* StatusLabel1 = nullptr;       // status line: module status texts in red
    VclTimer* TimerHVChRefresh = nullptr;  // refresh timer, one channel per tick
    // Group status words 1 to 4.
    QLabel* ErrV1 = nullptr;
    QLabel* ErrI1 = nullptr;
    QLabel* ErrT1 = nullptr;
    QLabel* ErrS1 = nullptr;

private:
    CHVMod8Std* module_ = nullptr;
    int unbindId_ = 0;  // registration with the registry's unbinding (bus/ModelBinding.h)
};

extern THV833xxx* HV833xxx;
