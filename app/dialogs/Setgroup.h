// Form TSetGrp (form object SetGrp): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TSetGrp : public QDialog {
    Q_OBJECT
public:
    explicit TSetGrp(QWidget* parent = nullptr);
};

extern TSetGrp* SetGrp;
