// Form TKPZFlash (form object KPZFlash): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

#include <cstdint>

class TCANComunicator;

class TKPZFlash : public QDialog {
    Q_OBJECT
public:
    explicit TKPZFlash(QWidget* parent = nullptr);

    // The identifier word of the module to program.
    void SetModuleId(uint16_t id) { moduleId_ = id; }
    uint16_t GetModuleId() const { return moduleId_; }
    // The registry used to find the module's device class and to log the other modules off and on.
    void SetCommunicator(TCANComunicator* registry) { registry_ = registry; }
    TCANComunicator* GetCommunicator() const { return registry_; }
    // 1: the module already runs its boot loader (start-up hand-over); 0: search the module list and
    // send the enter-boot-loader command as usual.
    void SetInBootLoader(uint8_t flag) { inBootLoader_ = flag; }
    uint8_t GetInBootLoader() const { return inBootLoader_; }

private:
    uint16_t moduleId_ = 0;
    TCANComunicator* registry_ = nullptr;
    uint8_t inBootLoader_ = 0;
};

extern TKPZFlash* KPZFlash;
