/*
 * Carries out the channel and module requests shared by the four classic module families; the
 * family table F fixes value width, optional commands and drain rules at compile time. A read
 * builds a request from the identifier, the kind bits and a command byte, RunRequest exchanges it,
 * and a callback decodes the reply into a cached member that is then returned. Setters send first
 * and then note the value in the cache where one is kept. Channel and module parts share the link
 * state comm_, and SetModuleId and SetDeviceClass feed both parts, so requests rest on what those
 * two stored.
 */
#include "models/ClassicCore.h"

#include "bus/CCommunication.h"
#include "models/CHVMod16Std.h"
#include "models/CHVMod244SHP.h"
#include "models/CHVMod24SHP.h"
#include "models/CHVMod8Std.h"

#include <cmath>
#include <cstdio>

namespace models {

// Byte 0 is the command echo, so the fields start at d[1], each a mantissa followed by a power of
// ten. For example 3, 3 gives 3 * 10^3 = 3000 for the voltage.
void DecodeNominal(const uint8_t* d, NominalRecord& record) {
    // The exponent is a whole byte, so the product can far exceed the 16-bit field (4, 4 is
    // already 40000); it is computed as a double and goes through ClampToField rather than a plain
    // cast.
    record.voltage = classic::ClampToField<int16_t>(d[1] * std::pow(10.0, d[2]));
    // The current's exponent is offset by 247: d[3] = 2 with d[4] = 250 gives 2 * 10^3 = 2000,
    // while a byte below 247 scales the mantissa down.
    record.current = classic::ClampToField<int64_t>(d[3] * std::pow(10.0, static_cast<int>(d[4]) - 247));
}

void DecodeIdentity(const uint8_t* d, ModuleInfoRecord& record) {
    // Hexadecimal without leading zeros: bytes 00 12 34 give "1234". Three bytes make at most six
    // digits.
    std::snprintf(record.serial, sizeof record.serial, "%x", static_cast<unsigned>(Be24(d + 1)));
    // The version is read as one decimal digit per nibble, and the high nibble of d[4] is dropped:
    // d[4] = 0x03 and d[5] = 0x15 give "3.15".
    record.firmware[0] = static_cast<char>('0' + (d[4] & 0x0F));
    record.firmware[1] = '.';
    record.firmware[2] = static_cast<char>('0' + (d[5] >> 4));
    record.firmware[3] = static_cast<char>('0' + (d[5] & 0x0F));
    record.firmware[4] = '\0';
}

}  // namespace models

