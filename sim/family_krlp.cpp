/*
 * Simulates a module whose values are mostly IEEE floats, addressed by command, item and channel,
 * with a set of older one-byte commands beside them. Requests arrive through OnRequest, or through
 * OnOtherFrame while the module also listens at address 63, and end in one of four bank handlers.
 * On and emergency states live in two bit masks that several commands write, and status words are
 * put together from them when read. Advance moves the measured voltages with time toward what
 * Target gives. Service messages switch the percent mode, in which set and measured values travel
 * as counts.
 */
#include "family_krlp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace hvsim {

namespace {

// The bits are copied, not converted, so 1.0 gives 0x3F800000. memcpy is the permitted way to look
// at a float's bytes; a pointer cast would break the aliasing rules.
std::uint32_t FloatBits(float f) {
    std::uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    return u;
}
// Shifting the bytes together, highest first, makes the result independent of the host's byte
// order. Four bytes are read without a check, so a caller must have tested the frame length first.
float FloatFrom(const std::uint8_t* p) {
    std::uint32_t u = (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
                      (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
    float f = 0;
    std::memcpy(&f, &u, 4);
    return f;
}
std::uint32_t Be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

// Used when the configuration gives no positive channel count.
int DefaultChannels(int deviceClass) {
    switch (deviceClass) {
    case 29: return 24;
    case 21: case 24: case 25: case 26: case 27: return 16;
    case 20: return 12;
    case 60: return 2;
    default: return 8;
    }
}

// A type text must not exceed six characters: the [12 03] answer copies all of it behind two
// header bytes into a frame that holds eight.
std::string DefaultType(int deviceClass) {
    switch (deviceClass) {
    case 21: return "Q3M7R";
    case 22: case 23: return "T83M4";
    case 24: return "R36M4";
    case 25: return "R36V4";
    case 26: return "R36V9";
    case 27: return "R36M9";
    case 28: return "R36K4";
    case 29: return "R36M9T";
    case 60: return "Q580M7";
    default: return std::string("K").append(std::to_string(deviceClass));
    }
}

// For these classes the voltage mantissa in the [F4] answer is an unsigned byte, so 200 V fits as
// 200. The others have a signed byte and send 20 with exponent 1.
bool UnsignedNominal(int deviceClass) { return deviceClass == 21 || deviceClass == 41 || deviceClass == 43; }

}  // namespace

KrlpModule::KrlpModule(const ModuleConfig& config) : SimModule(config) {
    AddLineBootLoader(config.deviceClass == 43);  // class 43 answers the boot loader's status on a poll
    polarity_ = config_.TakeNumber("polarity", 1) < 0 ? -1 : 1;
    vramp_ = static_cast<float>(config_.TakeNumber("ramp", 10));
    load_ = config_.TakeNumber("load", 0.01);
    temperature_ = config_.TakeNumber("temp", 31.5);
    bitRate_ = static_cast<std::uint16_t>(config_.TakeNumber("bitrate", 250));
    noIdent_ = config_.TakeNumber("noident", 0) != 0;
    // A bigserial of zero or more wins over the configured serial number. With neither, the number
    // follows from the address: address 5 gives 100035.
    const double big = config_.TakeNumber("bigserial", -1);
    serial32_ = big >= 0 ? static_cast<std::uint32_t>(big)
                         : config_.serial.value_or(static_cast<std::uint32_t>(100000 + 7 * config_.address));
    type_ = DefaultType(config_.deviceClass);
    // type and confirm are texts, so they are taken from the map directly and not with TakeNumber.
    // Both are cut to the six characters their answers have room for.
    if (auto it = config_.extra.find("type"); it != config_.extra.end()) {
        type_ = it->second.substr(0, 6);
        config_.extra.erase(it);
    }
    confirm_ = "000000";
    if (auto it = config_.extra.find("confirm"); it != config_.extra.end()) {
        confirm_ = it->second.substr(0, 6);
        config_.extra.erase(it);
    }
    if (config_.status) statusByte_ = *config_.status;
    int n = config_.channels > 0 ? config_.channels : DefaultChannels(config_.deviceClass);
    // Every channel needs a bit of its own in the 32-bit on and emergency masks, so 32 is the
    // limit; shifting further would be undefined.
    n = std::clamp(n, 1, 32);
    ch_.resize(static_cast<std::size_t>(n));
    // Voltages take the sign of the polarity, and currents are turned from µA into A, the unit
    // used from here on.
    for (Channel& c : ch_) {
        c.vnom = static_cast<float>(config_.vnom * polarity_);
        c.inom = static_cast<float>(config_.inom * 1e-6);
        c.vnomNeg = static_cast<float>(-config_.vnom);
        c.inomNeg = c.inom;
    }
    // Channel nominal values of their own: vnom<N>=volts, inom<N>=microamperes (channel N).
    for (auto it = config_.extra.begin(); it != config_.extra.end();) {
        const std::string& key = it->first;
        const bool voltage = key.compare(0, 4, "vnom") == 0;
        // One or two digits must follow the four letters; other keys stay in the map. The digit
        // test also means that stoul cannot throw below.
        if (key.size() > 4 && key.size() <= 6 && (voltage || key.compare(0, 4, "inom") == 0) &&
            key.find_first_not_of("0123456789", 4) == std::string::npos) {
            const std::size_t ch = std::stoul(key.substr(4));
            char* end = nullptr;
            const double v = std::strtod(it->second.c_str(), &end);
            // A channel that does not exist, or a text that is not wholly a number, is reported
            // through badKey and changes no channel. An empty value is caught by end not having
            // moved.
            if (ch >= ch_.size() || end == it->second.c_str() || *end != '\0') {
                config_.badKey = key;
            } else if (voltage) {
                ch_[ch].vnom = static_cast<float>(v * polarity_);
            } else {
                ch_[ch].inom = ch_[ch].inomNeg = static_cast<float>(v * 1e-6);
            }
            // erase gives the next entry, so the loop must not step on as well. key refers into
            // the erased entry and may not be used after this.
            it = config_.extra.erase(it);
        } else {
            ++it;
        }
    }
    groups_.resize(64);
    moduleStatus2_ = static_cast<std::uint16_t>(config_.TakeNumber("status2", moduleStatus2_));
    moduleEventStatus2_ = static_cast<std::uint16_t>(config_.TakeNumber("event2", moduleEventStatus2_));
    pwmLocked_ = config_.TakeNumber("pwmlocked", 0) != 0;
    std::vector<std::pair<float, float>> nominal;
    // The list is built after the per-channel keys were applied, so the parameter table is given
    // the final nominal values.
    for (const Channel& c : ch_) nominal.emplace_back(c.vnom, c.inom);
    params_.emplace(config_.deviceClass, nominal, static_cast<std::uint32_t>(config_.TakeNumber("bgn", 1234567)));
    TakeGridKeys();
}

void KrlpModule::OnRestart() {
    updateState_ = false;
    // An address assigned by the address service takes effect here and not earlier. -1 stands for
    // none pending, since 0 is an address that can be assigned.
    if (pendingAddress_ >= 0) config_.address = pendingAddress_;
    pendingAddress_ = -1;
    // Each channel's control word goes together with the masks, so no channel comes back on. Set
    // values and bounds are left alone.
    for (Channel& c : ch_) {
        c.vmeas = 0;
        c.control = 0;
    }
    onMask_ = 0;
    emergencyMask_ = 0;
}

// ----- behaviour ---------------------------------------------------------------------------------

double KrlpModule::Target(int ch) const {
    const bool on = (onMask_ >> ch) & 1;
    const bool emergency = (emergencyMask_ >> ch) & 1;
    // Emergency overrides on. A channel that is merely switched off also has target 0, but Advance
    // lets it ramp down instead of dropping it.
    return (on && !emergency) ? ch_[static_cast<std::size_t>(ch)].vset : 0.0;
}

bool KrlpModule::Ramping(int ch) const {
    // Advance puts the target itself into vmeas at the end of a ramp, so the difference then
    // becomes exactly 0 and the small margin just absorbs rounding.
    return std::fabs(ch_[static_cast<std::size_t>(ch)].vmeas - Target(ch)) > 1e-6;
}

bool KrlpModule::Busy() const {
    for (int i = 0; i < Channels(); ++i)
        if (Ramping(i)) return true;
    return false;
}

void KrlpModule::Advance(TimePoint now) {
    // The first call has no earlier time to measure from, so it just notes the time and moves
    // nothing.
    if (!haveTime_) {
        haveTime_ = true;
        last_ = now;
        return;
    }
    const double dt = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    for (int i = 0; i < Channels(); ++i) {
        Channel& c = ch_[static_cast<std::size_t>(i)];
        const double target = Target(i);
        if ((emergencyMask_ >> i) & 1) {
            c.vmeas = 0;
            continue;
        }
        // vramp_ is in percent of the nominal voltage per second. At 500 V nominal and 10 percent,
        // half a second moves a channel by 25 V. The absolute value keeps the step positive for
        // negative modules.
        const double step = std::fabs(c.vnom) * vramp_ / 100.0 * dt;
        // When the rest of the way is no longer than one step, the target is taken as it is.
        // Without this the voltage would overshoot and swing around it, and Busy would not end.
        if (std::fabs(target - c.vmeas) <= step)
            c.vmeas = target;
        else
            c.vmeas += target > c.vmeas ? step : -step;
    }
}

float KrlpModule::Imeas(int ch) const {
    const Channel& c = ch_[static_cast<std::size_t>(ch)];
    if (c.vnom == 0) return 0;
    // The load is a fraction of the nominal current at nominal voltage: 1 mA nominal, load 0.01
    // and half voltage give 5 µA. On a negative module both voltages are negative, so the current
    // stays positive.
    return static_cast<float>(c.inom * load_ * c.vmeas / c.vnom);
}

std::uint16_t KrlpModule::ChannelStatus(int ch) const {
    std::uint16_t s = 0;
    if (polarity_ > 0) s |= kChPositive;
    if ((onMask_ >> ch) & 1) s |= kChOn;
    if ((emergencyMask_ >> ch) & 1) s |= kChEmergency;
    // Constant voltage is reported just for a channel that is on and has arrived, so it never
    // comes from here together with the ramp bit.
    if (Ramping(ch)) s |= kChRamp;
    else if ((onMask_ >> ch) & 1) s |= kChConstantVoltage;
    const std::uint16_t raised = ch_[static_cast<std::size_t>(ch)].raised;
    // A raised constant-current bit takes the constant-voltage bit away, since a channel regulates
    // one or the other. The raised bits are added last and so cannot be masked by the derived
    // ones.
    if (raised & kChConstantCurrent) s &= static_cast<std::uint16_t>(~kChConstantVoltage);
    return static_cast<std::uint16_t>(s | raised);
}

std::uint16_t KrlpModule::ModuleStatusWord() const {
    std::uint16_t w = 0;
    if (moduleControl_ & 0x4000) w |= 0x8000;             // isKILLena
    if (temperature_ <= 55.0) w |= 0x4000;                // isTMPgd
    if (statusByte_ & kMsSupplies) w |= 0x2000;           // isSPLYgd
    // All three bits must be set, so a status byte of 0x21 does not count as good.
    if ((statusByte_ & 0x25) == 0x25) w |= 0x1000;        // isMODgd
    if (statusByte_ & kMsSafetyLoop) w |= 0x0400;         // isSFLPgd
    if (!Busy()) w |= 0x0200;                             // isnoRAMP
    if (statusByte_ & kMsNoSumError) w |= 0x0100;         // isnoSERR
    if (statusByte_ & kMsHwVoltageLimit) w |= 0x0020;     // isHwVLIMgd
    if (lastServiceMode_ == 6) w |= 0x0004;               // isLVINS
    return w;
}

void KrlpModule::SwitchOn(int ch, bool on) {
    if (on)
        onMask_ |= (1u << ch);
    else
        onMask_ &= ~(1u << ch);
}

void KrlpModule::SendBootAnnouncement(Output& out) const {
    // Sent with the lowest identifier bit set, while answers have it cleared.
    out.push_back(Frame::Make(static_cast<std::uint16_t>(Identifier() | 1), {0x15, 0x99}));
}

void KrlpModule::SetSafetyLoopOpen(bool open, Output& out) {
    // Unlike a latched bit, this one returns as soon as the loop is closed. The event goes out
    // after the change, so it carries the new status.
    statusByte_ = open ? (statusByte_ & ~kMsSafetyLoop) : (statusByte_ | kMsSafetyLoop);
    SendEvent(StatusByte(), StatusByte2(), out);
}

// ----- answers -----------------------------------------------------------------------------------

void KrlpModule::AnswerBytes(const Frame& r, int headerLength, std::initializer_list<std::uint8_t> bytes,
                             Output& out) const {
    Frame f;
    f.id = static_cast<std::uint16_t>(r.id & 0x7FE);
    // The answer begins with the request's own first bytes, so the program can tell which item and
    // channel it belongs to. Callers check the request's length before asking for this many. What
    // does not fit into eight bytes is cut off: three header bytes and a float make seven.
    for (int i = 0; i < headerLength && i < 8; ++i) f.data[static_cast<std::size_t>(f.len++)] = r.data[static_cast<std::size_t>(i)];
    for (std::uint8_t b : bytes) {
        if (f.len == 8) break;
        f.data[f.len++] = b;
    }
    out.push_back(f);
}

void KrlpModule::AnswerFloat(const Frame& r, int headerLength, float value, Output& out) const {
    const std::uint32_t u = FloatBits(value);
    AnswerBytes(r, headerLength,
                {static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 8),
                 static_cast<std::uint8_t>(u)},
                out);
}

void KrlpModule::OnRequest(const Frame& request, int kind, TimePoint now, Output& out) {
    (void)now;
    switch (kind) {
    case kReadA: ReadA(request, out); break;
    case kReadB: ReadB(request, out); break;
    case kWriteA: WriteA(request); break;
    case kWriteB: WriteB(request); break;
    default: break;
    }
}

void KrlpModule::OnService(const Frame& frame, TimePoint now, Output& out) {
    (void)now;
    if (AddressService(frame, out)) return;
    if (frame.data[0] == 0xE0 && frame.len >= 2) {
        lastServiceMode_ = frame.data[1];
        // Short frames name nobody. The comparison takes the low 24 bits of the serial number
        // because three bytes are all the message has for it.
        lastServiceSerial_ = frame.len >= 6 ? Be24(&frame.data[3]) : 0;
        const bool named = frame.len >= 6 && lastServiceSerial_ == (serial32_ & 0xFFFFFF);
        // Percent mode holds while the last mode message was mode 3 with this module's number. A
        // later mode message of another kind, or a mode 3 for another module, ends it.
        percent_ = frame.data[1] == 3 && named;
        // Mode 4 naming another module leaves the address 63 setting as it was, while every other
        // mode switches it off.
        if (frame.data[1] != 4)
            address63_ = false;
        else if (named)
            address63_ = true;
    }
}

void KrlpModule::OnOtherFrame(const Frame& frame, TimePoint now, Output& out) {
    constexpr std::uint16_t kAddress63 = ModuleIdentifier(63);
    if (AddressService(frame, out)) return;
    // The mask drops the two lowest identifier bits, which hold the kind of request and are passed
    // on as such. AnswerBytes builds on the request's identifier, so those answers go out under
    // address 63 and not under the module's own.
    if (address63_ && frame.type == 0 && frame.len >= 1 && (frame.id & 0x7FC) == kAddress63)
        OnRequest(frame, frame.id & 3, now, out);
}

void KrlpModule::ReadA(const Frame& r, Output& out) {
    const std::uint8_t* d = r.data.data();
    switch (d[0]) {
    case 0x41: {  // channel floats [41 item ch]
        // The channel byte comes from the bus, so it is checked before it is used as an index.
        // Short frames and unknown items get no answer, here and in the other commands.
        if (r.len < 3 || !HasChannel(d[2])) return;
        const Channel& c = ch_[d[2]];
        float v = 0;
        bool counts = false;  // the value already travels as counts
        switch (d[1]) {
        case 0x00: v = c.vset; break;
        case 0x01: v = c.iset; break;
        case 0x02: v = static_cast<float>(c.vmeas); break;
        case 0x03:
            // With this control bit set, class 90 returns the ripple value in place of the
            // current. It is already in counts and must skip the percent conversion below.
            counts = config_.deviceClass == 90 && (c.control & 0x0002);  // the ripple reading
            v = counts ? ripple_[d[2]] : Imeas(d[2]);
            break;
        case 0x04: v = c.vbounds; break;
        case 0x05: v = c.ibounds; break;
        case 0x06: v = c.vnom; break;
        case 0x07: v = c.inom; break;
        // The added flag fills the frame to its eight bytes, which is why this item answers by
        // itself. The value is in A in either range.
        case 0x09: {  // fine range below 10 µA
            const float i = Imeas(d[2]);
            const bool fine = std::fabs(i) < 10e-6f;
            const std::uint32_t u = FloatBits(i);
            AnswerBytes(r, 3,
                        {static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
                         static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u),
                         static_cast<std::uint8_t>(fine ? 1 : 0)},
                        out);
            return;
        }
        case 0x10: v = c.vnomNeg; break;
        case 0x11: v = c.inomNeg; break;
        case 0x12: case 0x13: case 0x14: case 0x15: case 0x16: case 0x17: v = c.reg[d[1] - 0x12]; break;
        case 0x18: v = c.minCurrent; break;
        case 0x19: v = c.maxCurrent; break;
        case 0x80: case 0x81: {
            // Scaled so that the nominal value gives 8388607: half of it rounds to 4194304, sent
            // as 00 40 00 00. Values of the opposite sign to the nominal are sent in two's
            // complement.
            const std::uint32_t w = static_cast<std::uint32_t>(d[1] == 0x80 ? DacWord(c.vset, c.vnom) : DacWord(c.iset, c.inom));
            AnswerBytes(r, 3,
                        {static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16),
                         static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)},
                        out);
            return;
        }
        default: return;
        }
        // Percent mode covers the set and measured values, items 0 to 3. Bounds and nominal values
        // stay in V and A.
        if (percent_ && d[1] <= 0x03 && !counts) v = ToCounts(d[2], d[1], v);
        AnswerFloat(r, 3, v, out);
        return;
    }
    case 0x40: {  // channel words [40 item ch]
        if (r.len < 3 || !HasChannel(d[2])) return;
        const Channel& c = ch_[d[2]];
        std::uint16_t v = 0;
        switch (d[1]) {
        case 0x00: v = ChannelStatus(d[2]); break;
        case 0x01:
            // The on bit (0x0008) and the emergency bit (0x0020) are taken from the masks, not
            // from the stored word, because the mask commands can change them without touching
            // control. A channel switched on by [CC] therefore reads back as on.
            v = static_cast<std::uint16_t>((c.control & ~0x0028) | (((onMask_ >> d[2]) & 1) ? 0x0008 : 0) |
                                           (((emergencyMask_ >> d[2]) & 1) ? 0x0020 : 0));
            break;
        case 0x02: v = c.eventStatus; break;
        case 0x03: v = c.eventMask; break;
        default: return;
        }
        AnswerBytes(r, 3, {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}, out);
        return;
    }
    case 0x10: {  // module words
        if (r.len < 2) return;
        std::uint16_t v = 0;
        switch (d[1]) {
        case 0x00: v = StatusWithUpdateState(ModuleStatusWord()); break;
        case 0x01: v = moduleControl_; break;
        case 0x02: v = moduleEventStatus_; break;
        case 0x03: v = moduleEventMask_; break;
        case 0x04: v = moduleEventChannelStatus_; break;
        case 0x05: v = moduleEventChannelMask_; break;
        case 0x10: v = moduleStatus2_; break;
        case 0x12: v = moduleEventStatus2_; break;
        default: return;
        }
        AnswerBytes(r, 2, {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}, out);
        return;
    }
    case 0x11: {  // module floats
        if (r.len < 2) return;
        float v = 0;
        // The absolute value of channel 0 stands for the module, so items 02 and 0F are positive
        // for negative modules too. With 500 V nominal they give 525 and 550.
        const double vnom = ch_.empty() ? 0 : std::fabs(ch_[0].vnom);
        switch (d[1]) {
        case 0x00: v = vramp_; break;
        case 0x01: v = iramp_; break;
        case 0x02: v = static_cast<float>(vnom * 1.05); break;
        case 0x03: v = ch_.empty() ? 0 : ch_[0].inom; break;
        case 0x04: v = 24.1f; break;
        case 0x05: v = 5.02f; break;
        case 0x06: v = static_cast<float>(temperature_); break;
        case 0x07: v = errorThreshold_; break;
        case 0x08: v = 230.0f; break;
        case 0x09: v = 33.0f; break;
        case 0x0A: v = 34.0f; break;
        case 0x0C: v = 15.05f; break;
        case 0x0D: v = -15.1f; break;
        case 0x0F: v = static_cast<float>(vnom * 1.1); break;
        case 0x10: {
            // Summed over all channels, whether on or off; a channel at 0 V adds nothing.
            float sum = 0;
            for (int i = 0; i < Channels(); ++i) sum += Imeas(i);
            v = sum;
            break;
        }
        case 0x12: v = converterFrequency_; break;
        default: return;
        }
        AnswerFloat(r, 2, v, out);
        return;
    }
    case 0x12: {  // identity
        if (r.len < 2) return;
        switch (d[1]) {
        case 0x00:
            // noIdent_ silences the serial number and release items of this command. The older
            // [E0] command answers regardless.
            if (noIdent_) return;
            AnswerBytes(r, 2,
                        {static_cast<std::uint8_t>(serial32_ >> 24), static_cast<std::uint8_t>(serial32_ >> 16),
                         static_cast<std::uint8_t>(serial32_ >> 8), static_cast<std::uint8_t>(serial32_)},
                        out);
            return;
        case 0x01: {
            if (noIdent_) return;
            // The release travels as one digit per byte. The major number is split as a decimal
            // and the minor by half bytes, so 12 and 0x34 are sent as 1, 2, 3, 4.
            const std::uint8_t major = config_.fwMajor, minor = config_.fwMinor;
            AnswerBytes(r, 2,
                        {static_cast<std::uint8_t>(major / 10), static_cast<std::uint8_t>(major % 10),
                         static_cast<std::uint8_t>(minor >> 4), static_cast<std::uint8_t>(minor & 0x0F)},
                        out);
            return;
        }
        case 0x03: {
            Frame f;
            f.id = static_cast<std::uint16_t>(r.id & 0x7FE);
            f.data[0] = 0x12;
            f.data[1] = 0x03;
            f.len = 2;
            // The frame is as long as the text, with no padding. The confirm item below differs:
            // it has a fixed length of eight and fills up with zeros.
            for (char ch : type_) f.data[f.len++] = static_cast<std::uint8_t>(ch);
            out.push_back(f);
            return;
        }
        case 0x05:
            AnswerBytes(r, 2, {static_cast<std::uint8_t>(filterSteps_ >> 8), static_cast<std::uint8_t>(filterSteps_)}, out);
            return;
        case 0x40: {
            Frame f;
            f.id = static_cast<std::uint16_t>(r.id & 0x7FE);
            f.data[0] = 0x12;
            f.data[1] = 0x40;
            f.len = 8;
            for (std::size_t i = 0; i < 6; ++i) f.data[2 + i] = i < confirm_.size() ? static_cast<std::uint8_t>(confirm_[i]) : 0;
            out.push_back(f);
            return;
        }
        case 0x80:
            AnswerBytes(r, 2,
                        {static_cast<std::uint8_t>(deviceRecord_ >> 24), static_cast<std::uint8_t>(deviceRecord_ >> 16),
                         static_cast<std::uint8_t>(deviceRecord_ >> 8), static_cast<std::uint8_t>(deviceRecord_)},
                        out);
            return;
        default: return;
        }
    }
    case 0x13:
        if (r.len < 2) return;
        if (d[1] == 0x01)
            AnswerBytes(r, 2, {static_cast<std::uint8_t>(adcReinit_ >> 8), static_cast<std::uint8_t>(adcReinit_)}, out);
        else if (d[1] == 0x02)
            AnswerBytes(r, 2, {frequencySync_}, out);
        return;
    case 0x14: {  // indexed parameters
        if (r.len < 4) return;
        // The echoed header includes the two index bytes, which leaves four for the value. A float
        // or a 32-bit integer just fits, and shorter integers go out as two bytes.
        const std::uint16_t index = Be16(d + 2);
        if (d[1] == 0x04) {
            AnswerFloat(r, 4, params_->Float(index), out);
        } else if (d[1] == 0x05) {
            const KrlpParameters::Integer n = params_->IntegerAt(index);
            const std::uint32_t v = n.value;
            if (n.bytes == 4)
                AnswerBytes(r, 4,
                            {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)},
                            out);
            else
                AnswerBytes(r, 4, {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}, out);
        }
        return;
    }
    case 0x20: {  // groups
        // The group number in the third byte is checked against the table before it is used. Byte
        // 3 is echoed without being looked at.
        if (r.len < 4 || d[2] >= groups_.size()) return;
        const Group& g = groups_[d[2]];
        AnswerBytes(r, 4,
                    {static_cast<std::uint8_t>(g.members >> 8), static_cast<std::uint8_t>(g.members),
                     static_cast<std::uint8_t>(g.config >> 8), static_cast<std::uint8_t>(g.config)},
                    out);
        return;
    }
    case 0x22: {  // 32-bit masks and group status words
        if (r.len < 2) return;
        std::uint32_t v = 0;
        switch (d[1]) {
        case 0x00: v = onMask_; break;
        case 0x01: v = emergencyMask_; break;
        // Items 02 to 05 map to group words 0 to 3.
        case 0x02: case 0x03: case 0x04: case 0x05: v = groupStatus_[d[1] - 2u]; break;
        default: return;
        }
        AnswerBytes(r, 2,
                    {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                     static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)},
                    out);
        return;
    }
    case 0xC0: Answer(r, {statusByte_}, out); return;
    // The older commands carry the low 16 bits only, so 0x00010005 is answered as 0x0005. Channels
    // from 16 upward can be seen in full with the [22] command.
    case 0xC4: Answer16(r, static_cast<std::uint16_t>(groupStatus_[0]), out); return;
    case 0xC8: Answer16(r, static_cast<std::uint16_t>(groupStatus_[1]), out); return;
    case 0xF8: Answer16(r, static_cast<std::uint16_t>(groupStatus_[2]), out); return;
    case 0xCC: Answer16(r, static_cast<std::uint16_t>(onMask_), out); return;
    case 0xDC: Answer16(r, bitRate_, out); return;
    // The top bit is added to the answer and is not part of the stored value: 500 is sent as
    // 0x81F4.
    case 0xF0: Answer16(r, static_cast<std::uint16_t>(0x8000 | filterSps_), out); return;
    case 0xE0: {  // identity [E0 s2 s1 s0 major minor channels]
        Answer(r,
               {static_cast<std::uint8_t>(serial32_ >> 16), static_cast<std::uint8_t>(serial32_ >> 8),
                static_cast<std::uint8_t>(serial32_), static_cast<std::uint8_t>(config_.fwMajor & 0x0F), config_.fwMinor,
                static_cast<std::uint8_t>(reportedChannels_ >= 0 ? reportedChannels_ : Channels())},
               out);
        return;
    }
    case 0xF4: {  // nominal values [F4 m e d3 d4]
        const bool unsignedM = UnsignedNominal(config_.deviceClass);
        double v = config_.vnom * polarity_;
        int e = 0;
        const double lo = unsignedM ? 0 : -128, hi = unsignedM ? 255 : 127;
        // Divides until the mantissa fits one byte. 3000 V ends as 30 with exponent 2. Digits
        // beyond that are lost in the rounding that follows.
        while ((v < lo || v > hi) && e < 9) {
            v /= 10;
            ++e;
        }
        const long m = std::lround(v);
        double na = config_.inom * 1000.0;  // µA to nA
        int x = 0;
        // 3 mA is 3000000 nA, which five divisions bring to 30. The exponent byte is then 252, or
        // -4, and 30 x 10^-4 A is 3 mA again. The limit of eight keeps 247 + x within a byte.
        while (na > 255 && x < 8) {
            na /= 10;
            ++x;
        }
        // Small currents that are not whole nA are scaled up to keep their digits: 1.5 nA becomes
        // 15 with exponent byte 246. Stopping at 25.5 keeps the product within 255, and a nominal
        // current of 0 is left out because it would never grow.
        while (na > 0 && na < 25.5 && std::fabs(na - std::round(na)) > 1e-9 && x > -247) {
            na *= 10;
            --x;
        }
        Answer(r,
               {static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(e), static_cast<std::uint8_t>(std::lround(na)),
                static_cast<std::uint8_t>(247 + x)},
               out);
        return;
    }
    default: return;
    }
}

