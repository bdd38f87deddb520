// The KRLP family (device classes 20 to 32, 35 to 44, 50, 52, 53, 60, 61, 70, 71, 90): every
// request carries an item header ([41 item ch], [40 item ch], [10 item], [11 item], [12 item],
// [13 item], [14 ..], [20 00 n 00], [22 item] or a one-byte opcode) and the reply echoes it; values
// are big-endian 32-bit floats in volts, amperes, percent per second, °C and Hz, or unsigned
// big-endian words.
//
// Behaviour of the channels: the measured voltage moves toward its target at the ramp speed
// (percent of the nominal voltage per second); the target is the set voltage while the channel is
// on and not in emergency, else 0. The measured current is a load current proportional to the
// measured voltage. A module of negative polarity (polarity=-1) reports negative nominal values.
//
// On demand (for tests): status events [C0 s1 s2] from the event identifier and boot-loader
// announcements [15 99] from the module identifier | 1.
//
// Service mode: the mode message [E0 4 00 s2 s1 s0] on identifier 4 naming this module's serial
// number (its low 24 bits) puts it into mode 4, in which it also answers every request on the
// identifier of module address 63 (0x3F8); [E0 m] with any other mode ends that.
#pragma once

#include "krlp_parameters.h"
#include "sim_module.h"

#include <optional>
#include <string>
#include <vector>

namespace hvsim {

class KrlpModule : public SimModule {
public:
    // Family keys of ModuleConfig::extra: polarity (1 or -1), ramp (percent per second), load
    // (measured current at the nominal voltage, as a fraction of the nominal current), temp (°C),
    // bitrate (kbit/s), bigserial (32-bit serial number of [12 00]), noident (1: [12 00] and
    // [12 01] go unanswered, so the identity falls back to [E0]), type (device type text),
    // confirm (the six-character confirm text the module keeps), vnom<N> (nominal voltage of
    // channel N, where it differs from the module's), bgn (the BGN number, integer parameter
    // 0x3E81), status2 and event2 (second status and event status words of [10 10], [10 12]),
    // pwmlocked (1: the PWM calibration flag stays as it is).
    explicit KrlpModule(const ModuleConfig& config);

    // Channel status bits.
    enum : std::uint16_t {
        kChPositive = 0x0001,
        kChOn = 0x0008,
        kChRamp = 0x0010,
        kChEmergency = 0x0020,
        kChConstantCurrent = 0x0040,
        kChConstantVoltage = 0x0080,
        kChCurrentBounds = 0x0400,
        kChVoltageBounds = 0x0800,
        kChInhibit = 0x1000,
        kChTrip = 0x2000,
        kChCurrentLimit = 0x4000,
        kChVoltageLimit = 0x8000,
    };
    // Module status byte bits (set = good).
    enum : std::uint8_t {
        kMsNoSumError = 0x01,
        kMsSafetyLoop = 0x04,
        kMsAdjustment = 0x10,
        kMsSupplies = 0x20,
        kMsHwVoltageLimit = 0x40,
    };

    std::uint8_t StatusByte() const override { return statusByte_; }
    void SetStatusByte(std::uint8_t status) override { statusByte_ = status; }
    std::uint8_t StatusByte2() const override { return temperature_ > 55.0 ? 0x40 : 0x00; }

    // On demand.
    void SendBootAnnouncement(Output& out) const;
    void SetSafetyLoopOpen(bool open, Output& out);
    void SetTemperature(double celsius) { temperature_ = celsius; }
    void SetModuleStatus2(std::uint16_t word) { moduleStatus2_ = word; }
    void SetModuleEventStatus2(std::uint16_t word) { moduleEventStatus2_ = word; }
    // Status bits a channel reports beyond what it plays itself (CC, the limits, trip, external
    // inhibit, the bounds): they stay until raised anew; a bit that comes up latches its event.
    // A channel that does not exist is refused (false).
    bool RaiseChannelStatus(int ch, std::uint16_t bits);
    // Latches event bits of a channel's event status; they stay until written back as 1.
    bool RaiseChannelEvents(int ch, std::uint16_t bits);

