/*
 * Drives one I/O card over the CAN bus and keeps a cache of what was last written or read. Setters
 * build a short message whose first byte is a command code, send it and then store the value;
 * readers go through RunRequest, whose callbacks decode a fitting reply into the cache, and return
 * the cache either way. The same command code can mean different things, because the A or B kind
 * ORed into the identifier is part of the address. The identifier word must therefore be set
 * before any channel or module request. Service messages bypass that word and use an identifier
 * built from the CAN line alone.
 */
#include "models/CHVModIOStd.h"

#include "bus/CCommunication.h"
#include "models/CHVMod16Std.h"
#include "models/CommGuard.h"
#include "models/ModelEnvironment.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

using namespace models;

namespace models {

namespace {

const StatusTextRule RulesIO[] = {
    {1, 0x01, false, false, "Sum error bit - current trip - is occured at CAN device "},
    {1, 0x04, false, false, "Savetyloop is not closed at CAN device "},
    {2, 0x40, true, false, "Temperature greater than 55°C at CAN device "},
    {1, 0x20, false, true, "Voltage supplies are out of bounds at CAN device "},
};

void DefaultServicePause() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }
// One pointer for the whole program, not one per module object. SendService calls it between its
// two messages.
void (*servicePause)() = DefaultServicePause;

// Zero or a negative n skips the loop and gives 1.
uint64_t PowerOfTen(int n) {
    uint64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// Mantissa of I nanoamperes for the ampere exponent e: I x 10^(-e - 9), truncated.
uint64_t CurrentMantissa(uint64_t nanoamperes, int exponent) {
    // The input is in nanoamperes and the exponent counts amperes, hence the 9. With exponent -4
    // the shift is -5, so 1000000 nA (1 mA) gives 1000000 / 100000 = 10, meaning 10 x 10^-4 A.
    const int shift = -exponent - 9;
    return shift >= 0 ? nanoamperes * PowerOfTen(shift) : nanoamperes / PowerOfTen(-shift);
}

// Tells whether CurrentMantissa lost digits. It multiplies back instead of dividing, so a
// truncated remainder shows up: 1250000 nA at exponent -4 gives mantissa 12, and 12 x 100000 is
// not 1250000.
bool CurrentExact(uint64_t mantissa, uint64_t nanoamperes, int exponent) {
    const int shift = -exponent - 9;
    return shift >= 0 ? mantissa == nanoamperes * PowerOfTen(shift)
                      : mantissa * PowerOfTen(-shift) == nanoamperes;
}

}  // namespace

// Every RunRequest call of the channel and module parts passes this policy, as do the error and
// drain handlers.
const FamilyPolicy FamilyIO{.name = "I/O card", .statusRules = RulesIO, .window = ProgramWindow::IoCard,
                            .busStatusColour = BusStatusColour::KeepUnlessOk};

// A null pointer restores the 10 ms default, so servicePause can be called without a check.
void SetServiceRepeatPause(void (*pause)()) { servicePause = pause ? pause : DefaultServicePause; }

// Packs voltage and current into a one-byte mantissa and a power of ten each, the form
// SetChannelNominal sends. Digits that do not fit are cut off, not rounded.
NominalEncoding EncodeChannelNominal(int16_t volts, int64_t nanoamperes) {
    NominalEncoding code{0, 0, 0, 0};
    // Voltage: the first two digits and the power of ten after them (whole volts, so exact below
    // 100 V; below 10 V the value itself with exponent 0). 0 V and below encode as 0, 0.
    if (volts > 0) {
        int digits = 0;
        for (int v = volts; v > 0; v /= 10) ++digits;
        // 3000 V has four digits, so the exponent is 2 and the mantissa 30. 125 V gives 12 and
        // exponent 1, which stands for 120 V. The mantissa stays at 99 or below.
        const int e1 = digits > 2 ? digits - 2 : 0;
        code.m1 = static_cast<uint8_t>(volts / static_cast<int>(PowerOfTen(e1)));
        code.e1 = static_cast<uint8_t>(e1);
    }
    // Current: only the low 32 bits count; 0 A encodes as 0, 0 (no logarithm of zero).
    const uint64_t current = static_cast<uint32_t>(nanoamperes);
    if (current != 0) {
        // First guess for the exponent, chosen so that the mantissa starts with one or two digits,
        // from 3 to 42 over the 32-bit range. For 1 mA the logarithm is -3, minus 0.5 is -3.5,
        // truncated to -3, and minus 1 gives -4. The half keeps whole powers of ten away from the
        // truncation edge, where a small floating-point error would change the result.
        int e2 = static_cast<int>(std::trunc(std::log10(static_cast<double>(current) * 1e-9) - 0.5)) - 1;
        uint64_t m2 = CurrentMantissa(current, e2);
        while (m2 > 255) m2 = CurrentMantissa(current, ++e2);
        if (!CurrentExact(m2, current, e2)) {
            // One more digit, as long as it still fits the byte.
            const uint64_t finer = CurrentMantissa(current, e2 - 1);
            if (finer <= 255) {
                --e2;
                m2 = finer;
            }
        }
        code.m2 = static_cast<uint8_t>(m2);
        // The exponent is negative for every non-zero current and travels as a two's complement
        // byte: -4 becomes 0xFC. A reader has to take the byte as signed.
        code.e2 = static_cast<uint8_t>(static_cast<int8_t>(e2));
    }
    return code;
}

}  // namespace models

