#include "dialogs/Usrnomdefn.h"

TuserDefinition* userDefinition = nullptr;

TuserDefinition::TuserDefinition(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("userDefinition"));
}
