// Device classes 4, 5 and 8: I/O cards with up to ten outputs, speaking the classic command
// set. Cursor n addresses the voltage items of output n; a card of up to eight outputs has the
// current items of output n on cursor n + 8, a card of nine or ten outputs has none there and
// takes the set current of each output on bank B ([A0|n hi lo]). The card keeps sixteen cursors
// of set values, trips and nominal values and answers every channel command with its command byte
// (channel bits included) echoed.
//
// The measured value of a cursor follows its set value at once while its output is on, else 0.
// Channel nominal values are kept as the card received them ([90|ch m1 e1 m2 e2]); the default
// is the module nominal (vnom, inom) in the same encoding. Service messages on identifier 4 are
// taken silently (mode messages set the card's mode). In address-service mode (key addrservice=1
// or SetAddressService) the card answers a remote request on identifier 4 with [C0 address] on
// identifier 3.
#pragma once

#include "sim_module.h"

namespace hvsim {

class IoCardModule : public SimModule {
public:
    // Family keys: addrservice (0/1), temp (°C), bitrate (kbit/s).
    explicit IoCardModule(const ModuleConfig& config);

    std::uint8_t StatusByte() const override { return status_; }
    void SetStatusByte(std::uint8_t status) override { status_ = status; }

    void SetAddressService(bool on) { addressService_ = on; }
    std::uint8_t Mode() const { return mode_; }
    std::uint16_t SetValue(int cursor) const { return vset_[static_cast<std::size_t>(cursor & 15)]; }
    // The set current of an output as written on bank B.
    std::uint16_t SetCurrent(int output) const { return iset_[static_cast<std::size_t>(output & 15)]; }
    std::uint16_t OnMask() const { return onMask_; }
    // The nominal bytes of a cursor: m1 e1 m2 e2.
    std::array<std::uint8_t, 4> ChannelNominal(int cursor) const { return nominal_[static_cast<std::size_t>(cursor & 15)]; }
    int Outputs() const { return outputs_; }

protected:
    void OnRequest(const Frame& request, int kind, TimePoint now, Output& out) override;
    void OnService(const Frame& frame, TimePoint now, Output& out) override;
    void OnOtherFrame(const Frame& frame, TimePoint now, Output& out) override;

private:
    void ReadA(const Frame& r, Output& out);
    void ReadB(const Frame& r, Output& out);
    void WriteA(const Frame& r);
    void WriteB(const Frame& r);
    std::uint16_t Measured(int cursor) const;
    // The output whose items a cursor holds (-1: none).
    int OutputOf(int cursor) const;

    int outputs_;
    std::array<std::uint16_t, 16> vset_{};
    std::array<std::uint16_t, 16> itrip_{};
    std::array<std::uint16_t, 16> iset_{};
    std::array<std::array<std::uint8_t, 4>, 16> nominal_{};
    std::array<std::uint8_t, 4> moduleNominal_{};
    std::uint16_t ramp_ = 500, onMask_ = 0, emergencyMask_ = 0, filter_ = 50, bitRate_;
    std::uint16_t groupStatus1_ = 0, groupStatus3_ = 0, triggerTime_ = 0;
    std::uint8_t generalEmcyOff_ = 0, polarityMask_ = 0;
    std::uint8_t status_;
    std::uint8_t mode_ = 0;
    std::uint16_t temperature_;
    bool addressService_;
};

}  // namespace hvsim
