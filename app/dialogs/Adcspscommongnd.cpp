#include "dialogs/Adcspscommongnd.h"

TADCSPS* ADCSPS = nullptr;

TADCSPS::TADCSPS(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ADCSPS"));
}
