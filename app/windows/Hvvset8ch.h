// Form THV832xxx (form object HV832xxx): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class THV832xxx : public QDialog {
    Q_OBJECT
public:
    explicit THV832xxx(QWidget* parent = nullptr);
};

extern THV832xxx* HV832xxx;
