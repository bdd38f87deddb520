// The model of the modules that speak the KRLP protocol (device classes 20 to 32, 35 to 44, 50,
// 52, 53, 60, 61, 70, 71 and 90): channel part CHVChn24f, group cache CHVGrp24f and module part
// CHVMod24f. Every request and reply carries an item header; values travel as big-endian 32-bit
// floats in volts and amperes, or as unsigned big-endian words.
//
// Set methods send without waiting and cache what they sent; Read methods drain pending messages,
// request, wait, cache and return; Get methods return the cache. A request without an answer is
// repeated silently and then put to the operator ("Communication error!", Abort/Retry/Ignore).
#pragma once

#include "models/GroupRecord.h"
#include "models/KrlpSurroundings.h"
#include "models/ModuleContact.h"
#include "models/ValueCells.h"

#include <cstdint>
#include <optional>
#include <cstring>
#include <mutex>
#include <string>

// The largest channel count of the family (32 channels of class 70).
inline constexpr int KrlpMaxChannels = 32;

// A pair of nominal values with one valid mark and time text.
struct NominalPairCell {
    float first = 0.0f;
    float second = 0.0f;
    int16_t valid = InvalidMark;
    char time[22] = "00:00:00.000";
};

// Device record word ([12 80]).
struct DeviceRecordCell {
    uint32_t value = 0;
    int16_t valid = InvalidMark;
    char time[20] = "00:00:00.000";
};

// Boot-loader messages that the drain sets aside for the firmware update.
struct PendingBootMessage {
    uint8_t used;
    uint8_t spare;
    uint16_t identifier;  // CanIdWord the message came with
    uint8_t message[10];  // length byte, 8 data bytes, one spare byte
    char time[20];        // not written by the drain
};
static_assert(sizeof(PendingBootMessage) == 34, "a pending boot message slot is 34 bytes");
inline constexpr int PendingBootMessageSlots = 10;
extern PendingBootMessage PendingBootMessages[PendingBootMessageSlots];
// Held by whoever writes or takes a slot: the drain fills the table on the GUI thread while a
// firmware-update worker takes from it.
extern std::mutex PendingBootMessagesLock;

// The kind bits ORed into a request identifier.
enum KrlpKind : uint16_t { KindWriteA = 0, KindReadA = 1, KindWriteB = 2, KindReadB = 3 };

class CHVChn24f {
public:
    CHVChn24f();
    CHVChn24f(const CHVChn24f&) = delete;
    CHVChn24f& operator=(const CHVChn24f&) = delete;

    // Common operations.
    uint8_t GetChannel() const { return channel_; }
    void SelectChannel(uint8_t channel) { channel_ = channel; }
    void SetIdentifier(uint16_t word) { identifier_ = word; }
    uint16_t GetCanId() const;
    void HandleCommError();
    int32_t GetCommState() const { return commState_; }

    // Channel floats [41 item ch].
    void SetVset(ValueCellF cell);
    void SetIset(ValueCellF cell);
    void SetVbounds(ValueCellF cell);
    void SetIbounds(ValueCellF cell);
    void SetRegCvP(ValueCellF cell);
    void SetRegCvI(ValueCellF cell);
    void SetRegCvD(ValueCellF cell);
    void SetRegCcP(ValueCellF cell);
    void SetRegCcI(ValueCellF cell);
    void SetRegCcD(ValueCellF cell);
    void SetRegMinCurrent(ValueCellF cell);
    void SetRegMaxCurrent(ValueCellF cell);

    ValueCellF ReadVset();
    ValueCellF ReadIset();
    ValueCellF ReadVmeas();
    ValueCellF ReadImeas();
    ValueCellF ReadVbounds();
    ValueCellF ReadIbounds();
    ValueCellF ReadImeasFine(uint8_t channel, uint8_t* fineFlag);
    NominalPairCell ReadVnominal();
    NominalPairCell ReadInominal();
    NominalPairCell ReadVnominalNeg();
    NominalPairCell ReadInominalNeg();
    ValueCellF ReadRegCvP();
    ValueCellF ReadRegCvI();
    ValueCellF ReadRegCvD();
    ValueCellF ReadRegCcP();
    ValueCellF ReadRegCcI();
    ValueCellF ReadRegCcD();
    ValueCellF ReadRegMinCurrent();
    ValueCellF ReadRegMaxCurrent();
    ValueCellF ReadVdacWord();
    ValueCellF ReadIdacWord();

