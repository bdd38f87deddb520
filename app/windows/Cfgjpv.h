// Form TCfgNIM (form object CfgNIM): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TCfgNIM : public QDialog {
    Q_OBJECT
public:
    explicit TCfgNIM(QWidget* parent = nullptr);
};

extern TCfgNIM* CfgNIM;
