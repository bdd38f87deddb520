#include "dialogs/Modulestatus_q580m7.h"

TfrmModuleStatusQ580M7* frmModuleStatusQ580M7 = nullptr;

TfrmModuleStatusQ580M7::TfrmModuleStatusQ580M7(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmModuleStatusQ580M7"));
}
