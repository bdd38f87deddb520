#include "dialogs/Supply.h"

#include "platform/VclTimer.h"

TSupplies* Supplies = nullptr;

TSupplies::TSupplies(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Supplies"));
    SupplyTimer = new VclTimer(this, 1000, false);
    SupplyTimer->setObjectName(QStringLiteral("SupplyTimer"));
}