namespace {
// The channel part passes this looked-up class to its requests, while the module part passes its
// own deviceClass_.
int WindowDrainClass() { return WindowModelClass(ProgramWindow::IoCard); }
// Keeps bits 1 to 3 only, so the result can be ORed into 0xA0 or 0xB0 without touching the upper
// nibble. A setting of 7 becomes 6.
uint8_t SequenceGroup() { return static_cast<uint8_t>(Environment().IoSequenceGroup() & 0x0E); }
}  // namespace

// ----- channel part ---------------------------------------------------------------------------

CHVChnIOStd::CHVChnIOStd() {
    for (uint8_t i = 0; i < ChannelCount; ++i) std::snprintf(names_[i], sizeof names_[i], "Channel %u", i);
}

// A channel number out of range selects the last channel instead of failing, as ChannelName does
// too.
void CHVChnIOStd::SelectChannel(uint8_t channel) { cursor_ = channel < ChannelCount ? channel : ChannelCount - 1; }

char* CHVChnIOStd::ChannelName(uint8_t channel) {
    return names_[channel < ChannelCount ? channel : ChannelCount - 1];
}

uint16_t CHVChnIOStd::GetCanId() const {
    return RequestIdentifier(idWord_);
}

void CHVChnIOStd::HandleCommError() { models::HandleCommError(comm_, FamilyIO, WindowDrainClass()); }

// Reads a 16-bit value into the given cell: one command byte and two data bytes. Only the upper
// nibble of the echoed command is compared. After a failure the old value stays in the cell, so
// callers must look at the valid mark.
ValueCell16 CHVChnIOStd::ReadChannelWord(ValueCell16& cell, uint8_t command, uint16_t kind) {
    Request request = CommandRead(GetCanId() | kind, ChannelCommand(command), 3);
    request.echoMask = 0xF0;
    request.echoValue = command;
    RunRequest(comm_, FamilyIO, WindowDrainClass(), request,
               [&](const CanMessage& reply, const char* time) { return StoreWord(cell, reply, time); },
               [&] { cell.valid = InvalidMark; });
    return cell;
}

// Sends the value first and then copies it into the cell with the caller's valid mark. The cell
// thus shows what was requested; only a later read shows what the module holds.
void CHVChnIOStd::SetChannelWord(ValueCell16& cell, ValueCell16 given, uint8_t command, uint16_t kind) {
    char time[24] = "00:00:00.000";  // at once, whatever time the given cell carries
    SendWrite(GetCanId() | kind, Write16(ChannelCommand(command), given.value), time);
    cell.value = given.value;
    cell.valid = given.valid;
    CopyTimeText(cell.time, time);
}

