// Form TDBTNMT (form object DBTNMT): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TDBTNMT : public QDialog {
    Q_OBJECT
public:
    explicit TDBTNMT(QWidget* parent = nullptr);
};

extern TDBTNMT* DBTNMT;
