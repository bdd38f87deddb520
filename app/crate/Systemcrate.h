// Form TCrateContr (form object CrateContr): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TCrateContr : public QDialog {
    Q_OBJECT
public:
    explicit TCrateContr(QWidget* parent = nullptr);
};

extern TCrateContr* CrateContr;
