/*
 * Simulates a module with up to eight channels by keeping its registers in memory and serving them
 * request by request. OnRequest is the way in: after the log-on check it hands the frame to one of
 * four handlers, split by bank and by read or write. A read sends at most one answer, and a write
 * changes state silently. The device class sets the width of values and decides whether bank B
 * holds a trip or a set current. Nothing moves with time: measured values are derived from the set
 * value and the on and emergency masks when they are asked for.
 */
#include "family_hv8.h"

#include <algorithm>
#include <cmath>

namespace hvsim {

namespace {

// Cuts one byte out of a wider value: for 0x34005 a shift of 16 gives 0x03 and a shift of 8 gives
// 0x40.
std::uint8_t B(std::uint32_t v, int shift) { return static_cast<std::uint8_t>((v >> shift) & 0xFF); }

}  // namespace

Hv8Module::Hv8Module(const ModuleConfig& config) : SimModule(config), deviceClass_(config.deviceClass) {
    // A count of zero or less means all eight channels, and a larger one is cut to eight.
    channels_ = config_.channels > 0 ? std::min(config_.channels, 8) : 8;
    // 16777215 is the most that the 24-bit ramp answer can carry.
    ramp_ = static_cast<std::uint32_t>(std::clamp(config_.TakeNumber("ramp", 100000), 0.0, 16777215.0));
    ramp16_ = config_.TakeNumber("ramp16", 0) != 0 && deviceClass_ <= 3;
    temperature_ = static_cast<std::uint16_t>(std::clamp(config_.TakeNumber("temp", 31.2) * 10, 0.0, 65535.0));
    bitRate_ = static_cast<std::uint16_t>(std::clamp(config_.TakeNumber("bitrate", 250), 0.0, 65535.0));
    // All sixteen entries are filled whatever the channel count; a channel without a key of its
    // own gets the module's nominal voltage.
    for (int i = 0; i < 16; ++i) vnom_[static_cast<std::size_t>(i)] = config_.TakeNumber("vnom" + std::to_string(i), config_.vnom);
    status_ = config_.status.value_or(kMsNoError | kMsSafetyLoop | kMsSupplies | (deviceClass_ <= 3 ? 0x40 : 0));
    if (!config_.serial) config_.serial = 0x34000u + static_cast<std::uint32_t>(config_.address);
}

std::uint8_t Hv8Module::StatusByte() const {
    std::uint8_t s = status_;
    if (safetyLoopOpen_) s = static_cast<std::uint8_t>(s & ~kMsSafetyLoop);
    return s;
}

// Closing the loop again leaves the status bit clear. The bit comes back when the program writes
// [C0] with it set, which WriteA handles.
void Hv8Module::SetSafetyLoopOpen(bool open) {
    safetyLoopOpen_ = open;
    if (open) status_ = static_cast<std::uint8_t>(status_ & ~kMsSafetyLoop);  // latched until reset
}

// Set values, trips and the ramp stay as written; with both masks cleared, every channel measures
// 0 until it is switched on again.
void Hv8Module::OnRestart() {
    onMask_ = 0;
    emergencyMask_ = 0;
}

// Emergency wins over on, so a channel with both bits set measures 0 although its set value is
// kept.
std::uint32_t Hv8Module::MeasuredVoltage(int ch) const {
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << ch);
    if (!(onMask_ & bit) || (emergencyMask_ & bit)) return 0;
    return ch_[static_cast<std::size_t>(ch)].vset;
}

std::uint16_t Hv8Module::ChannelStatus(int ch) const {
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << ch);
    std::uint16_t s = 0;
    if (onMask_ & bit) s |= kStOn;
    if (emergencyMask_ & bit) s |= kStEmergency;
    return s;
}

// A 16-bit module sends 65535 for anything larger. A plain cast would wrap instead and turn 70000
// into 4464.
void Hv8Module::AnswerValue(const Frame& r, std::uint32_t v, Output& out) const {
    if (Wide())
        Answer24(r, v, out);
    else
        Answer16(r, static_cast<std::uint16_t>(std::min<std::uint32_t>(v, 0xFFFF)), out);
}

// The frame length picks the width, not the device class: [A0 01 02 03] gives 0x010203 and [A0 01
// 02] gives 0x0102. A frame too short for a value counts as 0, and the handlers store that 0 like
// any other value.
std::uint32_t Hv8Module::Value(const Frame& r) const {
    if (r.len >= 4) return Be24(&r.data[1]);
    if (r.len >= 3) return Be16(&r.data[1]);
    return 0;
}