// Code 0xA0 carries the voltage set value with KindWriteA and the current set value with
// KindWriteB. In the same way 0x80 reads the measured voltage with KindReadA and the trip current
// with KindReadB, so a wrong kind reaches a different quantity.
void CHVChnIOStd::SetVset(ValueCell16 cell) { SetChannelWord(vset_, cell, 0xA0, KindWriteA); }
ValueCell16 CHVChnIOStd::ReadVset() { return ReadChannelWord(vset_, 0xA0, KindReadA); }
void CHVChnIOStd::SetIset(ValueCell16 cell) { SetChannelWord(iset_, cell, 0xA0, KindWriteB); }
ValueCell16 CHVChnIOStd::ReadVmeas() { return ReadChannelWord(vmeas_, 0x80, KindReadA); }
ValueCell16 CHVChnIOStd::ReadImeas() { return ReadChannelWord(imeas_, 0x90, KindReadA); }
ValueCell16 CHVChnIOStd::ReadChannelStatus() { return ReadChannelWord(status_, 0xB0, KindReadA); }
void CHVChnIOStd::SetItrip(ValueCell16 cell) { SetChannelWord(itrip_, cell, 0x80, KindWriteB); }
ValueCell16 CHVChnIOStd::ReadItrip() { return ReadChannelWord(itrip_, 0x80, KindReadB); }

// The cache keeps the record as given, while the message carries the shortened mantissas. A later
// ReadChannelNominal can therefore return a coarser value, such as 120 V after 125 V was set.
void CHVChnIOStd::SetChannelNominal(NominalRecord record) {
    const NominalEncoding code = EncodeChannelNominal(record.voltage, record.current);
    SendWrite(GetCanId() | KindWriteB, Message({ChannelCommand(0x90), code.m1, code.e1, code.m2, code.e2}));
    channelNominal_ = record;
}

NominalRecord CHVChnIOStd::ReadChannelNominal() {
    Request request = CommandRead(GetCanId() | KindReadB, ChannelCommand(0x90), 5);
    request.echoMask = 0xF0;
    request.echoValue = 0x90;
    // The record keeps its valid mark during the request and after a failure.
    RunRequest(comm_, FamilyIO, WindowDrainClass(), request,
               [&](const CanMessage& reply, const char* time) {
                   DecodeNominal(reply.data(), channelNominal_);
                   channelNominal_.valid = ValidMark;
                   CopyTimeText(channelNominal_.time, time);
                   return true;
               },
               nullptr);
    return channelNominal_;
}

// Splits the packed argument: the low half is the first number, the high half the second.
// 0x01F40005 gives 5 and 500, sent as 05, 01, F4 and then the third byte. Only the low byte of the
// first number goes on the bus, although the cache keeps all 16 bits.
void CHVChnIOStd::SendSequenceStep(uint32_t numbers, uint8_t third) {
    const uint16_t first = static_cast<uint16_t>(numbers & 0xFFFF);
    const uint16_t second = static_cast<uint16_t>(numbers >> 16);
    SendWrite(GetCanId() | KindWriteB,
              Message({static_cast<uint8_t>(0xA0 | SequenceGroup()), static_cast<uint8_t>(first & 0xFF),
                       static_cast<uint8_t>(second >> 8), static_cast<uint8_t>(second & 0xFF), third}));
    stepFirst_ = first;
    stepSecond_ = second;
    stepThird_ = third;
}

// A zero flag sends nothing. The group is read from the environment again here, so it must not
// change between the steps and this closing message.
void CHVChnIOStd::EndSequenceDownload(uint8_t flag) {
    if (flag) SendWrite(GetCanId() | KindWriteB, Message({static_cast<uint8_t>(0xB0 | SequenceGroup())}));
}

// ----- module part ----------------------------------------------------------------------------

void CHVModIOStd::SetModuleId(uint16_t word) {
    // The module requests use this copy, and SetIdentifier hands the same word to the channel
    // part. Setting only one of them would let the two parts address different modules.
    moduleIdWord_ = word;
    SetIdentifier(word);
}

