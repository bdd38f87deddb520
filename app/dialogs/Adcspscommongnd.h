// Form TADCSPS (form object ADCSPS): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TADCSPS : public QDialog {
    Q_OBJECT
public:
    explicit TADCSPS(QWidget* parent = nullptr);
};

extern TADCSPS* ADCSPS;
