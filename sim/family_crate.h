// The crate controller of a KFP crate (hvsim --module class=crate,...): not a module of the map,
// it does not log on. It answers the crate protocol from the controller's side:
//  - a remote request on 0x7E8 with the scan answer [address, ADC, EMCY, SUB, 0] (each identifier
//    shifted left by four bits, big-endian) from identifier 0x7E7;
//  - reads [80 | register] on its SUB identifier, answered on that identifier with the register
//    echoed: 20 (24 V), 21 (5 V), 22 (battery; raw counts, 2048 = 24 V or 5 V), 23, 24, 25
//    (backplane, power-supply and third temperature, degrees Celsius, and the fan stage byte),
//    27 (status word), 41 (power: 0 on / 1 off, then the address block index in bits 4-6),
//    46 (device information: 24-bit serial number, release major, release minor);
//  - writes [27 hi lo] (status word; bit 8 set clears the latched alarm bits), [41 x 01] (power:
//    x = 0 on, else off), [42 slot mask] (remote module reset), [43 rate] (bit rate);
//  - DBT on 0x7E8 (eight data bytes, byte 1 this crate's address) takes new ADC, EMCY and SUB
//    identifiers; NMT on 0x7EA [address, new address] gives it a new address.
// Alarms [code] go out from the EMCY identifier (SendAlarm); each sets bit `code` of the status
// word until a status reset.
//
// Its boot loader answers on the SUB identifier: before release 3 the byte-wise one (boot_loader.h),
// which takes the enter frame [FC AA 55] only after line command 2 and then line command 16 ([10])
// on identifier 0; from release 3 the line-wise one (line_boot_loader.h).
#pragma once

#include "sim_module.h"

namespace hvsim {

// The device-class value that --module class=crate stands for (no module sends it).
constexpr int kCrateControllerClass = 256;

class CrateController : public SimModule {
public:
    // Keys: sub, adc, emcy (identifiers, 0x... allowed), block (address block index 0-7), on (0/1),
    // v24, v5, vbat (volts), tbp, tps, t3 (degrees C), fanbp, fanps (0/1). addr is the crate address,
    // serial and fw the device information.
    explicit CrateController(const ModuleConfig& config);

    std::uint8_t StatusByte() const override { return 0; }
    void SetStatusByte(std::uint8_t) override {}

    void SendAlarm(std::uint8_t code, Output& out);
    bool PowerOn() const { return on_; }
    std::uint16_t SubId() const { return sub_; }
    std::uint16_t StatusWord() const { return status_; }
    std::uint8_t BitRate() const { return bitRate_; }
    std::uint8_t LastResetMask() const { return resetMask_; }
    std::uint8_t CrateAddress() const { return address_; }

protected:
    bool LogsOn() const override { return false; }
    std::uint16_t BootIdentifier() const override { return sub_; }
    void OnRequest(const Frame& request, int kind, TimePoint now, Output& out) override;
    void OnOtherFrame(const Frame& frame, TimePoint now, Output& out) override;

private:
    void OnCrateFrame(const Frame& frame, Output& out);

    std::uint8_t address_;
    std::uint16_t sub_, adc_, emcy_;
    std::uint8_t block_;
    bool on_;
    std::uint16_t v24_, v5_, vbat_;
    std::int16_t tbp_, tps_, t3_;
    bool fanBP_, fanPS_;
    std::uint16_t status_ = 0;
    std::uint8_t bitRate_ = 125;
    std::uint8_t resetMask_ = 0;
    std::uint32_t serial_;
    bool lineCommand2_ = false;  // line command 2 came: a following 16 arms the byte-wise boot loader
};

}  // namespace hvsim