uint16_t CHVModIOStd::GetModuleCanId() const {
    return RequestIdentifier(moduleIdWord_);
}

// The flag is stored even when no driver is loaded or the driver lacks this function.
void CHVModIOStd::SetLogOn(uint8_t flag) {
    logOn_ = flag;
    if (CanDriver && CanDriver->LogOnOff) {
        char time[24] = "00:00:00.000";
        CanDriver->LogOnOff(GetModuleCanId(), flag, time);
    }
}

void CHVModIOStd::DrainMessages() { models::DrainMessages(FamilyIO, deviceClass_); }

// Common path of the 16-bit module readers. The two bytes after the command are taken high byte
// first and masked, so D0 01 F4 gives 500. On failure the cache is untouched, and the caller gets
// the last known value with no sign of the failure. An echo mask of 0 makes both sides of the
// comparison 0, so any command byte passes.
uint16_t CHVModIOStd::ReadModuleWord(uint16_t& cache, uint8_t command, uint16_t kind, uint8_t echoMask,
                                     uint16_t mask) {
    Request request = CommandRead(GetModuleCanId() | kind, command, 3);
    request.echoMask = echoMask;
    request.echoValue = command & echoMask;
    RunRequest(comm_, FamilyIO, deviceClass_, request,
               [&](const CanMessage& reply, const char*) {
                   cache = Be16(reply.data() + 1) & mask;
                   return true;
               },
               nullptr);
    return cache;
}

void CHVModIOStd::WriteModuleWord(uint8_t command, uint16_t kind, uint16_t value) {
    SendWrite(GetModuleCanId() | kind, Write16(command, value));
}

void CHVModIOStd::SetVramp(uint16_t value) {
    WriteModuleWord(0xD0, KindWriteA, value);
    vramp_ = value;
}
uint16_t CHVModIOStd::ReadVramp() { return ReadModuleWord(vramp_, 0xD0, KindReadA, 0xFF); }
void CHVModIOStd::SetChannelOnMask(uint16_t mask) {
    WriteModuleWord(0xCC, KindWriteA, mask);
    onMask_ = mask;
}
uint16_t CHVModIOStd::ReadChannelOnMask() { return ReadModuleWord(onMask_, 0xCC, KindReadA, 0xFF); }
void CHVModIOStd::SetEmergencyMask(uint16_t mask) {
    WriteModuleWord(0xD4, KindWriteA, mask);
    emergencyMask_ = mask;
}
// The echo mask of 0 switches the command comparison off for this reader.
uint16_t CHVModIOStd::ReadEmergencyMask() { return ReadModuleWord(emergencyMask_, 0xD4, KindReadA, 0x00); }

void CHVModIOStd::SetGeneralEmcyOff(uint8_t flag) {
    // Any non-zero flag becomes 1, matching the single bit that ReadGeneralEmcyOff takes from the
    // reply. Code 0xD4 is shared with the emergency mask and is told apart by the B kind.
    const uint8_t f = flag ? 1 : 0;
    SendWrite(GetModuleCanId() | KindWriteB, Message({0xD4, f}));
    generalEmcyOff_ = f;
}

uint8_t CHVModIOStd::ReadGeneralEmcyOff() {
    Request request = CommandRead(GetModuleCanId() | KindReadB, 0xD4, 2);
    request.echoMask = 0xFF;
    request.echoValue = 0xD4;
    RunRequest(comm_, FamilyIO, deviceClass_, request,
               [&](const CanMessage& reply, const char*) {
                   generalEmcyOff_ = reply.data()[1] & 0x01;
                   return true;
               },
               nullptr);
    return generalEmcyOff_;
}

void CHVModIOStd::SetModuleControl(uint8_t control) {
    SendWrite(GetModuleCanId() | KindWriteA, Message({0xC0, control}));
    moduleStatus_ = control;
}

