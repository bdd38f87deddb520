/*
 * Builds the table that ties hardware numbers 1 to 16 and the legacy entry to buses. LoadConfig
 * uses the first source it finds and never merges two: the environment variable, then the file,
 * then a scan of the network interfaces. Text goes through ParseConfig, which cuts it into lines
 * for ParseEntry, which leaves the part after '=' to ParseBackend. One bad line rejects the whole
 * text, and Refused then returns a table without numbered hardware and with valid set to false.
 */
#include "canapi/config.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <tuple>

#include "canapi/socketcan/socketcan_port.h"

namespace canapi::detail {

std::string Backend::Text() const {
    switch (kind) {
    case Kind::Virtual: return "virtual:" + name;
    case Kind::SocketCan: return "socketcan:" + name;
    case Kind::None: break;
    }
    // Reached for Kind::None, so an unconfigured backend has an empty text.
    return {};
}

namespace {

std::string Trim(const std::string& s) {
    // [b, e) is the part kept; for a string of blanks only, b meets e and the result is empty. The
    // casts are needed because isspace is undefined for negative char values.
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool ParseBackend(const std::string& value, Backend* out, std::string* why) {
    // Only the first colon splits. In "virtual:a:b" the name becomes "a:b", which the name check
    // then refuses.
    std::size_t colon = value.find(':');
    if (colon == std::string::npos) {
        *why = "expected virtual:NAME or socketcan:INTERFACE, found \"" + value + "\"";
        return false;
    }
    std::string kind = Trim(value.substr(0, colon));
    std::string name = Trim(value.substr(colon + 1));
    if (kind == "virtual") {
        if (!ValidBusName(name)) {
            *why = "bad virtual bus name \"" + name +
                   "\" (1-40 letters, digits, '.', '_' or '-', not starting with '.')";
            return false;
        }
        *out = Backend{Backend::Kind::Virtual, name};
        return true;
    }
    if (kind == "socketcan") {
        if (!ValidInterfaceName(name)) {
            *why = "bad interface name \"" + name + "\"";
            return false;
        }
        *out = Backend{Backend::Kind::SocketCan, name};
        return true;
    }
    *why = "unknown kind of hardware \"" + kind + "\" (virtual or socketcan)";
    return false;
}

bool ParseEntry(const std::string& raw, Config* cfg, std::string* why) {
    std::string entry = raw;
    // The comment is cut before anything is parsed, so "3=virtual:lab # bench" reads as
    // "3=virtual:lab" and no name can contain '#'. A line left empty succeeds without counting as
    // an entry.
    std::size_t hash = entry.find('#');
    if (hash != std::string::npos) entry.resize(hash);
    entry = Trim(entry);
    if (entry.empty()) return true;
    std::size_t eq = entry.find('=');
    if (eq == std::string::npos) {
        *why = "expected N=kind:name or legacy=kind:name, found \"" + entry + "\"";
        return false;
    }
    std::string key = Trim(entry.substr(0, eq));
    // Parsed into a local first, so a bad value leaves the table untouched.
    Backend backend;
    if (!ParseBackend(Trim(entry.substr(eq + 1)), &backend, why)) return false;
    if (key == "legacy") {
        if (cfg->legacyGiven) {
            *why = "legacy is given twice";
            return false;
        }
        cfg->legacy = backend;
        cfg->legacyGiven = true;
        ++cfg->entries;
        return true;
    }
    // At most two digits get past this test, so std::stoi below can neither throw nor overflow.
    // "07" is accepted and means 7, so it clashes with an earlier "7"; "0" and "99" get through
    // here and fail the range check.
    if (key.empty() || key.size() > 2 ||
        !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        *why = "hardware number \"" + key + "\" is not 1-16 or legacy";
        return false;
    }
    int n = std::stoi(key);
    if (n < 1 || n > 16) {
        *why = "hardware number " + key + " is not 1-16";
        return false;
    }
    if (cfg->hw[n].Configured()) {
        *why = "hardware number " + key + " is given twice";
        return false;
    }
    cfg->hw[n] = backend;
    ++cfg->entries;
    return true;
}

Config Refused(const std::string& source, const ParseError& err) {
    std::fprintf(stderr, "canapi: configuration refused, no CAN hardware available: %s, line %d: %s\n",
                 source.c_str(), err.line, err.what.c_str());
    Config cfg;
    cfg.valid = false;
    // Kept true although the table is empty, which tells a refusal from a table made by the
    // interface scan.
    cfg.fromSettings = true;
    return cfg;
}

}  // namespace

bool ValidBusName(const std::string& name) {
    // The empty test must come before name[0] is read. Refusing a leading dot also rules out "."
    // and "..", which matters because the name becomes a folder.
    if (name.empty() || name.size() > 40 || name[0] == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
    });
}

bool ValidInterfaceName(const std::string& name) {
    // 15 characters is the longest name that fits the kernel's 16-byte field with its terminating
    // zero. The name is also put into a path under /sys/class/net, hence no '/', "." or "..".
    if (name.empty() || name.size() > 15 || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == ':' || std::isspace(static_cast<unsigned char>(c)) ||
               !std::isprint(static_cast<unsigned char>(c));
    });
}

