// Form THV832xxx (form object HV832xxx): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class VclTimer;
class CHVMod24SHP;

class THV832xxx : public QDialog {
    Q_OBJECT
public:
    explicit THV832xxx(QWidget* parent = nullptr);
    ~THV832xxx() override;

    // ----- services for the models, the main window and the dialogs -----
    // The model the window drives (null while none is bound); no bus traffic.
    CHVMod24SHP* GetModule() const { return module_; }
    void SetModule(CHVMod24SHP* model) { module_ = model; }

    QComboBox* MBox = nullptr;            // module list
    QLabel* SafetyL = nullptr;            // safety-loop state
    QLabel* StatusLabel1 = nullptr;       // status line: module status texts in red
    VclTimer* TimerHVChRefresh = nullptr;  // refresh timer, one channel per tick

private:
    CHVMod24SHP* module_ = nullptr;
    int unbindId_ = 0;  // registration with the registry's unbinding (bus/ModelBinding.h)
};

extern THV832xxx* HV832xxx;
