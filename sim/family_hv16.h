// Device class 0: sixteen high-voltage channels with 16-bit set and measured values,
// speaking the classic command set (one command byte, channel in its low four bits,
// bank A or bank B of the module identifier). Values are counts of the full scale:
// 50000 counts are the nominal voltage (resp. current).
//
// Behaviour of the channels: the measured voltage moves toward its target at the ramp
// speed (counts per second); the target is the set voltage (at most the hardware voltage
// limit) while the channel is on, else 0. Emergency and kill drop it to 0 at once.
// The measured current is a small load current proportional to the measured voltage.
// A current above a non-zero trip sets the channel's current-trip bit; with kill enabled
// the channel is switched off at once and the bit stays until it is switched on again.
#pragma once

#include "sim_module.h"

namespace hvsim {

class Hv16Module : public SimModule {
public:
    static constexpr int kFullScale = 50000;

    // Family keys of ModuleConfig::extra: ramp (counts/s), load (measured current at the
    // nominal voltage, as a fraction of the nominal current), temp (°C), filter, bitrate
    // (kbit/s), hwvlimit, hwilimit (counts).
    explicit Hv16Module(const ModuleConfig& config);

    // Channel status word bits.
    enum : std::uint16_t {
        kStCurrentTrip = 0x0001,
        kStFastError = 0x0002,
        kStOn = 0x0400,
        kStRamp = 0x0800,
        kStEmergency = 0x1000,
        kStKillEnable = 0x2000,
        kStCurrentError = 0x4000,
        kStVoltageError = 0x8000,
    };
    // Module status byte bits (set = good).
    enum : std::uint8_t {
        kMsNoError = 0x01,        // no channel error (trip, fast, current, voltage)
        kMsSafetyLoop = 0x04,     // safety loop closed
        kMsAdjustment = 0x10,
        kMsSupplies = 0x20,       // supplies within bounds
        kMsHwVoltageLimit = 0x40, // hardware voltage limit not reached
        kMsStore = 0x80,
    };

    std::uint8_t StatusByte() const override;
    void SetStatusByte(std::uint8_t status) override;
    std::uint8_t StatusByte2() const override;

    // Inspection and faults for tests and the command line.
    int Channels() const { return channels_; }
    double MeasuredVoltage(int ch) const { return ch_[static_cast<std::size_t>(ch)].vmeas; }
    std::uint16_t SetVoltage(int ch) const { return ch_[static_cast<std::size_t>(ch)].vset; }
    std::uint16_t ChannelStatus(int ch) const;
    std::uint16_t OnMask() const { return onMask_; }
    std::uint16_t Ramp() const { return ramp_; }
    void SetSafetyLoopOpen(bool open);
    void SetTemperature(double celsius);

protected:
    void OnRequest(const Frame& request, int kind, TimePoint now, Output& out) override;
    void Advance(TimePoint now) override;
    bool Busy() const override;
    void OnRestart() override;
    void AfterStep(Output& out) override;

private:
    struct Channel {
        std::uint16_t vset = 0;
        std::uint16_t itrip = 0;
        double vmeas = 0;       // counts
        bool tripped = false;   // latched trip of a killed channel
    };
    struct Stored {             // what a store to EEPROM keeps over a restart
        std::array<std::uint16_t, 16> vset{};
        std::array<std::uint16_t, 16> itrip{};
        std::uint16_t ramp = 0, killMask = 0, filter = 0;
        std::array<std::uint16_t, 4> groupStatus{};
        std::uint16_t bitRate = 0, errorThreshold = 0;
        std::uint8_t relayMask = 0;
    };

    void ReadA(const Frame& r, Output& out);
    void ReadB(const Frame& r, Output& out);
    void WriteA(const Frame& r);
    void WriteB(const Frame& r);
    double Target(int ch) const;
    double MeasuredCurrent(int ch) const;
    void CheckTrips();
    void Store();
    void Recall();

    int channels_;
    std::array<Channel, 16> ch_{};
    std::uint16_t ramp_;
    std::uint16_t onMask_ = 0, killMask_ = 0, emergencyMask_ = 0;
    std::uint8_t status_;           // bits kept by the module: adjustment, store, and latched errors
    bool safetyLoopOpen_ = false;
    std::uint16_t filter_;
    std::array<std::uint16_t, 4> groupStatus_{};
    std::uint16_t bitRate_;
    std::uint16_t errorThreshold_ = 100;
    std::uint8_t relayMask_ = 0;
    std::uint8_t pwmCalibration_ = 0;
    std::uint16_t hwCurrentLimit_, hwVoltageLimit_;
    double load_;
    std::uint16_t temperature_;     // 0.1 °C
    std::array<std::uint8_t, 5> supplies_{240, 150, 50, 150, 50};
    Stored stored_{};
    bool haveTime_ = false;
    TimePoint last_{};
    std::uint8_t lastReported_ = 0;  // status byte last reported (event) or at start
    bool hotReported_ = false;       // over-temperature last reported
};

}  // namespace hvsim
