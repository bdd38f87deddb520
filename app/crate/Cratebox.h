// Form TCrateWin (form object CrateWin): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TCrateWin : public QDialog {
    Q_OBJECT
public:
    explicit TCrateWin(QWidget* parent = nullptr);
};

extern TCrateWin* CrateWin;
