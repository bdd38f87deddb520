// What the models read of the program around them: the configured CAN line, the main window's
// live-insertion flag, its general status timer and bus-status label, and the display timers of
// the dialogs that a communication error stops.
//
// The models reach all of it through this one seam. The default reads the program's form
// objects (CAN_HW_Dialog, HVMainForm, the dialogs) when they exist and gives line 0 and no
// timers otherwise. Tests may install their own.
#pragma once

#include <cstdint>
#include <vector>

class QLabel;
class VclTimer;

namespace models {

class ModelEnvironment {
public:
    virtual ~ModelEnvironment() = default;
    virtual uint16_t CanLine();                            // TCAN_HW_Dialog::GetCanLine
    virtual bool LiveInsertionOn();                        // the main window's live-insertion flag
    virtual VclTimer* MainStatusTimer();                   // THVMainForm GesStatTimer
    virtual QLabel* BusStatusLabel();                      // THVMainForm StatLabel3
    // TConfig Timer1, THWLim Timer1, TSupplies SupplyTimer (those that exist).
    virtual std::vector<VclTimer*> ServiceDialogTimers();
    // TChnStatCtrlInfo ChStatTimer, TModStatCtrlInfo MdStatTimer, TfrmModuleStatusQ580M7 MdStatTimer.
    virtual std::vector<VclTimer*> StatusDialogTimers();
};

// The installed environment (the default until one is installed; null restores the default).
ModelEnvironment& Environment();
void SetModelEnvironment(ModelEnvironment* environment);

inline uint16_t CanLine() { return Environment().CanLine(); }
// The request identifier of an identifier word: the configured CAN line in bits 12 to 15, bit 0
// cleared (the request kind is ORed in by the caller).
inline uint16_t RequestIdentifier(uint16_t idWord) {
    return static_cast<uint16_t>((((CanLine() & 0x0F) << 12) | idWord) & 0xFFFE);
}
inline bool LiveInsertionOn() { return Environment().LiveInsertionOn(); }
inline VclTimer* MainStatusTimer() { return Environment().MainStatusTimer(); }
inline QLabel* BusStatusLabel() { return Environment().BusStatusLabel(); }
inline std::vector<VclTimer*> ServiceDialogTimers() { return Environment().ServiceDialogTimers(); }
inline std::vector<VclTimer*> StatusDialogTimers() { return Environment().StatusDialogTimers(); }

}  // namespace models
