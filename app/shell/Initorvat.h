// Form TPrfDlg (form object PrfDlg): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TPrfDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPrfDlg(QWidget* parent = nullptr);
};

extern TPrfDlg* PrfDlg;
