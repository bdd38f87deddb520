// Form TChnEventMaskForm (form object ChnEventMaskForm): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TChnEventMaskForm : public QDialog {
    Q_OBJECT
public:
    explicit TChnEventMaskForm(QWidget* parent = nullptr);
};

extern TChnEventMaskForm* ChnEventMaskForm;
