// The eight-channel control windows on the ModuleControlWindow frame: THV832xxx (classes 1 and 2)
// and THV832xx3 (class 3) over CHVMod24SHP, THV833xxx (class 6) over CHVMod8Std and THV834xxx
// (class 7) over CHVMod244SHP. One template serves the three model families (their operations bear
// the same names); what differs between the four windows is chosen by their EightKind.
//
// The window never owns its model. Every handler that moves the model's channel cursor puts it
// back before it returns; the refresh saves and restores it around its own requests.
#pragma once

#include "models/CHVModIOStd.h"  // TNmt
#include "windows/ModuleControlWindow.h"

#include <cstdint>

class QAction;
class QLabel;
class QToolButton;

enum class EightKind { Hv832, Hv833, Hv834, Hv8323 };

// The channel status word as text and background: colour 0x00BBGGRR, -1 for the status colour
// of the colour settings, -2 when no row applies (the field keeps what it shows). tripWindow:
// the table of the classes 1 to 3 (kill enable, sense and "don't work" rows).
QString EightChannelStatusText(uint16_t status, bool tripWindow, int* colour);

// The frame parameters of one of the four windows.
FrameParameters EightChannelParameters(EightKind kind);

template <class Model>
class EightChannelWindow : public ModuleControlWindow {
public:
    EightChannelWindow(EightKind kind, QWidget* parent);
    ~EightChannelWindow() override;

    // ----- services for the models, the main window and the dialogs -----
    // The model the window drives (null while none is bound); no bus traffic.
    Model* GetModule() const { return module_; }
    void SetModule(Model* model) { module_ = model; }
    EightKind Kind() const { return kind_; }
    int FullScale() const { return kind_ == EightKind::Hv833 ? 50000 : 10000000; }

    void RefreshChannel() override;
    // Reads group status word n of the bound module and shows it; words the window lacks change
    // nothing.
    void ShowGroupStatus(int n) override;
    bool HasModule() const override { return module_ != nullptr; }
    const void* BoundModel() const override { return module_; }

    // ----- value entry (typed text checked, converted to counts, sent; refused values send nothing)
    void SetVoltageFromText(const QString& text, int channel);
    void SetCurrentFromText(const QString& text, int channel);
    void V1Click();
    void I1Click();

    // ----- switching: the selected channel, and all channels -----
    void ChannelOn1Click();
    void ChannelOff1Click();
    void ChannelKilena1Click();
    void ChannelKildis1Click();
    void EMCYSet1Click();
    void EMCYReset1Click();
    void On3Click();
    void On2Click();
    void Killenable2Click();
    void Killdisable2Click();
    void EmergencySet1Click();
    void EmergencyReset1Click();

    // ----- module-wide set values and ramp -----
    void Vsetgeneral1Click();
    void Currentgeneral1Click();  // current trip (24-bit classes 1 to 3) or set current
    void Ramp1Click();

    // ----- tool bar and service entries -----
    void GroupStatusClick(int n);
    void AdjustmentClick();
    void AdjustmentHint();
    void KillClick();  // module-wide kill enable (classes 6 and 7)
    void KillHint();
    void SafetyResetClick();
    void ToolButton9Click() override;   // supplies
    void ToolButton12Click() override;  // device information
    void ToolButton17Click() override;  // flash
    void ToolButton19Click() override;  // module setup
    void Hardwarelimits1Click();
    void Filter1Click();
    void SaveAllClick() override;
    void Devicemanual1Click() override;
    void SelectChFMClick();
    void ChLabelClick(int channel);
    void FormActivate() override;

    // ----- controls -----
    QLabel* ErrV1 = nullptr;
    QLabel* ErrI1 = nullptr;  // group 2, or group 4 (external inhibit) of THV834xxx
    QLabel* ErrC1 = nullptr;  // group 2 of THV834xxx
    QLabel* ErrT1 = nullptr;
    QLabel* ErrS1 = nullptr;
    QLabel* ChannelAvLabel = nullptr;  // channels available (classes 1 to 3)
    QLabel* ChAviable = nullptr;
    QLabel* ChAviableP = nullptr;
    QToolButton* GroupButtons[4] = {};
    QToolButton* AdjustButton = nullptr;  // ToolButton5
    QToolButton* KillButton = nullptr;    // ToolButton1 of THV833xxx, THV834xxx
    QToolButton* ResetButton = nullptr;   // ToolButton4, or ToolButton1 of THV832xxx
    QAction* RampFM = nullptr;

protected:
    bool BindModuleByName(const QString& name) override;
    char* ChannelNameSlot(int channel) override;
    int ResolutionClass() const override;
    int ModuleCanId() const override;
    bool HandleHotkey(int key, bool control) override;
    void ApplyAccess(bool flash, bool adjustment, bool setup) override;
    void AfterListKeyBind() override;

private:
    bool Is(EightKind k) const { return kind_ == k; }
    bool Wide24() const { return kind_ != EightKind::Hv833; }
    bool TripWindow() const { return kind_ == EightKind::Hv832 || kind_ == EightKind::Hv8323; }
    double FirmwareRelease();
    // Nominal of one channel, read with the cursor on it (cursor put back).
    NominalRecord ChannelNominal(int channel);
    uint16_t ReadGroup(int n);
    void WriteGroup(int n, uint16_t word);
    void ChangeMaskBit(int which, bool set);  // 0 on/off, 1 kill, 2 emergency
    void WriteMask(int which, uint16_t mask);
    void SendVoltage(int channel, int64_t count);
    void SendCurrent(int channel, int64_t count);
    int64_t VoltageCounts(double volts, double vnom, double offsetFactor) const;
    bool FitsCell(int64_t count) const;
    // Whether the read just made was answered (the operator is told otherwise).
    bool ReadAnswered() const;
    // The nominal values of a channel (the module's without one) as the module answered them just
    // now; nothing (and the operator told) without an answer: the model's record may still hold
    // another channel's or an old one.
    std::optional<NominalRecord> AnsweredNominal(std::optional<int> channel);
    // After a box (which runs the event loop): true when `model` is still the bound model;
    // otherwise nothing may be sent (the status line says the module went away).
    bool StillBound(const Model* model) const { return model && module_ == model; }
    // The query box of a module-wide value: false (refused, with the box) when cancelled or not a
    // number, and false without a box when the module went away meanwhile; the typed text is
    // handed back for later refusals.
    bool AskModuleValue(const QString& caption, const QString& offered, double* value, QString* typedText);
    void BuildTools();
    void BuildMenus();
    void ShowStatusWord(ChannelPanel* p, uint16_t status);
    QLabel* GroupTitle(int n) const;

    EightKind kind_;
    Model* module_ = nullptr;
    int unbindId_ = 0;
    bool lineFresh_ = true;  // the next handled channel starts a new record line
};

class CHVMod24SHP;
class CHVMod8Std;
class CHVMod244SHP;
extern template class EightChannelWindow<CHVMod24SHP>;
extern template class EightChannelWindow<CHVMod8Std>;
extern template class EightChannelWindow<CHVMod244SHP>;
