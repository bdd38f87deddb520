// Form TModEventChnMaskForm (form object ModEventChnMaskForm): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TModEventChnMaskForm : public QDialog {
    Q_OBJECT
public:
    explicit TModEventChnMaskForm(QWidget* parent = nullptr);
};

extern TModEventChnMaskForm* ModEventChnMaskForm;
