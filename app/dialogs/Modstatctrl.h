// Form TModStatCtrlInfo (form object ModStatCtrlInfo): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TModStatCtrlInfo : public QDialog {
    Q_OBJECT
public:
    explicit TModStatCtrlInfo(QWidget* parent = nullptr);
};

extern TModStatCtrlInfo* ModStatCtrlInfo;
