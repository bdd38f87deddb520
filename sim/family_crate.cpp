/*
 * Simulates a crate controller whose voltages and temperatures are fixed by its configuration.
 * Frames from both base-class hooks end in OnCrateFrame, which sorts them by identifier and type:
 * scan, line command, new identifiers, new address, then register reads and writes on sub_.
 * Identifiers and address can change at run time, and later frames are matched against the new
 * ones. SendAlarm adds output of its own and latches bits that the status register reads and
 * clears.
 */
#include "family_crate.h"

#include "boot_loader.h"

#include <cmath>

namespace hvsim {

namespace {

constexpr std::uint16_t kScanId = 0x7E8;
constexpr std::uint16_t kNmtId = 0x7EA;

std::uint16_t TakeIdentifier(ModuleConfig& c, const char* key, double def) {
    return static_cast<std::uint16_t>(static_cast<long>(c.TakeNumber(key, def)) & 0x7FF);
}

// Full scale is 2048 counts: 12 V of 24 V gives 1024.
std::uint16_t Raw(double volts, double full) { return Clamp16(volts * 2048.0 / full); }

}  // namespace

CrateController::CrateController(const ModuleConfig& config) : SimModule(config) {
    address_ = static_cast<std::uint8_t>(config_.address);
    // The defaults step down with the low three address bits: address 3 gives sub 0x180, adc 0x580
    // and emcy 0x0C8. Addresses 8 apart share them, so such crates need explicit keys on one bus.
    sub_ = TakeIdentifier(config_, "sub", 0x1E0 - 0x20 * (config_.address & 7));
    adc_ = TakeIdentifier(config_, "adc", 0x5E0 - 0x20 * (config_.address & 7));
    emcy_ = TakeIdentifier(config_, "emcy", 0x0E0 - 0x08 * (config_.address & 7));
    block_ = static_cast<std::uint8_t>(static_cast<long>(config_.TakeNumber("block", 0)) & 7);
    on_ = config_.TakeNumber("on", 1) != 0;
    v24_ = Raw(config_.TakeNumber("v24", 24.0), 24.0);
    v5_ = Raw(config_.TakeNumber("v5", 5.0), 5.0);
    vbat_ = Raw(config_.TakeNumber("vbat", 12.0), 24.0);
    tbp_ = static_cast<std::int16_t>(std::lround(config_.TakeNumber("tbp", 31)));
    tps_ = static_cast<std::int16_t>(std::lround(config_.TakeNumber("tps", 35)));
    t3_ = static_cast<std::int16_t>(std::lround(config_.TakeNumber("t3", 28)));
    fanBP_ = config_.TakeNumber("fanbp", 0) != 0;
    fanPS_ = config_.TakeNumber("fanps", 0) != 0;
    serial_ = config_.serial.value_or(0x4B0000u + static_cast<std::uint32_t>(config_.address));
    if (config_.fwMajor >= 3) {
        AddLineBootLoader(false);
    } else {
        AddByteBootLoader("KFP0000");
        Boot()->RequireArming();
    }
}

void CrateController::SendAlarm(std::uint8_t code, Output& out) {
    if (Silent()) return;
    // Code 3 sets 0x0008. Codes from 8 up are sent without being latched, which keeps alarms out
    // of the upper byte of the status word.
    if (code < 8) status_ = static_cast<std::uint16_t>(status_ | (1u << code));
    out.push_back(Frame::Make(emcy_, {code}));
}

void CrateController::OnRequest(const Frame& request, int, TimePoint, Output& out) { OnCrateFrame(request, out); }

void CrateController::OnOtherFrame(const Frame& frame, TimePoint, Output& out) { OnCrateFrame(frame, out); }

void CrateController::OnCrateFrame(const Frame& f, Output& out) {
    if (f.id == kScanId && f.type == 1) {
        // The shift by four spreads an identifier over two bytes: 0x0C8 becomes 0x0C80, sent as 0C
        // 80.
        auto hi = [](std::uint16_t id) { return static_cast<std::uint8_t>(id >> 4); };
        auto lo = [](std::uint16_t id) { return static_cast<std::uint8_t>((id << 4) & 0xFF); };
        out.push_back(Frame::Make(kScanId - 1, {address_, hi(adc_), lo(adc_), hi(emcy_), lo(emcy_), hi(sub_), lo(sub_), 0}));
        return;
    }
    if (f.type != 0) return;
    if (f.id == kLineCommandId && f.len == 1) {
        if (f.data[0] == 0x02) lineCommand2_ = true;
        // Only a 0x10 after an earlier 0x02 arms the loader. Other line commands in between leave
        // the flag alone, and arming uses it up.
        if (f.data[0] == 0x10 && lineCommand2_ && Boot()) {
            Boot()->Arm();
            lineCommand2_ = false;
        }
        return;
    }
    if (f.id == kScanId && f.len == 8 && f.data[0] == address_) {  // DBT: new identifiers
        // Undoes the shift of the scan answer: bytes 0C 80 give 0x0C8. From here on register
        // requests are taken on the new SUB identifier and no longer on the old one.
        adc_ = static_cast<std::uint16_t>(Be16(&f.data[1]) >> 4);
        emcy_ = static_cast<std::uint16_t>(Be16(&f.data[3]) >> 4);
        sub_ = static_cast<std::uint16_t>(Be16(&f.data[5]) >> 4);
        return;
    }
    if (f.id == kNmtId && f.len == 2 && f.data[0] == address_) {
        address_ = f.data[1];
        return;
    }
    if (f.id != sub_ || f.len < 1) return;
    const std::uint8_t reg = f.data[0];
    auto answer = [&](std::initializer_list<std::uint8_t> bytes) {
        Frame a;
        a.id = sub_;
        a.data[0] = reg;
        a.len = 1;
        // Byte 0 holds the register, so at most seven bytes may follow; the longest answer here
        // adds five.
        for (std::uint8_t b : bytes) a.data[a.len++] = b;
        out.push_back(a);
    };
    auto word = [&](std::uint16_t v) { answer({static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}); };
    auto temp = [&](std::int16_t v, bool fan) {
        const auto u = static_cast<std::uint16_t>(v);
        answer({static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(fan ? 1 : 0)});
    };
    // Bit 7 marks a read: 0xA0 reads register 0x20.
    if (reg & 0x80) {
        if (f.len != 1) return;  // reads carry no data
        switch (reg) {
        // Both supplies read 0 while the power is off; the battery value does not depend on it.
        case 0xA0: word(on_ ? v24_ : 0); break;
        case 0xA1: word(on_ ? v5_ : 0); break;
        case 0xA2: word(vbat_); break;
        case 0xA3: temp(tbp_, fanBP_); break;
        case 0xA4: temp(tps_, fanPS_); break;
        case 0xA5: temp(t3_, false); break;
        case 0xA7: word(status_); break;
        case 0xC1: answer({static_cast<std::uint8_t>(on_ ? 0 : 1), static_cast<std::uint8_t>(block_ << 4)}); break;
        case 0xC6:
            answer({static_cast<std::uint8_t>(serial_ >> 16), static_cast<std::uint8_t>(serial_ >> 8),
                    static_cast<std::uint8_t>(serial_), config_.fwMajor, config_.fwMinor});
            break;
        default: break;  // not answered
        }
        return;
    }
    switch (reg) {
    case 0x27:
        if (f.len != 3) return;
        // Bit 0 of the high byte is bit 8 of the word: 27 01 00 clears the whole status, while 27
        // 00 08 stores 0x0008.
        if (f.data[1] & 0x01) {
            status_ = 0;  // status reset
        } else {
            status_ = Be16(&f.data[1]);
        }
        break;
    case 0x41:
        if (f.len == 3) on_ = f.data[1] == 0;
        break;
    case 0x42:
        // Kept for LastResetMask; the write has no other effect here.
        if (f.len == 2) resetMask_ = f.data[1];
        break;
    case 0x43:
        if (f.len == 2) bitRate_ = f.data[1];
        break;
    default: break;
    }
}

}  // namespace hvsim
