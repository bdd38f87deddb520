// Form TTempForm (form object TempForm): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TTempForm : public QDialog {
    Q_OBJECT
public:
    explicit TTempForm(QWidget* parent = nullptr);
};

extern TTempForm* TempForm;
