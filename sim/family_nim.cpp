#include "family_nim.h"

#include <algorithm>
#include <cmath>

namespace hvsim {

namespace {

std::uint8_t B(std::uint32_t v, int shift) { return static_cast<std::uint8_t>((v >> shift) & 0xFF); }

}  // namespace

NimModule::NimModule(const ModuleConfig& config) : SimModule(config) {
    exponent_ = static_cast<std::uint8_t>(std::clamp(config_.TakeNumber("exp", 0xFD), 0.0, 255.0));
    extendedRamp_ = config_.TakeNumber("noextramp", 0) == 0;
    bitRate_ = static_cast<std::uint16_t>(std::clamp(config_.TakeNumber("bitrate", 250), 0.0, 65535.0));
    const auto ramp = static_cast<std::uint8_t>(std::clamp(config_.TakeNumber("ramp", 5), 0.0, 255.0));
    const bool error = config_.TakeNumber("error", 0) != 0;
    for (Channel& c : ch_) {
        c.ramp = ramp;
        c.extRamp = static_cast<std::uint16_t>(ramp * 10);
    }
    ch_[1].error = error;
    status_ = config_.status.value_or(0x25);
    if (!config_.serial) config_.serial = 0x86000u + static_cast<std::uint32_t>(config_.address);
}

std::uint16_t NimModule::StatusWord() const {
    std::uint16_t w = 0;
    for (int i = 0; i < 2; ++i) {
        const Channel& c = ch_[static_cast<std::size_t>(i)];
        std::uint8_t s = 0;
        if (c.vmeas != c.vset) s |= 0x02;  // ramping
        if (c.error) s |= 0x80;
        w = static_cast<std::uint16_t>(w | (s << (8 * i)));
    }
    return w;
}

void NimModule::AnswerValue(const Frame& r, std::uint32_t v, Output& out) const {
    if (HighPrecision())
        Answer(r, {B(v, 16), B(v, 8), B(v, 0), exponent_}, out);
    else
        Answer16(r, static_cast<std::uint16_t>(std::min<std::uint32_t>(v, 0xFFFF)), out);
}

std::uint32_t NimModule::Value(const Frame& r) const {
    if (r.len >= 4) return Be24(&r.data[1]);
    if (r.len >= 3) return Be16(&r.data[1]);
    return 0;
}

void NimModule::OnRequest(const Frame& r, int kind, TimePoint now, Output& out) {
    (void)now;
    if (!LoggedOn()) return;
    if (kind == kReadA) {
        Read(r, out);
    } else if (kind == kWriteA) {
        // The high-precision modules take their identity and control-byte reads here.
        if (HighPrecision() && r.len == 1 && (r.data[0] == 0xC0 || r.data[0] == 0xE0))
            Read(r, out);
        else
            Write(r);
    }
}

void NimModule::Read(const Frame& r, Output& out) {
    const std::uint8_t cmd = r.data[0];
    if (cmd < 0xC0) {
        const int ch = (cmd & 0x03) - 1;
        if (ch < 0 || ch > 1) return;
        const Channel& c = ch_[static_cast<std::size_t>(ch)];
        switch (cmd & 0xFC) {
        case 0xA0: AnswerValue(r, c.vset, out); break;
        case 0x80: AnswerValue(r, c.vmeas, out); break;
        case 0x90: AnswerValue(r, c.vmeas / 1000, out); break;
        case 0xA8:
            if (HighPrecision())
                Answer(r, {B(c.itrip, 16), B(c.itrip, 8), B(c.itrip, 0), exponent_}, out);
            else
                Answer16(r, static_cast<std::uint16_t>(c.itrip), out);
            break;
        case 0xB0: Answer(r, {c.ramp}, out); break;
        case 0xB8: Answer(r, {c.autoStart}, out); break;
        case 0xB4:
            if (HighPrecision() && extendedRamp_) Answer16(r, c.extRamp, out);
            break;
        case 0x98: {
            // Voltage d1 × 10^(d2 >> 4) V; current m × 10^((d3 & 0x0F) - 10) nA,
            // m = ((d2 & 0x0F) << 4) | (d3 >> 4).
            const DecimalValue v = Decimal(std::llround(config_.vnom), 0);
            const DecimalValue i = Decimal(std::llround(config_.inom * 1000), 0);
            const int ie = std::clamp(i.exponent + 10, 0, 15);
            Answer(r, {v.mantissa, static_cast<std::uint8_t>(((v.exponent & 0x0F) << 4) | ((i.mantissa >> 4) & 0x0F)),
                       static_cast<std::uint8_t>(((i.mantissa & 0x0F) << 4) | ie)}, out);
            break;
        }
        default: break;
        }
        return;
    }
    switch (cmd) {
    case 0xC0: Answer(r, {static_cast<std::uint8_t>(adjustment_ ? 0x10 : 0x00)}, out); break;
    case 0xC4: Answer16(r, StatusWord(), out); break;
    case 0xC8: Answer16(r, 0, out); break;
    case 0xDC: Answer16(r, bitRate_, out); break;
    case 0xE0: {
        const std::uint32_t serial = *config_.serial;
        Answer(r, {B(serial, 16), B(serial, 8), B(serial, 0), config_.fwMajor, config_.fwMinor, 2}, out);
        break;
    }
    default: break;
    }
}

void NimModule::Write(const Frame& r) {
    const std::uint8_t cmd = r.data[0];
    if (cmd < 0xC0) {
        const int ch = (cmd & 0x03) - 1;
        if (ch < 0 || ch > 1) return;
        Channel& c = ch_[static_cast<std::size_t>(ch)];
        switch (cmd & 0xFC) {
        case 0xA0: c.vset = Value(r); break;
        case 0xA8: c.itrip = Value(r); break;
        case 0xB0: c.ramp = r.len >= 2 ? r.data[1] : c.ramp; break;
        case 0xB8: c.autoStart = r.len >= 2 ? r.data[1] : c.autoStart; break;
        case 0xB4:
            if (HighPrecision() && extendedRamp_) c.extRamp = static_cast<std::uint16_t>(Value(r));
            break;
        case 0x88: c.vmeas = c.vset; break;
        default: break;
        }
        return;
    }
    switch (cmd) {
    case 0xC0:
        if (HighPrecision() && r.len >= 2) adjustment_ = (r.data[1] & 0x10) != 0;
        break;
    case 0xDC: bitRate_ = static_cast<std::uint16_t>(Value(r)); break;
    default: break;
    }
}

}  // namespace hvsim
