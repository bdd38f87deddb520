/*
 * Routes the KRLP model's calls to whichever surroundings are installed, or to a plain default
 * object while none are. The pointer is read again at each Krlp() call, so a replacement takes
 * effect at once; the installed object is not owned and must outlive its use.
 */
#include "models/KrlpSurroundings.h"

#include "bus/Cancom.h"
#include "models/CHVModIOStd.h"
#include "models/ModelEnvironment.h"
#include "platform/CommandLine.h"

#include <atomic>

namespace {
KrlpSurroundings& Default() {
    static KrlpSurroundings plain;
    return plain;
}
std::atomic<KrlpSurroundings*> installed{nullptr};
}  // namespace

std::vector<VclTimer*> KrlpSurroundings::CommErrorTimers() {
    std::vector<VclTimer*> timers = models::ServiceDialogTimers();
    for (VclTimer* t : models::StatusDialogTimers()) timers.push_back(t);
    return timers;
}

bool KrlpSurroundings::ServiceSwitch() { return platform::Argument(3) == QLatin1String("qax"); }
bool KrlpSurroundings::RawValueSwitch() { return platform::Argument(4) == QLatin1String("plonqe"); }

void KrlpSurroundings::SendService(const CanMessage& message) {
    // One sender, built at the first call, serves all later ones.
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
