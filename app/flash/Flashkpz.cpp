#include "flash/Flashkpz.h"

TKPZFlash* KPZFlash = nullptr;

TKPZFlash::TKPZFlash(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("KPZFlash"));
}
