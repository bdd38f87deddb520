// Form TPidParamForm (form object PidParamForm): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TPidParamForm : public QDialog {
    Q_OBJECT
public:
    explicit TPidParamForm(QWidget* parent = nullptr);
};

extern TPidParamForm* PidParamForm;
