#include "dialogs/Trpgroup.h"

TTrpGrp* TrpGrp = nullptr;

TTrpGrp::TTrpGrp(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TrpGrp"));
}
