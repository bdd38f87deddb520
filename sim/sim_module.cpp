#include "sim_module.h"

#include "boot_loader.h"
#include "line_boot_loader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace hvsim {

Frame Frame::Make(std::uint16_t id, std::initializer_list<std::uint8_t> bytes) {
    Frame f;
    f.id = id;
    for (std::uint8_t b : bytes) {
        if (f.len == 8) break;
        f.data[f.len++] = b;
    }
    return f;
}

std::string FormatFrame(const Frame& f) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%03X%s [%u]", f.id, f.type == 1 ? " RTR" : (f.type == 2 ? " EXT" : ""),
                          static_cast<unsigned>(f.len));
    std::string text(buf, static_cast<std::size_t>(n));
    for (int i = 0; i < f.len && i < 8; ++i) {
        std::snprintf(buf, sizeof buf, " %02X", f.data[static_cast<std::size_t>(i)]);
        text += buf;
    }
    return text;
}

std::uint16_t Clamp16(double v) {
    if (!(v > 0)) return 0;
    if (v > 65535) return 65535;
    return static_cast<std::uint16_t>(std::lround(v));
}

DecimalValue Decimal(long long n, int e) {
    if (n <= 0) return {0, e};
    while (n % 10 == 0) {
        n /= 10;
        ++e;
    }
    while (n > 255) {
        n = (n + 5) / 10;
        ++e;
    }
    return {static_cast<std::uint8_t>(n), e};
}

namespace {

bool ParseLong(const std::string& text, long min, long max, long* value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    long v = std::strtol(text.c_str(), &end, hex ? 16 : 10);  // decimal, or hexadecimal with 0x
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < min || v > max) return false;
    *value = v;
    return true;
}

bool ParseDouble(const std::string& text, double* value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end == text.c_str() || *end != '\0' || !(v == v)) return false;
    *value = v;
    return true;
}

// "4.02": major 0-15, then two decimal digits kept as BCD.
bool ParseRelease(const std::string& text, std::uint8_t* major, std::uint8_t* minor) {
    auto dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || text.size() - dot - 1 != 2) return false;
    long m = 0;
    if (!ParseLong(text.substr(0, dot), 0, 15, &m)) return false;
    char d1 = text[dot + 1], d2 = text[dot + 2];
    if (d1 < '0' || d1 > '9' || d2 < '0' || d2 > '9') return false;
    *major = static_cast<std::uint8_t>(m);
    *minor = static_cast<std::uint8_t>(((d1 - '0') << 4) | (d2 - '0'));
    return true;
}

}  // namespace

std::optional<ModuleConfig> ModuleConfig::Parse(const std::string& text, std::string* error) {
    ModuleConfig c;
    bool haveClass = false, haveAddr = false;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t comma = text.find(',', pos);
        if (comma == std::string::npos) comma = text.size();
        std::string item = text.substr(pos, comma - pos);
        pos = comma + 1;
        if (item.empty()) continue;
        auto eq = item.find('=');
        if (eq == std::string::npos || eq == 0) {
            *error = "expected key=value, got \"" + item + "\"";
            return std::nullopt;
        }
        std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        long n = 0;
        double d = 0;
        auto bad = [&](const char* what) {
            *error = "bad value for " + key + " (" + what + "): \"" + value + "\"";
            return std::nullopt;
        };
        if (key == "class" && value == "crate") {
            c.deviceClass = 256;  // the crate controller (family_crate.h)
            haveClass = true;
        } else if (key == "class") {
            if (!ParseLong(value, 0, 255, &n)) return bad("0 to 255, or crate");
            c.deviceClass = static_cast<int>(n);
            haveClass = true;
        } else if (key == "addr") {
            if (!ParseLong(value, 0, 63, &n)) return bad("0 to 63");
            c.address = static_cast<int>(n);
            haveAddr = true;
        } else if (key == "channels") {
            if (!ParseLong(value, 1, 64, &n)) return bad("1 to 64");
            c.channels = static_cast<int>(n);
        } else if (key == "vnom") {
            if (!ParseDouble(value, &d) || d < 0 || d > 1e6) return bad("volts, 0 to 1000000");
            c.vnom = d;
        } else if (key == "inom") {
            if (!ParseDouble(value, &d) || d < 0 || d > 1e9) return bad("microamperes, 0 to 1e9");
            c.inom = d;
        } else if (key == "serial") {
            if (!ParseLong(value, 0, 0xFFFFFF, &n)) return bad("24-bit number");
            c.serial = static_cast<std::uint32_t>(n);
        } else if (key == "fw") {
            if (!ParseRelease(value, &c.fwMajor, &c.fwMinor)) return bad("release like 4.02");
        } else if (key == "status") {
            if (!ParseLong(value, 0, 255, &n)) return bad("byte");
            c.status = static_cast<std::uint8_t>(n);
        } else {
            c.extra[key] = value;
        }
    }
    if (!haveClass || !haveAddr) {
        *error = "class= and addr= are required";
        return std::nullopt;
    }
    return c;
}