    // Channel words [40 item ch].
    ValueCell16 ReadChannelStatus();
    void SetChannelControl(ValueCell16 cell);
    ValueCell16 ReadChannelControl();
    void SetChannelEventStatus(ValueCell16 cell);
    ValueCell16 ReadChannelEventStatus();
    void SetChannelEventMask(ValueCell16 cell);
    ValueCell16 ReadChannelEventMask();

    // Channel labels of the windows, "Channel n" after construction.
    char ChannelName[KrlpMaxChannels][12];

protected:
    // One request with the KRLP retry discipline: drain, ask, accept or fail; repeated while the
    // communication state is "retrying". Returns true with the reply in `reply` and its time text
    // in `time` when an accepted answer came; the caller stores the value and calls Answered().
    // `accept` may refuse an answer (wrong echo), which counts as no answer, and so does a reply of
    // fewer than `minLength` data bytes (the header and every byte the caller reads).
    using AcceptFn = bool (*)(const CanMessage& request, const CanMessage& reply);
    bool Ask(uint16_t id, const CanMessage& request, CanMessage& reply, char* time, AcceptFn accept,
             int16_t* validToClear, uint8_t minLength);
    // One attempt, without the operator (identity texts, device record, indexed parameters).
    // Fails at once, without going to the bus, while the module does not answer and this tick
    // already found it so (ModuleContact.h).
    bool AskOnce(uint16_t id, const CanMessage& request, CanMessage& reply, char* time, uint8_t minLength);
    static void Send(uint16_t id, const CanMessage& message, char* time);
    static void SendNow(uint16_t id, const CanMessage& message);
    // A Set goes out at once: the time text a cell carries (the time of day of a reply, when the
    // cell came from a read) is never a send delay. The driver's send time goes into the cell.
    template <std::size_t N>
    static void SendCellNow(uint16_t id, const CanMessage& message, char (&cellTime)[N]) {
        char time[24];
        std::strcpy(time, NoDelayTimeText);
        Send(id, message, time);
        CopyTimeText(cellTime, time);
    }
    // A request was answered: state CommOk (retry counter 0 unless keepRetries), and a module that
    // did not answer counts as answering again.
    void Answered(bool keepRetries = false) {
        const int32_t before = commState_;
        commState_ = CommOk;
        if (!keepRetries) retryCount_ = 0;
        contact_.Answered(before, identifier_);
    }
    static uint8_t Line();

    uint16_t identifier_ = 0;
    uint8_t channel_ = 1;

private:
    ValueCellF ReadChannelFloat(uint8_t item, ValueCellF& cell);
    NominalPairCell ReadPair(uint8_t item, NominalPairCell& pair, bool first);
    void WriteChannelFloat(uint8_t item, ValueCellF& cache, ValueCellF cell);
    ValueCell16 ReadChannelWord(uint8_t item, ValueCell16& cell);
    void WriteChannelWord(uint8_t item, ValueCell16& cache, ValueCell16 cell);

    ValueCellF vset_;
    ValueCellF iset_;
    ValueCellF vmeas_;
    ValueCellF imeas_;
    ValueCellF imeasFine_;
    ValueCellF vbounds_;
    ValueCellF ibounds_;
    NominalPairCell nominal_;
    NominalPairCell nominalNeg_;
    ValueCellF reg_[6];  // CV P, I, D; CC P, I, D
    ValueCell16 status_;
    ValueCell16 eventStatus_;
    ValueCell16 eventMask_;
    ValueCell16 control_;
    ValueCellF vdac_;
    ValueCellF idac_;

protected:
    int32_t commState_ = CommOk;
    uint8_t retryCount_ = 0;
    models::ModuleContact contact_;
};

class CHVGrp24f : public CHVChn24f {
public:
    CHVGrp24f() = default;