bool ParseConfig(const std::string& text, bool semicolons, Config* out, ParseError* error) {
    // Filled locally and copied to *out only after the last line, so a failed parse leaves the
    // caller's table as it was.
    Config cfg;
    cfg.fromSettings = true;
    int line = 0;
    std::string current;
    auto finish = [&]() -> bool {
        ++line;
        std::string why;
        if (!ParseEntry(current, &cfg, &why)) {
            error->line = line;
            error->what = why;
            return false;
        }
        current.clear();
        return true;
    };
    for (char c : text) {
        // Splitting comes before comment removal, so with semicolons a '#' comment ends at the
        // next ';' and the text after it is parsed as a new entry.
        if (c == '\n' || (semicolons && c == ';')) {
            if (!finish()) return false;
        } else if (c != '\r') {
            current += c;
        }
    }
    // The last line may lack a newline; after a final newline there is nothing left to parse.
    if (!current.empty() && !finish()) return false;
    *out = cfg;
    return true;
}

std::string ConfigFilePath() {
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored in favour of HOME.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : "") + "/.config";
    }
    return base + "/tavr Morandik GmbH/Hevoran/canapi.cfg";
}

Config ConfigFromText(const std::string& text, const std::string& source) {
    Config cfg;
    ParseError err;
    if (!ParseConfig(text, true, &cfg, &err)) return Refused(source, err);
    return cfg;
}

Config LoadConfig() {
    // A variable that is set but empty still wins: it gives a valid table with no entries, and the
    // file is not read.
    if (const char* env = std::getenv("HEVORAN_CANAPI")) {
        return ConfigFromText(env, "HEVORAN_CANAPI");
    }
    std::string path = ConfigFilePath();
    std::ifstream in(path);
    // A file that cannot be opened counts as absent, and the interface scan takes over.
    if (in) {
        std::stringstream ss;
        ss << in.rdbuf();
        Config cfg;
        ParseError err;
        if (!ParseConfig(ss.str(), false, &cfg, &err)) return Refused(path, err);
        return cfg;
    }
    Config cfg;
    std::vector<std::string> ifaces = SocketCanInterfaces();
    // Numbers are handed out downwards: three interfaces get 16, 15 and 14. After 16 interfaces n
    // reaches 0 and the rest are left out.
    int n = 16;
    for (const std::string& iface : ifaces) {
        if (n < 1) break;
        cfg.hw[n--] = Backend{Backend::Kind::SocketCan, iface};
        ++cfg.entries;
    }
    return cfg;
}

std::vector<std::string> SocketCanInterfaces() {
    std::vector<std::string> found;
    if (!SocketCanSupported()) return found;
    DIR* dir = opendir("/sys/class/net");
    if (!dir) return found;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (!ValidInterfaceName(name)) continue;
        // If the interface vanishes after readdir listed it, the open fails, nothing is extracted
        // and it is skipped.
        std::ifstream type("/sys/class/net/" + name + "/type");
        int t = 0;
        if (type >> t && t == 280) found.push_back(name);  // ARPHRD_CAN
    }
    closedir(dir);
    // can0, can1, ..., can10 first in number order, then the others by name.
    auto key = [](const std::string& n) {
        // Splits off the trailing digits: "can10" gives "can" and 10, so it sorts after "can2",
        // which plain string order would reverse. False sorts before true, which puts the prefix
        // "can" first. A name without digits gets -1 and precedes its numbered siblings; the full
        // name settles ties such as "can1" and "can01".
        std::size_t d = n.size();
        while (d > 0 && std::isdigit(static_cast<unsigned char>(n[d - 1]))) --d;
        std::string prefix = n.substr(0, d);
        long number = d < n.size() ? std::strtol(n.c_str() + d, nullptr, 10) : -1;
        return std::make_tuple(prefix != "can", prefix, number, n);
    };
    std::sort(found.begin(), found.end(),
              [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
    return found;
}

}  // namespace canapi::detail
