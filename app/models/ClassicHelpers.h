// Small pieces shared by the classic model families, the NIM families and the I/O card: 24-bit
// writes, record decoders and the NIM variant of the request loop whose good answer leaves the
// retry budget as it was.
#pragma once

#include "models/RequestLoop.h"
#include "models/ValueCells.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace models {
// The decodings shared by the classic families.
// [F4 d1 d2 d3 d4]: d1 x 10^d2 volts and d3 x 10^(d4 - 247) nanoamperes, clamped to their fields.
void DecodeNominal(const uint8_t* d, NominalRecord& record);
// [E0 d1 d2 d3 d4 d5]: serial text and firmware text.
void DecodeIdentity(const uint8_t* d, ModuleInfoRecord& record);
}  // namespace models

namespace models::classic {

// [cmd b2 b1 b0] (data length 4); the value's top byte is not sent.
inline CanMessage Write24(uint8_t command, uint32_t value) {
    return Message({command, static_cast<uint8_t>((value >> 16) & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF),
                    static_cast<uint8_t>(value & 0xFF)});
}

// Truncates toward zero and keeps the result inside the field (NaN gives 0).
template <typename T>
T ClampToField(double value) {
    if (std::isnan(value)) return 0;
    const double low = static_cast<double>(std::numeric_limits<T>::min());
    const double high = static_cast<double>(std::numeric_limits<T>::max());
    if (value <= low) return std::numeric_limits<T>::min();
    if (value >= high) return std::numeric_limits<T>::max();
    return static_cast<T>(std::trunc(value));
}

// Channel count of an identity reply, kept to what the family has, so that a channel loop over it
// never selects a cursor that would change the command byte it is ORed into.
inline uint8_t ClampChannels(uint8_t reported, uint8_t familyChannels) {
    return reported < familyChannels ? reported : familyChannels;
}

// The request loop of the NIM families: as RunRequest, except that a good answer keeps the retry
// counter where it stood, so the four silent retries are one budget shared by all requests of the
// model until the operator answers a "Communication error!" box.
inline bool RunRequestKeepingBudget(CommLink& link, const FamilyPolicy& family, int drainClass,
                                    const Request& request, const StoreFunction& store, const FailFunction& fail) {
    uint8_t budgetAtAnswer = link.retries;
    const bool answered = RunRequest(link, family, drainClass, request,
                                     [&](const CanMessage& reply, const char* time) {
                                         if (store && !store(reply, time)) return false;
                                         budgetAtAnswer = link.retries;
                                         return true;
                                     },
                                     fail);
    if (answered) link.retries = budgetAtAnswer;
    return answered;
}

}  // namespace models::classic
