// Form TMonGrp (form object MonGrp): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TMonGrp : public QDialog {
    Q_OBJECT
public:
    explicit TMonGrp(QWidget* parent = nullptr);
};

extern TMonGrp* MonGrp;
