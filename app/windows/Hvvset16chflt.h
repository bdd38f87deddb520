// Form THV831xxxf (form object HV831xxxf): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class THV831xxxf : public QDialog {
    Q_OBJECT
public:
    explicit THV831xxxf(QWidget* parent = nullptr);
};

extern THV831xxxf* HV831xxxf;
