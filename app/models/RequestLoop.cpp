#include "models/RequestLoop.h"

#include "bus/CCommunication.h"
#include "models/CommGuard.h"
#include "models/KeptMessages.h"
#include "models/ModelEnvironment.h"
#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "platform/VclTimer.h"


#include <chrono>
#include <cstring>
#include <thread>

namespace models {

namespace {

void DefaultRetryPause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::yield();
}

void (*retryPause)() = DefaultRetryPause;

// A drain reads until the driver has nothing left; the bound only keeps a flooded bus from
// holding the caller forever.
constexpr int DrainLimit = 4096;

bool Accepted(const Request& request, const CanMessage& reply) {
    const uint8_t length = reply.length();
    if (length > 8) return false;                  // no such CAN frame
    if (length < request.minLength) return false;  // shorter than the fields read
    if (request.echoMask != 0) {
        if (length < 1) return false;
        if ((reply.data()[0] & request.echoMask) != request.echoValue) return false;
    }
    return true;
}

bool Call(const Request& request, CanMessage& buffer, char* time) {
    if (!CanDriver) return false;
    switch (request.call) {
    case RequestCall::WriteRead:
        return CanDriver->WriteReadfCan && CanDriver->WriteReadfCan(request.id, buffer.bytes, time);
    case RequestCall::WriteReadRTR:
        return CanDriver->WriteReadRTRfCan && CanDriver->WriteReadRTRfCan(request.id, buffer.bytes, time);
    case RequestCall::WriteReadOpen:
        return CanDriver->WriteReadfCanOpen && CanDriver->WriteReadfCanOpen(request.id, buffer.bytes, time);
    }
    return false;
}

std::optional<ProgramWindow> StatusWindow(const FamilyPolicy& family, int deviceClass, int sink) {
    if (family.statusWindow) return family.statusWindow(deviceClass, sink);
    return family.window;
}

// The refresh timer of the family window, when that window shows the module at `address` or
// none: a window that shows another module of the family goes on refreshing it.
VclTimer* RefreshTimer(const FamilyPolicy& family, int deviceClass, int address) {
    std::optional<ProgramWindow> window = family.window;
    if (family.refreshWindow) window = family.refreshWindow(deviceClass);
    if (!window) return nullptr;
    const int shown = WindowModuleAddress(*window);
    if (shown >= 0 && shown != address) return nullptr;
    return WindowRefreshTimer(*window);
}

void Drain(const FamilyPolicy& family, int deviceClass) {
    if (family.drain)
        family.drain(family, deviceClass);
    else
        DrainMessages(family, deviceClass);
}

}  // namespace

void SetRetryPause(void (*pause)()) { retryPause = pause ? pause : DefaultRetryPause; }

Request CommandRead(uint16_t id, uint8_t command, uint8_t minLength) {
    Request request;
    request.id = id;
    request.message.bytes[0] = 1;
    request.message.bytes[1] = command;
    request.minLength = minLength;
    return request;
}

CanMessage Message(std::initializer_list<uint8_t> data) {
    CanMessage message;
    uint8_t n = 0;
    for (uint8_t byte : data) {
        if (n == 8) break;
        message.bytes[1 + n++] = byte;
    }
    message.bytes[0] = n;
    return message;
}

CanMessage Write16(uint8_t command, uint16_t value) {
    return Message({command, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)});
}

bool StoreWord(ValueCell16& cell, const CanMessage& reply, const char* time) {
    if (reply.length() < 3) return false;
    cell.value = Be16(reply.data() + 1);
    cell.valid = ValidMark;
    CopyTimeText(cell.time, time);
    return true;
}

bool StoreWord24(ValueCell24& cell, const CanMessage& reply, const char* time) {
    if (reply.length() < 4) return false;
    cell.value = Be24(reply.data() + 1);
    cell.valid = ValidMark;
    CopyTimeText(cell.time, time);
    return true;
}

uint16_t ReadModuleWord16(CommLink& link, const FamilyPolicy& family, int drainClass, uint16_t id,
                          uint8_t command, uint16_t& cache, uint16_t mask, const FailFunction& fail) {
    RunRequest(link, family, drainClass, CommandRead(id, command, 3),
               [&](const CanMessage& reply, const char*) {
                   cache = Be16(reply.data() + 1) & mask;
                   return true;
               },
               fail);
    return cache;
}

uint32_t ReadModuleValue24(CommLink& link, const FamilyPolicy& family, int drainClass, uint16_t id,
                           uint8_t command, uint32_t& cache) {
    RunRequest(link, family, drainClass, CommandRead(id, command, 4),
               [&](const CanMessage& reply, const char*) {
                   cache = Be24(reply.data() + 1);
                   return true;
               },
               nullptr);
    return cache;
}

