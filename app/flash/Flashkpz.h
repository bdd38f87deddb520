// Form TKPZFlash (form object KPZFlash): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TKPZFlash : public QDialog {
    Q_OBJECT
public:
    explicit TKPZFlash(QWidget* parent = nullptr);
};

extern TKPZFlash* KPZFlash;
