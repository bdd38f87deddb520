// Form TKPVflash (form object KPVflash): created once at program start, shown and hidden until exit.
#pragma once

#include <QDialog>

#include <cstdint>

class TKPVflash : public QDialog {
    Q_OBJECT
public:
    explicit TKPVflash(QWidget* parent = nullptr);

    // The module to program: (line << 12) | module identifier, as GetModuleCanId returns it.
    void SetModuleId(int16_t id) { moduleId_ = id; }
    int16_t GetModuleId() const { return moduleId_; }
    // 1: the module already runs its boot loader (no identity check, no enter-boot-loader message).
    void SetInBootLoader(uint8_t flag) { inBootLoader_ = flag; }
    uint8_t GetInBootLoader() const { return inBootLoader_; }

private:
    int16_t moduleId_ = 0;
    uint8_t inBootLoader_ = 0;
};

extern TKPVflash* KPVflash;