// Fetches the control byte for the three readers that each take their part of it. The target is
// written only on success, so callers must test the result before they use it.
bool CHVModIOStd::ReadControlByte(uint8_t* d1) {
    Request request = CommandRead(GetModuleCanId() | KindReadA, 0xC0, 2);
    request.echoMask = 0xFF;
    request.echoValue = 0xC0;
    return RunRequest(comm_, FamilyIO, deviceClass_, request,
                      [&](const CanMessage& reply, const char*) {
                          *d1 = reply.data()[1];
                          return true;
                      },
                      nullptr);
}

uint8_t CHVModIOStd::ReadModuleStatus() {
    uint8_t d1 = 0;
    if (ReadControlByte(&d1)) moduleStatus_ = d1;
    return moduleStatus_;
}

void CHVModIOStd::SetRampBypass(uint8_t flag) {
    SendWrite(GetModuleCanId() | KindWriteA, Message({0xC0, static_cast<uint8_t>(flag ? 0x10 : 0x00)}));
    rampBypass_ = flag;
}

uint8_t CHVModIOStd::ReadRampBypass() {
    uint8_t d1 = 0;
    if (ReadControlByte(&d1)) rampBypass_ = (d1 >> 4) & 1;
    return rampBypass_;
}

// The message replaces the whole control byte, so the cached ramp bypass and kill states are put
// back in beside the store bit. With bypass on, kill off and a set flag the byte is 0x90.
void CHVModIOStd::SetStoreToEeprom(uint8_t flag) {
    uint8_t b = 0;
    if (rampBypass_) b |= 0x10;
    if (kill_) b |= 0x40;
    if (flag) b |= 0x80;
    SendWrite(GetModuleCanId() | KindWriteA, Message({0xC0, b}));
    storeToEeprom_ = flag;
}

uint8_t CHVModIOStd::ReadStoreToEeprom() {
    uint8_t d1 = 0;
    if (ReadControlByte(&d1)) storeToEeprom_ = (d1 >> 7) & 1;
    return storeToEeprom_;
}

// The two general setters share code 0xE4 and keep no cache. The voltage and trip cells of the
// channels stay as they were until they are read again.
void CHVModIOStd::SetVsetGeneral(uint16_t value) { WriteModuleWord(0xE4, KindWriteA, value); }
void CHVModIOStd::SetItripGeneral(uint16_t value) { WriteModuleWord(0xE4, KindWriteB, value); }

NominalRecord CHVModIOStd::ReadModuleNominal() {
    // Marked invalid before the request, unlike the channel nominal record. The old numbers remain
    // in the record after a failure, so only the mark tells that they are stale.
    nominal_.valid = InvalidMark;
    Request request = CommandRead(GetModuleCanId() | KindReadA, 0xF4, 5);
    request.echoMask = 0xFF;
    request.echoValue = 0xF4;
    RunRequest(comm_, FamilyIO, deviceClass_, request,
               [&](const CanMessage& reply, const char* time) {
                   DecodeNominal(reply.data(), nominal_);
                   nominal_.valid = ValidMark;
                   CopyTimeText(nominal_.time, time);
                   return true;
               },
               [&] { nominal_.valid = InvalidMark; });
    return nominal_;
}

void CHVModIOStd::SetFilter(uint16_t value) {
    WriteModuleWord(0xF0, KindWriteA, value);
    filter_ = value;
}
// Drops bit 15 of the reply, whereas SetFilter sends and caches the value unmasked.
uint16_t CHVModIOStd::ReadFilter() { return ReadModuleWord(filter_, 0xF0, KindReadA, 0xFF, 0x7FFF); }

SuppliesRecord CHVModIOStd::ReadSupplies() {
    supplies_.valid = InvalidMark;
    Request request = CommandRead(GetModuleCanId() | KindReadB, 0xC0, 8);
    request.echoMask = 0xFF;
    request.echoValue = 0xC0;
    RunRequest(comm_, FamilyIO, deviceClass_, request,
               [&](const CanMessage& reply, const char* time) {
                   const uint8_t* d = reply.data();
                   // The full eight-byte reply is used: the command, five single-byte supply
                   // values and a 16-bit temperature, high byte first, in bytes 6 and 7.
                   for (int i = 0; i < 5; ++i) supplies_.supply[i] = d[1 + i];
                   supplies_.temperature = Be16(d + 6);
                   supplies_.valid = ValidMark;
                   CopyTimeText(supplies_.time, time);
                   return true;
               },
               [&] { supplies_.valid = InvalidMark; });
    return supplies_;
}

