// Form TuserDefinition (form object userDefinition): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class CHVMod24f;

class TuserDefinition : public QDialog {
    Q_OBJECT
public:
    explicit TuserDefinition(QWidget* parent = nullptr);

    // The device-class 40 module whose factory and user nominal values the dialog edits; no bus
    // traffic.
    void SetModule(CHVMod24f* model) { module_ = model; }
    CHVMod24f* GetModule() const { return module_; }

private:
    CHVMod24f* module_ = nullptr;
};

extern TuserDefinition* userDefinition;
