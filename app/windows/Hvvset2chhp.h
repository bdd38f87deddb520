// Form THV862xxx (form object HV862xxx): the control window of the high-precision NIM modules
// (device classes 11 and 12, CHVModNIMHP), built on the NIM frame (NimWindow). Created once at
// program start, shown and hidden until exit; it never owns its model.
//
// Values are 24-bit counts with a power-of-ten exponent; the refresh shows them with the number of
// decimals the exponent gives. Beyond the standard window it offers the extended ramp (in tenths of
// a volt per second, with the ramp byte in its place on modules without it), the module's
// adjustment switch, a measurement file appended to while recording, and a stress test that ramps
// channel A between 0 and its maximum.
#pragma once

#include "models/CHVModNIMHP.h"
#include "windows/NimWindow.h"

#include <array>
#include <cstdint>
#include <optional>

class QAction;
class VclTimer;

class THV862xxx : public NimWindow<CHVModNIMHP> {
    Q_OBJECT
public:
    explicit THV862xxx(QWidget* parent = nullptr);
    ~THV862xxx() override;

    void RefreshChannel() override;
    void FormActivate() override;

    // ----- formats (public for tests) -----
    // Decimals of a measured or set voltage by its exponent byte (-3: 3, -2: 2, -1: 1), of a current
    // by the magnitude of its exponent (7: 4, 8: 5, 9: 6, 10: 7); -1 for the general number format.
    static int VoltageDecimals(uint8_t exponent);
    static int CurrentDecimals(uint8_t exponent);
    static QString Formatted(double value, int decimals);
    // The count a value takes with the magnitude of an exponent byte (x times 10^|e|); none when it
    // does not fit the 24 bits the module takes.
    static std::optional<uint32_t> Counts(double value, uint8_t exponent);

    // ----- handlers -----
    void ER1Click();             // extended ramp
    void Statistic1Click() override;  // "&Statistic": recording on and off
    void ToolButton12Click() override;  // choose the record file
    void LooptimeL1Click();      // record time in milliseconds
    void ToolButton5Click();     // adjustment on and off
    void ToolButton5MouseMove();
    void Strsstest1Click();      // stress test on and off
    void StressTimerTimer();

    bool AdjustmentAccess() const { return adjustmentAccess_; }

    QToolButton* ToolButton5 = nullptr;  // adjustment
    VclTimer* StressTimer = nullptr;
    QAction* R1 = nullptr;   // "&Ramp" of the channel pop-up menu
    QAction* R2 = nullptr;   // ... and of the main menu
    QAction* ER1 = nullptr;  // "&Extended ramp" of the channel pop-up menu
    QAction* ER2 = nullptr;  // ... and of the main menu

protected:
    bool SendSetVoltage(double volts) override;
    bool SendCurrentTrip(double milliamperes) override;
    void ApplyAccess(bool flash, bool adjustment, bool setup) override;
    bool HandleHotkey(int key, bool control) override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildTools();
    void BuildMenus();
    // The extended ramp of the channel under the cursor into `Grad`, or the ramp byte on a module
    // without it; the ramp menu entries follow.
    void ShowRamp(ChannelPanel* panel, int channel);
    void OfferExtendedRamp(bool extended);
    void StopStress();
    // The set voltage of channel A that the stress test drives to: its maximum in counts of the
    // measured voltage's exponent; none (the test stops) without a maximum or when it does not fit.
    std::optional<uint32_t> StressAmplitude();

    bool adjustmentAccess_ = false;
    // Channels whose module did not answer the extended-ramp request, for the model they were
    // learnt of: the ramp byte is shown without asking again. Once the module answered it, a lost
    // reply says nothing about the module: the extended ramp stays offered.
    const void* rampModel_ = nullptr;
    std::array<bool, 2> noExtendedRamp_{};
    bool extendedRampAnswered_ = false;
    // The model the stress test drives; it stops when the window holds another or none.
    const CHVModNIMHP* stressModel_ = nullptr;
    int stressHolder_ = 0;
};

extern THV862xxx* HV862xxx;
