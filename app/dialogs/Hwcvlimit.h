// Form THWLim (form object HWLim): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class THWLim : public QDialog {
    Q_OBJECT
public:
    explicit THWLim(QWidget* parent = nullptr);
};

extern THWLim* HWLim;
