#include "windows/Hvvset16ch.h"

THV831xxx* HV831xxx = nullptr;

THV831xxx::THV831xxx(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HV831xxx"));
}