void ReadSupplies8(CommLink& link, const FamilyPolicy& family, int drainClass, uint16_t moduleId,
                   SuppliesRecord& supplies) {
    supplies.valid = InvalidMark;
    RunRequest(link, family, drainClass, CommandRead(moduleId | KindReadB, 0xC0, 8),
               [&](const CanMessage& reply, const char* time) {
                   const uint8_t* d = reply.data();
                   for (int i = 0; i < 5; ++i) supplies.supply[i] = d[1 + i];
                   supplies.temperature = Be16(d + 6);
                   supplies.valid = ValidMark;
                   CopyTimeText(supplies.time, time);
                   return true;
               },
               [&] { supplies.valid = InvalidMark; });
}

bool SendWrite(uint16_t id, const CanMessage& message, char* timeText) {
    if (BusRequestsHeld() || !CanDriver || !CanDriver->Write2Can) return false;
    CanMessage copy = message;
    if (copy.bytes[0] > 8) copy.bytes[0] = 8;
    CanDriver->Write2Can(id, copy.bytes, timeText);
    return true;
}

bool SendWrite(uint16_t id, const CanMessage& message) {
    char time[24] = "00:00:00.000";
    return SendWrite(id, message, time);
}

// Calls apply(rule) for every rule that holds for the event data [C0 s1 s2 ...] of the given length
// (length counts the command byte); a rule marked `otherwise` is skipped when the rule before it
// held. Nothing is read past the data.
template <typename Apply>
void ForEachHeldRule(std::span<const StatusTextRule> rules, const uint8_t* data, uint8_t length, Apply apply) {
    bool previousHeld = false;
    for (const StatusTextRule& rule : rules) {
        if (rule.otherwise && previousHeld) continue;  // the alternative of a rule that held
        bool held = false;
        if (rule.dataByte < length) held = ((data[rule.dataByte] & rule.mask) != 0) == rule.whenSet;
        previousHeld = held;
        if (held) apply(rule);
    }
}

const char* StatusEventText(std::span<const StatusTextRule> rules, const uint8_t* data, uint8_t length,
                            int* sink) {
    const char* text = "";
    ForEachHeldRule(rules, data, length, [&](const StatusTextRule& rule) {
        text = rule.text;
        if (sink) *sink = rule.sink;
    });
    return text;
}

void DrainMessages(const FamilyPolicy& family, int deviceClass) {
    if (BusRequestsHeld() || !CanDriver) return;
    const uint16_t lineWord = static_cast<uint16_t>((CanLine() & 0x0F) << 12);
    for (int taken = 0; taken < DrainLimit; ++taken) {
        uint16_t id = lineWord;
        uint8_t buffer[9] = {0};
        char time[24] = "00:00:00.000";
        bool got = CanDriver->ReadfBuff && CanDriver->ReadfBuff(&id, buffer, time);
        if (!got) {
            id = lineWord;
            std::memset(buffer, 0, sizeof buffer);
            got = CanDriver->ReadfCan && CanDriver->ReadfCan(&id, buffer, time);
        }
        if (!got) break;
        const uint8_t length = buffer[0];
        if (length > 8) continue;
        if (KeepIfWanted(id, buffer, time)) continue;
        // A module status event [C0 s1 s2] from an identifier with bit 9 clear.
        if ((id & 0x0200) != 0 || length < 3 || buffer[1] != 0xC0) continue;
        const unsigned address = (id >> 3) & 0x3F;
        if (!family.statusWindow && !family.window) continue;
        ForEachHeldRule(family.statusRules, buffer + 1, length, [&](const StatusTextRule& rule) {
            if (const std::optional<ProgramWindow> window = StatusWindow(family, deviceClass, rule.sink))
                Environment().ShowWindowStatus(*window, QString::fromUtf8(rule.text) + QString::number(address));
        });
    }
}

void NoteAnswer(CommLink& link, bool resetRetries) {
    const int32_t before = link.state;
    link.state = CommOk;
    if (resetRetries) link.retries = 0;
    link.contact.Answered(before, link.identifier);
}

