#include "crate/Systemcrate.h"

TCrateContr* CrateContr = nullptr;

TCrateContr::TCrateContr(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CrateContr"));
}
