// A module that stopped answering, and that the operator let go with Ignore, counts as not
// answering (communication state CommIgnored) until it answers a request again; a module that logs
// on again gets a new model. Meanwhile nobody is asked about it again:
//  - within one tick of the program (one run of a timer's handler, VclTimer::CurrentTick) the
//    first request to it makes one attempt, and once that failed the tick's further requests to it
//    fail at once, without going to the bus; outside a tick (an operator's command) every request
//    makes one attempt. No silent retries, no question, no timer stopped.
//  - the windows that show it say that it does not answer (ModelEnvironment::ShowModuleAnswers),
//    and the map paints it as not good.
// When it answers again, the timers that its question stopped and Ignore left stopped (a classic
// window's refresh, the service dialogs' display timers) run again where their form is still
// shown, and its windows' status lines let go of the text.
#pragma once

#include <QPointer>

#include <cstdint>
#include <vector>

class VclTimer;

namespace models {

class ModuleContact {
public:
    // True when a request to the module, whose model is in communication state `state`, fails at
    // once: it does not answer, and this tick already found it so.
    bool FailsAtOnce(int32_t state) const;
    // The operator answered Ignore for the module of identifier word `identifier`; `held`: the
    // timers the question stopped that stay stopped until the module answers.
    void Ignored(uint16_t identifier, const std::vector<VclTimer*>& held);
    // A request to the module failed while it counts as not answering.
    void Failed(uint16_t identifier);
    // A request to the module was answered; `before`: its communication state until then.
    void Answered(int32_t before, uint16_t identifier);

private:
    std::vector<QPointer<VclTimer>> held_;
    uint64_t failedTick_ = 0;
};

}  // namespace models