double ModuleConfig::TakeNumber(const std::string& key, double def) {
    auto it = extra.find(key);
    if (it == extra.end()) return def;
    double v = def;
    long n = 0;
    if (ParseLong(it->second, -0x7FFFFFFFL, 0x7FFFFFFFL, &n)) {
        v = static_cast<double>(n);
    } else if (!ParseDouble(it->second, &v)) {
        badKey = key;
        v = def;
    }
    extra.erase(it);
    return v;
}

std::string ModuleConfig::TakeText(const std::string& key, const std::string& def) {
    auto it = extra.find(key);
    if (it == extra.end()) return def;
    std::string v = it->second;
    extra.erase(it);
    return v;
}

SimModule::SimModule(const ModuleConfig& config) : config_(config) {
    const int c = config_.deviceClass;
    if ((c >= 0 && c <= 8) || c == 254) {
        char def[8];
        std::snprintf(def, sizeof def, "KPV%04d", c);
        AddByteBootLoader(def);
    }
}

void SimModule::AddByteBootLoader(const std::string& defaultIdentity) {
    const std::string identity = config_.TakeText("ident", defaultIdentity);
    bootAtStart_ = config_.TakeNumber("boot", 0) != 0;
    const double ready = config_.TakeNumber("bootready", 0);
    bool ok = true;
    const BootLoader::Fail fail = BootLoader::ParseFail(config_.TakeText("bootfail", "none"), &ok);
    if (!ok) config_.badKey = "bootfail";
    if (identity.size() > 7) config_.badKey = "ident";
    boot_ = std::make_unique<BootLoader>(identity, fail, ready < 0 ? 0 : static_cast<int>(ready),
                                         config_.TakeText("hexout", ""));
}

void SimModule::AddLineBootLoader(bool pollForStatus) {
    bootAtStart_ = config_.TakeNumber("boot", 0) != 0;
    lineBoot_ = std::make_unique<LineBootLoader>(LineBootLoader::TakeOptions(config_, pollForStatus));
}

bool SimModule::InBootLoader() const { return (boot_ && boot_->Active()) || (lineBoot_ && lineBoot_->Active()); }

bool SimModule::EnterBootLoader(Output& out) {
    if (boot_)
        boot_->Enter(BootIdentifier(), out);
    else if (lineBoot_)
        lineBoot_->Enter(BootIdentifier(), out);
    else
        return false;
    return true;
}
SimModule::~SimModule() = default;

void SimModule::SendLogOn(TimePoint now, Output& out) {
    if (!LogsOn()) {
        logOnState_ = LogOnState::Answered;
        return;
    }
    out.push_back(Frame::Make(Identifier(), {kLogOnCommand, StatusByte(), static_cast<std::uint8_t>(config_.deviceClass)}));
    logOnState_ = LogOnState::Pending;
    nextLogOn_ = now + kLogOnRepeat;
}

void SimModule::Start(TimePoint now, Output& out) {
    started_ = true;
    Advance(now);
    if (bootAtStart_ && !silent_ && EnterBootLoader(out)) return;
    if (silent_) {
        // Comes up mute: the log-on goes out once it is heard again.
        logOnState_ = LogOnState::Pending;
        nextLogOn_ = now;
        return;
    }
    SendLogOn(now, out);
}

void SimModule::Restart(TimePoint now, Output& out) {
    Advance(now);
    OnRestart();
    Advance(now);
    if (silent_) {
        logOnState_ = LogOnState::Pending;
        nextLogOn_ = now;
        return;
    }
    SendLogOn(now, out);
}

void SimModule::SendEvent(std::uint8_t s1, std::uint8_t s2, Output& out) {
    if (silent_) return;
    out.push_back(Frame::Make(EventIdentifier(config_.address), {kStatusEventCommand, s1, s2}));
}

void SimModule::DropReplyOnce(std::vector<std::uint8_t> prefix) { drops_.push_back({std::move(prefix), std::nullopt}); }

std::size_t SimModule::DropsWaiting() const {
    return static_cast<std::size_t>(std::count_if(drops_.begin(), drops_.end(), [](const ReplyDrop& d) { return !d.request; }));
}