uint16_t CHVModIOStd::ReadGroupStatus1() { return ReadModuleWord(groupStatus1_, 0xC4, KindReadA, 0xFF); }
uint16_t CHVModIOStd::ReadGroupStatus3() { return ReadModuleWord(groupStatus3_, 0xF8, KindReadA, 0xFF); }

ModuleInfoRecord CHVModIOStd::ReadModuleInfo() {
    info_.valid = InvalidMark;
    Request request = CommandRead(GetModuleCanId() | KindReadA, 0xE0, 7);
    request.echoMask = 0xFF;
    request.echoValue = 0xE0;
    RunRequest(comm_, FamilyIO, deviceClass_, request,
               [&](const CanMessage& reply, const char* time) {
                   const uint8_t* d = reply.data();
                   DecodeIdentity(d, info_);
                   // 0x16 means 16 channels, not 22. The limit on the next line keeps the count
                   // within the channel arrays even if the module reports more.
                   const unsigned count = (d[6] >> 4) * 10u + (d[6] & 0x0Fu);  // two BCD digits
                   info_.channels = static_cast<uint8_t>(count < ChannelCount ? count : ChannelCount);
                   info_.valid = ValidMark;
                   CopyTimeText(info_.time, time);
                   return true;
               },
               [&] { info_.valid = InvalidMark; });
    return info_;
}

void CHVModIOStd::SetBitRate(uint16_t kbits) {
    WriteModuleWord(0xDC, KindWriteA, kbits);
    bitRate_ = kbits;
}
uint16_t CHVModIOStd::ReadBitRate() { return ReadModuleWord(bitRate_, 0xDC, KindReadA, 0xFF); }

// Shares code 0xC4 with group status 1, which is read with the A kind; the B kind selects the
// trigger time.
void CHVModIOStd::SetTriggerTime(uint16_t units) {
    WriteModuleWord(0xC4, KindWriteB, units);
    triggerTime_ = units;
}
uint16_t CHVModIOStd::ReadTriggerTime() { return ReadModuleWord(triggerTime_, 0xC4, KindReadB, 0xFF); }

// Code 0xCC with the A kind is the channel-on mask, so the B kind matters here.
void CHVModIOStd::SetPolarityMask(uint8_t mask) {
    SendWrite(GetModuleCanId() | KindWriteB, Message({0xCC, mask}));
    polarityMask_ = mask;
}

uint8_t CHVModIOStd::ReadPolarityMask() {
    const Request request = CommandRead(GetModuleCanId() | KindReadB, 0xCC, 2);
    RunRequest(comm_, FamilyIO, deviceClass_, request,
               [&](const CanMessage& reply, const char*) {
                   polarityMask_ = reply.data()[1];
                   return true;
               },
               nullptr);
    return polarityMask_;
}

// ----- service messages -----------------------------------------------------------------------

uint16_t CHVModIOStd::ServiceId() { return static_cast<uint16_t>(((CanLine() & 0x0F) << 12) | 4); }

// Byte 0 of the message is its length and is cut to 8, so the caller's buffer must hold that many
// bytes after it. A null message is ignored. The work is done on a copy, because the second send
// changes the mode byte.
void CHVModIOStd::SendService(const uint8_t* message) {
    if (!message) return;
    CanMessage copy;
    const uint8_t length = message[0] < 8 ? message[0] : 8;
    copy.bytes[0] = length;
    for (uint8_t i = 1; i <= length; ++i) copy.bytes[i] = message[i];
    SendWrite(ServiceId(), copy);
    // Under live insertion a mode message returns the modules to live insertion afterwards.
    if (LiveInsertionOn() && length >= 2 && copy.bytes[1] == 0xE0 && copy.bytes[2] != 6) {
        // Keeps a gap between the two messages. A message of E0 01 goes out as it is and is
        // followed, after the pause, by E0 06. A mode that is already 6 is not repeated.
        servicePause();
        copy.bytes[2] = 6;
        SendWrite(ServiceId(), copy);
    }
}

