#include "dialogs/Supply.h"

TSupplies* Supplies = nullptr;

TSupplies::TSupplies(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Supplies"));
}
