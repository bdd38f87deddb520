// Form THV831xxx (form object HV831xxx): the control window of the 16-channel modules (device
// class 0), built on the ModuleControlWindow frame. Created once at program start, shown and
// hidden until exit; it never owns its model.
#pragma once

#include "models/CHVMod16Std.h"
#include "windows/ModuleControlWindow.h"

#include <cstdint>
#include <optional>

class QAction;

class THV831xxx : public ModelWindow<CHVMod16Std> {
    Q_OBJECT
public:
    explicit THV831xxx(QWidget* parent = nullptr);
    ~THV831xxx() override;

    void RefreshChannel() override;
    void ShowGroupStatus(int n) override;

    // Value entry: typed text converted to module counts and sent (rejected values send nothing).
    void SetVoltageFromText(const QString& text, int channel);
    void SetCurrentTripFromText(const QString& text);

    // Conversions (public for tests): volts to counts with the upper bound of the rounding clamp.
    static uint16_t VoltsToCounts(double volts, int vnom, double upperBound);
    // The channel status word as text and background.
    static QString StatusText(uint16_t status, double release, bool* on, int* colour);

    // ----- handlers -----
    void V1Click();
    void I1Click();
    void ChannelKilEna1Click();
    void ChannelKildis1Click();
    void EMCYSet1Click();
    void EMCYReset1Click();
    void VsetandITriptozero1Click();
    void Killenable2Click();
    void Killdisable2Click();
    void EmergencySet1Click();
    void EmergencyReset1Click();
    void Vsetgeneral1Click();
    void Itripgeneral1Click();
    void Ramp1Click();
    void Filter1Click();
    void HardwareLimits1Click();
    void GroupStatusClick(int n);  // ToolButton7, 2, 13, 15
    void SaveAllClick() override;
    void ToolButton1Click();   // reset of module errors
    void ToolButton5Click();   // adjustment
    void ToolButton5MouseMove();
    void ToolButton9Click() override;   // supplies
    void ToolButton12Click() override;  // device information
    void ToolButton17Click() override;  // flash
    void ToolButton19Click() override;  // module setup
    void ToolButton20Click();  // PWM calibration
    void ToolButton20MouseMove();
    void Devicemanual1Click() override;
    void SelectChFMClick();
    void ChLabelClick(int channel);
    void FormActivate() override;

    QToolButton* ToolButton1 = nullptr;
    QToolButton* ToolButton2 = nullptr;
    QToolButton* ToolButton3 = nullptr;  // hotkey mode and edit mode
    QToolButton* ToolButton5 = nullptr;
    QToolButton* ToolButton7 = nullptr;
    QToolButton* ToolButton13 = nullptr;
    QToolButton* ToolButton15 = nullptr;
    QToolButton* ToolButton20 = nullptr;

protected:
    bool HandleHotkey(int key, bool control) override;
    void ApplyAccess(bool flash, bool adjustment, bool setup) override;
    void AfterListKeyBind() override;

private:
    struct Nominals {
        double release = 0;
        int vnom = 500;       // volts
        int64_t inom = 2500;  // nanoamperes
    };
    // Identity, and the nominal values from release 2 on.
    Nominals ReadNominals();
    // The same for a value sent to the module: none when the nominal record went unanswered (the
    // operator is told).
    std::optional<Nominals> AnsweredNominals();
    double Release();
    // Sends to one channel with the model's cursor saved and restored.
    void SendVset(int channel, uint16_t count);
    void SendItrip(int channel, uint16_t count);
    // A typed voltage in the unit shown, from 0 to the nominal: false (refused) otherwise.
    bool VoltsTyped(const QString& text, int vnom, double* volts);
    // A typed current trip in the unit shown, from 0 to the nominal current, as counts.
    bool TripTyped(const QString& text, const Nominals& nom, uint16_t* count);
    void BuildTools();
    void BuildMenus();

    bool setupAccess_ = false;
};

extern THV831xxx* HV831xxx;
