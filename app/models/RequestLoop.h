// The one request loop of all model families: drain, request, store or fail, silent retries and
// the operator's "Communication error!" question.
//
// How a family plugs in:
//  1. Its channel part holds a CommLink (communication state, retry counter, the module's
//     identifier word and its contact, ModuleContact.h).
//  2. It describes itself once in a constant FamilyPolicy: the status texts its drain shows, the
//     window whose status line and refresh timer it uses (FamilyPolicy::window, or the two hooks
//     where that depends on the model's class), its retry limit and its error policy.
//     A family with a drain of its own (KRLP) sets FamilyPolicy::drain.
//  3. Every Read builds a Request (identifier with the kind bits, the message, the shortest
//     acceptable reply and the echo test) and calls RunRequest with a store function that decodes
//     the reply into its cell (returning false when the content is unusable) and a fail function
//     that marks the cell invalid. RunRequest returns true when the request was answered.
//
//     ValueCell16 ReadVmeas() {
//         Request r = ChannelRead(GetCanId() | KindReadA, 0x80 | (cursor & 0x0F), 3);
//         RunRequest(comm_, Family, DrainClass(), r,
//                    [&](const CanMessage& m, const char* t) { return StoreWord(vmeas_, m, t); },
//                    [&] { vmeas_.valid = InvalidMark; });
//         return vmeas_;
//     }
//
// Writes do not go through the loop: SendWrite sends without draining, waiting or retrying.
//
// Test seams: SetRetryPause replaces the 10 ms pause between silent retries.
#pragma once

#include "models/ModelEnvironment.h"
#include "models/ModuleContact.h"
#include "models/ValueCells.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class VclTimer;

