// Form TKrlpChannels (form object KrlpChannels, "KRLP Channels"): the channel grid window of the
// KRLP modules (model CHVMod24f). One row per channel (up to 32), one column per channel item;
// the refresh reads one channel per tick and writes its row, records measured values into a
// common file and one file per channel, and refreshes the module's ramps, safety loop and kill
// state. Values are edited in the grid, through the menus and by single keys; the tool bar
// reaches the group status words, kill, adjustment, the service dialogs and the firmware update.
//
// Built on the ModuleControlWindow frame without channel panels. Created once at program start,
// shown and hidden until exit; it never owns its model. Painting draws from what the refresh read.
#pragma once

#include "models/CHVMod24f.h"
#include "windows/KrlpChannelGrid.h"
#include "windows/KrlpRecordFiles.h"
#include "windows/ModuleControlWindow.h"

#include <QString>

#include <array>
#include <cstdint>

class QKeyEvent;
class QLabel;
class QLineEdit;
class TCANComunicator;

class TKrlpChannels : public ModelWindow<CHVMod24f> {
    Q_OBJECT
public:
    static constexpr int kMaxChannels = KrlpMaxChannels;
    static constexpr uint8_t kNoChannel = 255;
    static constexpr int kRefreshMs = 40;

    explicit TKrlpChannels(QWidget* parent = nullptr);
    ~TKrlpChannels() override;

    // ----- services -----
    void SetCommunicator(TCANComunicator* registry) { Communicator = registry; }
    TCANComunicator* GetCommunicator() const { return Communicator; }
    // Set at the end of every activation, cleared at creation and on closing.
    bool WindowShown() const { return windowShown_; }
    bool PercentMode() const { return percentMode_; }
    // With the service switch, the serial number of the shown module (refreshed every tick).
    uint32_t ServiceSerial() const { return ModuleSerial; }
    void ResetRefreshCursor() { refreshCursor_ = 0; }
    void ShowGroupStatus(int n) override;
    void UpdateKillState();
    void ResetExternalRippleMeasurement();
    bool ExternalRippleMeasurement() const { return externalRipple_; }
    // Switches the ripple measurement of the selected channel on while the external ripple
    // measurement is set (the channel's control bits 1 and 2).
    void ArmChannelRippleMeasurement();
    uint8_t Selected() const { return static_cast<uint8_t>(selected_); }
    void SetSelected(int channel);
    bool FlashBusy() const { return flashBusy_; }
    bool EditingArmed() const { return editingArmed_; }
    bool RecordOn() const { return recordOn_; }
    const KrlpRecordFiles& RecordFiles() const { return files_; }
    // The table the grid shows (row 0 the titles, row r channel r - 1).
    TKrlpGridModel* Cells() const { return model_; }
    QString Cell(int column, int row) const { return model_->Cell(column, row); }

    // ----- texts (public for tests) -----
    // The status cell and the control mode of a channel from its status and control words.
    struct StatusTexts {
        QString status;
        QString controlMode;
    };
    static StatusTexts StatusCellTexts(uint16_t status, uint16_t control, uint8_t deviceClass);
    // A current in the fine range: at least one integer digit, six decimals, " µA".
    static QString FineCurrentText(double microamperes);
    // Half to even at the k-th decimal, then the shortest text of up to 15 significant digits.
    static QString Rounded(double value, int decimals);
    static QString General(double value);
    // The binary hint of a group status word of `digits` channels in groups of four from the left.
    static QString LongGroupHint(uint32_t word, int digits);
    // The running average of a class-90 ripple reading (counts); kept per channel for the run.
    static QString RippleAverageText(int channel, double counts);
    static void ClearRippleAverages();
    // The code of a key as the key table names it (letters and digits by their characters, the
    // numeric keypad, Ctrl 17, Alt 18, F9 120, F10 121, Num Lock 144).
    static uint16_t KeyCode(const QKeyEvent& event);
    // The direction of the next staircase (false: rising); one for the whole program.
    static bool& StaircaseFalling();

