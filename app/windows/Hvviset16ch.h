// Form THV815xxx (form object HV815xxx): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class THV815xxx : public QDialog {
    Q_OBJECT
public:
    explicit THV815xxx(QWidget* parent = nullptr);
};

extern THV815xxx* HV815xxx;
