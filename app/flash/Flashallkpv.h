// Form TFlashAllKPVs (form object FlashAllKPVs): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

class TCANComunicator;

class TFlashAllKPVs : public QDialog {
    Q_OBJECT
public:
    explicit TFlashAllKPVs(QWidget* parent = nullptr);

    // The registry whose module list the run walks (not owned); no bus traffic.
    void SetCommunicator(TCANComunicator* registry) { registry_ = registry; }
    TCANComunicator* GetCommunicator() const { return registry_; }

private:
    TCANComunicator* registry_ = nullptr;
};

extern TFlashAllKPVs* FlashAllKPVs;