// This goes to the service identifier, not to one module as SetBitRate does, and leaves the cached
// bit rate alone.
void CHVModIOStd::SendBitRate(uint16_t kbits) { SendWrite(ServiceId(), Write16(0xD4, kbits)); }
void CHVModIOStd::SendTemperature(uint16_t value) { SendWrite(ServiceId(), Write16(0xD8, value)); }
void CHVModIOStd::SendRestart() { SendWrite(ServiceId(), Message({0xD0})); }

// Sends the float's 32 bits high byte first. A group voltage of 100.0 is 0x42C80000 and goes out
// as E8 00 61 00 42 C8 00 00. The third byte depends on the command and differs from the one in
// SendGroupWord.
void CHVModIOStd::SendGroupFloat(uint8_t command, uint8_t item, float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    SendWrite(ServiceId(), Message({command, 0x00, static_cast<uint8_t>(command == 0xE8 ? 0x61 : 0x11), item,
                                    static_cast<uint8_t>(bits >> 24), static_cast<uint8_t>(bits >> 16),
                                    static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)}));
}

void CHVModIOStd::SendGroupWord(uint8_t command, uint8_t item, uint16_t value) {
    SendWrite(ServiceId(), Message({command, 0x00, static_cast<uint8_t>(command == 0xE8 ? 0x60 : 0x10), item,
                                    static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)}));
}

void CHVModIOStd::SendGroupVset(float value) { SendGroupFloat(0xE8, 0, value); }
void CHVModIOStd::SendGroupIset(float value) { SendGroupFloat(0xE8, 1, value); }
// Item 1 of command 0xE8 is also the group current set value. The third byte separates them, 0x60
// for this word and 0x61 for the float, so the helper must match the item.
void CHVModIOStd::SendGroupChannelControl(uint16_t w) { SendGroupWord(0xE8, 1, w); }
void CHVModIOStd::SendGroupChannelEventMask(uint16_t w) { SendGroupWord(0xE8, 3, w); }
void CHVModIOStd::SendGroupVramp(float value) { SendGroupFloat(0xEC, 0, value); }
void CHVModIOStd::SendGroupIramp(float value) { SendGroupFloat(0xEC, 1, value); }
void CHVModIOStd::SendGroupModuleControl(uint16_t w) { SendGroupWord(0xEC, 1, w); }
void CHVModIOStd::SendGroupModuleEventMask(uint16_t w) { SendGroupWord(0xEC, 3, w); }
void CHVModIOStd::SendGroupModuleEventChannelMask(uint16_t w) { SendGroupWord(0xEC, 5, w); }

// ----- TNmt -----------------------------------------------------------------------------------

uint8_t TNmt::ReadModuleAddress() {
    // Cleared first, so that an address from an earlier call cannot survive a failed one. A
    // returned 0 alone is ambiguous; addressAnswered_ tells whether a module replied.
    address_ = 0;
    addressAnswered_ = false;
    if (BusRequestsHeld() || !CanDriver || !CanDriver->WriteReadRTRfCan) return address_;
    uint8_t buffer[9] = {0};
    char time[24] = "00:00:00.000";
    // buffer[0] holds the reply length. Only a two-byte reply that starts with 0xC0 counts, and
    // its second byte is the address.
    if (CanDriver->WriteReadRTRfCan(ServiceId(), buffer, time) && buffer[0] == 2 && buffer[1] == 0xC0) {
        address_ = buffer[2];
        addressAnswered_ = true;
    }
    return address_;
}

// The message names the old address as well as the new one, so ReadModuleAddress must have
// succeeded before. address_ is not updated here; read it again before another change.
void TNmt::ChangeModuleAddress(uint8_t newAddress) {
    SendWrite(ServiceId(), Message({0xC0, address_, newAddress}));
}
