// Form TFlashAllKPZs (form object FlashAllKPZs): created once at program start, shown and hidden until exit.
//
// "Program flash update for all KPZ modules of the same device class selected by the name of
// firmware": programs one firmware file into every registered KRLP module that the file's name
// names, one after the other in registry order, over the line-wise boot-loader link. A module is
// named when the upper-cased file name (without its folder) holds the module's firmware-name prefix
// or its device type; a text without "_" counts only as a whole word of the name, words being
// separated by anything but letters, digits and points ("90" names "90_2.01.hex", not
// "R36V4_2.90.hex"). Before the run the dialog shows the modules the name matched and asks.
// Closing the dialog during a run asks as well; the run then stops after its current line and the
// dialog waits for it.
#pragma once

#include "flash/LineFlash.h"

#include <QStringList>

#include <vector>

class CHVMod24f;

namespace flash {
// Whether a file name names a module with this firmware-name prefix or device type.
bool FileNameNames(const QString& fileName, const std::string& prefix, const std::string& deviceType);
// The extra wait after post-flash for the modules whose firmware restarts slowly: classes 25
// ("R36V4") below 2.18 or above 2.49, classes 24 ("R36M4") below 2.04 or above 2.49.
bool NeedsLongRestart(const std::string& prefix, double release);
}  // namespace flash

class TFlashAllKPZs : public flash::LineFlashDialog {
    Q_OBJECT
public:
    using TAKPZPrThread = flash::LineFlashWorker;

    explicit TFlashAllKPZs(QWidget* parent = nullptr);

    // Handlers.
    void FormActivate() override;
    void Button1Click();

    QPushButton* Button1 = nullptr;

    // The run; called only by the worker.
    void RunFlashAll(flash::LineFlashWorker& worker);

protected:
    bool FormCloseQuery() override;
    void RunUpdate(flash::LineFlashWorker& worker) override { RunFlashAll(worker); }

private:
    // The KRLP models of the registry that the chosen file names, in registry order (GUI thread).
    std::vector<CHVMod24f*> MatchingModules(const QString& path, QStringList* names);

    std::vector<CHVMod24f*> confirmed_;  // the modules the operator agreed to update
};

extern TFlashAllKPZs* FlashAllKPZs;
