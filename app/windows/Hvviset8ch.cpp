#include "windows/Hvviset8ch.h"

THV833xxx* HV833xxx = nullptr;

THV833xxx::THV833xxx(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HV833xxx"));
}
