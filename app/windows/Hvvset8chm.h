// Form THV832xx3 (form object HV832xx3): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class THV832xx3 : public QDialog {
    Q_OBJECT
public:
    explicit THV832xx3(QWidget* parent = nullptr);
};

extern THV832xx3* HV832xx3;