void KrlpModule::ReadB(const Frame& r, Output& out) {
    const std::uint8_t* d = r.data.data();
    switch (d[0]) {
    case 0xC4: {  // supplies [C4 i]
        if (r.len < 2 || d[1] > 6) return;
        static const float kSupply[7] = {24.1f, 15.05f, 5.02f, -15.1f, 12.0f, 0.0f, 3.3f};
        // Item 5 is the temperature, so its entry in the table is just a filler.
        const float v = d[1] == 5 ? static_cast<float>(temperature_) : kSupply[d[1]];
        AnswerFloat(r, 2, v, out);
        return;
    }
    case 0xE0: Answer16(r, groupStatus4_, out); return;
    case 0xD0: Answer16(r, static_cast<std::uint16_t>(groupStatus_[3]), out); return;
    case 0xD4: Answer(r, {relayMask_}, out); return;
    case 0xDC: Answer(r, {pwmCalibration_}, out); return;
    case 0x14:  // current range
        if (r.len >= 2 && d[1] == 0x06) AnswerBytes(r, 2, {currentRange_}, out);
        return;
    default: return;
    }
}

void KrlpModule::WriteA(const Frame& r) {
    const std::uint8_t* d = r.data.data();
    switch (d[0]) {
    case 0x41: {
        if (r.len < 7 || !HasChannel(d[2])) return;
        Channel& c = ch_[d[2]];
        // In percent mode set values arrive as counts and are turned into V or A at once, so the
        // channel holds physical values in either mode.
        const float v = percent_ && d[1] <= 0x01 ? FromCounts(d[2], d[1], FloatFrom(d + 3)) : FloatFrom(d + 3);
        switch (d[1]) {
        case 0x00: c.vset = v; break;
        case 0x01: c.iset = v; break;
        case 0x04: c.vbounds = v; break;
        case 0x05: c.ibounds = v; break;
        case 0x12: case 0x13: case 0x14: case 0x15: case 0x16: case 0x17: c.reg[d[1] - 0x12] = v; break;
        case 0x18: c.minCurrent = v; break;
        case 0x19: c.maxCurrent = v; break;
        default: break;
        }
        return;
    }
    case 0x40: {
        if (r.len < 5 || !HasChannel(d[2])) return;
        Channel& c = ch_[d[2]];
        const std::uint16_t v = Be16(d + 3);
        switch (d[1]) {
        case 0x01:
            c.control = v;
            // The word is stored whole, but its on and emergency bits act through the masks. Both
            // are updated here so that status, target and read-back agree.
            SwitchOn(d[2], v & 0x0008);
            if (v & 0x0020)
                emergencyMask_ |= (1u << d[2]);
            else
                emergencyMask_ &= ~(1u << d[2]);
            break;
        // Writing a 1 clears that event bit and a 0 leaves it: 0x000C with 0x0004 written becomes
        // 0x0008. The module event words below work in the same way.
        case 0x02: c.eventStatus = static_cast<std::uint16_t>(c.eventStatus & ~v); break;
        case 0x03: c.eventMask = v; break;
        default: break;
        }
        return;
    }
    case 0x10: {
        if (r.len < 4) return;
        const std::uint16_t v = Be16(d + 2);
        switch (d[1]) {
        case 0x01:
            moduleControl_ = v;
            // Class 43 enters its update state when it is asked to (control bits 0 and 2).
            if (config_.deviceClass == 43 && (v & 0x0005) == 0x0005 && !updateRefused_) updateState_ = true;
            break;
        case 0x02: moduleEventStatus_ = static_cast<std::uint16_t>(moduleEventStatus_ & ~v); break;
        case 0x03: moduleEventMask_ = v; break;
        case 0x04: moduleEventChannelStatus_ = static_cast<std::uint16_t>(moduleEventChannelStatus_ & ~v); break;
        case 0x05: moduleEventChannelMask_ = v; break;
        default: break;
        }
        return;
    }
    case 0x11:
        if (r.len < 6) return;
        if (d[1] == 0x00) vramp_ = FloatFrom(d + 2);
        if (d[1] == 0x01) iramp_ = FloatFrom(d + 2);
        if (d[1] == 0x12) converterFrequency_ = FloatFrom(d + 2);
        return;
    case 0x12:
        if (r.len < 4) return;
        if (d[1] == 0x04) filterSps_ = Be16(d + 2);
        if (d[1] == 0x05) filterSteps_ = Be16(d + 2);
        return;
    case 0x13:
        if (r.len >= 3 && d[1] == 0x02) frequencySync_ = d[2];
        return;
    case 0x14:  // indexed parameters and the user nominal values of classes 40 and 41
        if (r.len >= 8 && d[1] == 0x04) params_->SetFloat(Be16(d + 2), FloatFrom(d + 4));
        if (r.len >= 7 && (d[1] == 0x10 || d[1] == 0x11)) params_->StageUserNominal(d[1] == 0x11, d[2], FloatFrom(d + 3));
        if (r.len >= 3 && (d[1] == 0x08 || d[1] == 0x09)) params_->TakeUserNominal(d[1] == 0x09, d[2]);
        return;
    case 0x21:
        if (r.len < 6) return;
        // Item 00 sets the voltage of every channel, and any other item sets the current.
        for (Channel& c : ch_) (d[1] == 0x00 ? c.vset : c.iset) = FloatFrom(d + 2);
        return;
    case 0x22:
        if (r.len < 6) return;
        switch (d[1]) {
        case 0x00: onMask_ = Be32(d + 2); break;
        case 0x01: emergencyMask_ = Be32(d + 2); break;
        // Group word 3 is missing here on purpose of the bank split: bank B takes it as item 05.
        case 0x02: case 0x03: case 0x04: groupStatus_[d[1] - 2u] = Be32(d + 2); break;
        default: break;
        }
        return;
    case 0xC0:
        if (r.len >= 2 && (d[1] & kMsSafetyLoop)) statusByte_ |= kMsSafetyLoop;  // safety loop reset
        return;
    case 0xC4: case 0xC8: case 0xF8:
        if (r.len >= 3) ResetBits(groupStatus_[d[0] == 0xC4 ? 0 : d[0] == 0xC8 ? 1 : 2], Be16(d + 1));
        return;
    case 0xCC:
        // The exact length decides how many channels are touched. With the mask at 0x00FF0001, [CC
        // 00 03] gives 0x00FF0003, so channels from 16 upward keep their state; the four-byte form
        // replaces the low 24 bits.
        if (r.len == 3) onMask_ = (onMask_ & 0xFFFF0000u) | Be16(d + 1);
        if (r.len == 4) onMask_ = (onMask_ & 0xFF000000u) | Be24(d + 1);
        return;
    case 0xD4:
        if (r.len >= 3) emergencyMask_ = (emergencyMask_ & 0xFFFF0000u) | Be16(d + 1);
        return;
    case 0xDC:
        if (r.len >= 3) bitRate_ = Be16(d + 1);
        return;
    default: return;
    }
}

