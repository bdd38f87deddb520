#include "dialogs/Confighvm.h"

TConfig* Config = nullptr;

TConfig::TConfig(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Config"));
}
