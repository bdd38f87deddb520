#include "dialogs/Modulehvsource.h"

THVSource* HVSource = nullptr;

THVSource::THVSource(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HVSource"));
}
