#include "windows/Hvvset2chstd.h"

THV861xxx* HV861xxx = nullptr;

THV861xxx::THV861xxx(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HV861xxx"));
}
