#include "windows/Hvvset16chflt.h"

THV831xxxf* HV831xxxf = nullptr;

THV831xxxf::THV831xxxf(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HV831xxxf"));
}
