// Form THV815xxx (form object HV815xxx): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class VclTimer;
class CHVModIOStd;

class THV815xxx : public QDialog {
    Q_OBJECT
public:
    explicit THV815xxx(QWidget* parent = nullptr);
    ~THV815xxx() override;

    // ----- services for the models, the main window and the dialogs -----
    // The model the window drives (null while none is bound); no bus traffic.
    CHVModIOStd* GetModule() const { return module_; }
    void SetModule(CHVModIOStd* model) { module_ = model; }
    // Output pair of the selected output: 0 for outputs 0 and 1, 2 for 2 and 3, 4 for 4 and 5,
    // 6 for any other.
    int GetSequenceGroup() const;
    void SetSelectedOutput(int output) { selectedOutput_ = output; }
    int GetSelectedOutput() const { return selectedOutput_; }

    QComboBox* MBox = nullptr;            // module list
    QLabel* StatusLabel1 = nullptr;       // status line: module status texts in red
    VclTimer* TimerHVChRefresh = nullptr;  // refresh timer, one channel per tick

private:
    CHVModIOStd* module_ = nullptr;
    int unbindId_ = 0;  // registration with the registry's unbinding (bus/ModelBinding.h)
    int selectedOutput_ = 0;
};

extern THV815xxx* HV815xxx;
