#include "flash/Flashallkpv.h"

TFlashAllKPVs* FlashAllKPVs = nullptr;

TFlashAllKPVs::TFlashAllKPVs(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FlashAllKPVs"));
}