void SimModule::HandleFrame(const Frame& frame, TimePoint now, Output& out) {
    if (!started_ || silent_) return;
    const std::size_t from = out.size();
    HandleFrameOnce(frame, now, out);
    if (!drops_.empty()) DropReplies(frame, from, out);
}

void SimModule::DropReplies(const Frame& frame, std::size_t from, Output& out) {
    // What the module sends on its own (events, log-ons) is no reply.
    auto isReply = [this](const Frame& f) {
        return f.id != EventIdentifier(config_.address) && !(f.len >= 1 && f.data[0] == kLogOnCommand && f.id == Identifier());
    };
    const bool replied = std::any_of(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), isReply);
    const bool toModule = frame.type == 0 && (frame.id & 0x7FC) == Identifier();
    ReplyDrop& first = drops_.front();
    if (first.request && *first.request != frame && (toModule || replied)) drops_.erase(drops_.begin());
    if (!replied || drops_.empty()) return;
    ReplyDrop& d = drops_.front();
    if (!d.request) {
        const bool remote = frame.type == 1;
        const bool matches = d.prefix.empty() ? remote
                                              : !remote && frame.len >= d.prefix.size() &&
                                                    std::equal(d.prefix.begin(), d.prefix.end(), frame.data.begin());
        if (!matches) return;
        d.request = frame;
    } else if (*d.request != frame) {
        return;
    }
    out.erase(std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), isReply), out.end());
}

void SimModule::HandleFrameOnce(const Frame& frame, TimePoint now, Output& out) {
    Advance(now);
    bool restart = false;
    if ((boot_ && boot_->HandleFrame(frame, BootIdentifier(), out, &restart)) ||
        (lineBoot_ && lineBoot_->HandleFrame(frame, BootIdentifier(), out, &restart))) {
        if (restart) Restart(now, out);
        return;
    }
    if (frame.type == 0 && (frame.id & 0x7FC) == Identifier()) {
        int kind = frame.id & 3;
        if (kind == kWriteA && frame.len == 2 && frame.data[0] == kLogOnCommand) {
            if (frame.data[1] != 0) {
                logOnState_ = LogOnState::Answered;
            } else {
                logOnState_ = LogOnState::LoggedOff;
                nextLogOn_ = now + kQuietAfterLogOff;
            }
        } else if (frame.len >= 1) {
            OnRequest(frame, kind, now, out);
        }
    } else if (frame.type == 0 && frame.id == kServiceId && frame.len >= 1) {
        switch (frame.data[0]) {
        case 0xD0:  // restart of the modules
            Restart(now, out);
            break;
        case 0xCC:  // reset of the CAN interface: the module announces itself again
            SendLogOn(now, out);
            break;
        default:
            OnService(frame, now, out);
        }
    } else if (frame.type == 0 && frame.id == kLineCommandId && frame.len == 1 && frame.data[0] == 0x01) {
        // Line command 1 follows every reconnection of the program: log on again.
        SendLogOn(now, out);
    } else {
        OnOtherFrame(frame, now, out);
    }
    AfterStep(out);
}

void SimModule::Tick(TimePoint now, Output& out) {
    if (!started_) return;
    Advance(now);
    if (silent_) return;
    if (InBootLoader()) return;  // the boot loader does not log on
    if (logOnState_ != LogOnState::Answered && now >= nextLogOn_) SendLogOn(now, out);
    AfterStep(out);
}

std::optional<TimePoint> SimModule::NextWakeup(TimePoint now) const {
    if (!started_) return std::nullopt;
    std::optional<TimePoint> next;
    if (!silent_ && logOnState_ != LogOnState::Answered && !InBootLoader()) next = nextLogOn_;
    if (Busy()) {
        TimePoint t = now + kTickPeriod;
        if (!next || t < *next) next = t;
    }
    return next;
}

void SimModule::Answer(const Frame& request, std::initializer_list<std::uint8_t> bytes, Output& out) {
    Frame f;
    f.id = static_cast<std::uint16_t>(request.id & 0x7FE);
    f.data[0] = request.data[0];
    f.len = 1;
    for (std::uint8_t b : bytes) {
        if (f.len == 8) break;
        f.data[f.len++] = b;
    }
    out.push_back(f);
}

void SimModule::Answer16(const Frame& request, std::uint16_t value, Output& out) {
    Answer(request, {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}, out);
}

void SimModule::Answer24(const Frame& request, std::uint32_t value, Output& out) {
    Answer(request, {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                     static_cast<std::uint8_t>(value)}, out);
}

}  // namespace hvsim
