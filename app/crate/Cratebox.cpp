#include "crate/Cratebox.h"

TCrateWin* CrateWin = nullptr;

TCrateWin::TCrateWin(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CrateWin"));
}
