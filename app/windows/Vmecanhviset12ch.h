// Form THV835xxx (form object HV835xxx): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class THV835xxx : public QDialog {
    Q_OBJECT
public:
    explicit THV835xxx(QWidget* parent = nullptr);
};

extern THV835xxx* HV835xxx;
