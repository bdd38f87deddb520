/*
 * Sets up a bare named dialog; the constructor leaves the global pointer alone.
 */
#include "bus/Identcfg.h"

TIDCfg* IDCfg = nullptr;

TIDCfg::TIDCfg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("IDCfg"));
}
