// Form TModStatCtrlInfo (form object ModStatCtrlInfo): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

#include <cstdint>

class VclTimer;

class TModStatCtrlInfo : public QDialog {
    Q_OBJECT
public:
    explicit TModStatCtrlInfo(QWidget* parent = nullptr);

    // ----- services for the windows and the models -----
    VclTimer* MdStatTimer = nullptr;  // display timer; a communication error stops it while it runs
};

extern TModStatCtrlInfo* ModStatCtrlInfo;
