#include "flash/Flashkfp.h"

TKFPflash* KFPflash = nullptr;

TKFPflash::TKFPflash(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("KFPflash"));
}