    // Group n (0 to 63); numbers above 63 are refused without bus traffic (an invalid record).
    GroupRecord ReadGroup(uint8_t n);
    void WriteGroup(GroupRecord record, uint8_t n);

private:
    GroupRecord groups_[GroupCount];
};

class CHVMod24f : public CHVGrp24f {
public:
    CHVMod24f() = default;

    // ----- frame ---------------------------------------------------------------------------------
    void SetModuleId(uint16_t word);
    uint32_t GetModuleCanId() const;
    uint8_t GetDeviceClass() const { return deviceClass_; }
    void SetDeviceClass(uint8_t deviceClass) { deviceClass_ = deviceClass; }
    void SetLogOn(uint8_t flag);
    uint8_t GetLogOn() const { return logOn_; }
    uint8_t GetServiceMode() const { return serviceMode_; }
    void SetServiceMode(uint8_t flag) { serviceMode_ = flag; }
    // The line-wide drain of pending messages; the model it is called on plays no part.
    void DrainMessages(uint16_t* w, uint8_t* m);
    static void DrainPending();

    // ----- module words [10 item] ----------------------------------------------------------------
    uint16_t ReadModuleStatus();
    void SetModuleControl(uint16_t word);
    uint16_t ReadModuleControl();
    void SetKillEnable(uint8_t flag);
    uint8_t ReadKillEnable();
    void SetAdjustment(uint8_t flag);
    uint8_t ReadAdjustment();
    void SetModuleEventStatus(uint16_t word);
    void ResetModuleEvents();
    uint16_t ReadModuleEventStatus();
    void SetModuleEventMask(uint16_t word);
    uint16_t ReadModuleEventMask();
    void SetModuleEventChannelStatus(uint16_t word);
    uint16_t ReadModuleEventChannelStatus();
    void SetModuleEventChannelMask(uint16_t word);
    uint16_t ReadModuleEventChannelMask();
    uint16_t ReadModuleStatus2();
    uint16_t ReadModuleEventStatus2();
    uint16_t GetModuleStatusWord() const { return moduleStatus_; }
    uint16_t GetModuleControl() const { return moduleControl_; }

    // ----- module floats [11 item] ---------------------------------------------------------------
    void SetVramp(ValueCellF cell);
    ValueCellF ReadVramp();
    void SetIramp(ValueCellF cell);
    ValueCellF ReadIramp();
    ValueCellF ReadHwVoltageLimit();
    ValueCellF ReadHwCurrentLimit();
    float ReadSupplyP24();
    float ReadSupplyP5();
    ValueCellF ReadTemperature();
    void SetErrorThreshold(float percent);
    float ReadErrorThreshold();
    float ReadLineVoltage();
    float ReadTemperature2();
    float ReadTemperature3();
    float ReadSupplyP15();
    float ReadSupplyN15();
    ValueCellF ReadVmeasConverter();
    ValueCellF ReadImeasTotal();
    void SetConverterFrequency(float hertz);
    ValueCellF ReadConverterFrequency();
    SuppliesRecord ReadSupplies();
    SuppliesRecord GetSupplies() const { return supplies_; }

    // ----- all-channel values, masks, group status words -----------------------------------------
    void SetVsetGeneral(ValueCellF cell);
    void SetIsetGeneral(ValueCellF cell);
    void SetChannelOnMask(uint32_t mask);
    uint32_t ReadChannelOnMask();
    void SetChannelOnMaskLong(uint32_t mask);
    uint32_t GetChannelOnMask() const { return onMask_; }
    void SetEmergencyMask(uint16_t mask);
    void SetEmergencyMaskLong(uint32_t mask);
    uint32_t GetEmergencyMask() const { return emergencyMask_; }

    void SetGroupStatus1(uint16_t word);
    uint16_t ReadGroupStatus1();
    void SetGroupStatus1Long(uint32_t word);
    uint32_t ReadGroupStatus1Long();
    void SetGroupStatus2(uint16_t word);
    uint16_t ReadGroupStatus2();
    void SetGroupStatus2Long(uint32_t word);
    uint32_t ReadGroupStatus2Long();
    void SetGroupStatus3(uint16_t word);
    uint16_t ReadGroupStatus3();
    void SetGroupStatus3Long(uint32_t word);
    uint32_t ReadGroupStatus3Long();
    void SetGroupStatus4(uint16_t word);
    uint16_t ReadGroupStatus4();
    void SetGroupStatusInhibit(uint16_t word);
    uint16_t ReadGroupStatusInhibit();
    void SetGroupStatusInhibitLong(uint32_t word);
    uint32_t ReadGroupStatusInhibitLong();

