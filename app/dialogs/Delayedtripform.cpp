#include "dialogs/Delayedtripform.h"

TdelayedTrip* delayedTrip = nullptr;

TdelayedTrip::TdelayedTrip(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("delayedTrip"));
}
