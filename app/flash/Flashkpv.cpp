#include "flash/Flashkpv.h"

TKPVflash* KPVflash = nullptr;

TKPVflash::TKPVflash(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("KPVflash"));
}
