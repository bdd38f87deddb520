// The NIM modules: one or two channels, A and B, addressed as 1 and 2 in the low bits of the command.
//   - standard NIM (classes 10 and 13): 16-bit values (volts, microamperes);
//   - high-precision NIM (classes 11 and 12): 24-bit values followed by a power-of-ten exponent
//     byte, an extended ramp in tenths of a volt per second (some modules lack it: key
//     noextramp=1) and an adjustment switch; these modules take their [C0] and [E0] reads on
//     their write identifier.
// The NIM command set uses bank A only. A channel's measured voltage moves toward the set value at
// the channel's ramp speed once the program starts the voltage change ([88|c]); while it moves the
// status byte shows the ramp (bit 6) and its direction (bit 5: upward). The other status bits are
// kept per channel: 1 manual, 2 positive polarity, 3 off (the output drops to 0 V), 4 kill
// enabled, 7 error. The measured current is a load of 1 uA per kV.
//
// Family keys: channels (1 or 2, default 2), ramp (ramp byte in V/s, default 5), exp (exponent byte
// of the high-precision voltages, default 0xFD), iexp (of their currents, default 0xF7), noextramp,
// bitrate (kbit/s), error (1: channel B reports an error), polarity (-1: negative), vnomb (channel
// B's maximum voltage when it differs from vnom), lam (LAM status word at start).
#pragma once

#include "sim_module.h"

namespace hvsim {

class NimModule : public SimModule {
public:
    explicit NimModule(const ModuleConfig& config);

    // Channel status bits the module keeps (the ramp bits 5 and 6 it sets itself).
    static constexpr std::uint8_t kManual = 0x02, kPositive = 0x04, kOff = 0x08, kKillEnable = 0x10,
                                  kUpward = 0x20, kRamping = 0x40, kError = 0x80;

    bool HighPrecision() const { return config_.deviceClass == 11 || config_.deviceClass == 12; }
    int Channels() const { return channels_; }
    std::uint8_t StatusByte() const override { return status_; }
    void SetStatusByte(std::uint8_t status) override { status_ = status; }

    // ch: 0 = A, 1 = B. Values in the module's own units (volts, or counts of the exponent).
    std::uint32_t SetVoltage(int ch) const { return ch_[Index(ch)].vset; }
    std::uint32_t MeasuredVoltage(int ch) const;
    std::uint32_t CurrentTrip(int ch) const { return ch_[Index(ch)].itrip; }
    std::uint8_t Ramp(int ch) const { return ch_[Index(ch)].ramp; }
    std::uint16_t ExtendedRamp(int ch) const { return ch_[Index(ch)].extRamp; }
    std::uint8_t AutoStartMask(int ch) const { return ch_[Index(ch)].autoStart; }
    std::uint16_t BitRate() const { return bitRate_; }
    bool Adjustment() const { return adjustment_; }
    void SetChannelError(int ch, bool error);
    // The channel status byte as the module answers it, and the bits it keeps (all but the ramp
    // bits, which are ORed with what the ramp shows).
    std::uint8_t ChannelStatus(int ch) const;
    void SetChannelBits(int ch, std::uint8_t bits) { ch_[Index(ch)].bits = bits; }
    void SetLamStatus(std::uint16_t word) { lam_ = word; }

protected:
    void OnRequest(const Frame& request, int kind, TimePoint now, Output& out) override;
    void Advance(TimePoint now) override;
    bool Busy() const override;
    void OnRestart() override;

private:
    struct Channel {
        std::uint32_t vset = 0, target = 0, itrip = 0;
        double vmeas = 0;
        std::uint8_t ramp = 0, autoStart = 0, bits = 0;
        std::uint16_t extRamp = 0;
        int vmax = 0;  // volts
    };
    static std::size_t Index(int ch) { return ch <= 0 ? 0 : 1; }
    // The channel a command addresses (0 or 1), or -1 when the module has no such channel.
    int ChannelOf(std::uint8_t command) const;
    void Read(const Frame& r, Output& out);
    void Write(const Frame& r);
    void AnswerValue(const Frame& r, std::uint32_t v, std::uint8_t exponent, Output& out) const;
    std::uint32_t Value(const Frame& r) const;
    // Voltage counts per volt (1 for the standard modules).
    double CountsPerVolt() const;
    // What the output moves to: the started set value within the maximum, 0 while off.
    double Target(const Channel& c) const;
    // Ramp speed in counts per second.
    double Speed(const Channel& c) const;
    std::uint32_t MeasuredCurrent(const Channel& c) const;

    std::array<Channel, 2> ch_{};
    int channels_ = 2;
    std::uint8_t status_;
    std::uint8_t exponent_;
    std::uint8_t currentExponent_;
    bool extendedRamp_;
    std::uint16_t bitRate_;
    std::uint16_t lam_ = 0;
    std::uint8_t rampAtStart_ = 5;
    bool adjustment_ = false;
    bool haveTime_ = false;
    TimePoint last_{};
};

}  // namespace hvsim
