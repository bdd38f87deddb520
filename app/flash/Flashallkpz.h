// Form TFlashAllKPZs (form object FlashAllKPZs): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

#include "platform/OperatorDialogs.h"

class TCANComunicator;

class TFlashAllKPZs : public QDialog {
    Q_OBJECT
public:
    explicit TFlashAllKPZs(QWidget* parent = nullptr);

    // The registry whose KPZ-family modules are updated in turn (not owned); no bus traffic.
    void SetCommunicator(TCANComunicator* registry) { registry_ = registry; }
    TCANComunicator* GetCommunicator() const { return registry_; }

    // The firmware file dialog; the main window puts one entry per device type in front of its
    // filter before it shows the dialog.
    platform::FileRequest OpenDialog1{false, QString(), QString(), QStringLiteral("hexfile|*.hex|all files|*.*"),
                                      QString(), true};

private:
    TCANComunicator* registry_ = nullptr;
};

extern TFlashAllKPZs* FlashAllKPZs;