void Hv8Module::AnswerNominal(const Frame& r, double volts, Output& out) const {
    const DecimalValue v = Decimal(std::llround(volts), 0);
    // The nominal current is kept in µA, so 1.5 µA goes in as 1500 nA with a base exponent of -9.
    // Negative exponents travel as two's complement bytes, -9 as 247.
    const DecimalValue i = Decimal(std::llround(config_.inom * 1000), -9);  // µA to nA
    Answer(r, {v.mantissa, static_cast<std::uint8_t>(v.exponent), i.mantissa,
               static_cast<std::uint8_t>(static_cast<std::int8_t>(i.exponent))}, out);
}

void Hv8Module::OnRequest(const Frame& r, int kind, TimePoint now, Output& out) {
    (void)now;
    // Class 7 answers from power-up; the others once the program has answered their log-on.
    if (deviceClass_ != 7 && !LoggedOn()) return;
    switch (kind) {
    case kReadA: ReadA(r, out); break;
    case kReadB: ReadB(r, out); break;
    case kWriteA: WriteA(r); break;
    case kWriteB: WriteB(r); break;
    default: break;
    }
}

void Hv8Module::ReadA(const Frame& r, Output& out) {
    const std::uint8_t cmd = r.data[0];
    // Below 0xC0 the high four bits name the item and the low four the channel; from 0xC0 on the
    // whole byte is the command. The ranges must be parted before a channel number is cut out. A
    // channel the module does not have gets no answer.
    if (cmd < 0xC0) {
        const int ch = cmd & 0x0F;
        if (ch >= channels_) return;
        const Channel& c = ch_[static_cast<std::size_t>(ch)];
        switch (cmd & 0xF0) {
        case 0xA0: AnswerValue(r, c.vset, out); break;
        case 0x80: AnswerValue(r, MeasuredVoltage(ch), out); break;
        case 0x90: AnswerValue(r, MeasuredVoltage(ch) / 1000, out); break;
        case 0xB0: Answer16(r, ChannelStatus(ch), out); break;
        default: break;
        }
        return;
    }
    switch (cmd) {
    case 0xC0: Answer(r, {StatusByte()}, out); break;
    case 0xC4: Answer16(r, groupStatus_[0], out); break;
    case 0xC8: Answer16(r, groupStatus_[1], out); break;
    case 0xF8: Answer16(r, groupStatus_[2], out); break;
    case 0xCC: Answer16(r, onMask_, out); break;
    case 0xD4: Answer16(r, emergencyMask_, out); break;
    case 0xEC:
        if (deviceClass_ <= 3) Answer16(r, killMask_, out);
        break;
    case 0xD0:
        // This test comes first because such a module is Wide as well. ramp_ itself stays in
        // counts per second: 100000 is answered as 500.
        if (ramp16_)
            Answer16(r, static_cast<std::uint16_t>(std::min<std::uint32_t>(ramp_ / 200, 0xFFFF)), out);
        else if (Wide())
            Answer24(r, ramp_, out);
        else
            Answer16(r, static_cast<std::uint16_t>(std::min<std::uint32_t>(ramp_, 0xFFFF)), out);
        break;
    case 0xF0: Answer16(r, filter_, out); break;
    case 0xF4: AnswerNominal(r, config_.vnom, out); break;
    case 0xDC: Answer16(r, bitRate_, out); break;
    case 0xE8: AnswerValue(r, FullScale(), out); break;  // hardware current limit
    case 0xE0: {
        const std::uint32_t serial = *config_.serial;
        Answer(r, {B(serial, 16), B(serial, 8), B(serial, 0), config_.fwMajor, config_.fwMinor,
                   static_cast<std::uint8_t>(channels_)}, out);
        break;
    }
    default: break;
    }
}

void Hv8Module::ReadB(const Frame& r, Output& out) {
    const std::uint8_t cmd = r.data[0];
    if (cmd < 0xC0) {
        const int ch = cmd & 0x0F;
        if (ch >= channels_) return;
        const Channel& c = ch_[static_cast<std::size_t>(ch)];
        switch (cmd & 0xF0) {
        case 0x80:
            if (!HasIset()) AnswerValue(r, c.itrip, out);
            break;
        case 0xA0:
            if (HasIset()) AnswerValue(r, c.iset, out);
            break;
        case 0x90: AnswerNominal(r, vnom_[static_cast<std::size_t>(ch)], out); break;
        default: break;
        }
        return;
    }
    switch (cmd) {
    case 0xC0:  // supplies and temperature
        Answer(r, {240, 150, 50, 150, 50, B(temperature_, 8), B(temperature_, 0)}, out);
        break;
    case 0xE8: AnswerValue(r, FullScale(), out); break;  // hardware voltage limit
    case 0xD8: AnswerValue(r, errorThreshold_, out); break;
    case 0xE0:
        // The fourth group word is read at 0xE0 by classes 1 to 3 and at 0xD0 by class 7, while
        // class 6 answers neither. WriteB takes it from both commands.
        if (deviceClass_ <= 3) Answer16(r, groupStatus_[3], out);
        break;
    case 0xD0:
        if (deviceClass_ == 7) Answer16(r, groupStatus_[3], out);
        break;
    case 0xC8:
        // One bit for each channel present: eight channels give 0x00FF, six give 0x003F.
        if (deviceClass_ <= 3) Answer16(r, static_cast<std::uint16_t>((1u << channels_) - 1), out);
        break;
    case 0xCC:
        if (deviceClass_ <= 3) Answer16(r, static_cast<std::uint16_t>(channels_), out);
        break;
    case 0xD4:
        if (deviceClass_ <= 3) Answer(r, {relayMask_}, out);
        break;
    default: break;
    }
}

