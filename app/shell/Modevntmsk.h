// Form TModEventMaskForm (form object ModEventMaskForm): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TModEventMaskForm : public QDialog {
    Q_OBJECT
public:
    explicit TModEventMaskForm(QWidget* parent = nullptr);
};

extern TModEventMaskForm* ModEventMaskForm;
