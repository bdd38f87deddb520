// Form TStatGrp (form object StatGrp): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TStatGrp : public QDialog {
    Q_OBJECT
public:
    explicit TStatGrp(QWidget* parent = nullptr);
};

extern TStatGrp* StatGrp;
