// Form TModCtrlForm (form object ModCtrlForm): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TModCtrlForm : public QDialog {
    Q_OBJECT
public:
    explicit TModCtrlForm(QWidget* parent = nullptr);
};

extern TModCtrlForm* ModCtrlForm;