    // ----- handlers -----
    void FormActivate() override;
    void FormDeactivate() override;
    void FormClose() override;
    void RefreshChannel() override;  // TimerHVChRefreshTimer
    void ChnStrGridSelectCell(int column, int row);
    void ChnStrGridSetEditText(int column, const QString& text, int row);
    void ChnStrGridKeyDown(uint16_t key);
    void ChnStrGridKeyUp();
    void ChnStrGridMouseDown(int x, int y);
    void ChnStrGridMouseUp(int x, int y);
    // Tool bar.
    void ToolButton1Click();   // kill
    void ToolButton1MouseMove() { UpdateKillState(); }
    void ToolButton5Click();   // adjustment
    void ToolButton5MouseMove();
    void GroupStatusClick(int word);  // ToolButton7, 2, 3, 13
    void ToolButton7Click() { GroupStatusClick(1); }
    void ToolButton2Click() { GroupStatusClick(2); }
    void ToolButton3Click() { GroupStatusClick(3); }
    void ToolButton13Click() { GroupStatusClick(4); }
    void ToolButton4Click();   // reset safety loop error
    void ToolButton9Click() override;   // supplies
    void ToolButton12Click() override;  // device information
    void ToolButton17Click() override;  // firmware update
    void ToolButton19Click() override;  // module setup
    void ToolButton14Click();  // final-calibration display
    void ToolButton14MouseMove();
    void ToolButton20Click();  // frequency synchronisation
    void ToolButton20MouseMove();
    void ToolButton15Click();  // current range
    void ToolButton8Click() { ToggleHotkeys(); }
    void ToolButton18Click() override {}  // help button: no action
    void SaveAllClick() override {}
    void Devicemanual1Click() override;
    // Recording and ripple measurement.
    void N8Click() { Statistic1Click(); }
    void Statistic1Click() override;
    void ToolButton16Click() override;
    void Recordtime1Click();
    void SetExternalRippleMeasurement1Click();
    // Single channel.
    void SelectChn1Click();
    void VSetClick();
    void Currenttrip1Click();
    void Vbounds2Click();
    void Ibounds2Click();
    void StatusControl2Click();
    void ChnOnClick();
    void ChnOffClick();
    void ChnEmcySetClick();
    void ChnEmcyResetClick();
    void PidParamClick();
    // Module and groups.
    void Setvoltagegeneral1Click();
    void ItripGeneral1Click();
    void Rampvoltage1Click();
    void Rampcurrent1Click();
    void Setvoltageincremental1Click();
    void ModOnClick();
    void ModOffClick();
    void ModEmcySetClick();
    void ModEmcyResetClick();
    void Setgoup1Click();
    void Statusgroup1Click();
    void Monitoringgroup1Click();
    void Tripgroup1Click();
    void Hardwarelimits1Click();
    void ADCsamplesanddigitalfilter1Click();
    void StatusControl1Click();
    void I1Click();
    int GrpInhClick(uint8_t channel);
    int GrpDelayedTripClick(uint8_t channel);
    void Exit1Click() { ToolButton6Click(); }

    // ----- controls -----
    TKrlpGridView* ChnStrGrid = nullptr;
    QLineEdit* RampV = nullptr;
    QLineEdit* RampI = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* StatusLabel2 = nullptr;
    QLabel* StatusLabel4 = nullptr;
    QToolButton* ToolButton1 = nullptr;
    QToolButton* ToolButton2 = nullptr;
    QToolButton* ToolButton3 = nullptr;
    QToolButton* ToolButton4 = nullptr;
    QToolButton* ToolButton5 = nullptr;
    QToolButton* ToolButton7 = nullptr;
    QToolButton* ToolButton8 = nullptr;
    QToolButton* ToolButton13 = nullptr;
    QToolButton* ToolButton14 = nullptr;
    QToolButton* ToolButton15 = nullptr;
    QToolButton* ToolButton20 = nullptr;

    TCANComunicator* Communicator = nullptr;
    uint32_t ModuleSerial = 0;
    QString ControlModeText;

protected:
    void ApplyAccess(bool flash, bool adjustment, bool setup) override;
    bool BindModuleByName(const QString& name) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent*) override {}
    void changeEvent(QEvent* event) override;