void KrlpModule::WriteB(const Frame& r) {
    const std::uint8_t* d = r.data.data();
    switch (d[0]) {
    case 0x10:
        if (r.len >= 4 && d[1] == 0x01) moduleControl_ = Be16(d + 2);
        return;
    case 0x11:
        if (r.len >= 6 && d[1] == 0x07) errorThreshold_ = FloatFrom(d + 2);
        return;
    case 0x12:
        // The full eight bytes are required because six characters are copied, whatever they are.
        if (r.len >= 8 && d[1] == 0x40) confirm_.assign(reinterpret_cast<const char*>(d + 2), 6);
        if (r.len >= 4 && d[1] == 0xA0) fastComm_ = Be16(d + 2);
        return;
    case 0x14:
        if (r.len >= 3 && d[1] == 0x06) currentRange_ = d[2];
        return;
    case 0x20:
        // Members and configuration sit at the same places as in the read answer of ReadA, so a
        // group read returns the layout that was written.
        if (r.len >= 8 && d[2] < groups_.size()) groups_[d[2]] = Group{Be16(d + 4), Be16(d + 6)};
        return;
    case 0x22:
        if (r.len >= 6 && d[1] == 0x05) groupStatus_[3] = Be32(d + 2);
        return;
    case 0xD0:
        if (r.len >= 3) ResetBits(groupStatus_[3], Be16(d + 1));
        return;
    case 0xD4:
        if (r.len >= 2) relayMask_ = d[1];
        return;
    case 0xDC:
        if (r.len >= 2 && !pwmLocked_) pwmCalibration_ = d[1];
        return;
    case 0xE0:
        // Bits written as 1 are cleared, as with the event words.
        if (r.len >= 3) groupStatus4_ = static_cast<std::uint16_t>(groupStatus4_ & ~Be16(d + 1));
        return;
    default: return;
    }
}