    // ----- module status byte, bit rate, relay mask ----------------------------------------------
    uint8_t ReadModuleStatusByte();
    void SetSafetyLoopReset(uint8_t flag);
    void SetSupplyErrorReset(uint8_t flag);
    uint8_t GetModuleStatus() const { return moduleStatusByte_; }
    void StoreModuleStatus(uint8_t status) { moduleStatusByte_ = status; }
    void SetBitRate(uint16_t kbits);
    uint16_t ReadBitRate();
    void SetRelayMask(uint8_t mask);
    uint8_t ReadRelayMask();

    // ----- identity, configuration, calibration --------------------------------------------------
    ModuleInfoRecord ReadModuleInfo();
    // The integer parameter [14 05 ih il] of an index (the base of a table of float parameters) on
    // the model's request identifier, with the request loop's repeats and the operator's
    // "Communication error!" question; nothing when it stayed unanswered.
    std::optional<uint16_t> ReadTableBase(uint16_t index);
    ModuleInfoRecord GetModuleInfo() const { return info_; }
    // The channel count of the last identity answer as the module gave it; the record holds at
    // most KrlpMaxChannels.
    uint8_t GetReportedChannels() const { return reportedChannels_; }
    // The serial number as a number, kept beside its text (0 before the first answer).
    uint32_t GetSerialNumber() const { return serialNumber_; }
    // The firmware release as a number (3.07 for "3.07"; 0 when unknown).
    double GetFirmwareRelease() const;
    NominalRecord ReadModuleNominal();
    NominalRecord GetModuleNominal() const { return moduleNominal_; }
    std::string ReadDeviceType();
    std::string GetDeviceType() const { return deviceType_; }
    DeviceRecordCell ReadDeviceRecord();
    void SetFilter(uint16_t samplesPerSecond);
    uint16_t ReadFilter();
    void SetFilterSteps(ValueCell16 cell);
    ValueCell16 ReadFilterSteps();
    void SetFastComm(uint16_t value);
    std::string ReadConfirmText();
    void SetConfirmText(const std::string& text);
    void SetCurrentRange(uint8_t flag);
    uint8_t GetCurrentRange() const { return currentRange_; }
    uint16_t ReadAdcReinitCount();
    void SetFrequencySync(uint8_t flag);
    uint8_t ReadFrequencySync();
    uint32_t ReadBgnNumber();
    void SetPwmCalibration(uint8_t flag);
    uint8_t ReadPwmCalibration();
    uint32_t GetCountsPerPercent() const;
    static uint32_t GetDisplayCountsPerPercent();
    // The prefix of the firmware files of the cached device class; "????" for a class without one
    // (KrlpSafeName of it is empty: fall back to the device type).
    std::string GetFirmwarePrefix() const;
    static std::string FirmwarePrefixOf(uint8_t deviceClass);

    // The confirmation word that device classes 40 and 41 expect (six characters). A setting of
    // the program (key "ConfirmText" of the access codes file, Access.cfg), DefaultConfirmText
    // without one; the grid window and the model use the same one. The grid window's prompt names
    // it: the operator confirms the nominal values by typing it; it unlocks nothing else.
    static std::string ExpectedConfirmText();
    // Replaces the setting for the rest of the run (six characters; anything else: the setting).
    static void SetExpectedConfirmText(const std::string& text);
    static const char* DefaultConfirmText();