    // Inspection.
    int Channels() const { return static_cast<int>(ch_.size()); }
    float SetVoltage(int ch) const { return ch_.at(static_cast<std::size_t>(ch)).vset; }
    float SetCurrent(int ch) const { return ch_.at(static_cast<std::size_t>(ch)).iset; }
    double MeasuredVoltage(int ch) const { return ch_.at(static_cast<std::size_t>(ch)).vmeas; }
    std::uint16_t ChannelStatus(int ch) const;
    std::uint16_t ChannelControl(int ch) const { return ch_.at(static_cast<std::size_t>(ch)).control; }
    std::uint16_t ChannelEventStatus(int ch) const { return ch_.at(static_cast<std::size_t>(ch)).eventStatus; }
    // Final calibration (percent mode): the mode message [E0 03 00 s2 s1 s0] naming this module;
    // set and measured values then travel as counts of the full scale.
    bool PercentMode() const { return percent_; }
    std::uint8_t PwmCalibration() const { return pwmCalibration_; }
    std::uint32_t OnMask() const { return onMask_; }
    std::uint32_t EmergencyMask() const { return emergencyMask_; }
    std::uint16_t ModuleControl() const { return moduleControl_; }
    std::uint16_t ModuleEventStatus() const { return moduleEventStatus_; }
    std::uint16_t GroupMembers(int n) const { return groups_.at(static_cast<std::size_t>(n)).members; }
    std::uint16_t GroupConfig(int n) const { return groups_.at(static_cast<std::size_t>(n)).config; }
    std::uint32_t GroupStatus(int word) const { return groupStatus_.at(static_cast<std::size_t>(word)); }
    std::uint16_t GroupStatus4() const { return groupStatus4_; }
    const std::string& ConfirmText() const { return confirm_; }
    std::uint16_t FastComm() const { return fastComm_; }
    std::uint8_t CurrentRange() const { return currentRange_; }
    float RampSpeed() const { return vramp_; }
    std::uint16_t BitRate() const { return bitRate_; }
    // Last mode message [E0 m ...] seen on the service identifier (-1: none) and its serial bytes.
    int LastServiceMode() const { return lastServiceMode_; }
    std::uint32_t LastServiceSerial() const { return lastServiceSerial_; }
    std::uint32_t Serial() const { return serial32_; }
    // In mode 4, selected by serial number: answers as module address 63.
    bool AnswersAsAddress63() const { return address63_; }
    const KrlpParameters& Parameters() const { return *params_; }

    // ----- what the channel grid window shows (keys reportchannels, ripple, noupdate,
    // addrservice) -----
    std::uint16_t ChannelEvents(int ch) const { return ch_.at(static_cast<std::size_t>(ch)).eventStatus; }
    // Bits of a group status word (0: voltage limit, 1: current limit, 2: trip, 3: inhibit).
    void RaiseGroupStatus(int word, std::uint32_t bits) { groupStatus_.at(static_cast<std::size_t>(word)) |= bits; }
    // The ripple reading (counts) a class-90 channel gives as its measured current while its
    // ripple measurement (control bit 1) is on.
    void SetRipple(int ch, float counts) { ripple_.at(static_cast<std::size_t>(ch)) = counts; }
    // The DAC words of items 80 and 81: 23-bit counts of the set values.
    static std::int32_t DacWord(float value, float nominal);
    // In its update state (class 43: module control bits 0 and 2 asked for it; status bit 2).
    bool InUpdateState() const { return updateState_; }

protected:
    void OnRequest(const Frame& request, int kind, TimePoint now, Output& out) override;
    void OnService(const Frame& frame, TimePoint now, Output& out) override;
    void OnOtherFrame(const Frame& frame, TimePoint now, Output& out) override;
    void Advance(TimePoint now) override;
    bool Busy() const override;
    void OnRestart() override;

private:
    struct Channel {
        float vset = 0, iset = 0, vbounds = 0, ibounds = 0;
        float vnom = 0, inom = 0;          // V, A (negative range: vnomNeg, inomNeg)
        float vnomNeg = 0, inomNeg = 0;
        float reg[6] = {0, 0, 0, 0, 0, 0};
        float minCurrent = 0, maxCurrent = 0;
        double vmeas = 0;                  // V
        std::uint16_t control = 0, eventStatus = 0, eventMask = 0;
        std::uint16_t raised = 0;          // status bits raised from outside
    };
    struct Group {
        std::uint16_t members = 0, config = 0;
    };

