// Form TMeasDataLog (form object MeasDataLog): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TMeasDataLog : public QDialog {
    Q_OBJECT
public:
    explicit TMeasDataLog(QWidget* parent = nullptr);
};

extern TMeasDataLog* MeasDataLog;
