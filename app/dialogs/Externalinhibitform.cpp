#include "dialogs/Externalinhibitform.h"

TexternalInhibit* externalInhibit = nullptr;

TexternalInhibit::TexternalInhibit(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("externalInhibit"));
}
