// Form TKrlpChannels (form object KrlpChannels): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TKrlpChannels : public QDialog {
    Q_OBJECT
public:
    explicit TKrlpChannels(QWidget* parent = nullptr);
};

extern TKrlpChannels* KrlpChannels;