namespace models::classic {

namespace {

// The record's valid mark is 0 during the request and 192 with the reply's time after a good
// answer; decode takes the reply's data.
template <typename Record, typename Decode>
void ReadRecord(CommLink& link, const FamilyPolicy& family, int drainClass, const Request& request, Record& record,
                Decode decode) {
    record.valid = InvalidMark;
    RunRequest(link, family, drainClass, request,
               [&](const CanMessage& reply, const char* time) {
                   // Decoding comes before the mark and the time, so a reply that decode refuses
                   // never makes the record valid. The fields themselves are not cleared on
                   // failure; callers must look at the mark.
                   if (!decode(reply)) return false;
                   record.valid = ValidMark;
                   CopyTimeText(record.time, time);
                   return true;
               },
               [&] { record.valid = InvalidMark; });
}

// These overloads, with WriteValue and Sent below, choose the 16-bit or 24-bit form from the
// argument type, which lets one template body serve narrow and wide families.
bool StoreValue(ValueCell16& cell, const CanMessage& reply, const char* time) { return StoreWord(cell, reply, time); }
bool StoreValue(ValueCell24& cell, const CanMessage& reply, const char* time) {
    return StoreWord24(cell, reply, time);
}

CanMessage WriteValue(uint8_t command, uint16_t value) { return Write16(command, value); }
CanMessage WriteValue(uint8_t command, uint32_t value) { return Write24(command, value); }

// What a 24-bit write leaves in its cell: the top byte is not sent.
uint16_t Sent(uint16_t value) { return value; }
// Keeps the cache equal to what went out: 0x01234567 is remembered as 0x234567.
uint32_t Sent(uint32_t value) { return value & 0xFFFFFF; }

}  // namespace

// ----- channel part ---------------------------------------------------------------------------

template <const ClassicFamily& F>
ClassicChannels<F>::ClassicChannels() {
    for (uint8_t i = 0; i < ChannelCount; ++i) std::snprintf(names_[i], sizeof names_[i], "Channel %u", i);
}

template <const ClassicFamily& F>
int ClassicChannels<F>::DrainClass() const {
    // Class 3 modules have a window of their own. A negative result means that no model class is
    // bound to the window; the module's own class then steps in if the family allows it, otherwise
    // the negative value is passed on.
    const int bound = WindowModelClass(channelClass_ == 3 ? F.class3Window : F.window);
    return bound < 0 && F.ownClassDrains ? channelClass_ : bound;
}

template <const ClassicFamily& F>
void ClassicChannels<F>::HandleCommError() {
    // Unlike DrainClass, a family with ownClassDrains uses its own class here even when a model is
    // bound to the window.
    models::HandleCommError(comm_, *F.policy, F.ownClassDrains ? channelClass_ : DrainClass());
}

template <const ClassicFamily& F>
auto ClassicChannels<F>::ReadChannelValue(Cell& cell, uint8_t command, uint16_t kind) -> Cell {
    // The expected length counts the command echo plus two value bytes, or three in a wide family.
    // After a failure only the valid mark changes; value and time stay from the last good read.
    const Request request = CommandRead(GetCanId() | kind, ChannelCommand(command), F.wide ? 4 : 3);
    RunRequest(comm_, *F.policy, DrainClass(), request,
               [&](const CanMessage& reply, const char* time) { return StoreValue(cell, reply, time); },
               [&] { cell.valid = InvalidMark; });
    return cell;
}

template <const ClassicFamily& F>
void ClassicChannels<F>::SetChannelValue(Cell& cell, Cell given, uint8_t command, uint16_t kind) {
    // Sent at once: a time of day that the cell still carries from an earlier read is no delay.
    char time[24] = "00:00:00.000";
    SendWrite(GetCanId() | kind, WriteValue(ChannelCommand(command), given.value), time);
    // The cell takes the requested value without waiting for a read-back, and its valid mark comes
    // from the caller's cell, not from the module.
    cell.value = Sent(given.value);
    cell.valid = given.valid;
    CopyTimeText(cell.time, time);
}

template <const ClassicFamily& F>
ValueCell16 ClassicChannels<F>::ReadChannelStatus() {
    // The status is a 16-bit word in wide families too, hence the fixed length 3 and StoreWord
    // instead of StoreValue.
    const Request request = CommandRead(GetCanId() | KindReadA, ChannelCommand(0xB0), 3);
    RunRequest(comm_, *F.policy, DrainClass(), request,
               [&](const CanMessage& reply, const char* time) { return StoreWord(status_, reply, time); },
               [&] { status_.valid = InvalidMark; });
    return status_;
}

template <const ClassicFamily& F>
NominalRecord ClassicChannels<F>::ReadChannelNominal() requires(F.channelNominal) {
    ReadRecord(comm_, *F.policy, DrainClass(), CommandRead(GetCanId() | KindReadB, ChannelCommand(0x90), 5),
               channelNominal_, [this](const CanMessage& reply) {
                   DecodeNominal(reply.data(), channelNominal_);
                   return true;
               });
    return channelNominal_;
}

// ----- module part ----------------------------------------------------------------------------

template <const ClassicFamily& F, typename Channels>
void ClassicModule<F, Channels>::SetModuleId(uint16_t word) {
    // The channel part builds its identifiers from its own copy of the word, so both must change
    // together.
    moduleIdWord_ = word;
    this->SetIdentifier(word);
}

template <const ClassicFamily& F, typename Channels>
void ClassicModule<F, Channels>::SetDeviceClass(uint8_t deviceClass) {
    deviceClass_ = deviceClass;
    // Channel requests choose their drain class from this copy, while module requests use
    // deviceClass_ directly.
    this->channelClass_ = deviceClass;
}

template <const ClassicFamily& F, typename Channels>
void ClassicModule<F, Channels>::SetLogOn(uint8_t flag) {
    // The flag is kept even when no driver, or no log-on function in it, is present; only the
    // message is then left out.
    logOn_ = flag;
    if (CanDriver && CanDriver->LogOnOff) {
        char time[24] = "00:00:00.000";
        CanDriver->LogOnOff(GetModuleCanId(), flag, time);
    }
}

template <const ClassicFamily& F, typename Channels>
uint16_t ClassicModule<F, Channels>::ReadModuleWord(uint16_t& cache, uint8_t command, uint16_t kind, uint16_t mask,
                                                    const FailFunction& fail) {
    return ReadModuleWord16(comm_, *F.policy, deviceClass_, GetModuleCanId() | kind, command, cache, mask, fail);
}

template <const ClassicFamily& F, typename Channels>
auto ClassicModule<F, Channels>::ReadModuleValue(Value& cache, uint8_t command, uint16_t kind) -> Value {
    // The branch must be settled at compile time: ReadModuleWord takes a uint16_t reference, to
    // which a wide family's cache cannot bind.
    if constexpr (F.wide)
        return models::ReadModuleValue24(comm_, *F.policy, deviceClass_, GetModuleCanId() | kind, command, cache);
    else
        return ReadModuleWord(cache, command, kind);
}

template <const ClassicFamily& F, typename Channels>
uint8_t ClassicModule<F, Channels>::ReadModuleByte(uint8_t& cache, uint8_t command, bool asFlag) {
    RunRequest(comm_, *F.policy, deviceClass_, CommandRead(GetModuleCanId() | KindReadB, command, 2),
               [&](const CanMessage& reply, const char*) {
                   const uint8_t d1 = reply.data()[1];
                   // With asFlag any non-zero byte becomes 1, so 0x10 is stored as 1. There is no
                   // failure callback, so a failed read returns the previous cache value.
                   cache = asFlag ? (d1 != 0 ? 1 : 0) : d1;
                   return true;
               },
               nullptr);
    return cache;
}

template <const ClassicFamily& F, typename Channels>
void ClassicModule<F, Channels>::WriteModuleWord(uint8_t command, uint16_t kind, uint16_t value) {
    SendWrite(GetModuleCanId() | kind, Write16(command, value));
}

template <const ClassicFamily& F, typename Channels>
void ClassicModule<F, Channels>::WriteModuleValue(uint8_t command, uint16_t kind, Value value) {
    SendWrite(GetModuleCanId() | kind, WriteValue(command, value));
}

template <const ClassicFamily& F, typename Channels>
void ClassicModule<F, Channels>::WriteGroupStatus(int word, uint8_t command, uint16_t kind, uint16_t value) {
    WriteModuleWord(command, kind, value);
    // The index counts from 0: group status 3 lives in groupStatus_[2].
    groupStatus_[word] = value;
}

template <const ClassicFamily& F, typename Channels>
void ClassicModule<F, Channels>::SetVramp(uint16_t value) {
    WriteModuleWord(0xD0, KindWriteA, value);
    vramp_ = value;
}

template <const ClassicFamily& F, typename Channels>
void ClassicModule<F, Channels>::SetVramp24(uint32_t value) requires(F.ramp24 != Ramp24::None) {
    // Same command and kind as SetVramp, but one data byte longer. The two setters keep separate
    // caches, and neither updates the other's.
    SendWrite(GetModuleCanId() | KindWriteA, Write24(0xD0, value));
    vramp24_ = value & 0xFFFFFF;
}

template <const ClassicFamily& F, typename Channels>
uint32_t ClassicModule<F, Channels>::ReadVramp24() requires(F.ramp24 != Ramp24::None) {
    if constexpr (F.ramp24 == Ramp24::Plain) {
        // Always three bytes; an answer too short to carry them counts as none.
        return models::ReadModuleValue24(comm_, *F.policy, deviceClass_, GetModuleCanId() | KindReadA, 0xD0, vramp24_);
    } else {
        // A module that keeps its ramp in 16 bits answers [D0 hi lo] in units of 200 counts per
        // second; a longer answer carries the 24-bit ramp.
        RunRequest(comm_, *F.policy, deviceClass_, CommandRead(GetModuleCanId() | KindReadA, 0xD0, 3),
                   [&](const CanMessage& reply, const char*) {
                       const uint8_t* d = reply.data();
                       // The reply length alone tells the two forms apart: [D0 01 F4] is 500 * 200
                       // = 100000 counts per second. Testing for exactly 3 keeps Be24 from reading
                       // a fourth byte that did not arrive.
                       vramp24_ = reply.length() == 3 ? uint32_t(Be16(d + 1)) * 200 : Be24(d + 1);
                       return true;
                   },
                   nullptr);
        return vramp24_;
    }
}

template <const ClassicFamily& F, typename Channels>
void ClassicModule<F, Channels>::SetChannelOnMask(uint16_t mask) {
    WriteModuleWord(0xCC, KindWriteA, mask);
    // Where the write is not kept, ReadChannelOnMask gives the mask of the last good read.
    if (F.onMaskWriteKept) onMask_ = mask;
}

template <const ClassicFamily& F, typename Channels>
void ClassicModule<F, Channels>::SetEmergencyMask(uint16_t mask) {
    WriteModuleWord(0xD4, KindWriteA, mask);
    emergencyMask_ = mask;
}

template <const ClassicFamily& F, typename Channels>
uint8_t ClassicModule<F, Channels>::ControlWrite(uint8_t bit, uint8_t flag) {
    // Bit is a mask here, and the other bits come from the cached status: with 0x05 cached, bit
    // 0x10 and flag 1 send 0x15. The cache itself is left alone, and the flag is returned for the
    // caller to store.
    const uint8_t b = flag ? static_cast<uint8_t>(moduleStatus_ | bit) : static_cast<uint8_t>(moduleStatus_ & ~bit);
    SendWrite(GetModuleCanId() | KindWriteA, Message({0xC0, b}));
    return flag;
}

template <const ClassicFamily& F, typename Channels>
bool ClassicModule<F, Channels>::ReadStatusByte(uint8_t* d1) {
    // The result tells callers whether d1 was filled, so that they can keep their old cache after
    // a failure.
    return RunRequest(comm_, *F.policy, deviceClass_, CommandRead(GetModuleCanId() | KindReadA, 0xC0, 2),
                      [&](const CanMessage& reply, const char*) {
                          *d1 = reply.data()[1];
                          return true;
                      },
                      nullptr);
}

template <const ClassicFamily& F, typename Channels>
uint8_t ClassicModule<F, Channels>::ReadModuleStatus() {
    uint8_t d1 = 0;
    if (ReadStatusByte(&d1)) moduleStatus_ = d1;
    return moduleStatus_;
}

template <const ClassicFamily& F, typename Channels>
uint8_t ClassicModule<F, Channels>::ReadStatusBit(uint8_t& cache, int bit) {
    uint8_t d1 = 0;
    // Bit is a position, not a mask as in ControlWrite: 0x14 gives 1 for bit 4 and 0 for bit 3.
    // Only the given cache is refreshed, not moduleStatus_.
    if (ReadStatusByte(&d1)) cache = (d1 >> bit) & 1;
    return cache;
}

template <const ClassicFamily& F, typename Channels>
NominalRecord ClassicModule<F, Channels>::ReadModuleNominal() {
    ReadRecord(comm_, *F.policy, deviceClass_, CommandRead(GetModuleCanId() | KindReadA, 0xF4, 5), nominal_,
               [this](const CanMessage& reply) {
                   DecodeNominal(reply.data(), nominal_);
                   return true;
               });
    return nominal_;
}

template <const ClassicFamily& F, typename Channels>
void ClassicModule<F, Channels>::SetFilter(uint16_t value) requires(F.filterWrite) {
    WriteModuleWord(0xF0, KindWriteA, value);
    filter_ = value;
}

template <const ClassicFamily& F, typename Channels>
SuppliesRecord ClassicModule<F, Channels>::ReadSupplies() {
    if constexpr (!F.temperatureOnlySupplies) {
        // Always [C0 s1 s2 s3 s4 s5 t1 t2]; a shorter answer counts as none.
        ReadSupplies8(comm_, *F.policy, deviceClass_, GetModuleCanId(), supplies_);
    } else {
        // Command 0xC0 under KindReadB asks for the supplies; under KindReadA the same byte reads
        // the module status, so the kind must not be changed.
        ReadRecord(comm_, *F.policy, deviceClass_, CommandRead(GetModuleCanId() | KindReadB, 0xC0, 3), supplies_,
                   [this](const CanMessage& reply) {
                       const uint8_t* d = reply.data();
                       if (reply.length() == 3) {  // [C0 t1 t2]: the temperature alone
                           // Clears supplies left by an earlier long reply, which would otherwise
                           // stand beside the new temperature under a valid mark.
                           for (uint8_t& s : supplies_.supply) s = 0;
                           supplies_.temperature = Be16(d + 1);
                       } else if (reply.length() >= 8) {
                           for (int i = 0; i < 5; ++i) supplies_.supply[i] = d[1 + i];
                           supplies_.temperature = Be16(d + 6);
                       } else {
                           // Lengths 4 to 7 end here before any field is written.
                           return false;  // neither form: fewer bytes than the fields read
                       }
                       return true;
                   });
    }
    return supplies_;
}

template <const ClassicFamily& F, typename Channels>
uint16_t ClassicModule<F, Channels>::ReadGroupStatus3() {
    FailFunction fail;
    // An empty function leaves the last word in place after a failure; families with this flag
    // report 0 instead.
    if (F.group3ZeroOnFailure) fail = [this] { groupStatus_[2] = 0; };
    return ReadModuleWord(groupStatus_[2], 0xF8, KindReadA, 0xFFFF, fail);
}

template <const ClassicFamily& F, typename Channels>
ModuleInfoRecord ClassicModule<F, Channels>::ReadModuleInfo() {
    // [E0 d1 d2 d3 d4 d5], with the channel count in d6 where the family sends it.
    const uint8_t length = F.channelsInIdentity ? 7 : 6;
    ReadRecord(comm_, *F.policy, deviceClass_, CommandRead(GetModuleCanId() | KindReadA, 0xE0, length), info_,
               [this](const CanMessage& reply) {
                   DecodeIdentity(reply.data(), info_);
                   // The count sent by the module is limited to the channels this model has;
                   // families that do not send one get the full number.
                   info_.channels = F.channelsInIdentity ? ClampChannels(reply.data()[6], Channels::ChannelCount)
                                                         : Channels::ChannelCount;
                   return true;
               });
    return info_;
}

template <const ClassicFamily& F, typename Channels>
void ClassicModule<F, Channels>::SetBitRate(uint16_t kbits) {
    WriteModuleWord(0xDC, KindWriteA, kbits);
    bitRate_ = kbits;
}

template <const ClassicFamily& F, typename Channels>
void ClassicModule<F, Channels>::SetErrorThreshold(Value value) {
    WriteModuleValue(0xD8, KindWriteB, value);
    errorThreshold_ = Sent(value);
}

template <const ClassicFamily& F, typename Channels>
void ClassicModule<F, Channels>::SetRelayMask(uint8_t mask) requires(F.relayMask) {
    // Command 0xD4 is also the emergency mask's, written there as a word under KindWriteA;
    // KindWriteB and the single data byte mark this one as the relay mask.
    SendWrite(GetModuleCanId() | KindWriteB, Message({0xD4, mask}));
    relayMask_ = mask;
}

// The four classic families.
template class ClassicChannels<Table16>;
// The template bodies live in this source file, so a further family needs its own pair of
// instantiations here to link. Members whose requires clause a table does not meet are left out of
// its instantiation.
template class ClassicModule<Table16, CHVChn>;
template class ClassicChannels<Table8Std>;
template class ClassicModule<Table8Std, CHVChn8Std>;
template class ClassicChannels<Table24>;
template class ClassicModule<Table24, CHVChn24>;
template class ClassicChannels<Table244>;
template class ClassicModule<Table244, CHVChn244>;

}  // namespace models::classic
