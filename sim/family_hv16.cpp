/*
 * Simulates a module of up to 16 voltage channels, each moving its measured voltage towards a
 * target at a common ramp rate and drawing a current proportional to it. OnRequest splits requests
 * into two read and two write command sets; writes change set values and masks, Advance moves the
 * voltages, CheckTrips acts on exceeded limits and AfterStep reports changed error bits. Channel
 * status is worked out from this state when asked for, whereas status_ holds latched bits that a
 * status write or a restart brings back. Store and Recall keep the settings a restart returns to.
 */
#include "family_hv16.h"

#include <algorithm>
#include <cmath>

namespace hvsim {

Hv16Module::Hv16Module(const ModuleConfig& config) : SimModule(config) {
    // 0 or less means all 16; 5 gives 5 and 20 gives 16. The cap keeps each 1u << ch within the
    // 16-bit masks.
    channels_ = config_.channels > 0 ? std::min(config_.channels, 16) : 16;
    ramp_ = Clamp16(config_.TakeNumber("ramp", 1000));
    load_ = std::clamp(config_.TakeNumber("load", 0.01), 0.0, 10.0);
    temperature_ = Clamp16(config_.TakeNumber("temp", 31.2) * 10);
    filter_ = Clamp16(config_.TakeNumber("filter", 50));
    bitRate_ = Clamp16(config_.TakeNumber("bitrate", 250));
    hwVoltageLimit_ = Clamp16(config_.TakeNumber("hwvlimit", kFullScale));
    hwCurrentLimit_ = Clamp16(config_.TakeNumber("hwilimit", kFullScale));
    status_ = config_.status.value_or(kMsNoError | kMsSafetyLoop | kMsSupplies | kMsHwVoltageLimit);
    // ReadA dereferences the serial number for 0xE0, so it must have a value from here on.
    if (!config_.serial) config_.serial = 0x12000u + static_cast<std::uint32_t>(config_.address);
    // Comes after the settings are read, so that a restart returns to the configured ramp and
    // filter. lastReported_ then starts from the present status, so that AfterStep reports only
    // later changes of the error bits.
    Store();
    lastReported_ = StatusByte();
}

std::uint16_t Hv16Module::ChannelStatus(int ch) const {
    const Channel& c = ch_[static_cast<std::size_t>(ch)];
    std::uint16_t bit = static_cast<std::uint16_t>(1u << ch);
    std::uint16_t s = 0;
    bool on = onMask_ & bit;
    if (on) s |= kStOn;
    if (killMask_ & bit) s |= kStKillEnable;
    if (emergencyMask_ & bit) s |= kStEmergency;
    if (std::fabs(c.vmeas - Target(ch)) > 0.5) s |= kStRamp;
    // A killed channel goes on showing its trip through the latched c.tripped; without the kill
    // bit the trip shows only while the current is above the limit. An itrip of 0 means no limit.
    if (c.tripped || (on && c.itrip > 0 && MeasuredCurrent(ch) > c.itrip)) s |= kStCurrentTrip;
    if (on && c.vset > hwVoltageLimit_) s |= kStVoltageError;
    return s;
}

// Works on a copy: the no-error bit returns by itself once no channel has an error, while bits
// cleared in status_ stay cleared.
std::uint8_t Hv16Module::StatusByte() const {
    std::uint8_t s = status_;
    for (int ch = 0; ch < channels_; ++ch) {
        if (ChannelStatus(ch) & (kStCurrentTrip | kStFastError | kStCurrentError | kStVoltageError)) {
            s = static_cast<std::uint8_t>(s & ~kMsNoError);
            break;
        }
    }
    if (safetyLoopOpen_) s = static_cast<std::uint8_t>(s & ~kMsSafetyLoop);
    return s;
}

void Hv16Module::SetStatusByte(std::uint8_t status) { status_ = status; }

// The temperature is held in tenths of a degree: 55.0 (550) is still normal, 55.1 (551) sets the
// bit.
std::uint8_t Hv16Module::StatusByte2() const { return temperature_ > 550 ? 0x40 : 0x00; }

// Closing the loop again does not bring the status bit back; that takes a status write with this
// bit set, or a restart.
void Hv16Module::SetSafetyLoopOpen(bool open) {
    safetyLoopOpen_ = open;
    if (open) status_ = static_cast<std::uint8_t>(status_ & ~kMsSafetyLoop);  // latched until reset
}

void Hv16Module::SetTemperature(double celsius) { temperature_ = Clamp16(celsius * 10); }

// Where the channel is heading, not where it is: a set value of 3000 with a limit of 2500 gives
// 2500, and off or emergency gives 0 whatever the set value.
double Hv16Module::Target(int ch) const {
    std::uint16_t bit = static_cast<std::uint16_t>(1u << ch);
    if (!(onMask_ & bit) || (emergencyMask_ & bit)) return 0;
    return std::min(ch_[static_cast<std::size_t>(ch)].vset, hwVoltageLimit_);
}

double Hv16Module::MeasuredCurrent(int ch) const {
    return ch_[static_cast<std::size_t>(ch)].vmeas * load_;
}

bool Hv16Module::Busy() const {
    // With ramp 0 Advance makes no steps, so a channel short of its target would count as busy for
    // ever.
    if (ramp_ == 0) return false;
    for (int ch = 0; ch < channels_; ++ch) {
        // The exact comparison works because Advance ends a ramp on the target itself.
        if (ch_[static_cast<std::size_t>(ch)].vmeas != Target(ch)) return true;
    }
    return false;
}

void Hv16Module::Advance(TimePoint now) {
    // On the first call, or if the time went back, there is no usable interval: dt becomes 0 and
    // no channel ramps in this call.
    if (!haveTime_ || now < last_) {
        haveTime_ = true;
        last_ = now;
    }
    double dt = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    double step = ramp_ * dt;
    for (int ch = 0; ch < channels_; ++ch) {
        Channel& c = ch_[static_cast<std::size_t>(ch)];
        std::uint16_t bit = static_cast<std::uint16_t>(1u << ch);
        if (emergencyMask_ & bit) {
            c.vmeas = 0;  // emergency off: no ramp
            continue;
        }
        double target = Target(ch);
        // The step is cut at the target: ramp 1000 for 0.25 s is 250, so a channel at 900 heading
        // for 1000 ends at 1000 and not at 1150.
        if (c.vmeas < target) c.vmeas = std::min(target, c.vmeas + step);
        else if (c.vmeas > target) c.vmeas = std::max(target, c.vmeas - step);
    }
    CheckTrips();
}

void Hv16Module::CheckTrips() {
    for (int ch = 0; ch < channels_; ++ch) {
        Channel& c = ch_[static_cast<std::size_t>(ch)];
        std::uint16_t bit = static_cast<std::uint16_t>(1u << ch);
        if (!(onMask_ & bit) || c.itrip == 0 || MeasuredCurrent(ch) <= c.itrip) continue;
        // With load 0.01 a voltage of 1500 gives a current of 15, above an itrip of 10. Without
        // the kill bit the channel stays on and only its status shows the trip. The latch is
        // needed because the current is 0 after the switch-off.
        if (killMask_ & bit) {
            onMask_ = static_cast<std::uint16_t>(onMask_ & ~bit);
            c.vmeas = 0;
            c.tripped = true;
        }
    }
    // Runs after the kills, so a channel just switched off by its current no longer counts here.
    for (int ch = 0; ch < channels_; ++ch) {
        std::uint16_t bit = static_cast<std::uint16_t>(1u << ch);
        if ((onMask_ & bit) && ch_[static_cast<std::size_t>(ch)].vset > hwVoltageLimit_) {
            status_ = static_cast<std::uint8_t>(status_ & ~kMsHwVoltageLimit);  // latched until reset
        }
    }
}

void Hv16Module::AfterStep(Output& out) {
    constexpr std::uint8_t kErrorBits = kMsNoError | kMsSafetyLoop | kMsSupplies | kMsHwVoltageLimit;
    std::uint8_t now = StatusByte();
    std::uint8_t s2 = StatusByte2();
    // The adjustment and store bits are left out, so a change of those sends nothing. Of the
    // second byte only zero or not zero counts. The remembered values are updated on each call, so
    // one change gives one event.
    bool changed = (now & kErrorBits) != (lastReported_ & kErrorBits) || (s2 != 0) != hotReported_;
    lastReported_ = now;
    hotReported_ = s2 != 0;
    if (changed) SendEvent(now, s2, out);
}

// Covers all 16 slots whatever channels_ is. The on and emergency masks are not stored, which is
// why OnRestart clears them itself.
void Hv16Module::Store() {
    for (int ch = 0; ch < 16; ++ch) {
        stored_.vset[static_cast<std::size_t>(ch)] = ch_[static_cast<std::size_t>(ch)].vset;
        stored_.itrip[static_cast<std::size_t>(ch)] = ch_[static_cast<std::size_t>(ch)].itrip;
    }
    stored_.ramp = ramp_;
    stored_.killMask = killMask_;
    stored_.filter = filter_;
    stored_.groupStatus = groupStatus_;
    stored_.bitRate = bitRate_;
    stored_.errorThreshold = errorThreshold_;
    stored_.relayMask = relayMask_;
}

void Hv16Module::Recall() {
    for (int ch = 0; ch < 16; ++ch) {
        Channel& c = ch_[static_cast<std::size_t>(ch)];
        c.vset = stored_.vset[static_cast<std::size_t>(ch)];
        c.itrip = stored_.itrip[static_cast<std::size_t>(ch)];
        c.vmeas = 0;
        c.tripped = false;
    }
    ramp_ = stored_.ramp;
    killMask_ = stored_.killMask;
    filter_ = stored_.filter;
    groupStatus_ = stored_.groupStatus;
    bitRate_ = stored_.bitRate;
    errorThreshold_ = stored_.errorThreshold;
    relayMask_ = stored_.relayMask;
}

void Hv16Module::OnRestart() {
    // A restarted module comes up with its channels off and the stored set values.
    Recall();
    onMask_ = 0;
    emergencyMask_ = 0;
    status_ = static_cast<std::uint8_t>(status_ & ~(kMsAdjustment | kMsStore));
    // An open loop outlasts a restart, so its bit comes back only if the loop is closed.
    if (!safetyLoopOpen_) status_ |= kMsSafetyLoop;
    status_ |= kMsSupplies | kMsHwVoltageLimit;
}

void Hv16Module::OnRequest(const Frame& r, int kind, TimePoint, Output& out) {
    switch (kind) {
    case kReadA:
        // A read is the command byte alone, and a longer one gets no answer. The write handlers
        // check the length themselves, as it differs by command.
        if (r.len == 1) ReadA(r, out);
        break;
    case kReadB:
        if (r.len == 1) ReadB(r, out);
        break;
    case kWriteA:
        WriteA(r);
        break;
    case kWriteB:
        WriteB(r);
        break;
    }
}

void Hv16Module::ReadA(const Frame& r, Output& out) {
    std::uint8_t cmd = r.data[0];
    int ch = cmd & 0x0F;
    // The high half selects the quantity and the low half the channel: 0x93 is the current of
    // channel 3. With 8 channels, 0x98 gets no answer.
    switch (cmd & 0xF0) {
    case 0x80:
        if (ch < channels_) Answer16(r, Clamp16(ch_[static_cast<std::size_t>(ch)].vmeas), out);
        return;
    case 0x90:
        if (ch < channels_) Answer16(r, Clamp16(MeasuredCurrent(ch)), out);
        return;
    case 0xA0:
        if (ch < channels_) Answer16(r, ch_[static_cast<std::size_t>(ch)].vset, out);
        return;
    case 0xB0:
        if (ch < channels_) Answer16(r, ChannelStatus(ch), out);
        return;
    default:
        break;
    }
    switch (cmd) {
    case 0xC0:
        Answer(r, {StatusByte(), StatusByte2()}, out);
        break;
    case 0xC4: Answer16(r, groupStatus_[0], out); break;
    case 0xC8: Answer16(r, groupStatus_[1], out); break;
    case 0xF8: Answer16(r, groupStatus_[2], out); break;
    case 0xCC: Answer16(r, onMask_, out); break;
    case 0xD0: Answer16(r, ramp_, out); break;
    case 0xD4: Answer16(r, emergencyMask_, out); break;
    case 0xDC: Answer16(r, bitRate_, out); break;
    case 0xE8: Answer16(r, hwCurrentLimit_, out); break;
    case 0xEC: Answer16(r, killMask_, out); break;
    case 0xF0: Answer16(r, filter_, out); break;
    case 0xE0: {
        std::uint32_t serial = *config_.serial;
        Answer(r, {static_cast<std::uint8_t>(serial >> 16), static_cast<std::uint8_t>(serial >> 8),
                   static_cast<std::uint8_t>(serial), config_.fwMajor, config_.fwMinor,
                   static_cast<std::uint8_t>(channels_)}, out);
        break;
    }
    case 0xF4: {
        // Voltage: d1 × 10^d2 V. Current: d3 × 10^e A with e sent as a signed byte.
        const DecimalValue v = Decimal(std::llround(config_.vnom), 0);
        const DecimalValue i = Decimal(std::llround(config_.inom * 1000), -9);  // µA to nA
        Answer(r, {v.mantissa, static_cast<std::uint8_t>(v.exponent), i.mantissa,
                   static_cast<std::uint8_t>(static_cast<std::int8_t>(i.exponent))}, out);
        break;
    }
    default:
        break;  // unsupported: no answer
    }
}

void Hv16Module::ReadB(const Frame& r, Output& out) {
    std::uint8_t cmd = r.data[0];
    int ch = cmd & 0x0F;
    if ((cmd & 0xF0) == 0x80) {
        if (ch < channels_) Answer16(r, ch_[static_cast<std::size_t>(ch)].itrip, out);
        return;
    }
    switch (cmd) {
    case 0xC0:
        // The temperature follows the five supply bytes in tenths of a degree, high byte first:
        // 31.2 is 312, sent as 01 38.
        Answer(r, {supplies_[0], supplies_[1], supplies_[2], supplies_[3], supplies_[4],
                   static_cast<std::uint8_t>(temperature_ >> 8), static_cast<std::uint8_t>(temperature_)}, out);
        break;
    case 0xD4: Answer(r, {relayMask_}, out); break;
    case 0xD8: Answer16(r, errorThreshold_, out); break;
    case 0xDC: Answer(r, {pwmCalibration_}, out); break;
    case 0xE0: Answer16(r, groupStatus_[3], out); break;
    case 0xE8: Answer16(r, hwVoltageLimit_, out); break;
    default:
        break;
    }
}

void Hv16Module::WriteA(const Frame& r) {
    std::uint8_t cmd = r.data[0];
    int ch = cmd & 0x0F;
    if ((cmd & 0xF0) == 0xA0) {
        if (ch < channels_ && r.len == 3) ch_[static_cast<std::size_t>(ch)].vset = Be16(&r.data[1]);
        return;
    }
    if (cmd == 0xC0) {
        if (r.len != 2) return;
        std::uint8_t b = r.data[1];
        // These two bits are copied as sent. The three below are reset requests: 1 restores a
        // latched bit, 0 leaves it as it is, and the safety loop bit is refused while the loop is
        // open.
        status_ = static_cast<std::uint8_t>((status_ & ~(kMsAdjustment | kMsStore)) | (b & (kMsAdjustment | kMsStore)));
        if ((b & kMsSafetyLoop) && !safetyLoopOpen_) status_ |= kMsSafetyLoop;
        if (b & kMsSupplies) status_ |= kMsSupplies;
        if (b & kMsHwVoltageLimit) status_ |= kMsHwVoltageLimit;  // set again by the next check if still exceeded
        if (b & kMsStore) Store();
        CheckTrips();
        return;
    }
    if (r.len != 3) return;
    std::uint16_t v = Be16(&r.data[1]);
    switch (cmd) {
    case 0xC4: groupStatus_[0] = v; break;
    case 0xC8: groupStatus_[1] = v; break;
    case 0xF8: groupStatus_[2] = v; break;
    case 0xCC: {
        // Only channels going from off to on lose their trip: with 0x0003 on, writing 0x0006 gives
        // 0x0004, channel 2. A killed channel can be switched on again this way, since CheckTrips
        // cleared its on bit.
        std::uint16_t switchedOn = static_cast<std::uint16_t>(v & ~onMask_);
        for (int c = 0; c < channels_; ++c) {
            if (switchedOn & (1u << c)) ch_[static_cast<std::size_t>(c)].tripped = false;
        }
        onMask_ = v;
        CheckTrips();
        break;
    }
    case 0xD0: ramp_ = v; break;
    // Takes effect at the next Advance, which sets the voltage to 0 without a ramp. The on bit
    // stays, so clearing the emergency bit lets the channel ramp up again.
    case 0xD4: emergencyMask_ = v; break;
    case 0xDC: bitRate_ = v; break;
    case 0xE4:
        for (int c = 0; c < channels_; ++c) ch_[static_cast<std::size_t>(c)].vset = v;
        CheckTrips();
        break;
    case 0xEC: killMask_ = v; break;
    case 0xF0: filter_ = v; break;
    default:
        break;
    }
}

void Hv16Module::WriteB(const Frame& r) {
    std::uint8_t cmd = r.data[0];
    int ch = cmd & 0x0F;
    if ((cmd & 0xF0) == 0x80) {
        if (ch < channels_ && r.len == 3) ch_[static_cast<std::size_t>(ch)].itrip = Be16(&r.data[1]);
        // A limit lowered below the present current acts at once, not at the next Advance.
        CheckTrips();
        return;
    }
    if (r.len == 2) {
        if (cmd == 0xD4) relayMask_ = r.data[1];
        if (cmd == 0xDC) pwmCalibration_ = r.data[1];
        return;
    }
    if (r.len != 3) return;
    std::uint16_t v = Be16(&r.data[1]);
    switch (cmd) {
    case 0xE0: groupStatus_[3] = v; break;
    case 0xD8: errorThreshold_ = v; break;
    case 0xE4:
        for (int c = 0; c < channels_; ++c) ch_[static_cast<std::size_t>(c)].itrip = v;
        CheckTrips();
        break;
    default:
        break;
    }
}

}  // namespace hvsim
