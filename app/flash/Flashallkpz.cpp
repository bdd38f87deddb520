#include "flash/Flashallkpz.h"

TFlashAllKPZs* FlashAllKPZs = nullptr;

TFlashAllKPZs::TFlashAllKPZs(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FlashAllKPZs"));
}
