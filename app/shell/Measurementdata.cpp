#include "shell/Measurementdata.h"

TMeasDataLog* MeasDataLog = nullptr;

TMeasDataLog::TMeasDataLog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MeasDataLog"));
}
