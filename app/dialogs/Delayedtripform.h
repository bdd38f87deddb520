// Form TdelayedTrip (form object delayedTrip): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TdelayedTrip : public QDialog {
    Q_OBJECT
public:
    explicit TdelayedTrip(QWidget* parent = nullptr);
};

extern TdelayedTrip* delayedTrip;
