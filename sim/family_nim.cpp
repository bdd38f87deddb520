/*
 * Simulates a one- or two-channel high-voltage module that answers bus requests and moves its
 * outputs as time passes. OnRequest passes a request to Read, which reports state, or to Write,
 * which changes it. Setting a voltage takes two steps: command A0 stores vset, and command 88
 * copies it to target. Advance then moves vmeas toward Target at Speed, and Busy tells whether a
 * channel still has to move. Voltages are kept as counts, and CountsPerVolt ties those counts to
 * volts.
 */
#include "family_nim.h"

#include <algorithm>
#include <cmath>

namespace hvsim {

namespace {

// Picks one byte for big-endian answers: 3000000 is 0x2DC6C0, so shifts 16, 8 and 0 give 2D, C6
// and C0.
std::uint8_t B(std::uint32_t v, int shift) { return static_cast<std::uint8_t>((v >> shift) & 0xFF); }

// The exponent byte as the signed power of ten it stands for.
int Power(std::uint8_t exponent) { return static_cast<std::int8_t>(exponent); }

// Clamps before the cast, because converting a double outside the byte's range is undefined.
std::uint8_t Byte(ModuleConfig& config, const char* key, double def) {
    return static_cast<std::uint8_t>(std::clamp(config.TakeNumber(key, def), 0.0, 255.0));
}

}  // namespace

NimModule::NimModule(const ModuleConfig& config) : SimModule(config) {
    // Values other than 1 give two channels, which keeps channels_ within the two-element array;
    // more than 2 is also reported through badKey.
    channels_ = config_.channels == 1 ? 1 : 2;
    if (config_.channels > 2) config_.badKey = "channels";
    exponent_ = Byte(config_, "exp", 0xFD);
    currentExponent_ = Byte(config_, "iexp", 0xF7);
    extendedRamp_ = config_.TakeNumber("noextramp", 0) == 0;
    bitRate_ = static_cast<std::uint16_t>(std::clamp(config_.TakeNumber("bitrate", 250), 0.0, 65535.0));
    rampAtStart_ = Byte(config_, "ramp", 5);
    const bool error = config_.TakeNumber("error", 0) != 0;
    const bool negative = config_.TakeNumber("polarity", 1) < 0;
    const double vnomB = config_.TakeNumber("vnomb", config_.vnom);
    lam_ = static_cast<std::uint16_t>(std::clamp(config_.TakeNumber("lam", 0), 0.0, 65535.0));
    for (Channel& c : ch_) c.bits = negative ? 0 : kPositive;
    ch_[0].vmax = static_cast<int>(std::clamp(config_.vnom, 0.0, 32767.0));
    ch_[1].vmax = static_cast<int>(std::clamp(vnomB, 0.0, 32767.0));
    if (error) ch_[1].bits |= kError;
    // Must follow the reading of rampAtStart_, which it copies into both channels. It leaves the
    // status bits set above alone.
    OnRestart();
    status_ = config_.status.value_or(0x25);
    // A serial derived from the address (address 5 gives 0x86005) differs between modules, and
    // Read can dereference it without a test.
    if (!config_.serial) config_.serial = 0x86000u + static_cast<std::uint32_t>(config_.address);
}

// Clears set values, targets and outputs, and puts the ramp back to its configured start value.
// Status bits, LAM word, bit rate and adjustment switch survive a restart.
void NimModule::OnRestart() {
    for (Channel& c : ch_) {
        c.vset = c.target = c.itrip = 0;
        c.vmeas = 0;
        c.ramp = rampAtStart_;
        // The extended ramp counts tenths of a volt per second, so a ramp of 5 becomes 50; the
        // largest, 2550, fits 16 bits.
        c.extRamp = static_cast<std::uint16_t>(rampAtStart_ * 10);
        c.autoStart = 0;
    }
}

void NimModule::SetChannelError(int ch, bool error) {
    Channel& c = ch_[Index(ch)];
    c.bits = static_cast<std::uint8_t>(error ? c.bits | kError : c.bits & ~kError);
}

// The exponent says what one count is worth, so its negation gives the counts: 0xFD is -3, hence
// 1000 counts per volt.
double NimModule::CountsPerVolt() const { return HighPrecision() ? std::pow(10.0, -Power(exponent_)) : 1.0; }

double NimModule::Target(const Channel& c) const {
    if (c.bits & kOff) return 0;
    // The limit applies here and not to vset or target, so a set value above vmax still reads back
    // as written.
    return std::min<double>(c.target, c.vmax * CountsPerVolt());
}

double NimModule::Speed(const Channel& c) const {
    const double voltsPerSecond = HighPrecision() && extendedRamp_ ? c.extRamp * 0.1 : c.ramp;
    return voltsPerSecond * CountsPerVolt();
}

std::uint32_t NimModule::MeasuredVoltage(int ch) const {
    return static_cast<std::uint32_t>(std::llround(ch_[Index(ch)].vmeas));
}

std::uint32_t NimModule::MeasuredCurrent(const Channel& c) const {
    const double volts = c.vmeas / CountsPerVolt();
    // 1 uA per kV: microamperes, or counts of the current exponent.
    const double amperes = volts * 1e-9;
    // At 3000 V the load draws 3 uA: a standard module reports 3, and one with current exponent -9
    // reports 3000.
    const double counts = HighPrecision() ? amperes * std::pow(10.0, -Power(currentExponent_)) : amperes * 1e6;
    return static_cast<std::uint32_t>(std::clamp(std::llround(counts), 0LL, 0xFFFFFFLL));
}

std::uint8_t NimModule::ChannelStatus(int ch) const {
    const Channel& c = ch_[Index(ch)];
    std::uint8_t s = c.bits;
    // Moving while the value it reports differs from where it goes.
    if (std::llround(c.vmeas) != std::llround(Target(c))) {
        s |= kRamping;
        if (c.vmeas < Target(c)) s |= kUpward;
    }
    return s;
}

bool NimModule::Busy() const {
    for (int i = 0; i < channels_; ++i)
        if (ch_[static_cast<std::size_t>(i)].vmeas != Target(ch_[static_cast<std::size_t>(i)])) return true;
    return false;
}

void NimModule::Advance(TimePoint now) {
    // On the first call, or when time runs backwards, the clock is only set again; dt becomes 0
    // and no output moves.
    if (!haveTime_ || now < last_) {
        haveTime_ = true;
        last_ = now;
    }
    const double dt = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    for (int i = 0; i < channels_; ++i) {
        Channel& c = ch_[static_cast<std::size_t>(i)];
        const double target = Target(c);
        // target is left as it was, so once the off bit is cleared the channel ramps up again from
        // 0.
        if (c.bits & kOff) {
            c.vmeas = 0;  // switched off: the output drops at once
            continue;
        }
        const double step = Speed(c) * dt;
        // min and max stop the step at the target. At 5 V/s and 1000 counts per volt, half a
        // second moves 2500 counts, or less if the target is nearer.
        if (c.vmeas < target) c.vmeas = std::min(target, c.vmeas + step);
        else if (c.vmeas > target) c.vmeas = std::max(target, c.vmeas - step);
    }
}

void NimModule::AnswerValue(const Frame& r, std::uint32_t v, std::uint8_t exponent, Output& out) const {
    if (HighPrecision())
        Answer(r, {B(v, 16), B(v, 8), B(v, 0), exponent}, out);
    else
        Answer16(r, static_cast<std::uint16_t>(std::min<std::uint32_t>(v, 0xFFFF)), out);
}

std::uint32_t NimModule::Value(const Frame& r) const {
    // The length includes the command byte: 4 means a 24-bit value, 3 a 16-bit one. The length
    // alone decides, not the device class.
    if (r.len >= 4) return Be24(&r.data[1]);
    if (r.len >= 3) return Be16(&r.data[1]);
    return 0;
}

int NimModule::ChannelOf(std::uint8_t command) const {
    // The low two bits hold 1 for A and 2 for B. 0 gives -1, and 3, or 2 on a one-channel module,
    // fails the range test.
    const int ch = (command & 0x03) - 1;
    return ch >= 0 && ch < channels_ ? ch : -1;
}

void NimModule::OnRequest(const Frame& r, int kind, TimePoint now, Output& out) {
    (void)now;
    if (!LoggedOn() || r.len < 1) return;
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
        const int ch = ChannelOf(cmd);
        if (ch < 0) return;
        const Channel& c = ch_[static_cast<std::size_t>(ch)];
        // Masking off the channel bits leaves the command, so A1 and A2 both reach case A0.
        switch (cmd & 0xFC) {
        case 0xA0: AnswerValue(r, c.vset, exponent_, out); break;
        case 0x80: AnswerValue(r, MeasuredVoltage(ch), exponent_, out); break;
        case 0x90: AnswerValue(r, MeasuredCurrent(c), currentExponent_, out); break;
        case 0xA8: AnswerValue(r, c.itrip, currentExponent_, out); break;
        case 0xB0: Answer(r, {c.ramp}, out); break;
        case 0xB8: Answer(r, {c.autoStart}, out); break;
        case 0xB4:
            if (HighPrecision() && extendedRamp_) Answer16(r, c.extRamp, out);
            break;
        case 0x98: {
            // Voltage d1 x 10^(d2 >> 4) V; current m x 10^((d3 & 0x0F) - 10) uA,
            // m = ((d2 & 0x0F) << 4) | (d3 >> 4).
            const DecimalValue v = Decimal(c.vmax, 0);
            // inom is in microamperes; scaling by 1000 with exponent -3 keeps three decimals
            // before the rounding.
            const DecimalValue i = Decimal(std::llround(config_.inom * 1000), -3);
            const int ie = std::clamp(i.exponent + 10, 0, 15);
            // The current mantissa straddles two bytes: 0x96 puts 9 in the low half of the second
            // byte and 6 in the high half of the third.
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
    case 0xC4: {
        // Channel B fills the high byte and A the low one; a one-channel module answers 0 for B.
        const std::uint16_t b = channels_ > 1 ? ChannelStatus(1) : 0;
        Answer16(r, static_cast<std::uint16_t>((b << 8) | ChannelStatus(0)), out);
        break;
    }
    case 0xC8: Answer16(r, channels_ > 1 ? lam_ : static_cast<std::uint16_t>(lam_ & 0x00FF), out); break;
    case 0xDC: Answer16(r, bitRate_, out); break;
    case 0xE0: {
        const std::uint32_t serial = *config_.serial;
        Answer(r, {B(serial, 16), B(serial, 8), B(serial, 0), config_.fwMajor, config_.fwMinor,
                   static_cast<std::uint8_t>(channels_)}, out);
        break;
    }
    default: break;
    }
}

void NimModule::Write(const Frame& r) {
    const std::uint8_t cmd = r.data[0];
    if (cmd < 0xC0) {
        const int ch = ChannelOf(cmd);
        if (ch < 0) return;
        Channel& c = ch_[static_cast<std::size_t>(ch)];
        switch (cmd & 0xFC) {
        case 0xA0:
            // Requests too short for their value are ignored, so the stored setting stays.
            if (r.len >= 3) c.vset = Value(r);
            break;
        case 0xA8:
            if (r.len >= 3) c.itrip = Value(r);
            break;
        case 0xB0:
            if (r.len >= 2) {
                c.ramp = r.data[1];
                // Both ramp forms are kept in step, whichever command sets them.
                c.extRamp = static_cast<std::uint16_t>(c.ramp * 10);
            }
            break;
        case 0xB8:
            if (r.len >= 2) c.autoStart = r.data[1];
            break;
        case 0xB4:
            if (HighPrecision() && extendedRamp_ && r.len >= 3) {
                c.extRamp = Be16(&r.data[1]);
                // Whole volts per second, cut off and held at 255: 1234 tenths read back as 123,
                // and 3000 as 255.
                c.ramp = static_cast<std::uint8_t>(std::min(255, c.extRamp / 10));
            }
            break;
        // Until this command arrives, a new vset has no effect on the output, even during a ramp.
        case 0x88: c.target = c.vset; break;
        default: break;
        }
        return;
    }
    switch (cmd) {
    case 0xC0:
        if (HighPrecision() && r.len >= 2) adjustment_ = (r.data[1] & 0x10) != 0;
        break;
    case 0xDC:
        // The rate is only stored for reading back; nothing here changes the speed of the bus.
        if (r.len >= 3) bitRate_ = Be16(&r.data[1]);
        break;
    default: break;
    }
}

}  // namespace hvsim