private:
    void BuildGrid();
    void BuildTools();
    void BuildMenus();
    // The channel count of the identity (at most 32; a module reporting more is told once).
    int ChannelCount(const ModuleInfoRecord& info);
    int ChannelCount() { return module_ ? ChannelCount(module_->ReadModuleInfo()) : 0; }
    int DeviceClass() const { return module_ ? module_->GetDeviceClass() : 0; }
    bool Aborted() const { return module_ && module_->GetCommState() == CommAborted; }
    void WriteHeaders();
    QString CurrentHeader() const;
    // The channel check of the single-channel commands: a selected channel the module does not have
    // becomes 0; none selected refuses the command (false).
    bool CheckChannel();
    void ShowSelection();
    // Kill button image 19 (kill enabled) or 16.
    void ShowKillImage(bool enabled);
    void ArmEditing(bool armed);
    void LeaveEditMode();
    // A key of the grid or of its open cell editor; true when the editor must not see it.
    bool GridKey(QKeyEvent* event, bool inEditor);
    bool ArmedCellTakes(const QKeyEvent& event) const;
    // Value dialogs of the single-channel menu.
    enum class ValueItem { Vset, Iset, Vbounds, Ibounds };
    void ValueDialog(ValueItem item);
    // Whether a typed value is taken: within the module's limits, or refused; a limit the module did
    // not give checks nothing, and the value is then not taken at all.
    enum class ValueCheck { Accepted, Refused, LimitUnanswered };
    ValueCheck CheckValue(ValueItem item, double v, double o, double scale);
    void SendValue(ValueItem item, int channel, double value);
    // Channel control bits: set or cleared, written back after an answered read.
    void SwitchControlBit(int channel, uint16_t bit, bool set);
    // The on and emergency masks of all channels in the form the module takes.
    void WriteOnMask(bool on);
    // One set voltage (true) or current for all channels, asked and checked.
    void GeneralValue(bool voltage);
    void WriteEmergencyMask(bool set);
    bool LongMasks();
    bool ModuleWideForm(std::initializer_list<const char*> types);
    void ShowLongGroupWord(int word, uint32_t value, int channels);
    // Recording.
    void RecordChannel(int channel, int channels, const ValueCellF& imeas, double inom);
    void RecordModuleLine(int channels);
    // Prepares a class-43 module for its update; false when it did not enter its update state.
    bool PrepareUpdateState();
    void OpenDialog(QDialog* dialog);
    void RebuildAfterBinding();

    TKrlpGridModel* model_ = nullptr;
    TKrlpGridDelegate* delegate_ = nullptr;
    bool percentMode_ = false;
    bool flashBusy_ = false;
    bool windowShown_ = false;
    bool editingArmed_ = false;
    bool recordOn_ = false;
    bool externalRipple_ = false;
    bool activating_ = false;
    const CHVMod24f* toldChannelLimitFor_ = nullptr;  // the module whose channel limit was told
    const CHVMod24f* confirmAskedFor_ = nullptr;      // asked for its confirmation word this showing
    std::array<bool, kMaxChannels> showSetValues_{};
    std::array<bool, kMaxChannels> fineCurrent_{};
    // The nominal pair of every channel as last asked, and the visits since.
    struct KeptNominal {
        NominalPairCell pair;
        int visits = 0;
    };
    static constexpr int kNominalVisits = 16;
    std::array<KeptNominal, kMaxChannels> nominals_{};
    int moduleItem_ = 0;  // the module-wide display the next tick refreshes
    uint8_t lastKey_ = 0;
    uint16_t previousKey_ = 0;
    uint16_t altLatch_ = 0;
    int32_t recordStartMs_ = 0;
    QString commonLine_;
    KrlpRecordFiles files_;
    QAction* SetRippleMeasurement1 = nullptr;
    QAction* PidParam = nullptr;
    QAction* N10 = nullptr;
};

extern TKrlpChannels* KrlpChannels;
