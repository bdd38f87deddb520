// Form TSupplies (form object Supplies): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TSupplies : public QDialog {
    Q_OBJECT
public:
    explicit TSupplies(QWidget* parent = nullptr);
};

extern TSupplies* Supplies;
