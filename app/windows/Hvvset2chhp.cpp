#include "windows/Hvvset2chhp.h"

THV862xxx* HV862xxx = nullptr;

THV862xxx::THV862xxx(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HV862xxx"));
}
