// The NIM modules: two channels, A and B, addressed as 1 and 2 in the low bits of the command.
//   - standard NIM (classes 10 and 13): 16-bit values;
//   - high-precision NIM (classes 11 and 12): 24-bit values followed by a power-of-ten exponent
//     byte, an extended ramp in tenths (some modules lack it: key noextramp=1) and an adjustment
//     switch; these modules take their [C0] and [E0] reads on their write identifier.
// The NIM command set uses bank A only. A channel's measured voltage takes the set value when the
// program starts the voltage change ([88|c]); the measured current is a small load.
//
// Family keys: ramp (ramp byte), exp (exponent byte of the high-precision values, default 0xFD),
// noextramp (1: [B4|c] is not answered), bitrate (kbit/s), error (1: channel B reports an error).
#pragma once

#include "sim_module.h"

namespace hvsim {

class NimModule : public SimModule {
public:
    explicit NimModule(const ModuleConfig& config);

    bool HighPrecision() const { return config_.deviceClass == 11 || config_.deviceClass == 12; }
    std::uint8_t StatusByte() const override { return status_; }
    void SetStatusByte(std::uint8_t status) override { status_ = status; }

    std::uint32_t SetVoltage(int ch) const { return ch_[static_cast<std::size_t>(ch)].vset; }
    std::uint32_t MeasuredVoltage(int ch) const { return ch_[static_cast<std::size_t>(ch)].vmeas; }
    std::uint16_t ExtendedRamp(int ch) const { return ch_[static_cast<std::size_t>(ch)].extRamp; }
    bool Adjustment() const { return adjustment_; }
    void SetChannelError(int ch, bool error) { ch_[static_cast<std::size_t>(ch)].error = error; }

protected:
    void OnRequest(const Frame& request, int kind, TimePoint now, Output& out) override;

private:
    struct Channel {
        std::uint32_t vset = 0, vmeas = 0, itrip = 0;
        std::uint8_t ramp = 0, autoStart = 0;
        std::uint16_t extRamp = 0;
        bool error = false;
    };
    void Read(const Frame& r, Output& out);
    void Write(const Frame& r);
    void AnswerValue(const Frame& r, std::uint32_t v, Output& out) const;
    std::uint32_t Value(const Frame& r) const;
    std::uint16_t StatusWord() const;

    std::array<Channel, 2> ch_{};
    std::uint8_t status_;
    std::uint8_t exponent_;
    bool extendedRamp_;
    std::uint16_t bitRate_;
    bool adjustment_ = false;
};

}  // namespace hvsim
