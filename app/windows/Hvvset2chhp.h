// Form THV862xxx (form object HV862xxx): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class THV862xxx : public QDialog {
    Q_OBJECT
public:
    explicit THV862xxx(QWidget* parent = nullptr);
};

extern THV862xxx* HV862xxx;
