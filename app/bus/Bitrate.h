// Form TBtrForm (form object BtrForm): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TBtrForm : public QDialog {
    Q_OBJECT
public:
    explicit TBtrForm(QWidget* parent = nullptr);
};

extern TBtrForm* BtrForm;
