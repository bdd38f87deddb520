// Form TConfig (form object Config): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TConfig : public QDialog {
    Q_OBJECT
public:
    explicit TConfig(QWidget* parent = nullptr);
};

extern TConfig* Config;
