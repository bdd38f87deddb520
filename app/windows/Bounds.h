// Form TBoundForm (form object BoundForm): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TBoundForm : public QDialog {
    Q_OBJECT
public:
    explicit TBoundForm(QWidget* parent = nullptr);
};

extern TBoundForm* BoundForm;
