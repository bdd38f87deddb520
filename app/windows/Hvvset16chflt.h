// Form THV831xxxf (form object HV831xxxf): the control window of the 16-channel KRLP modules of
// device class 21, one panel per channel. Command-line switches choose its service modes: the
// commissioning switch shows the adjustment and the ADC re-initialisation count, the calibration
// switches put the modules of the line into PWM or final calibration mode while it is active, the
// service switch offers percent mode. Created once at program start, shown and hidden until exit;
// it never owns its model.
#pragma once

#include "windows/KrlpPanelWindow.h"

#include <array>
#include <cstdint>

class QAction;
class QLabel;
class QToolButton;

class THV831xxxf : public KrlpPanelWindow {
    Q_OBJECT
public:
    explicit THV831xxxf(QWidget* parent = nullptr);
    ~THV831xxxf() override;

    void RefreshChannel() override;

    // The status text of a channel from its status and control words: colour 0x00BBGGRR, -1 for
    // the off colour of the colour settings, -2 for the colour the field has.
    static QString StatusText(uint16_t status, uint16_t control, int* colour);
    // The mode the activation sends to the modules of the line ([E0 mode]): 1 PWM calibration,
    // 3 final calibration, 0 normal.
    static uint8_t ServiceModeOfSwitches();

    // ----- handlers -----
    void FormActivate() override;
    void FormDeactivate() override;
    void FormClose() override;
    void Itrip1Click() { panel_.ValueMenu(KrlpPanel::ValueItem::Current); }
    void ChnOn1Click() { panel_.SwitchSelected(0x0008, true); }
    void ChnOff1Click() { panel_.SwitchSelected(0x0008, false); }
    void ChnEmcySet1Click() { panel_.SwitchSelected(0x0020, true); }
    void ChnEmcyReset1Click() { panel_.SwitchSelected(0x0020, false); }
    void SelectChn1Click() { SelectChannelMenu(); }
    void VsetGeneralClick();
    void ItripGeneral1Click();
    void Ramp1Click();
    void OnFMClick() { panel_.AllChannelsOn(true); }
    void OffFMClick() { panel_.AllChannelsOn(false); }
    void EmergencySetFMClick() { panel_.AllChannelsEmergency(true); }
    void EmergencyResetFMClick() { panel_.AllChannelsEmergency(false); }
    void SetGroup1Click();
    void StatusGroup1Click();
    void Monitoringgroup1Click();
    void T1Click();
    void HardwareLimits1Click() { panel_.HardwareLimits(); }
    void FilterFMClick() { panel_.AdcDialog(); }
    void StatusControl1Click();                                   // module status and control (Ctrl+S)
    void StatusControl2Click() { panel_.ChannelStatusDialog(); }  // channel status and control (S)
    void ReInitADCClick();
    void ToolButton1Click() { panel_.ResetModuleEvents(); }
    void ToolButton4Click();  // kill
    void ToolButton4MouseMove();
    void ToolButton5Click() { panel_.AdjustmentClick(); }
    void ToolButton5MouseMove() { panel_.AdjustmentHint(ToolButton5); }
    void ToolButton8Click() { panel_.PercentClick(ToolButton8); }
    void ToolButton8MouseMove() { panel_.PercentHint(ToolButton8); }
    void ToolButton12Click() override { panel_.DeviceInformation(QStringLiteral("    KPZ: ")); }
    void ToolButton20Click() { panel_.PwmCalibrationClick(ToolButton20); }
    void ToolButton20MouseMove() { panel_.PwmCalibrationHint(ToolButton20); }
    void Devicemanual1Click() override;
    void ChLabelClick(int panel);

    QToolButton* ToolButton1 = nullptr;   // reset of the module events
    QToolButton* ToolButton2 = nullptr;   // group status words 1 to 4: ToolButton7, 2, 13, 15
    QToolButton* ToolButton3 = nullptr;   // hotkey mode and edit mode
    QToolButton* ToolButton4 = nullptr;   // kill
    QToolButton* ToolButton5 = nullptr;   // adjustment
    QToolButton* ToolButton7 = nullptr;
    QToolButton* ToolButton8 = nullptr;   // percent mode
    QToolButton* ToolButton13 = nullptr;
    QToolButton* ToolButton15 = nullptr;
    QToolButton* ToolButton20 = nullptr;  // PWM calibration
    QAction* N19 = nullptr;
    QAction* ReInitADC = nullptr;

protected:
    bool HandleHotkey(int key, bool control) override;
    void AfterListKeyBind() override;

private:
    KrlpPanel::Check GeneralCheck(KrlpPanel::GeneralItem item, double x) override;
    void BuildTools();
    void BuildMenus();
    // The service mode of the command-line switches sent at activation ([E0 mode]), or nothing.
    void SendActivationMode();
    // The module line below the panels, one item per tick in turn (ramp, nominal values, safety
    // loop, kill).
    void RefreshModuleItem(CHVMod24f* m);

    // What the refresh asks for less often than every tick, so that polling 16 channels stays
    // light: the channel count once per cycle, a channel's nominal pair on every 16th visit.
    const CHVMod24f* cachedFor_ = nullptr;
    int channelCount_ = 0;
    std::array<NominalPairCell, 16> nominals_{};
    std::array<uint8_t, 16> nominalAge_{};
    int moduleItem_ = 0;
};

extern THV831xxxf* HV831xxxf;
