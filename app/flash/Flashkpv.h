// Form TKPVflash (form object KPVflash): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TKPVflash : public QDialog {
    Q_OBJECT
public:
    explicit TKPVflash(QWidget* parent = nullptr);
};

extern TKPVflash* KPVflash;
