// Form THV861xxx (form object HV861xxx): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class THV861xxx : public QDialog {
    Q_OBJECT
public:
    explicit THV861xxx(QWidget* parent = nullptr);
};

extern THV861xxx* HV861xxx;
