// Form THV834xxx (form object HV834xxx): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class THV834xxx : public QDialog {
    Q_OBJECT
public:
    explicit THV834xxx(QWidget* parent = nullptr);
};

extern THV834xxx* HV834xxx;
