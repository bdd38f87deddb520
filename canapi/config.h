// The hardware table of canapi: which hardware number is which virtual bus or SocketCAN
// interface, read from the configuration file, the HEVORAN_CANAPI variable, or found.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace canapi::detail {

struct Backend {
    enum class Kind { None, Virtual, SocketCan };
    Kind kind = Kind::None;
    std::string name;  // bus name or interface name

    bool Configured() const { return kind != Kind::None; }
    // Identifies the bus inside a process: "virtual:NAME" or "socketcan:IFACE".
    std::string Text() const;
    bool operator==(const Backend&) const = default;
};

struct Config {
    std::array<Backend, 17> hw;                          // index 1-16
    Backend legacy{Backend::Kind::Virtual, "hevoran"};   // where types 1-3 attach
    bool legacyGiven = false;
    bool valid = true;                                   // false: refused, no hardware present
    bool fromSettings = false;                           // a file, the variable or a test gave it
    int entries = 0;                                     // count of hardware entries incl. legacy
};

struct ParseError {
    int line = 0;
    std::string what;
};

// Parses configuration text into *out. With semicolons, ';' separates entries as a newline
// does and every entry counts as a line. Returns false with *error filled on a bad line.
bool ParseConfig(const std::string& text, bool semicolons, Config* out, ParseError* error);

// Bus names become folder names: letters, digits, '.', '_' and '-', 1-40 characters, not
// starting with '.'.
bool ValidBusName(const std::string& name);
// Interface names: 1-15 characters, no '/', no white space, not "." or "..".
bool ValidInterfaceName(const std::string& name);

// The configuration file: $XDG_CONFIG_HOME/tavr Morandik GmbH/Hevoran/canapi.cfg.
std::string ConfigFilePath();

// Loads the table: HEVORAN_CANAPI, else the file, else the SocketCAN interfaces present
// (can0 as 16, can1 as 15, ...). A refused configuration is reported on stderr.
Config LoadConfig();

// Parses text given by a test; a refusal is reported on stderr as well.
Config ConfigFromText(const std::string& text, const std::string& source);

// CAN interfaces present on the machine, can0, can1, ... first; empty when the kernel has
// no CAN support.
std::vector<std::string> SocketCanInterfaces();

}  // namespace canapi::detail
