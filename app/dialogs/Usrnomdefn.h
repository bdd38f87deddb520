// Form TuserDefinition (form object userDefinition): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TuserDefinition : public QDialog {
    Q_OBJECT
public:
    explicit TuserDefinition(QWidget* parent = nullptr);
};

extern TuserDefinition* userDefinition;