void HandleCommError(CommLink& link, const FamilyPolicy& family, int deviceClass) {
    if (link.state == CommIgnored) {
        // Not answering since the operator's Ignore: nobody is asked again.
        link.retries = 0;
        link.contact.Failed(link.identifier);
        return;
    }
    if (link.retries < family.silentRetries) {
        link.state = CommRetrying;
        ++link.retries;
        retryPause();
        return;
    }

    // Stop the timers, remembering those that ran so that exactly these run again. The main
    // window's status reading stops too; whatever the operator answers, it runs again after.
    std::vector<VclTimer*> stopped;
    auto stop = [&stopped](VclTimer* timer) {
        if (timer && timer->Enabled()) {
            timer->SetEnabled(false);
            stopped.push_back(timer);
        }
    };
    VclTimer* refresh = RefreshTimer(family, deviceClass, (link.identifier >> 3) & 0x3F);
    stop(refresh);
    Environment().StopMainTimers(StatusReading);
    for (VclTimer* timer : family.serviceDialogTimers ? family.serviceDialogTimers() : ServiceDialogTimers()) stop(timer);
    if (family.stopStatusDialogTimers)
        for (VclTimer* timer : StatusDialogTimers()) stop(timer);

    if (CanDriver && CanDriver->GetCanStatus) {
        char text[64] = {0};
        CanDriver->GetCanStatus(static_cast<uint8_t>(CanLine() & 0x0F), text);
        text[sizeof text - 1] = '\0';
        Environment().ShowBusStatus(QString::fromLatin1(text), family.busStatusColour);
    }

    platform::MessageRequest question;
    question.text = QStringLiteral("Communication error!");
    question.buttons = platform::Buttons::AbortRetryIgnore;
    question.icon = platform::Icon::Error;
    question.defaultAnswer = platform::Answer::Abort;
    platform::Answer answer;
    {
        BusRequestHold hold;  // no timer of the program starts a bus request while the question is open
        answer = platform::MessageBox(question);
    }

    auto restart = [&stopped] {
        for (VclTimer* timer : stopped) timer->SetEnabled(true);
    };
    // Whatever the failing window does next, the program goes on taking log-ons and reading the
    // general status, so that a module that restarted is registered again and its windows follow it.
    // A timer that runs keeps its period: a window whose reads keep failing must not hold it off.
    auto restartMainTimers = [] { Environment().StartMainTimers(LogOnAndStatus); };
    if (answer == platform::Answer::Retry) {
        link.state = CommRetrying;
        link.retries = 0;
        restart();
        restartMainTimers();
    } else if (answer == platform::Answer::Ignore) {
        link.state = CommIgnored;
        link.retries = 0;
        if (family.restartAfterIgnore) restart();
        restartMainTimers();
        // The module counts as not answering; what stays stopped runs again once it answers.
        link.contact.Ignored(link.identifier, family.restartAfterIgnore ? std::vector<VclTimer*>{} : stopped);
    } else {
        // Abort (and a box closed without an answer): the program ends. The exit's clean-up
        // handlers close and flush what is open (record and logger files register theirs). The
        // modules are logged off and the driver connection of the line is released first, so
        // that the next start finds them.
        link.state = CommAborted;
        if (!Environment().ReleaseModulesForExit()) {
            platform::AddExitCleanup([] {
                if (CanDriver && CanDriver->ReInitCanSystem)
                    CanDriver->ReInitCanSystem(static_cast<uint16_t>(CanLine() & 0x0F));
            });
        }
        platform::ExitProgram(1);
    }
}

bool RunRequest(CommLink& link, const FamilyPolicy& family, int drainClass, const Request& request,
                const StoreFunction& store, const FailFunction& fail) {
    if (BusRequestsHeld() || !CanDriver) return false;
    if (link.contact.FailsAtOnce(link.state)) {
        if (fail) fail();
        return false;
    }
    do {
        Drain(family, drainClass);
        // A module that has announced itself again (it restarted, or was told to log on again)
        // answers nothing until the registry has answered its log-on, which the main window's
        // log-on timer does once this request has returned. After the module failed a request it
        // is not asked again while its log-on waits, and a failed request ends at once: neither
        // repeating it nor asking the operator can bring the module back. The request fails as
        // after Ignore, without a question and without stopping timers; the windows follow the
        // module's new model once it is registered again.
        const bool awaitsLogOn = link.state == CommIgnored && LogOnKeptFrom(request.id);
        if (!awaitsLogOn) {
            CanMessage buffer = request.message;
            char time[24] = "00:00:00.000";
            if (Call(request, buffer, time) && Accepted(request, buffer) && (!store || store(buffer, time))) {
                NoteAnswer(link);
                return true;
            }
        }
        if (awaitsLogOn || LogOnKeptFrom(request.id)) {
            link.state = CommIgnored;
            link.retries = 0;
            if (fail) fail();
            return false;
        }
        HandleCommError(link, family, drainClass);
        if (fail) fail();
    } while (link.state == CommRetrying);
    return false;
}

}  // namespace models
