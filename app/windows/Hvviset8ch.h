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

    // ----- services for the models, the main window and the dialogs -----
    // The model the window drives (null while none is bound); no bus traffic.
    CHVMod8Std* GetModule() const { return module_; }
    void SetModule(CHVMod8Std* model) { module_ = model; }

    QComboBox* MBox = nullptr;            // module list
    QLabel* SafetyL = nullptr;            // safety-loop state
    QLabel* StatusLabel1 = nullptr;       // status line: module status texts in red
    VclTimer* TimerHVChRefresh = nullptr;  // refresh timer, one channel per tick

private:
    CHVMod8Std* module_ = nullptr;
};

extern THV833xxx* HV833xxx;