    void ReadA(const Frame& r, Output& out);
    void ReadB(const Frame& r, Output& out);
    void WriteA(const Frame& r);
    void WriteB(const Frame& r);
    void AnswerFloat(const Frame& r, int headerLength, float value, Output& out) const;
    void AnswerBytes(const Frame& r, int headerLength, std::initializer_list<std::uint8_t> bytes, Output& out) const;
    void SwitchOn(int ch, bool on);
    double Target(int ch) const;
    bool Ramping(int ch) const;
    float Imeas(int ch) const;
    std::uint16_t ModuleStatusWord() const;
    bool HasChannel(std::uint8_t ch) const { return ch < ch_.size(); }
    // Percent mode: a channel value item (Vset, Iset, Vmeas, Imeas) from and to counts.
    float ToCounts(int ch, std::uint8_t item, float value) const;
    float FromCounts(int ch, std::uint8_t item, float counts) const;
    double FullScale(std::uint8_t item) const;
    // Group status words reset the bits written as 1.
    static void ResetBits(std::uint32_t& word, std::uint16_t written) { word &= ~static_cast<std::uint32_t>(written); }

    std::vector<Channel> ch_;
    std::vector<Group> groups_;
    double polarity_ = 1;
    float vramp_ = 10.0f, iramp_ = 10.0f;  // percent per second
    double load_ = 0.01;
    double temperature_ = 31.5;
    std::uint8_t statusByte_ = kMsNoSumError | kMsSafetyLoop | kMsSupplies | kMsHwVoltageLimit;
    std::uint32_t onMask_ = 0, emergencyMask_ = 0;
    std::vector<std::uint32_t> groupStatus_ = std::vector<std::uint32_t>(4, 0);  // 1, 2, 3, inhibit
    std::uint16_t groupStatus4_ = 0;
    std::uint16_t moduleControl_ = 0, moduleEventStatus_ = 0, moduleEventMask_ = 0;
    std::uint16_t moduleEventChannelStatus_ = 0, moduleEventChannelMask_ = 0;
    std::uint16_t bitRate_ = 250;
    std::uint8_t relayMask_ = 0, pwmCalibration_ = 0, frequencySync_ = 0, currentRange_ = 0;
    float errorThreshold_ = 5.0f, converterFrequency_ = 50000.0f;
    std::uint16_t filterSps_ = 50, filterSteps_ = 64, adcReinit_ = 0, fastComm_ = 0;
    std::uint32_t serial32_ = 0;
    bool noIdent_ = false;
    std::string type_, confirm_;
    std::uint32_t deviceRecord_ = 0x00010002;
    std::optional<KrlpParameters> params_;
    std::uint16_t moduleStatus2_ = 0x0307, moduleEventStatus2_ = 0;
    bool address63_ = false;
    // Channel grid support.
    void TakeGridKeys();
    std::uint16_t StatusWithUpdateState(std::uint16_t word) const;
    bool AddressService(const Frame& frame, Output& out);
    std::vector<float> ripple_;
    int reportedChannels_ = -1;     // the identity's channel count, when it differs
    bool updateRefused_ = false;    // class 43 never enters its update state
    bool updateState_ = false;
    bool addressService_ = false;   // answers the address service on identifier 4
    int pendingAddress_ = -1;       // taken at the next restart
    bool percent_ = false;
    bool pwmLocked_ = false;  // key pwmlocked=1: the PWM calibration flag does not take a write
    int lastServiceMode_ = -1;
    std::uint32_t lastServiceSerial_ = 0;
    TimePoint last_{};
    bool haveTime_ = false;
};

}  // namespace hvsim
