// Form THV862xxx (form object HV862xxx): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class VclTimer;
class CHVModNIMHP;

class THV862xxx : public QDialog {
    Q_OBJECT
public:
    explicit THV862xxx(QWidget* parent = nullptr);
    ~THV862xxx() override;

    // ----- services for the models, the main window and the dialogs -----
    // The model the window drives (null while none is bound); no bus traffic.
    CHVModNIMHP* GetModule() const { return module_; }
    void SetModule(CHVModNIMHP* model) { module_ = model; }

    QComboBox* MBox = nullptr;            // module list
    QLabel* StatusLabel1 = nullptr;       // status line: module status texts in red
    VclTimer* TimerHVChRefresh = nullptr;  // refresh timer, one channel per tick

private:
    CHVModNIMHP* module_ = nullptr;
    int unbindId_ = 0;  // registration with the registry's unbinding (bus/ModelBinding.h)
};

extern THV862xxx* HV862xxx;
