// Form TfrmModuleStatusQ580M7 (form object frmModuleStatusQ580M7): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TfrmModuleStatusQ580M7 : public QDialog {
    Q_OBJECT
public:
    explicit TfrmModuleStatusQ580M7(QWidget* parent = nullptr);
};

extern TfrmModuleStatusQ580M7* frmModuleStatusQ580M7;
