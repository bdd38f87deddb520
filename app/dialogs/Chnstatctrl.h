// Form TChnStatCtrlInfo (form object ChnStatCtrlInfo): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TChnStatCtrlInfo : public QDialog {
    Q_OBJECT
public:
    explicit TChnStatCtrlInfo(QWidget* parent = nullptr);
};

extern TChnStatCtrlInfo* ChnStatCtrlInfo;
