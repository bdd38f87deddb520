// Form TFlashAllKPZs (form object FlashAllKPZs): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TFlashAllKPZs : public QDialog {
    Q_OBJECT
public:
    explicit TFlashAllKPZs(QWidget* parent = nullptr);
};

extern TFlashAllKPZs* FlashAllKPZs;
