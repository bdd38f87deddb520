/*
 * Simulates an I/O card as banks of registers, sixteen cursors deep whatever the number of
 * outputs. OnRequest passes each request to one of four handlers: reads answer straight from the
 * registers, writes change them without an answer. OutputOf ties a cursor to the output whose on
 * bit governs it, and Measured relies on that, so the voltage and current items of an output are
 * switched together. Service messages and frames for other identifiers come in by two hooks of
 * their own.
 */
#include "family_iocard.h"

#include <algorithm>
#include <cmath>

namespace hvsim {

IoCardModule::IoCardModule(const ModuleConfig& config) : SimModule(config) {
    // Zero or less means eight outputs, and more than ten are cut to ten. The choice also decides
    // whether cursors 8 and up hold current items, see OutputOf.
    outputs_ = config_.channels > 0 ? std::min(config_.channels, 10) : 8;
    addressService_ = config_.TakeNumber("addrservice", 0) != 0;
    temperature_ = Clamp16(config_.TakeNumber("temp", 30.5) * 10);
    bitRate_ = Clamp16(config_.TakeNumber("bitrate", 250));
    status_ = config_.status.value_or(0x25);  // no error, safety loop closed, supplies good
    if (!config_.serial) config_.serial = 0x4000u + static_cast<std::uint32_t>(config_.address);
    // Module nominal: volts as d1 x 10^d2, the current (µA) as d3 x 10^(d4 - 256) A.
    const DecimalValue v = Decimal(std::llround(config_.vnom), 0);
    const DecimalValue i = Decimal(std::llround(config_.inom), -6);
    // A negative exponent becomes its two's complement byte, so -6 is sent as 250. Every cursor
    // starts with these four bytes until a bank B write replaces its own.
    moduleNominal_ = {v.mantissa, static_cast<std::uint8_t>(static_cast<std::int8_t>(v.exponent)), i.mantissa,
                      static_cast<std::uint8_t>(static_cast<std::int8_t>(i.exponent))};
    nominal_.fill(moduleNominal_);
}

// With eight outputs, cursor 3 and cursor 11 both belong to output 3. With ten outputs, cursor 11
// belongs to none and gives -1. With six outputs, cursors 6, 7, 14 and 15 give -1 too.
int IoCardModule::OutputOf(int cursor) const {
    if (cursor < outputs_) return cursor;
    if (outputs_ <= 8 && cursor >= 8 && cursor - 8 < outputs_) return cursor - 8;
    return -1;
}

// The on bit is looked up by output but the value by cursor, so a current cursor reports its own
// set value and not the voltage of its output.
std::uint16_t IoCardModule::Measured(int cursor) const {
    const int output = OutputOf(cursor);
    if (output < 0 || !(onMask_ & (1u << output))) return 0;
    return vset_[static_cast<std::size_t>(cursor & 15)];
}

void IoCardModule::OnRequest(const Frame& r, int kind, TimePoint, Output& out) {
    switch (kind) {
    case kReadA:
        // A read is the bare command byte; a longer frame on a read identifier is dropped without
        // an answer. Writes pass unchecked here because the write handlers test the length item by
        // item.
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

void IoCardModule::ReadA(const Frame& r, Output& out) {
    const std::uint8_t cmd = r.data[0];
    const std::size_t ch = cmd & 0x0F;
    switch (cmd & 0xF0) {
    case 0x80: Answer16(r, Measured(static_cast<int>(ch)), out); return;
    // Whole division drops the remainder: a measured 4321 is answered as 43.
    case 0x90: Answer16(r, static_cast<std::uint16_t>(Measured(static_cast<int>(ch)) / 100), out); return;
    case 0xA0: Answer16(r, vset_[ch], out); return;
    case 0xB0: {
        const int output = OutputOf(static_cast<int>(ch));
        Answer16(r, output >= 0 && (onMask_ & (1u << output)) ? 0x0400 : 0x0000, out);
        return;
    }
    default: break;
    }
    const std::uint32_t serial = *config_.serial;
    switch (cmd) {
    case 0xC0: Answer(r, {status_, 0x00}, out); break;
    case 0xC4: Answer16(r, groupStatus1_, out); break;
    case 0xF8: Answer16(r, groupStatus3_, out); break;
    case 0xCC: Answer16(r, onMask_, out); break;
    case 0xD0: Answer16(r, ramp_, out); break;
    case 0xD4: Answer16(r, emergencyMask_, out); break;
    case 0xDC: Answer16(r, bitRate_, out); break;
    case 0xF0: Answer16(r, filter_, out); break;
    case 0xF4:
        Answer(r, {moduleNominal_[0], moduleNominal_[1], moduleNominal_[2], moduleNominal_[3]}, out);
        break;
    case 0xE0: {
        // The number of outputs is sent as two decimal digits, one in each half of the byte: ten
        // outputs give 0x10, eight give 0x08.
        const std::uint8_t bcd = static_cast<std::uint8_t>(((outputs_ / 10) << 4) | (outputs_ % 10));
        Answer(r,
               {static_cast<std::uint8_t>(serial >> 16), static_cast<std::uint8_t>(serial >> 8),
                static_cast<std::uint8_t>(serial), config_.fwMajor, config_.fwMinor, bcd},
               out);
        break;
    }
    default: break;
    }
}

void IoCardModule::ReadB(const Frame& r, Output& out) {
    const std::uint8_t cmd = r.data[0];
    const std::size_t ch = cmd & 0x0F;
    switch (cmd & 0xF0) {
    case 0x80: Answer16(r, itrip_[ch], out); return;
    case 0x90: Answer(r, {nominal_[ch][0], nominal_[ch][1], nominal_[ch][2], nominal_[ch][3]}, out); return;
    default: break;
    }
    switch (cmd) {
    case 0xC0:
        // The temperature is kept in tenths of a degree and sent high byte first, so 30.5 °C is
        // 305, or 01 31 in hexadecimal.
        Answer(r, {240, 150, 50, 150, 50, static_cast<std::uint8_t>(temperature_ >> 8),
                   static_cast<std::uint8_t>(temperature_)}, out);
        break;
    case 0xC4: Answer16(r, triggerTime_, out); break;
    case 0xCC: Answer(r, {polarityMask_}, out); break;
    case 0xD4: Answer(r, {generalEmcyOff_}, out); break;
    default: break;
    }
}

void IoCardModule::WriteA(const Frame& r) {
    const std::uint8_t cmd = r.data[0];
    const std::size_t ch = cmd & 0x0F;
    // The 0 for a short frame is never stored, since each case tests the length again before it
    // uses v.
    const std::uint16_t v = r.len >= 3 ? Be16(&r.data[1]) : 0;
    if ((cmd & 0xF0) == 0xA0) {
        if (r.len >= 3) vset_[ch] = v;
        return;
    }
    switch (cmd) {
    case 0xC0:
        // The program owns the bits in 0xD0 and the card keeps those in 0x2F. Status 0x25 that is
        // sent 0xD0 becomes 0xF5.
        if (r.len >= 2) status_ = static_cast<std::uint8_t>((status_ & 0x2F) | (r.data[1] & 0xD0));
        break;
    case 0xCC: if (r.len >= 3) onMask_ = v; break;
    case 0xD0: if (r.len >= 3) ramp_ = v; break;
    case 0xD4: if (r.len >= 3) emergencyMask_ = v; break;
    case 0xDC: if (r.len >= 3) bitRate_ = v; break;
    // The top bit is not kept, so 0x8032 is read back as 0x0032.
    case 0xF0: if (r.len >= 3) filter_ = v & 0x7FFF; break;
    case 0xE4:
        if (r.len >= 3) vset_.fill(v);
        break;
    default: break;
    }
}

void IoCardModule::WriteB(const Frame& r) {
    const std::uint8_t cmd = r.data[0];
    const std::size_t ch = cmd & 0x0F;
    switch (cmd & 0xF0) {
    case 0x80: if (r.len >= 3) itrip_[ch] = Be16(&r.data[1]); return;
    // The four bytes are stored without decoding and come back in ReadB exactly as they were sent.
    case 0x90: if (r.len >= 5) nominal_[ch] = {r.data[1], r.data[2], r.data[3], r.data[4]}; return;
    case 0xA0:
        // Set current [A0|ch hi lo]; a sequence step [A0|g x yh yl z] is taken silently.
        if (r.len == 3) iset_[ch] = Be16(&r.data[1]);
        return;
    case 0xB0: return;  // end of a sequence download
    default: break;
    }
    switch (cmd) {
    case 0xC4: if (r.len >= 3) triggerTime_ = Be16(&r.data[1]); break;
    case 0xCC: if (r.len >= 2) polarityMask_ = r.data[1]; break;
    case 0xD4: if (r.len >= 2) generalEmcyOff_ = r.data[1] & 1; break;
    case 0xE4: if (r.len >= 3) itrip_.fill(Be16(&r.data[1])); break;
    default: break;
    }
}

void IoCardModule::OnService(const Frame& frame, TimePoint, Output&) {
    // Taken silently. A mode message for all modules [E0 m], or for this one [E0 m 00 s2 s1 s0].
    if (frame.data[0] != 0xE0 || frame.len < 2) return;
    // Only a frame of six bytes or more names a card, and then the number must match this one.
    // Shorter mode messages apply to every card.
    if (frame.len >= 6) {
        const std::uint32_t serial = (std::uint32_t(frame.data[3]) << 16) | (std::uint32_t(frame.data[4]) << 8) | frame.data[5];
        if (serial != *config_.serial) return;
    }
    mode_ = frame.data[1];
}

void IoCardModule::OnOtherFrame(const Frame& frame, TimePoint, Output& out) {
    // Address service: a remote request on identifier 4 is answered with [C0 address] on 3.
    if (frame.type == 1 && frame.id == kServiceId && addressService_)
        out.push_back(Frame::Make(3, {0xC0, static_cast<std::uint8_t>(Address())}));
}

}  // namespace hvsim
