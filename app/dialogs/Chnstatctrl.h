// Form TChnStatCtrlInfo (form object ChnStatCtrlInfo): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

#include <cstdint>

class VclTimer;

class TChnStatCtrlInfo : public QDialog {
    Q_OBJECT
public:
    explicit TChnStatCtrlInfo(QWidget* parent = nullptr);

    // ----- services for the windows and the models -----
    VclTimer* ChStatTimer = nullptr;  // display timer; a communication error stops it while it runs
};

extern TChnStatCtrlInfo* ChnStatCtrlInfo;
