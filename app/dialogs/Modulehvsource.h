// Form THVSource (form object HVSource): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class THVSource : public QDialog {
    Q_OBJECT
public:
    explicit THVSource(QWidget* parent = nullptr);
};

extern THVSource* HVSource;
