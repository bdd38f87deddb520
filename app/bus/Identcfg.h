// Form TIDCfg (form object IDCfg): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TIDCfg : public QDialog {
    Q_OBJECT
public:
    explicit TIDCfg(QWidget* parent = nullptr);
};

extern TIDCfg* IDCfg;
