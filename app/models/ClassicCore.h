// The core of the four classic model families (CHVMod16Std, CHVMod8Std, CHVMod24SHP, CHVMod244SHP):
// the classic command set of one command byte, channel items with the channel cursor in the low
// four bits of the command, in bank A or bank B of the module's identifier.
//
// A family is described once by a ClassicFamily table (channel count, value width, its second
// channel value, which of the optional items it has and how a few of them decode). Its channel
// class derives from ClassicChannels over that table and its module class from ClassicModule;
// both hold every item the families share, and a member the table rules out is not part of the
// family's class (a requires-clause takes it away), so each family offers exactly its own items.
// A family file adds what no other family has.
//
// Values are raw module counts; the models never scale.
#pragma once

#include "models/ClassicHelpers.h"
#include "models/ModelEnvironment.h"
#include "models/RequestLoop.h"
#include "models/ValueCells.h"

#include <cstdint>
#include <type_traits>

namespace models::classic {

// The second value of a channel and the module items that go with it.
enum class SecondValue : uint8_t {
    // Current trip [80|ch] in bank B; SetItripGeneral; a per-channel kill-enable mask [EC].
    CurrentTrip,
    // Current set value [A0|ch] in bank B; SetIsetGeneral; a module-wide kill enable (bit 0x40 of
    // the control byte [C0]).
    CurrentSet,
};

// The 24-bit ramp [D0 b2 b1 b0] and how its read takes the reply.
enum class Ramp24 : uint8_t {
    None,
    Plain,          // d1 d2 d3, whatever the reply's length
    ShortTimes200,  // a reply of data length 3 carries (d1 d2) in units of 200; a longer one d1 d2 d3
};

struct ClassicFamily {
    const FamilyPolicy* policy;
    uint8_t channels;     // channel cursors (names, SelectChannel); at most sixteen
    uint8_t deviceClass;  // the class a new model starts with
    // 24-bit channel values, general set values, hardware limits and error threshold (else 16-bit).
    bool wide;
    SecondValue second;
    // Channel requests drain through the model bound to this window; a class-3 model's requests
    // through class3Window's.
    ProgramWindow window;
    ProgramWindow class3Window = window;
    // With no model bound there, the channel part's own class drains, and it is also the class a
    // communication error names (else the window's bound model's class, or none).
    bool ownClassDrains = false;
    bool channelNominal = true;   // channel nominal values [90|ch] in bank B
    bool onMaskWriteKept = true;  // SetChannelOnMask also updates the on-mask cell
    bool filterWrite = true;      // SetFilter [F0 hi lo]
    bool relayMask = false;       // relay mask [D4 b] in bank B
    // The supplies read [C0] in bank B also takes the short reply [C0 t1 t2] (temperature only).
    bool temperatureOnlySupplies = false;
    bool group3ZeroOnFailure = false;  // a failed ReadGroupStatus3 leaves 0, not the last word
    uint8_t group4Command = 0;         // group status word 4 in bank B; 0: none
    // The channel count of the identity reply [E0 d1 .. d5 d6] is d6 (else the family's count).
    bool channelsInIdentity = true;
    Ramp24 ramp24 = Ramp24::None;
};

// The channel part: the items of the channel under the cursor.
template <const ClassicFamily& F>
class ClassicChannels {
public:
    using Cell = std::conditional_t<F.wide, ValueCell24, ValueCell16>;
    static constexpr uint8_t ChannelCount = F.channels;
    static constexpr bool Trip = F.second == SecondValue::CurrentTrip;

    uint8_t GetChannel() const { return cursor_; }
    // Channels beyond the family's count are taken as the last one.
    void SelectChannel(uint8_t channel) { cursor_ = Clamped(channel); }
    void SetIdentifier(uint16_t word) {
        idWord_ = word;
        comm_.identifier = word;
    }
    uint16_t GetCanId() const { return RequestIdentifier(idWord_); }  // channel requests (bit 0 clear)
    int32_t GetCommState() const { return comm_.state; }
    uint8_t GetRetryCount() const { return comm_.retries; }
    void HandleCommError();

    // Channel names, read and overwritten by the windows as channel labels (11 characters and a
    // terminating zero); a channel beyond the family's count gives the last name.
    char* ChannelName(uint8_t channel) { return names_[Clamped(channel)]; }

    void SetVset(Cell cell) { SetChannelValue(vset_, cell, 0xA0, KindWriteA); }
    Cell ReadVset() { return ReadChannelValue(vset_, 0xA0, KindReadA); }
    Cell ReadVmeas() { return ReadChannelValue(vmeas_, 0x80, KindReadA); }
    Cell ReadImeas() { return ReadChannelValue(imeas_, 0x90, KindReadA); }
    ValueCell16 ReadChannelStatus();
    void SetItrip(Cell cell) requires Trip { SetChannelValue(second_, cell, 0x80, KindWriteB); }
    Cell ReadItrip() requires Trip { return ReadChannelValue(second_, 0x80, KindReadB); }
    void SetIset(Cell cell) requires(!Trip) { SetChannelValue(second_, cell, 0xA0, KindWriteB); }
    Cell ReadIset() requires(!Trip) { return ReadChannelValue(second_, 0xA0, KindReadB); }
    NominalRecord ReadChannelNominal() requires(F.channelNominal);

