// Builds S-record texts for the tests: records with correct checksums, and whole files.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

// Record renders one S-record line as upper-case hex without a line end, and Firmware joins such
// lines with the line end it is given. The address width comes from addressBytes and not from the
// type, so callers building S2, S6 or S8 records pass 3. Text supplies data bytes from a string,
// with or without a closing zero.
inline QByteArray Record(char type, uint32_t address, const std::vector<uint8_t>& data, int addressBytes = 2) {
    std::vector<uint8_t> bytes;
    // The length field counts address, data and checksum bytes: two address bytes and three data
    // bytes give 06.
    bytes.push_back(static_cast<uint8_t>(addressBytes + data.size() + 1));
    for (int i = addressBytes - 1; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(address >> (8 * i)));
    bytes.insert(bytes.end(), data.begin(), data.end());
    int sum = 0;
    for (uint8_t b : bytes) sum += b;
    // The checksum is the low byte of the inverted sum, length field included: 03 00 00 sums to 03
    // and gives FC, so an empty S9 reads S9030000FC.
    bytes.push_back(static_cast<uint8_t>(~sum));
    QByteArray text = "S";
    text.append(type);
    for (uint8_t b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", b);
        text.append(hex);
    }
    return text;
}

inline std::vector<uint8_t> Text(const std::string& s, bool zero = true) {
    std::vector<uint8_t> v(s.begin(), s.end());
    if (zero) v.push_back(0);
    return v;
}

// A small firmware: header, identity record at FE20, three data records, S9.
inline QByteArray Firmware(const std::string& identity, const char* lineEnd = "\r\n") {
    const QByteArray records[] = {
        Record('0', 0, Text("fw", false)),
        Record('1', 0xFE20, Text(identity)),
        Record('1', 0x1000, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B}),
        Record('1', 0x100B, {0xDE, 0xAD, 0xBE, 0xEF}),
        Record('1', 0x2000, {0x55}),
        Record('9', 0x1000, {}),
    };
    QByteArray file;
    for (const QByteArray& r : records) file += r + lineEnd;
    return file;
}