    // Step of the grid window's keypad voltage keys; the model itself does not use it.
    float KeypadVsetStep = 1.0f;

private:
    uint16_t ReadModuleWord(uint8_t item, uint16_t& cache, bool busyRule);
    uint16_t ReadModuleWordUncached(uint8_t item, bool busyRule);
    void WriteModuleWord(uint8_t item, uint16_t value, uint16_t kind);
    ValueCellF ReadModuleFloatCell(uint8_t item, ValueCellF& cell);
    float ReadSupplyFloat(uint8_t item, int entry);
    bool ReadModuleFloatRaw(uint8_t item, float& value);
    // Sends at once; `sent`, when given, takes the driver's send time.
    void WriteModuleFloat(uint8_t item, float value, uint16_t kind, ValueCellF* sent);
    uint16_t ReadOpcode16(uint8_t opcode, uint16_t kind, bool checkEcho, uint16_t fallback, bool* answered);
    void WriteOpcode16(uint8_t opcode, uint16_t value, uint16_t kind);
    uint32_t ReadLong(uint8_t item, uint32_t& cache);
    void WriteLong(uint8_t item, uint32_t value, uint32_t& cache, uint16_t kind);
    uint16_t ReadStatus16(uint8_t opcode, uint32_t& cache, uint16_t kind, bool checkEcho);
    void WriteStatus16(uint8_t opcode, uint16_t word, uint32_t& cache, uint16_t kind);
    uint16_t ModuleId(uint16_t kind) const { return static_cast<uint16_t>(GetModuleCanId() | kind); }

    uint16_t moduleIdentifier_ = 0;
    uint8_t deviceClass_ = 0;
    ModuleInfoRecord info_;
    uint32_t serialNumber_ = 0;
    uint8_t reportedChannels_ = 0;
    ValueCellF vramp_;
    ValueCellF iramp_;
    uint32_t onMask_ = 0;
    uint32_t emergencyMask_ = 0;
    uint16_t moduleStatus_ = 0;
    uint16_t moduleControl_ = 0;
    uint16_t moduleEventStatus_ = 0;
    uint16_t moduleEventMask_ = 0;
    uint16_t moduleEventChannelStatus_ = 0;
    uint16_t moduleEventChannelMask_ = 0;
    uint8_t logOn_ = 0;
    uint16_t adcSamples_ = 0;
    ValueCell16 filterSteps_;
    SuppliesRecord supplies_;
    ValueCellF totalCurrent_;
    ValueCellF converterVoltage_;
    ValueCellF converterFrequency_;
    uint32_t groupStatus1_ = 0;
    uint32_t groupStatus2_ = 0;
    uint32_t groupStatus3_ = 0;
    uint32_t groupStatusInhibit_ = 0;
    uint16_t groupStatus4_ = 0;
    uint16_t bitRate_ = 0;
    std::string deviceType_;
    ValueCellF hwCurrentLimit_;
    ValueCellF hwVoltageLimit_;
    float errorThreshold_ = 0.0f;
    uint8_t relayMask_ = 0;
    uint8_t pwmCalibration_ = 0;
    uint8_t moduleStatusByte_ = 0;
    std::string confirmText_;
    NominalRecord moduleNominal_;
    DeviceRecordCell deviceRecord_;
    uint16_t adcReinitCount_ = 0;
    uint8_t currentRange_ = 0;
    uint8_t serviceMode_ = 0;
    uint8_t frequencySync_ = 0;
};

// Indexed module parameters [14 04 ih il]: free functions on a module's request identifier
// (GetModuleCanId). Both drain first; the read makes one attempt and returns 0.0 without an answer.
float ReadIndexedParameter(float* out, uint32_t requestId, uint16_t index);
void SetIndexedParameter(float* out, uint32_t requestId, uint16_t index, float value);
// The integer parameter [14 05 ih il]: the 16 bits after the index in the answer (the base of a
// table of float parameters); one attempt after a drain, 0 without an answer (`answered` tells).
uint16_t ReadIndexedInteger(uint32_t requestId, uint16_t index, bool* answered = nullptr);
// The user nominal voltage or current of a channel of device classes 40 and 41: [14 10 c f] or
// [14 11 c f], then [14 08 c] or [14 09 c], which makes the module take it; not answered.
enum class UserNominal { Voltage, Current };
void SetUserNominal(uint32_t requestId, UserNominal which, uint8_t channel, float value);

// Keeps only texts made of letters, digits and underscore; anything else becomes empty (unknown).
std::string KrlpSafeName(const std::string& text);