void Hv8Module::WriteA(const Frame& r) {
    const std::uint8_t cmd = r.data[0];
    const std::uint32_t v = Value(r);
    if ((cmd & 0xF0) == 0xA0) {
        const int ch = cmd & 0x0F;
        // Set voltages are held to full scale, so 60000 written to a class 6 module becomes 50000.
        if (ch < channels_) ch_[static_cast<std::size_t>(ch)].vset = std::min(v, FullScale());
        return;
    }
    switch (cmd) {
    case 0xC0:
        if (r.len >= 2) {
            std::uint8_t b = r.data[1];
            if (b & kMsSafetyLoop) {
                safetyLoopOpen_ = false;
                status_ |= kMsSafetyLoop;
            }
            // Apart from the safety loop reset above, the program can change just the kept bits.
            // Bit 0x40 is left out for classes 1 to 3, where it is a state of the module and not a
            // setting. A class 1 module with status 0x65 that is sent 0x10 ends up with 0x75.
            const std::uint8_t kept = deviceClass_ <= 3 ? (kMsAdjustment | kMsStore) : (kMsAdjustment | kMsKillEnable | kMsStore);
            status_ = static_cast<std::uint8_t>((status_ & ~kept) | (b & kept));
        }
        break;
    case 0xCC: onMask_ = static_cast<std::uint16_t>(v); break;
    case 0xD4: emergencyMask_ = static_cast<std::uint16_t>(v); break;
    case 0xEC: killMask_ = static_cast<std::uint16_t>(v); break;
    // The reverse of the ramp answer in ReadA: on a ramp16 module a three-byte write of 500 stores
    // 100000. A longer write carries counts per second and is stored unscaled.
    case 0xD0: ramp_ = (r.len == 3 && ramp16_) ? v * 200 : v; break;
    case 0xE4:
        for (int c = 0; c < channels_; ++c) ch_[static_cast<std::size_t>(c)].vset = std::min(v, FullScale());
        break;
    case 0xF0: filter_ = static_cast<std::uint16_t>(v); break;
    case 0xC4: groupStatus_[0] = static_cast<std::uint16_t>(v); break;
    case 0xC8: groupStatus_[1] = static_cast<std::uint16_t>(v); break;
    case 0xF8: groupStatus_[2] = static_cast<std::uint16_t>(v); break;
    case 0xDC: bitRate_ = static_cast<std::uint16_t>(v); break;
    default: break;
    }
}

void Hv8Module::WriteB(const Frame& r) {
    const std::uint8_t cmd = r.data[0];
    const std::uint32_t v = Value(r);
    if (cmd < 0xC0) {
        const int ch = cmd & 0x0F;
        if (ch >= channels_) return;
        // The two items exclude each other by device class, so a write to the one this class lacks
        // is dropped.
        if ((cmd & 0xF0) == 0x80 && !HasIset()) ch_[static_cast<std::size_t>(ch)].itrip = v;
        if ((cmd & 0xF0) == 0xA0 && HasIset()) ch_[static_cast<std::size_t>(ch)].iset = v;
        return;
    }
    switch (cmd) {
    case 0xE4:
        for (int c = 0; c < channels_; ++c) {
            if (HasIset())
                ch_[static_cast<std::size_t>(c)].iset = v;
            else
                ch_[static_cast<std::size_t>(c)].itrip = v;
        }
        break;
    case 0xD8: errorThreshold_ = v; break;
    case 0xE0: groupStatus_[3] = static_cast<std::uint16_t>(v); break;
    case 0xD0: groupStatus_[3] = static_cast<std::uint16_t>(v); break;
    case 0xD4: relayMask_ = r.len >= 2 ? r.data[1] : 0; break;
    default: break;
    }
}

}  // namespace hvsim
