// Form THV831xxx (form object HV831xxx): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class THV831xxx : public QDialog {
    Q_OBJECT
public:
    explicit THV831xxx(QWidget* parent = nullptr);
};

extern THV831xxx* HV831xxx;
