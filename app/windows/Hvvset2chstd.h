// Form THV861xxx (form object HV861xxx): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class VclTimer;
class CHVModNIMStd;

class THV861xxx : public QDialog {
    Q_OBJECT
public:
    explicit THV861xxx(QWidget* parent = nullptr);
    ~THV861xxx() override;

    // ----- services for the models, the main window and the dialogs -----
    // The model the window drives (null while none is bound); no bus traffic.
    CHVModNIMStd* GetModule() const { return module_; }
    void SetModule(CHVModNIMStd* model) { module_ = model; }

    QComboBox* MBox = nullptr;            // module list
    QLabel* StatusLabel1 = nullptr;       // status line: module status texts in red
    VclTimer* TimerHVChRefresh = nullptr;  // refresh timer, one channel per tick

private:
    CHVModNIMStd* module_ = nullptr;
    int unbindId_ = 0;  // registration with the registry's unbinding (bus/ModelBinding.h)
};

extern THV861xxx* HV861xxx;
