// Form THV815xxx (form object HV815xxx): the control window of the multi-channel I/O cards
// (device classes 4, 5, 8 and 254), built on the ModuleControlWindow frame. Created once at
// program start, shown and hidden until exit; it never owns its model.
//
// Ten channel panels, one per output; each shows set, measured and nominal voltage, set, measured,
// trip and nominal current, the ramp speed and the status. The refresh handles one output per
// 125 ms tick. Cards of device class 4 take sequences of steps and a trigger time.
#pragma once

#include "models/CHVModIOStd.h"
#include "windows/ModuleControlWindow.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

class QAction;
class QLineEdit;

class THV815xxx : public ModelWindow<CHVModIOStd> {
    Q_OBJECT
public:
    static constexpr int kPanels = 10;

    explicit THV815xxx(QWidget* parent = nullptr);
    ~THV815xxx() override;

    // ----- services for the models, the main window and the dialogs -----
    // Output pair of the selected output: 0 for outputs 0 and 1, 2 for 2 and 3, 4 for 4 and 5,
    // 6 for any other.
    int GetSequenceGroup() const;
    // The selected output without the label painting (outputs above the panels included).
    void SetSelectedOutput(int output) { selected_ = output; }
    int GetSelectedOutput() const { return selected_; }

    void RefreshChannel() override;
    void ShowGroupStatus(int n) override;
    void FormActivate() override;

    // Typed entry in the panels (Enter in a set-voltage or set-current edit).
    void SetVoltageFromText(const QString& text, int channel);
    void SetCurrentFromText(const QString& text);

    // ----- pure helpers (public for tests) -----
    // Geometry that follows the channel count n.
    struct Layout {
        int formWidth, separatorWidth, statusBarWidth, timeLeft, moduleLabelLeft, unitLeft, rampUnitLeft;
    };
    static Layout LayoutFor(int n);
    // The status word as text and colour (0x00BBGGRR); false when no rule applies (the field keeps
    // what it shows).
    static bool StatusText(uint16_t s, QString* text, int* colour);
    // Volts to counts of the 16-bit scale (50000 = nominal), half a count added and values just
    // above the nominal taken to the nominal.
    static uint16_t VoltsToCounts(double volts, int vnom);
    // One step of a sequence: the numbers as the card takes them.
    struct SequenceStep {
        uint8_t first;
        int16_t second;
        uint8_t third;
    };
    // Reads a sequence file's text: whitespace-separated whole numbers taken in threes, each within
    // what the card takes (a byte, a signed 16-bit word, a byte). False with the line (1-based)
    // and the reason when the text is not such a list.
    static bool ParseSequence(const QByteArray& text, std::vector<SequenceStep>* steps, int* line, QString* reason);

    // ----- handlers: value commands -----
    void V1Click();       // set voltage
    void Iset10Click();   // set current
    void I1Click();       // current trip
    void EmcySet1Click();
    void EmcyReset1Click();
    void EmergencySetClick();
    void EmergencyResetClick();
    void Vsetgeneral1Click();
    void Setcurrenttripgeneral1Click();
    void Ramp1Click();
    void Filter1Click();
    void Vnominal1Click();
    void Inominal1Click();
    // ----- handlers: switches, access codes, dialogs -----
    void ToolButton1Click();   // kill
    void ToolButton1MouseMove();
    void ToolButton3Click();   // ramp bypass
    void ToolButton3MouseMove();
    void ToolButton4Click();   // general EMCY off
    void ToolButton4MouseMove();
    void ToolButton7Click();   // group status 1
    void ToolButton13Click();  // group status 3
    void SaveAllClick() override;
    void SelectChFMClick();
    void ChLabelClick(int channel);
    void ToolButton10Click();  // password
    void ToolButton5Click() { ToggleHotkeys(); }
    void ToolButton12Click() override;  // device information
    void ToolButton9Click() override;   // supplies
    void ToolButton17Click() override;  // flash
    void ToolButton19Click() override;  // module setup
    void P1Click();                     // polarity
    void ToolButton18Click() override;  // help
    void helpfortavrHVM1Click();
    void Devicemanual1Click() override;
    // ----- handlers: sequences -----
    void Downloadtobuffer2Click();
    void Settriggertime2Click();

