#include "windows/Hvvset8chm.h"

THV832xx3* HV832xx3 = nullptr;

THV832xx3::THV832xx3(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HV832xx3"));
}
