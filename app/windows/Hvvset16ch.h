// Form THV831xxx (form object HV831xxx): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class VclTimer;
class CHVMod16Std;

class THV831xxx : public QDialog {
    Q_OBJECT
public:
    explicit THV831xxx(QWidget* parent = nullptr);

    // ----- services for the models, the main window and the dialogs -----
    // The model the window drives (null while none is bound); no bus traffic.
    CHVMod16Std* GetModule() const { return module_; }
    void SetModule(CHVMod16Std* model) { module_ = model; }

    QComboBox* MBox = nullptr;            // module list
    QLabel* StatusLabel1 = nullptr;       // status line: module status texts in red
    VclTimer* TimerHVChRefresh = nullptr;  // refresh timer, one channel per tick

private:
    CHVMod16Std* module_ = nullptr;
};

extern THV831xxx* HV831xxx;
