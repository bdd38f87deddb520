// Value cells and multi-value records of the module models, and the communication-state values.
//
// Every module item a model mirrors lives in a cell: the value as the module sent it (raw counts,
// never scaled by the model), a valid mark (ValidMark after a good answer, InvalidMark after a
// failed attempt) and the time text of the answer ("hh:mm:ss.mmm", local time of day as the driver
// returned it). A Read returns a copy of the cell; a channel Set takes a whole cell by value.
//
// The request loop that fills the cells is in RequestLoop.h.
#pragma once

#include <cstdint>
#include <cstring>

// Valid marks.
inline constexpr int16_t ValidMark = 192;
inline constexpr int16_t InvalidMark = 0;

// The time text that means "send at once" and that every request carries.
inline constexpr char NoDelayTimeText[] = "00:00:00.000";

// Communication state of a model (one per model, shared by all its requests). Callers skip their
// work while it is CommAborted.
inline constexpr int32_t CommOk = 1;        // the last request was answered
inline constexpr int32_t CommAborted = 3;   // the operator chose Abort; the program is ending
inline constexpr int32_t CommRetrying = 4;  // the failed request is repeated
inline constexpr int32_t CommIgnored = 5;   // the operator chose Ignore: the module counts as not answering
                                            // until it answers again (ModuleContact.h)

// Copies a zero-terminated time text into a fixed field, always terminated.
template <std::size_t N>
inline void CopyTimeText(char (&field)[N], const char* text) {
    if (!text) {
        field[0] = '\0';
        return;
    }
    std::size_t i = 0;
    for (; i + 1 < N && text[i] != '\0'; ++i) field[i] = text[i];
    field[i] = '\0';
}

struct ValueCell16 {
    uint16_t value = 0;  // 16 bits as the module sends them
    int16_t valid = InvalidMark;
    char time[20] = "00:00:00.000";
};

struct ValueCell24 {
    uint32_t value = 0;  // the low 24 bits are used
    int16_t valid = InvalidMark;
    char time[22] = "00:00:00.000";
};

struct ValueCellF {
    float value = 0.0f;
    int16_t valid = InvalidMark;
    char time[22] = "00:00:00.000";
};

struct ValueCell24Exp {
    uint32_t value = 0;    // the low 24 bits are used
    uint8_t exponent = 0;  // power-of-ten byte as the module sends it
    int16_t valid = InvalidMark;
    char time[20] = "00:00:00.000";
};

// Nominal values of a module or of one output.
struct NominalRecord {
    int16_t voltage = 0;  // volts (negative for modules of negative polarity)
    int64_t current = 0;  // nanoamperes
    int16_t valid = InvalidMark;
    char time[22] = "00:00:00.000";
};

struct ModuleInfoRecord {
    char serial[11] = "";   // serial number: lower-case hexadecimal, or up to 10 decimal digits (KRLP)
    char firmware[8] = "";  // firmware release, e.g. "3.07" (a crate controller's up to "255.ff")
    uint8_t channels = 0;
    int16_t valid = InvalidMark;
    char time[20] = "00:00:00.000";
};

struct SuppliesRecord {
    // Supply voltages in units of 0.1 V, in the order the module sends them
    // ("Vcc +24V", "Vcc +15V", "Vcc  +5V", "Vcc -15V", "Vcc  -5V").
    uint8_t supply[5] = {0, 0, 0, 0, 0};
    uint16_t temperature = 0;  // 0.1 degrees Celsius
    float krlp[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // used by the KRLP model only
    int16_t valid = InvalidMark;
    char time[22] = "00:00:00.000";
};

// A CAN message buffer as the driver takes it: data length, then eight data bytes.
struct CanMessage {
    uint8_t bytes[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t length() const { return bytes[0]; }
    uint8_t* data() { return bytes + 1; }
    const uint8_t* data() const { return bytes + 1; }
};