    Cell GetVset() const { return vset_; }
    Cell GetVmeas() const { return vmeas_; }
    Cell GetImeas() const { return imeas_; }
    Cell GetItrip() const requires Trip { return second_; }
    Cell GetIset() const requires(!Trip) { return second_; }
    ValueCell16 GetChannelStatus() const { return status_; }
    NominalRecord GetChannelNominal() const requires(F.channelNominal) { return channelNominal_; }

protected:
    ClassicChannels();

    static uint8_t Clamped(uint8_t channel) { return channel < ChannelCount ? channel : ChannelCount - 1; }
    uint8_t ChannelCommand(uint8_t command) const { return static_cast<uint8_t>(command | (cursor_ & 0x0F)); }
    // The class the drain of a channel request runs for.
    int DrainClass() const;
    Cell ReadChannelValue(Cell& cell, uint8_t command, uint16_t kind);
    void SetChannelValue(Cell& cell, Cell given, uint8_t command, uint16_t kind);

    uint16_t idWord_ = 0;
    uint8_t channelClass_ = F.deviceClass;  // the module's class (kept by SetDeviceClass)
    uint8_t cursor_ = 1;
    CommLink comm_;
    Cell vset_, vmeas_, imeas_;
    Cell second_;  // current trip or current set value
    NominalRecord channelNominal_;
    ValueCell16 status_;
    char names_[ChannelCount][12];
};

// The module part. Channels is the family's channel class (derived from ClassicChannels<F>).
template <const ClassicFamily& F, typename Channels>
class ClassicModule : public Channels {
public:
    // General set values, hardware limits and the error threshold.
    using Value = std::conditional_t<F.wide, uint32_t, uint16_t>;
    static constexpr bool Trip = F.second == SecondValue::CurrentTrip;

    // Cache-only and common operations.
    void SetModuleId(uint16_t word);
    uint16_t GetModuleCanId() const { return RequestIdentifier(moduleIdWord_); }
    uint8_t GetDeviceClass() const { return deviceClass_; }
    void SetDeviceClass(uint8_t deviceClass);  // also the channel part's copy
    void SetLogOn(uint8_t flag);
    uint8_t GetLogOn() const { return logOn_; }
    uint8_t GetModuleStatus() const { return moduleStatus_; }
    void StoreModuleStatus(uint8_t status) { moduleStatus_ = status; }
    void DrainMessages() { models::DrainMessages(*F.policy, deviceClass_); }

    void SetVramp(uint16_t value);
    uint16_t ReadVramp() { return ReadModuleWord(vramp_, 0xD0, KindReadA); }
    void SetVramp24(uint32_t value) requires(F.ramp24 != Ramp24::None);
    uint32_t ReadVramp24() requires(F.ramp24 != Ramp24::None);
    void SetChannelOnMask(uint16_t mask);  // updates the cell when the table says so
    uint16_t ReadChannelOnMask() { return ReadModuleWord(onMask_, 0xCC, KindReadA); }
    void SetKillEnableMask(uint16_t mask) requires Trip {
        WriteModuleWord(0xEC, KindWriteA, mask);
        killMask_ = mask;
    }
    uint16_t ReadKillEnableMask() requires Trip { return ReadModuleWord(killMask_, 0xEC, KindReadA); }
    void SetEmergencyMask(uint16_t mask);
    uint16_t ReadEmergencyMask() { return ReadModuleWord(emergencyMask_, 0xD4, KindReadA); }

    // Control-byte writes [C0 b]: the cached status byte with one bit set or cleared; the cached
    // byte itself changes only through ReadModuleStatus and StoreModuleStatus.
    void SetSafetyLoopReset(uint8_t flag) { safetyLoopReset_ = ControlWrite(0x04, flag); }
    void SetAdjustment(uint8_t flag) { adjustment_ = ControlWrite(0x10, flag); }
    void SetKillEnable(uint8_t flag) requires(!Trip) { killEnable_ = ControlWrite(0x40, flag); }
    void SetStoreToEeprom(uint8_t flag) { storeToEeprom_ = ControlWrite(0x80, flag); }
    uint8_t ReadModuleStatus();
    uint8_t ReadAdjustment() { return ReadStatusBit(adjustment_, 4); }
    uint8_t ReadKillEnable() requires(!Trip) { return ReadStatusBit(killEnable_, 6); }
    uint8_t ReadStoreToEeprom() { return ReadStatusBit(storeToEeprom_, 7); }

