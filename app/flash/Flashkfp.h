// Form TKFPflash (form object KFPflash): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TKFPflash : public QDialog {
    Q_OBJECT
public:
    explicit TKFPflash(QWidget* parent = nullptr);
};

extern TKFPflash* KFPflash;
