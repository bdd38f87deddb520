// Form TConfig (form object Config, "Configurations of the module"): reads and writes the CAN bit
// rate, the threshold for the evaluation of errors and the relay bit mask of one module, and sends
// the service messages that put the modules of the line into and out of the configuration state.
// The control window that shows the dialog passes its module and its refresh timer first; the
// dialog keeps that window's
// refresh timer stopped while it polls. Created once at program start, shown and hidden until exit.
#pragma once

#include "dialogs/OpenedModule.h"
#include "models/CHVModIOStd.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <cstdint>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class VclTimer;

class TConfig : public QDialog {
    Q_OBJECT
public:
    explicit TConfig(QWidget* parent = nullptr);

    // ----- services for the windows and the models -----
    // The module of the window that opens the dialog and that window's refresh timer (a KRLP
    // window also says which of them it is); no bus traffic.
    template <class Model>
    void SetModule(Model* module, VclTimer* refresh) { module_.Set(module, refresh); }
    void SetModule(CHVMod24f* module, ProgramWindow opener, VclTimer* refresh) { module_.Set(module, opener, refresh); }
    const dialogs::OpenedModule& Module() const { return module_; }
    // The device class of that module; no bus traffic.
    uint8_t SetDeviceClass(uint8_t deviceClass) { return ModuleClass = deviceClass; }
    uint8_t GetDeviceClass() const { return ModuleClass; }
    VclTimer* Timer1 = nullptr;  // the poll; a communication error stops it while it runs

    // ----- handlers -----
    void FormCreate();
    void FormActivate();
    void FormClose();
    void Timer1Timer();
    // A key typed in Edit1 or CheckListBox1; Enter (13) writes the chosen setting. False when the
    // typed text was refused as no number (nothing written, nothing sent).
    bool Edit1KeyPress(int key);
    void ComboBox1Click();
    void ComboBox1Change();
    void Button1Click();  // "&Cancel"
    void Button2Click();  // "&Ok"
    void Button4Click();  // "NMT Stop to store permanently"

    // The relay bits in the check list (item j = bit j).
    bool RelayItemChecked(int j) const;
    void SetRelayItemChecked(int j, bool on);

    QComboBox* ComboBox1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label1 = nullptr;
    QListWidget* CheckListBox1 = nullptr;
    QLabel* LabRM = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button4 = nullptr;

    uint8_t ModuleClass = 0;
    CHVModIOStd ServiceSender;  // service messages on identifier 4 only

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Family { None, A, B, C, D, E, F };
    Family FamilyOf() const;
    // The family's module (any model type) and the window timer that its poll stops; false when
    // there is none.
    struct Target;
    bool FindTarget(Target* target) const;
    bool ItemOffered(const Target& t, int item) const;
    void Poll(bool fromTimer);
    QString ThresholdText(const Target& t, bool whole) const;
    enum class Enter { Done, NotANumber };
    Enter EnterHandling();
    void SendLeaveConfiguration();

    dialogs::OpenedModule module_;
    QPointer<VclTimer> held_;  // the window refresh the poll stopped, started again on close
};

extern TConfig* Config;