    // One set value for all channels [E4 ...]; nothing is cached.
    void SetVsetGeneral(Value value) { WriteModuleValue(0xE4, KindWriteA, value); }
    void SetItripGeneral(Value value) requires Trip { WriteModuleValue(0xE4, KindWriteB, value); }
    void SetIsetGeneral(Value value) requires(!Trip) { WriteModuleValue(0xE4, KindWriteB, value); }
    NominalRecord ReadModuleNominal();
    NominalRecord GetModuleNominal() const { return nominal_; }
    void SetFilter(uint16_t value) requires(F.filterWrite);
    uint16_t ReadFilter() { return ReadModuleWord(filter_, 0xF0, KindReadA, 0x7FFF); }
    SuppliesRecord ReadSupplies();
    SuppliesRecord GetSupplies() const { return supplies_; }

    void SetGroupStatus1(uint16_t word) { WriteGroupStatus(0, 0xC4, KindWriteA, word); }
    uint16_t ReadGroupStatus1() { return ReadModuleWord(groupStatus_[0], 0xC4, KindReadA); }
    void SetGroupStatus2(uint16_t word) { WriteGroupStatus(1, 0xC8, KindWriteA, word); }
    uint16_t ReadGroupStatus2() { return ReadModuleWord(groupStatus_[1], 0xC8, KindReadA); }
    void SetGroupStatus3(uint16_t word) { WriteGroupStatus(2, 0xF8, KindWriteA, word); }
    uint16_t ReadGroupStatus3();
    void SetGroupStatus4(uint16_t word) requires(F.group4Command != 0) {
        WriteGroupStatus(3, F.group4Command, KindWriteB, word);
    }
    uint16_t ReadGroupStatus4() requires(F.group4Command != 0) {
        return ReadModuleWord(groupStatus_[3], F.group4Command, KindReadB);
    }

    ModuleInfoRecord ReadModuleInfo();
    ModuleInfoRecord GetModuleInfo() const { return info_; }
    void SetBitRate(uint16_t kbits);
    uint16_t ReadBitRate() { return ReadModuleWord(bitRate_, 0xDC, KindReadA); }
    void SetErrorThreshold(Value value);
    Value ReadErrorThreshold() { return ReadModuleValue(errorThreshold_, 0xD8, KindReadB); }
    void SetRelayMask(uint8_t mask) requires(F.relayMask);
    uint8_t ReadRelayMask() requires(F.relayMask) { return ReadModuleByte(relayMask_, 0xD4, false); }
    Value ReadHwCurrentLimit() { return ReadModuleValue(hwCurrentLimit_, 0xE8, KindReadA); }
    Value ReadHwVoltageLimit() { return ReadModuleValue(hwVoltageLimit_, 0xE8, KindReadB); }

protected:
    using Channels::comm_;

    // Module items on the module identifier | kind, through the request loop; a failed read keeps
    // the cache (fail may say otherwise).
    uint16_t ReadModuleWord(uint16_t& cache, uint8_t command, uint16_t kind, uint16_t mask = 0xFFFF,
                            const FailFunction& fail = nullptr);
    Value ReadModuleValue(Value& cache, uint8_t command, uint16_t kind);
    // [cmd b] in bank B: d1, or with asFlag 1 when d1 is not 0.
    uint8_t ReadModuleByte(uint8_t& cache, uint8_t command, bool asFlag);
    void WriteModuleWord(uint8_t command, uint16_t kind, uint16_t value);
    void WriteModuleValue(uint8_t command, uint16_t kind, Value value);
    void WriteGroupStatus(int word, uint8_t command, uint16_t kind, uint16_t value);
    // Sends [C0 b] and returns the flag (for the caller to keep).
    uint8_t ControlWrite(uint8_t bit, uint8_t flag);
    // Bit n of d1 of the status byte [C0] (0 or 1), kept in the cache; a failed read keeps it.
    uint8_t ReadStatusBit(uint8_t& cache, int bit);
    bool ReadStatusByte(uint8_t* d1);

    uint16_t moduleIdWord_ = 0;
    uint8_t deviceClass_ = F.deviceClass;
    ModuleInfoRecord info_;
    uint32_t vramp24_ = 0;
    uint16_t vramp_ = 0;
    uint16_t onMask_ = 0;
    uint16_t killMask_ = 0;
    uint16_t emergencyMask_ = 0;
    NominalRecord nominal_;
    uint8_t moduleStatus_ = 0;
    uint8_t logOn_ = 0;
    uint8_t safetyLoopReset_ = 0;
    uint8_t adjustment_ = 0;
    uint8_t killEnable_ = 0;
    uint8_t storeToEeprom_ = 0;
    uint16_t filter_ = 0;
    SuppliesRecord supplies_;
    uint16_t groupStatus_[4] = {0, 0, 0, 0};
    uint16_t bitRate_ = 0;
    Value hwCurrentLimit_ = 0;
    Value hwVoltageLimit_ = 0;
    Value errorThreshold_ = 0;
    uint8_t relayMask_ = 0;
};

}  // namespace models::classic