    // Images of the switches as last shown (kill 16/20, general EMCY off 17/18).
    int KillImage() const { return killImage_; }
    int EmcyOffImage() const { return emcyOffImage_; }
    bool NominalsAccess() const { return nominalsAccess_; }
    bool SetupAccess() const { return setupAccess_; }

    // ----- controls beyond the frame's -----
    std::vector<QLineEdit*> Vnom, Iset, Itrip, Inom, Grad;  // per panel; Iset is the panel's current edit
    // The unit labels over the columns (the frame's ColumnUnits).
    QLabel* UnitVsetLabel1 = nullptr;
    QLabel* UnitVmeasLabel1 = nullptr;
    QLabel* UnitVnomLabel1 = nullptr;
    QLabel* UnitIsetLabel1 = nullptr;
    QLabel* UnitImeasLabel1 = nullptr;
    QLabel* UnitItripLabel1 = nullptr;
    QLabel* UnitInomLabel1 = nullptr;
    QLabel* UnitRampLabel1 = nullptr;
    QToolButton* ToolButton1 = nullptr;
    QToolButton* ToolButton2 = nullptr;
    QToolButton* ToolButton3 = nullptr;  // ramp bypass
    QToolButton* ToolButton4 = nullptr;
    QToolButton* ToolButton5 = nullptr;  // hotkey mode and edit mode
    QToolButton* ToolButton13 = nullptr;
    QWidget* ToolButton11 = nullptr;  // separator
    QAction* Vnominal1 = nullptr;
    QAction* Inominal1 = nullptr;
    QAction* Vnom11 = nullptr;
    QAction* Inom11 = nullptr;
    QAction* Downloadtobuffer1 = nullptr;
    QAction* Downloadtobuffer2 = nullptr;
    QAction* Settriggertime1 = nullptr;
    QAction* Settriggertime2 = nullptr;

protected:
    bool HandleHotkey(int key, bool control) override;
    void ApplyAccess(bool flash, bool adjustment, bool setup) override;
    void EnableValueEdits(bool enabled) override;

private:
    void BuildPanels();
    void BuildTools();
    void BuildMenus();
    void ApplyLayout(int n);
    void ApplyAccessCodes(bool flash, bool setup, bool nominals);
    // Channels the refresh cycles through: the card's count, 1 to the panels.
    int OutputCount();
    // The typed number, the decimal separator taken from the reference text.
    static bool ParseNumber(const QString& typed, const QString& reference, double* value);
    static bool ParseWhole(const QString& typed, const QString& reference, qlonglong* value);
    void SendVset(int cursor, uint16_t count);
    // A typed current in the unit shown, from 0 to the nominal current, as counts; false (refused)
    // otherwise.
    bool CurrentTyped(const QString& typed, const QString& reference, int64_t nanoamperes, uint16_t* count);
    // Writes a channel's nominal values inside enter and leave configuration.
    void WriteChannelNominal(int channel, int16_t volts, int64_t nanoamperes);
    // Asks for the nominal voltage or current of the selected channel and writes it.
    void EditChannelNominal(const QString& caption, bool voltage);
    bool NominalVoltageTyped(const QString& typed, NominalRecord* record) const;
    bool NominalCurrentTyped(const QString& typed, NominalRecord* record) const;
    void GroupStatusClick(int n);  // shows group status word n
    QLineEdit* PanelEdit(const std::vector<QLineEdit*>& row, int channel) const;

    bool flashAccess_ = false;
    bool setupAccess_ = false;
    bool nominalsAccess_ = false;
    int killImage_ = 16;
    int emcyOffImage_ = 17;
};

extern THV815xxx* HV815xxx;
