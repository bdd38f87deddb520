#include "dialogs/Modulestatus_q580m7.h"

#include "platform/VclTimer.h"

TfrmModuleStatusQ580M7* frmModuleStatusQ580M7 = nullptr;

TfrmModuleStatusQ580M7::TfrmModuleStatusQ580M7(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmModuleStatusQ580M7"));
    MdStatTimer = new VclTimer(this, 1000, false);
    MdStatTimer->setObjectName(QStringLiteral("MdStatTimer"));
}
