#include "windows/Hvviset8chf.h"

THV834xxx* HV834xxx = nullptr;

THV834xxx::THV834xxx(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HV834xxx"));
}
