// Byte order between the big-endian values on the wire and the values in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Copies n bytes so that destination byte i is source byte n - 1 - i.
inline void CopyReversed(void* destination, const void* source, std::size_t n) {
    auto* d = static_cast<uint8_t*>(destination);
    const auto* s = static_cast<const uint8_t*>(source);
    for (std::size_t i = 0; i < n; ++i) d[i] = s[n - 1 - i];
}

// Float variant for 4-byte sources: destination byte i is source byte 3 - i, for i below n.
inline void CopyReversed4(float* destination, const void* source, std::size_t n) {
    uint8_t bytes[4];
    std::memcpy(bytes, destination, 4);
    const auto* s = static_cast<const uint8_t*>(source);
    for (std::size_t i = 0; i < n && i < 4; ++i) bytes[i] = s[3 - i];
    std::memcpy(destination, bytes, 4);
}

// Big-endian helpers built on CopyReversed (the host is little-endian).
inline float FloatFromWire(const uint8_t* bytes) {
    float f = 0.0f;
    CopyReversed(&f, bytes, 4);
    return f;
}
inline void FloatToWire(uint8_t* bytes, float value) { CopyReversed(bytes, &value, 4); }
inline uint32_t U32FromWire(const uint8_t* bytes) {
    uint32_t v = 0;
    CopyReversed(&v, bytes, 4);
    return v;
}
inline void U32ToWire(uint8_t* bytes, uint32_t value) { CopyReversed(bytes, &value, 4); }
inline uint16_t U16FromWire(const uint8_t* bytes) { return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]); }
inline void U16ToWire(uint8_t* bytes, uint16_t value) { CopyReversed(bytes, &value, 2); }
