// Form TexternalInhibit (form object externalInhibit): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TexternalInhibit : public QDialog {
    Q_OBJECT
public:
    explicit TexternalInhibit(QWidget* parent = nullptr);
};

extern TexternalInhibit* externalInhibit;
