#include "models/KrlpSurroundings.h"

#include "models/CHVModIOStd.h"
#include "models/ModelEnvironment.h"

#include <QLabel>

#include <atomic>

// The line-wide insertion mode, kept by the registry.
extern uint8_t InsertionMode;

namespace {
KrlpSurroundings& Default() {
    static KrlpSurroundings plain;
    return plain;
}
std::atomic<KrlpSurroundings*> installed{nullptr};
}  // namespace

uint8_t KrlpSurroundings::CanLine() { return static_cast<uint8_t>(models::CanLine()); }

std::vector<VclTimer*> KrlpSurroundings::CommErrorTimers() {
    std::vector<VclTimer*> timers = models::ServiceDialogTimers();
    for (VclTimer* t : models::StatusDialogTimers()) timers.push_back(t);
    return timers;
}

std::vector<VclTimer*> KrlpSurroundings::MainWindowTimers() {
    std::vector<VclTimer*> timers;
    if (VclTimer* t = models::MainStatusTimer()) timers.push_back(t);
    return timers;
}

void KrlpSurroundings::ShowBusStatus(const std::string& text) {
    if (QLabel* label = models::BusStatusLabel()) label->setText(QString::fromStdString(text));
}

void KrlpSurroundings::SendService(const CanMessage& message) {
    static CHVModIOStd sender;
    sender.SendService(message.bytes);
}

void KrlpSurroundings::SetInsertionMode(uint8_t mode) { InsertionMode = mode; }
uint8_t KrlpSurroundings::GetInsertionMode() { return InsertionMode; }

KrlpSurroundings& Krlp() {
    KrlpSurroundings* s = installed.load();
    return s ? *s : Default();
}

void SetKrlpSurroundings(KrlpSurroundings* surroundings) { installed.store(surroundings); }