namespace models {

// Request kinds, ORed into the request identifier (bit 0 of the identifier word cleared).
inline constexpr uint16_t KindWriteA = 0;
inline constexpr uint16_t KindReadA = 1;
inline constexpr uint16_t KindWriteB = 2;
inline constexpr uint16_t KindReadB = 3;

// Communication state and retry counter of one model (held by the channel part), the identifier
// word of its module (set with the channel part's) and whether the module answers.
struct CommLink {
    int32_t state = CommOk;
    uint8_t retries = 0;
    uint16_t identifier = 0;
    ModuleContact contact;
};

// One status text of a drain: the text applies when bit(s) `mask` of data byte `dataByte` of a
// status event [C0 s1 s2] are set (whenSet) or clear (!whenSet). A rule marked `otherwise` is
// tested only when the rule before it did not apply. Each applying text replaces the previous
// one in the status line, so the last one stays visible. `sink` lets a family send single texts
// to another window (passed on to FamilyPolicy::statusWindow).
struct StatusTextRule {
    uint8_t dataByte;  // 1: s1, 2: s2
    uint8_t mask;
    bool whenSet;
    bool otherwise;
    const char* text;  // UTF-8; followed by the decimal module address
    int sink = 0;
};

struct FamilyPolicy;
using DrainFunction = void (*)(const FamilyPolicy& family, int deviceClass);

// What differs between the model families.
struct FamilyPolicy {
    const char* name = "";
    // Status texts of the common drain, in test order.
    std::span<const StatusTextRule> statusRules{};
    // The one window that shows the family: its status line and refresh timer serve where the two
    // hooks below are not set.
    std::optional<ProgramWindow> window{};
    // The window whose status line (StatusLabel1) shows the family's status texts, where that
    // depends on the class of the model bound to it (deviceClass, -1 when none is bound) or on the
    // text (sink); null: FamilyPolicy::window.
    ProgramWindow (*statusWindow)(int deviceClass, int sink) = nullptr;
    // The window whose refresh timer (TimerHVChRefresh) is stopped before the question, where the
    // family's window depends on the class of the model bound to it (null: FamilyPolicy::window).
    ProgramWindow (*refreshWindow)(int deviceClass) = nullptr;
    // The colour of the bus-status text the question shows in the main window.
    BusStatusColour busStatusColour = BusStatusColour::OfState;
    // Silent repetitions before the operator is asked (4: five attempts in all).
    uint8_t silentRetries = 4;
    // The service dialogs' timers this family stops (null: every one that exists, see
    // ModelEnvironment::ServiceDialogTimers).
    std::vector<VclTimer*> (*serviceDialogTimers)() = nullptr;
    // Also stop the status dialogs' timers (channel and module status/control dialogs).
    bool stopStatusDialogTimers = false;
    // Start the stopped timers again after Ignore as well (not only after Retry).
    bool restartAfterIgnore = false;
    // A drain of the family's own; null: the common drain with statusRules.
    DrainFunction drain = nullptr;
};

enum class RequestCall { WriteRead, WriteReadRTR, WriteReadOpen };

struct Request {
    uint16_t id = 0;      // request identifier, kind bits included
    CanMessage message;   // what is sent
    uint8_t minLength = 1;  // shortest usable reply: echo byte plus every byte the store reads
    uint8_t echoMask = 0;   // accepted only when (d0 & echoMask) == echoValue; 0: no echo test
    uint8_t echoValue = 0;
    RequestCall call = RequestCall::WriteRead;
};

// A read request of one command byte (data length 1).
Request CommandRead(uint16_t id, uint8_t command, uint8_t minLength);

using StoreFunction = std::function<bool(const CanMessage& reply, const char* timeText)>;
using FailFunction = std::function<void()>;

// The request loop. Drains (on behalf of a model of class drainClass), sends, and on an answer of
// at least minLength bytes that passes the echo test and that `store` accepts sets the state to
// CommOk and the retry counter to 0 and returns true. Otherwise runs HandleCommError, calls
// `fail` and repeats while the state is CommRetrying. A module that does not answer since the
// operator's Ignore gets one attempt (ModuleContact.h), or none when this tick already found it
// silent: `fail` is called and the request returns false. A request that fails while a log-on of its
// module waits among the kept messages (the module answers nothing until its log-on is answered)
// ends at once as after Ignore (CommIgnored), without silent retries, question or stopped timers;
// while the log-on still waits, the model's further requests fail without being sent. Returns
// false when the loop ended without an answer (Ignore, or a module waiting for its log-on), or at
// once, without bus traffic and without touching the cell, while the "Communication error!" guard
// is held. Abort does not return (program exit).
bool RunRequest(CommLink& link, const FamilyPolicy& family, int drainClass, const Request& request,
                const StoreFunction& store, const FailFunction& fail);

// The failure step: silent retry (pause, state CommRetrying) while the counter allows, then the
// timers are stopped (the family window's refresh only when that window shows the failing module
// or none) and the operator is asked: Abort exits with code 1, Retry (CommRetrying, counter 0,
// timers restarted), Ignore (CommIgnored, counter 0: the module counts as not answering). A
// module that already counts as not answering is not asked about again: the failure is noted
// (ModuleContact::Failed) and the state stays CommIgnored.
void HandleCommError(CommLink& link, const FamilyPolicy& family, int deviceClass);
// A request of the model was answered outside RunRequest: state CommOk (and retry counter 0 when
// resetRetries), and a module that did not answer counts as answering again.
void NoteAnswer(CommLink& link, bool resetRetries = true);

// The common drain: takes every pending message (ReadfBuff, then ReadfCan), shows module status
// events [C0 s1 s2] from identifiers with bit 9 clear in the family window's status line, keeps
// log-on and boot-loader frames (KeptMessages.h) and drops the rest. Does nothing while the guard
// is held or no driver is bound.
void DrainMessages(const FamilyPolicy& family, int deviceClass);
// The text a status event gives under the rules ("" when none applies), without the address.
const char* StatusEventText(std::span<const StatusTextRule> rules, const uint8_t* data, uint8_t length,
                            int* sink = nullptr);

// Sends a write (Write2Can) on `id` with the given time text as send delay; the driver writes the
// send time back into it. Nothing is sent while the guard is held or no driver is bound; returns
// whether it was handed to the driver.
bool SendWrite(uint16_t id, const CanMessage& message, char* timeText);
bool SendWrite(uint16_t id, const CanMessage& message);  // with "00:00:00.000"

// Builders of write messages: [cmd], [cmd b], [cmd hi lo], [cmd b2 b1 b0].
CanMessage Message(std::initializer_list<uint8_t> data);
CanMessage Write16(uint8_t command, uint16_t value);

// Decoders; each checks the data length it needs.
inline uint16_t Be16(const uint8_t* d) { return static_cast<uint16_t>((d[0] << 8) | d[1]); }
inline uint32_t Be24(const uint8_t* d) { return (uint32_t(d[0]) << 16) | (uint32_t(d[1]) << 8) | d[2]; }
bool StoreWord(ValueCell16& cell, const CanMessage& reply, const char* time);   // d1 d2
bool StoreWord24(ValueCell24& cell, const CanMessage& reply, const char* time); // d1 d2 d3

// Module items of the classic families, read through the request loop on the request identifier
// given (module identifier | kind). A failed read leaves the cache as it was, unless the fail
// function says otherwise.
// [cmd hi lo]: the cache takes the word, masked.
uint16_t ReadModuleWord16(CommLink& link, const FamilyPolicy& family, int drainClass, uint16_t id,
                          uint8_t command, uint16_t& cache, uint16_t mask = 0xFFFF, const FailFunction& fail = nullptr);
// [cmd b2 b1 b0]: the cache takes the 24-bit value.
uint32_t ReadModuleValue24(CommLink& link, const FamilyPolicy& family, int drainClass, uint16_t id,
                           uint8_t command, uint32_t& cache);
// [C0 s1 s2 s3 s4 s5 t1 t2] in bank B: five supply voltages and the temperature; a shorter answer
// counts as none and leaves the record marked invalid.
void ReadSupplies8(CommLink& link, const FamilyPolicy& family, int drainClass, uint16_t moduleId,
                   SuppliesRecord& supplies);

// The pause between silent retries (10 ms and a yield); tests may replace it (null: default).
void SetRetryPause(void (*pause)());

}  // namespace models
