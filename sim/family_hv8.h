// The 8-channel modules of the classic command set:
//   - classes 1, 2, 3: 24-bit set and measured values, current trip in bank B, a 24-bit ramp;
//   - class 6: 16-bit voltage and current set values, module-wide kill enable;
//   - class 7: the same as class 6 with 24-bit values, an external-inhibit group word in bank B;
//     it answers its nominal and identity reads before the program has answered its log-on.
// Values are counts of the full scale (24-bit: 10000000 counts, 16-bit: 50000 counts of the
// nominal value). A switched-on channel's measured voltage follows its set value at once (or the
// hardware voltage limit); the measured current is a small load proportional to it.
//
// Family keys: ramp (counts/s), temp (°C), bitrate (kbit/s), ramp16 (1: a class 1-3 module that
// keeps its ramp in 16 bits and answers [D0 hi lo] in units of 200 counts/s), vnom0 ... vnom15
// (nominal voltage of one channel, V; default the module's).
#pragma once

#include "sim_module.h"

namespace hvsim {

class Hv8Module : public SimModule {
public:
    explicit Hv8Module(const ModuleConfig& config);

    // Module status byte bits (set = good).
    enum : std::uint8_t {
        kMsNoError = 0x01,
        kMsSafetyLoop = 0x04,
        kMsAdjustment = 0x10,
        kMsSupplies = 0x20,
        kMsKillEnable = 0x40,  // classes 6 and 7; hardware-voltage-limit state for classes 1 to 3
        kMsStore = 0x80,
    };
    enum : std::uint16_t { kStOn = 0x0400, kStEmergency = 0x1000, kStCurrentTrip = 0x0001 };

    std::uint8_t StatusByte() const override;
    void SetStatusByte(std::uint8_t status) override { status_ = status; }
    std::uint8_t StatusByte2() const override { return temperature_ > 550 ? 0x40 : 0x00; }

    bool Wide() const { return deviceClass_ != 6; }           // 24-bit values
    bool HasIset() const { return deviceClass_ >= 6; }        // current set value in place of the trip
    std::uint32_t FullScale() const { return Wide() ? 10000000u : 50000u; }
    int Channels() const { return channels_; }
    std::uint32_t SetVoltage(int ch) const { return ch_[static_cast<std::size_t>(ch)].vset; }
    std::uint32_t MeasuredVoltage(int ch) const;
    std::uint16_t OnMask() const { return onMask_; }
    std::uint32_t Ramp() const { return ramp_; }
    void SetSafetyLoopOpen(bool open);

protected:
    void OnRequest(const Frame& request, int kind, TimePoint now, Output& out) override;
    void OnRestart() override;

private:
    struct Channel {
        std::uint32_t vset = 0, iset = 0, itrip = 0;
    };
    void ReadA(const Frame& r, Output& out);
    void ReadB(const Frame& r, Output& out);
    void WriteA(const Frame& r);
    void WriteB(const Frame& r);
    void AnswerValue(const Frame& r, std::uint32_t v, Output& out) const;  // 24 or 16 bits
    std::uint32_t Value(const Frame& r) const;                             // the written value
    void AnswerNominal(const Frame& r, double volts, Output& out) const;
    std::uint16_t ChannelStatus(int ch) const;

    int deviceClass_;
    int channels_;
    std::array<Channel, 16> ch_{};
    std::array<double, 16> vnom_{};
    std::uint32_t ramp_;
    bool ramp16_;
    std::uint16_t onMask_ = 0, killMask_ = 0, emergencyMask_ = 0;
    std::uint8_t status_;
    bool safetyLoopOpen_ = false;
    std::uint16_t filter_ = 50;
    std::array<std::uint16_t, 4> groupStatus_{};
    std::uint16_t bitRate_;
    std::uint32_t errorThreshold_ = 100;
    std::uint8_t relayMask_ = 0;
    std::uint16_t temperature_;
};

}  // namespace hvsim
