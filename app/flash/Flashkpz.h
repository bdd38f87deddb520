// Form TKPZFlash (form object KPZFlash): created once at program start, shown and hidden until exit.
//
// "program flash of KPZ module": programs or compares the firmware of one KPZ-family module, or of
// a crate controller from release 3, over the line-wise boot-loader link (KpzBootLink). The operator
// picks a file and presses one of three buttons: flash (mode 3), compare (mode 4), or flash and
// compare (mode 5); a worker runs the update while the dialog shows the module's answers, and every
// matched echo goes to the compare log "S19comp.txt" in the folder "Hex" of the settings folder.
// Opened by the start-up hand-over for a module that announced its boot loader ([15 99]), by the
// crate window and by the KRLP windows for their module; the dialog refuses to close during a run.
#pragma once

#include "flash/LineFlash.h"

#include <cstdint>

class TKPZFlash : public flash::LineFlashDialog {
    Q_OBJECT
public:
    using TAKPZPrThread = flash::LineFlashWorker;

    explicit TKPZFlash(QWidget* parent = nullptr);

    // The identifier word of the module to program (bit 0 clear); 0 after the close button.
    void SetModuleId(uint16_t id) { moduleId_ = id; }
    uint16_t GetModuleId() const { return moduleId_; }
    // 1: the module already runs its boot loader (start-up hand-over); 0: search the module list and
    // send the enter-boot-loader command as usual.
    void SetInBootLoader(uint8_t flag) { inBootLoader_ = flag; }
    uint8_t GetInBootLoader() const { return inBootLoader_; }
    // "Finished!" once a run has ended, the failure text when it failed; empty while none has.
    QString GetStatusText() const { return statusText_; }

    // Handlers.
    void FormActivate() override;
    void Button1Click();  // flash
    void Button2Click();  // compare
    void Button3Click();  // flash and compare
    void CloseBtnClick() override;

    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;

    // The compare log of the runs.
    static QString CompareLogPath();

protected:
    bool FormCloseQuery() override;
    void RunUpdate(flash::LineFlashWorker& worker) override;

private:
    uint16_t moduleId_ = 0;
    uint8_t inBootLoader_ = 0;
    QString statusText_;
};

extern TKPZFlash* KPZFlash;
