// Form TfrmModuleStatusQ580M7 (form object frmModuleStatusQ580M7): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

#include <cstdint>

class VclTimer;

class TfrmModuleStatusQ580M7 : public QDialog {
    Q_OBJECT
public:
    explicit TfrmModuleStatusQ580M7(QWidget* parent = nullptr);

    // ----- services for the windows and the models -----
    VclTimer* MdStatTimer = nullptr;  // display timer; a communication error stops it while it runs
};

extern TfrmModuleStatusQ580M7* frmModuleStatusQ580M7;
