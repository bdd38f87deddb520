// The configuration word of a KRLP channel group, field by field:
//
//   bits 15-14  group type: 0 set, 1 status, 2 monitoring, 3 timeout group
//   bits 13-12  action of monitoring and timeout groups (0 none, 1 ramp down of the group,
//               2 switch the group off without ramp, 3 switch the module off without ramp)
//   bits 11-0   timeout in milliseconds (timeout groups only; overlaps the three fields below)
//   bit  8      mode bit "MOD0" (set and monitoring groups)
//   bits 7-4    item: what a set group sets, the channel status bit a status or monitoring
//               group looks at
//   bits 3-0    master channel of a set group
//
// Bits 11-9 of set, status and monitoring groups have no field. Every writer of groups changes
// only the fields it owns and keeps the others, so the setters below touch nothing else. A reader
// asks for the fields of the group's own type: the timeout 500 carries bit 8, which is no mode bit
// in a timeout group.
#pragma once

#include <cstdint>
#include <span>

enum class GroupType : uint8_t { Set = 0, Status = 1, Monitoring = 2, Timeout = 3 };

class GroupWord {
public:
    static constexpr uint16_t kMaxTimeout = 4095;

    constexpr GroupWord() = default;
    constexpr explicit GroupWord(uint16_t bits) : bits_(bits) {}
    constexpr uint16_t Bits() const { return bits_; }

    // A timeout group: the timeout (0 to 4095), type 3 and the action; nothing of an earlier word.
    static constexpr GroupWord TimeoutGroup(uint16_t milliseconds, uint8_t action) {
        return GroupWord(static_cast<uint16_t>(milliseconds & 0x0FFF)).SetType(GroupType::Timeout).SetAction(action);
    }

    constexpr GroupType Type() const { return static_cast<GroupType>(bits_ >> 14); }
    constexpr uint8_t Action() const { return (bits_ >> 12) & 0x03; }
    constexpr uint16_t Timeout() const { return bits_ & 0x0FFF; }
    constexpr bool Mod0() const { return (bits_ >> 8) & 0x01; }
    constexpr uint8_t Item() const { return (bits_ >> 4) & 0x0F; }
    constexpr uint8_t Master() const { return bits_ & 0x0F; }

    constexpr GroupWord& SetType(GroupType type) { return Put(14, 0x03, static_cast<uint16_t>(type)); }
    constexpr GroupWord& SetAction(uint8_t action) { return Put(12, 0x03, action); }
    constexpr GroupWord& SetTimeout(uint16_t milliseconds) { return Put(0, 0x0FFF, milliseconds); }
    constexpr GroupWord& SetMod0(bool on) { return Put(8, 0x01, on ? 1 : 0); }
    constexpr GroupWord& SetItem(uint8_t item) { return Put(4, 0x0F, item); }
    constexpr GroupWord& SetMaster(uint8_t channel) { return Put(0, 0x0F, channel); }

    constexpr bool operator==(const GroupWord&) const = default;

private:
    // The value's low bits go into the field; the rest of the word stays.
    constexpr GroupWord& Put(int shift, uint16_t mask, uint16_t value) {
        bits_ = static_cast<uint16_t>((bits_ & ~(mask << shift)) | ((value & mask) << shift));
        return *this;
    }
    uint16_t bits_ = 0;
};

// Item codes in the order of the dialogs' radio items.
inline constexpr uint8_t kSetGroupItems[] = {1, 2, 4, 5, 10, 11};  // V set, I set, V/I Bounds, ON, EMCY
inline constexpr uint8_t kStatusBitItems[] = {3, 4, 6, 7, 10, 11, 12, 13, 14, 15};  // status bit numbers
inline constexpr uint8_t kExternalInhibitItem = 12;

// Radio index of an item code in a list, -1 when no radio item stands for it.
constexpr int GroupItemIndex(std::span<const uint8_t> codes, uint8_t code) {
    for (std::size_t i = 0; i < codes.size(); ++i)
        if (codes[i] == code) return static_cast<int>(i);
    return -1;
}