// ----- raised status, percent mode ----------------------------------------------------------------

bool KrlpModule::RaiseChannelStatus(int ch, std::uint16_t bits) {
    if (ch < 0 || ch >= Channels()) return false;
    Channel& c = ch_[static_cast<std::size_t>(ch)];
    // Only bits that were not raised before become events, so this must come before raised is
    // replaced. With 0x0001 raised, a call with 0x0003 adds event 0x0002. A call with 0 ends the
    // status but leaves the events for the program to clear.
    c.eventStatus = static_cast<std::uint16_t>(c.eventStatus | (bits & ~c.raised));
    c.raised = bits;
    return true;
}

bool KrlpModule::RaiseChannelEvents(int ch, std::uint16_t bits) {
    // Leaves the current status alone, as for a condition that came and went between two reads.
    if (ch < 0 || ch >= Channels()) return false;
    Channel& c = ch_[static_cast<std::size_t>(ch)];
    c.eventStatus = static_cast<std::uint16_t>(c.eventStatus | bits);
    return true;
}

double KrlpModule::FullScale(std::uint8_t item) const {
    // Set values of class 25 (and of class 20 before release 2) take 24 bits, all others 23.
    const bool wide = config_.deviceClass == 25 || (config_.deviceClass == 20 && config_.fwMajor < 2);
    return item <= 0x01 && wide ? 16777215.0 : 8388607.0;
}

