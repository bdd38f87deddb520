#include "windows/Vmecanhviset12ch.h"

THV835xxx* HV835xxx = nullptr;

THV835xxx::THV835xxx(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HV835xxx"));
}
