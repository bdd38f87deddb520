// Form TResetDlg (form object ResetDlg): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TResetDlg : public QDialog {
    Q_OBJECT
public:
    explicit TResetDlg(QWidget* parent = nullptr);
};

extern TResetDlg* ResetDlg;
