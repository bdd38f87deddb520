// Form TPForm (form object PForm): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TPForm : public QDialog {
    Q_OBJECT
public:
    explicit TPForm(QWidget* parent = nullptr);
};

extern TPForm* PForm;
