/*
 * Sets up a bare named dialog; the constructor leaves the global pointer alone.
 */
#include "bus/Idtnmt.h"

TDBTNMT* DBTNMT = nullptr;

TDBTNMT::TDBTNMT(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DBTNMT"));
}
