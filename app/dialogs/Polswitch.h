// Form TExgPolSwitch (form object ExgPolSwitch): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TExgPolSwitch : public QDialog {
    Q_OBJECT
public:
    explicit TExgPolSwitch(QWidget* parent = nullptr);
};

extern TExgPolSwitch* ExgPolSwitch;
