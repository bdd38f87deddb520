/*
 * Remembers between requests that a module is silent: Failed stamps the current tick, FailsAtOnce
 * compares with that stamp, and Answered clears it and restarts the timers that Ignored handed
 * over.
 */
#include "models/ModuleContact.h"

#include "models/ModelEnvironment.h"
#include "models/ValueCells.h"
#include "platform/HandOver.h"
#include "platform/VclTimer.h"

#include <QPointer>

namespace models {

namespace {

// Identifier 0x1218 gives 3: the shift yields 0x243 and the mask drops the line bits.
int AddressOf(uint16_t identifier) { return (identifier >> 3) & 0x3F; }

// On the timer's own thread: a firmware-update worker may be the one that finds the module again.
void StartIfShown(VclTimer* timer) {
    platform::RunOnThreadOf(timer, [guarded = QPointer<VclTimer>(timer)] {
        // The timer may be gone by the time this runs.
        if (guarded && !guarded->Enabled() && guarded->OwnerShown()) guarded->SetEnabled(true);
    });
}

}  // namespace

bool ModuleContact::FailsAtOnce(int32_t state) const {
    return state == CommIgnored && failedTick_ != 0 && failedTick_ == VclTimer::CurrentTick();
}

void ModuleContact::Ignored(uint16_t identifier, const std::vector<VclTimer*>& held) {
    held_.assign(held.begin(), held.end());
    Failed(identifier);
}

void ModuleContact::Failed(uint16_t identifier) {
    failedTick_ = VclTimer::CurrentTick();
    Environment().ShowModuleAnswers(AddressOf(identifier), false);
}

void ModuleContact::Answered(int32_t before, uint16_t identifier) {
    if (before != CommIgnored) return;
    failedTick_ = 0;
    // The list is emptied before the restarts, so a later answer finds nothing left over.
    const std::vector<QPointer<VclTimer>> held = std::move(held_);
    held_.clear();
    for (const QPointer<VclTimer>& timer : held)
        if (timer) StartIfShown(timer);
    Environment().ShowModuleAnswers(AddressOf(identifier), true);
}

}  // namespace models
