// Form TIDCfg (form object IDCfg, "Configurate Identifier"): gives one module a new module address
// by software through the address service on identifier 4 of the line, then brings the module's
// model and its registry entry up to date. It acts on the module the main window's Identifier
// command passes (an I/O card or a KRLP module), never on a module another window shows.
//
// Showing the dialog sends enter-configuration [C8] and shows the address the module in
// address-service mode reports; Enter in the address edit changes it; every close sends
// leave-configuration [C4]. Created once at program start, shown modally and hidden until exit.
#pragma once

#include "dialogs/OpenedModule.h"
#include "models/CHVModIOStd.h"  // TNmt

#include <QDialog>
#include <QString>

#include <cstdint>

class QLabel;
class QLineEdit;
class CHVMod24f;
class TCANComunicator;

// What the identifier dialog and the main window's Identifier command do to the two windows
// whose module can get a new address. The default reaches THV815xxx and TKrlpChannels; tests
// install their own.
class IdentifierWindows {
public:
    virtual ~IdentifierWindows() = default;
    virtual void BindIoCard(CHVModIOStd* model);  // THV815xxx::SetModule
    virtual void BindGrid(CHVMod24f* model);      // TKrlpChannels::SetModule
    // Stops the grid window's refresh timer, closes the window and lets go of its module.
    virtual void CloseGrid();
};
IdentifierWindows& IdWindows();
// Installs the windows seam (null restores the default).
void SetIdentifierWindows(IdentifierWindows* windows);

// Registry name of a module at an address: the prefix followed by the address in two digits.
QString IdentifierEntryName(const QString& prefix, int address);

class TIDCfg : public QDialog {
    Q_OBJECT
public:
    explicit TIDCfg(QWidget* parent = nullptr);

    void SetCommunicator(TCANComunicator* registry) { registry_ = registry; }
    TCANComunicator* GetCommunicator() const { return registry_; }
    // The module the address change acts on (an I/O card or a KRLP module; one at a time), and
    // none. No bus traffic.
    void SetModule(CHVModIOStd* module) { module_.Set(module); }
    void SetModule(CHVMod24f* module) { module_.Set(module, ProgramWindow::KrlpGrid); }
    void ClearModule() { module_.Clear(); }
    const dialogs::OpenedModule& Module() const { return module_; }

    // ----- handlers -----
    void FormActivate();  // [C8], 10 ms, the address read back into IDset
    void FormClose();     // [C4]
    // Enter runs the address change; other keys go to the edit unchanged. True for Enter.
    bool IDsetKeyPress(int key);
    // The address change with the number in IDset (0 to 63). A text that is not such a number
    // is refused with a message and nothing is sent. True when the change ran (the dialog closes).
    bool ChangeAddress();

    // ----- controls (names as on the form) -----
    QLabel* Label1 = nullptr;    // "Address"
    QLineEdit* IDset = nullptr;  // the address, decimal

    // Every way of closing (Enter's last step, Escape, the system button) ends here.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TNmt nmt_;  // service messages and the address service
    TCANComunicator* registry_ = nullptr;
    dialogs::OpenedModule module_;
};

extern TIDCfg* IDCfg;
