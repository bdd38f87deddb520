// Form TGroupStatusMask (form object GroupStatusMask): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TGroupStatusMask : public QDialog {
    Q_OBJECT
public:
    explicit TGroupStatusMask(QWidget* parent = nullptr);
};

extern TGroupStatusMask* GroupStatusMask;
