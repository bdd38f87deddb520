// Form THV835xxx (form object HV835xxx): the panel window of the KRLP modules with up to eight
// channels in view (device classes 20, 22 to 28, 30 to 32, 35 to 37, 42 and 60, and any other KRLP
// module its module list binds). Class 20 has twelve channels: the view switch shows channels 0
// to 3 and 8 to 11, panels 5 to 8 then showing channels 8 to 11. Class 28 shows the negative end
// of its range as a second line of the nominal values. Created once at program start, shown and
// hidden until exit; it never owns its model.
#pragma once

#include "windows/KrlpPanelWindow.h"

#include <cstdint>

class QAction;
class QLabel;
class QLineEdit;
class QToolButton;

class THV835xxx : public KrlpPanelWindow {
    Q_OBJECT
public:
    explicit THV835xxx(QWidget* parent = nullptr);
    ~THV835xxx() override;

    void RefreshChannel() override;

    // The status text of a channel from its status and control words: colour 0x00BBGGRR, -1 for
    // the off colour of the colour settings.
    static QString StatusText(uint16_t status, uint16_t control, int* colour);
    // Whether the current ramp is shown for a device class and firmware release.
    static bool CurrentRampShown(int deviceClass, double release);

    // The 0-3/8-11 view (class 20): on, and whether it applies to the bound module.
    bool ViewFlag() const { return view_; }
    bool ViewOn() const;
    int ChannelOfPanel(int panel) const override;
    int PanelOfChannel(int channel) const override;
    uint8_t DisplayState() const { return displayState_; }

    // ----- handlers -----
    void FormActivate() override;
    void FormDeactivate() override;
    void Iset1Click();
    void ChannelOn1Click();
    void ChannelOff1Click();
    void EMCYSetClick();
    void EMCYResetClick();
    void SelectChFMClick() { SelectChannelMenu(); }
    void N15Click();  // the view switch
    void VsetGenealClick();
    void IsetGeneralClick();
    void Ramp1Click();
    void Rampcurrent1Click();
    void OnFMClick();
    void OffFMClick();
    void EmergencySetGenClick();
    void EmergencyResetGenClick();
    void SRCClick();
    void Setgroup1Click();
    void Statusgroup1Click();
    void Monitoringgroup1Click();
    void N13Click();
    void Hardwarelimits1Click() { panel_.HardwareLimits(); }
    void ADC_SPS_ComGNDClick() { panel_.AdcDialog(); }
    void StatusControl1Click() { panel_.ChannelStatusDialog(); }
    void StatusControl2Click();
    void ToolButton1Click();  // kill
    void ToolButton1MouseMove();
    void ToolButton4Click();  // reset of the safety-loop error
    void ToolButton5Click() { panel_.AdjustmentClick(); }
    void ToolButton5MouseMove() { panel_.AdjustmentHint(ToolButton5); }
    void ToolButton12Click() override;
    void ToolButton14Click();  // percent mode
    void ToolButton14MouseMove() { panel_.PercentHint(ToolButton14); }
    void Devicemanual1Click() override;
    void ChLabelClick(int panel) { panel_.RenameLabel(panel, QString::number(panel)); }
    // The mouse gestures over a panel: the fine current range (classes 26, 27) and the second
    // line of the nominal values (class 28).
    void PanelMouseMove(int panel, QLineEdit* edit, Qt::MouseButtons buttons);

    QToolButton* ToolButton1 = nullptr;   // kill
    QToolButton* ToolButton2 = nullptr;   // group status words 1 to 4: ToolButton7, 2, 3, 13
    QToolButton* ToolButton3 = nullptr;
    QToolButton* ToolButton4 = nullptr;   // reset of the safety-loop error
    QToolButton* ToolButton5 = nullptr;   // adjustment
    QToolButton* ToolButton7 = nullptr;
    QToolButton* ToolButton8 = nullptr;   // hotkey mode and edit mode
    QToolButton* ToolButton13 = nullptr;
    QToolButton* ToolButton14 = nullptr;  // percent mode
    QLineEdit* RampV = nullptr;           // the module's voltage ramp (the frame's ramp field)
    QLineEdit* RampI = nullptr;           // the module's current ramp
    QLabel* ErrV1 = nullptr;
    QLabel* ErrC1 = nullptr;
    QLabel* ErrT1 = nullptr;
    QLabel* ErrI1 = nullptr;
    QAction* N15 = nullptr;
    QAction* SRC = nullptr;

protected:
    bool HandleHotkey(int key, bool control) override;
    void AfterListKeyBind() override;
    void EnableValueEdits(bool enabled) override;

private:
    KrlpPanel::Check GeneralCheck(KrlpPanel::GeneralItem item, double x) override;
    void BuildTools();
    void BuildMenus();
    // The panel that shows a channel in the refresh: 0 to 3, 4 or 8 in panel 5, and so on.
    static int RefreshPanel(int channel) { return channel < 8 ? channel : channel - 4; }
    void ShowNominals(ChannelPanel* p, const NominalPairCell& nominal, double vnom, double inom);
    // The fine current range (classes 26, 27) in microamperes.
    void ShowMeasuredCurrent(ChannelPanel* p, CHVMod24f* m, int panel, int channel, double inom) override;

    bool view_ = false;
    uint8_t displayState_ = 0;
};

extern THV835xxx* HV835xxx;
