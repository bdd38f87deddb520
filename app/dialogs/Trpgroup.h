// Form TTrpGrp (form object TrpGrp): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TTrpGrp : public QDialog {
    Q_OBJECT
public:
    explicit TTrpGrp(QWidget* parent = nullptr);
};

extern TTrpGrp* TrpGrp;
