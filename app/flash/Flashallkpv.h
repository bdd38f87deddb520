// Form TFlashAllKPVs (form object FlashAllKPVs): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TFlashAllKPVs : public QDialog {
    Q_OBJECT
public:
    explicit TFlashAllKPVs(QWidget* parent = nullptr);
};

extern TFlashAllKPVs* FlashAllKPVs;
