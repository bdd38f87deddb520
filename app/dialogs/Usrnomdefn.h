// Form TuserDefinition (form object userDefinition): the factory and the user (virtual) nominal
// voltage and current of every channel of a KRLP module, read from the module's table of indexed
// parameters, and the user pair written back. Which index holds which value comes from the
// parameter list IndexList.txt in the settings folder (names "FVNominal0", "FINominal0",
// "UVNominal0", "UINominal0": the values of channel 0).
//
// The main window binds the module with SetModule and shows the dialog modal. From the first
// activation of a showing until it is hidden, the module is switched by its serial number into
// mode 4 and addressed as module address 63; hiding the dialog (by any means) switches every module
// of the line back to mode 0 and gives the model its own identifier back, once per showing.
#pragma once

#include "dialogs/BoundModel.h"
#include "dialogs/IndexList.h"
#include "models/CHVModIOStd.h"

#include <QDialog>

#include <cstdint>
#include <optional>
#include <vector>

class CHVMod24f;
class EditUpDown;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TuserDefinition : public QDialog {
    Q_OBJECT
public:
    explicit TuserDefinition(QWidget* parent = nullptr);

    // The module whose nominal values the dialog edits; no bus traffic.
    void SetModule(CHVMod24f* model) { module_ = model; }
    CHVMod24f* GetModule() const { return module_; }

    // Reads IndexList.txt from the settings folder again (done once at creation).
    void LoadIndexList();
    const IndexList& Parameters() const { return parameters_; }

    // ----- handlers -----
    void FormActivate();     // first activation of a showing: mode 4, address 63, both lists
    void RfrBtnClick();      // "&Refresh"
    void Button1Click();     // "User &settings": writes the user values
    void ChnUpDwnClick();    // the channel up-down moved
    void UserListBoxClick();
    void FactListBoxClick();
    void SelBtnClick();      // single or multi selection of the user list
    void Button2Click();     // "&Restart && Close"
    void FormClose();        // every way of closing

    QLineEdit* ChnEdt = nullptr;         // "Channel  "
    EditUpDown* ChnUpDwn = nullptr;
    QLineEdit* HwNomVltgEdt = nullptr;   // "Hardware nominal voltage" (read only)
    QLineEdit* HwNomCrntEdt = nullptr;   // "Hardware nominal current" (read only)
    QLineEdit* SwNomVltgEdt = nullptr;   // "Virtual nominal voltage  "
    QLineEdit* SwNomCrntEdt = nullptr;   // "Virtual nominal current   "
    QListWidget* FactListBox = nullptr;  // "Factory settings"
    QListWidget* UserListBox = nullptr;  // "User settings"
    QPushButton* Button1 = nullptr;      // "User &settings"
    QPushButton* RfrBtn = nullptr;       // "&Refresh"
    QPushButton* SelBtn = nullptr;       // "&Multi selection" / "&Single selection"
    QPushButton* Button2 = nullptr;      // "&Restart && Close"
    QLabel* PosHint = nullptr;           // "Channel 0 left position" (device classes 40 and 41)

protected:
    bool event(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    struct Pair {
        float voltage = 0;
        float current = 0;
        bool answered = true;  // both values came from the module
    };
    enum Value { FactoryVoltage, FactoryCurrent, UserVoltage, UserCurrent };

    void Refresh();
    std::optional<uint16_t> Base(Value value) const { return bases_[value]; }
    // Parameter index of a value of a channel; nothing when the list lacks the value's base, the
    // module did not tell its table base, or the index lies beyond 16 bits. `forWrite` asks the
    // table base with the request loop's repeats and the operator's question.
    std::optional<uint16_t> ParameterIndex(Value value, int channel, bool forWrite = false) const;
    // The value as the module keeps it; nothing without an answer (shown as 0).
    std::optional<float> ReadValue(Value value, int channel) const;
    // Writes one user value; false (after telling the operator) when its index is unknown.
    bool WriteUserValue(Value value, int channel, float v) const;
    void TellNotWritten(const QString& why) const;
    uint32_t RequestId() const;
    bool MultiSelection() const;
    void SelectLine(int index);
    void ShowUserLine(int index);

    BoundModel module_;
    IndexList parameters_;
    std::optional<uint16_t> bases_[4];
    bool listReported_ = false;
    bool addressed_ = false;       // the model speaks as address 63 until the dialog is hidden
    uint16_t ownIdentifier_ = 0;   // the model's module identifier before that
    std::vector<Pair> factory_;
    std::vector<Pair> user_;
    CHVModIOStd sender_;  // service messages to identifier 4
};

extern TuserDefinition* userDefinition;
