// Form THV833xxx (form object HV833xxx): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class THV833xxx : public QDialog {
    Q_OBJECT
public:
    explicit THV833xxx(QWidget* parent = nullptr);
};

extern THV833xxx* HV833xxx;