float KrlpModule::ToCounts(int ch, std::uint8_t item, float value) const {
    const Channel& c = ch_[static_cast<std::size_t>(ch)];
    // Items 00 and 02 are voltages, 01 and 03 currents. The absolute nominal voltage is used so
    // that the counts keep the sign of the value: -250 V on a -500 V module gives minus half of
    // full scale. A nominal of 0 gives 0 counts instead of a division by zero.
    const double nominal = (item == 0x00 || item == 0x02) ? std::fabs(c.vnom) : c.inom;
    return nominal == 0 ? 0.0f : static_cast<float>(value / nominal * FullScale(item));
}

float KrlpModule::FromCounts(int ch, std::uint8_t item, float counts) const {
    const Channel& c = ch_[static_cast<std::size_t>(ch)];
    // The nominal is chosen as in ToCounts, so the two undo each other: full-scale counts give the
    // nominal value, with the sign of the counts.
    const double nominal = (item == 0x00 || item == 0x02) ? std::fabs(c.vnom) : c.inom;
    return static_cast<float>(counts / FullScale(item) * nominal);
}

}  // namespace hvsim

// ----- channel grid support -------------------------------------------------------------------------

namespace hvsim {

void KrlpModule::TakeGridKeys() {
    // One ripple value is needed per channel, so the channel list must have its final size before
    // this is called.
    ripple_.assign(ch_.size(), static_cast<float>(config_.TakeNumber("ripple", 0)));
    // A negative number means that the [E0] answer gives the true channel count. Above 255 it
    // would not fit the single byte there and is reported as a bad key.
    reportedChannels_ = static_cast<int>(config_.TakeNumber("reportchannels", -1));
    if (reportedChannels_ > 255) config_.badKey = "reportchannels";
    updateRefused_ = config_.TakeNumber("noupdate", 0) != 0;
    addressService_ = config_.TakeNumber("addrservice", 0) != 0;
}

std::int32_t KrlpModule::DacWord(float value, float nominal) {
    // A nominal of 0 is replaced by 1 to avoid dividing by zero.
    return static_cast<std::int32_t>(std::lround(value / (nominal == 0 ? 1 : nominal) * 8388607.0));
}

std::uint16_t KrlpModule::StatusWithUpdateState(std::uint16_t word) const {
    // The bit is the one that ModuleStatusWord sets for service mode 6, so the program sees the
    // same flag for both states.
    return updateState_ ? static_cast<std::uint16_t>(word | 0x0004) : word;
}

// The address service: a remote request on identifier 4 is answered with [C0 address] on
// identifier 3; [C0 a n] naming this module's address gives it address n from its next restart.
bool KrlpModule::AddressService(const Frame& frame, Output& out) {
    if (!addressService_ || frame.id != kServiceId) return false;
    if (frame.type == 1) {
        // A pending address is already announced here, although the module still listens on its
        // old one until the restart.
        const int address = pendingAddress_ >= 0 ? pendingAddress_ : Address();
        out.push_back(Frame::Make(3, {0xC0, static_cast<std::uint8_t>(address)}));
        return true;
    }
    // The frame must name the address in use, not a pending one, and the new one must lie within 0
    // to 63. A second assignment before the restart replaces the first. Returning true tells the
    // callers that the frame is dealt with.
    if (frame.type == 0 && frame.len >= 3 && frame.data[0] == 0xC0 && frame.data[1] == Address() && frame.data[2] <= 63) {
        pendingAddress_ = frame.data[2];
        return true;
    }
    return false;
}

}  // namespace hvsim
