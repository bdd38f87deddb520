#include "windows/Hvviset16ch.h"

THV815xxx* HV815xxx = nullptr;

THV815xxx::THV815xxx(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HV815xxx"));
}
