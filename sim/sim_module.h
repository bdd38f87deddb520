// The module frame of the simulator: what every simulated module does the same way.
//
// A module sees every frame of the bus (HandleFrame) and the passing of time (Tick),
// and answers by appending frames to an output list. The frame takes care of
//   - the log-on [D8 status class] from the module identifier, repeated every
//     500 ms until the program answers [D8 01] (log-on) or [D8 00] (log-off);
//     a logged-off module starts logging on again after a quiet period,
//   - restarts (the module logs on again), silence (the module answers nothing),
//   - unsolicited status events [C0 s1 s2] from the event identifier,
//   - the line-wide messages: service messages on identifier 4 and one-byte line
//     commands on identifier 0,
// and hands the requests on its own identifier to the family (OnRequest).
//
// A family (one file per family) derives from SimModule, implements OnRequest and,
// where its values move by themselves, Advance and Busy.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hvsim {

class BootLoader;
class LineBootLoader;

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = Clock::duration;

// One CAN frame as the simulator sees it.
struct Frame {
    std::uint16_t id = 0;      // 11-bit identifier
    std::uint8_t type = 0;     // 0 standard data frame, 1 remote request, 2 extended
    std::uint8_t len = 0;      // 0-8
    std::array<std::uint8_t, 8> data{};

    static Frame Make(std::uint16_t id, std::initializer_list<std::uint8_t> bytes);
    bool operator==(const Frame&) const = default;
};

// Text of a frame: "228 [3] D8 65 00".
std::string FormatFrame(const Frame& f);

using Output = std::vector<Frame>;

// Identifiers of the module protocol.
constexpr std::uint16_t kLineCommandId = 0;   // one-byte line commands
constexpr std::uint16_t kServiceId = 4;       // service messages to all modules of the line
constexpr std::uint8_t kLogOnCommand = 0xD8;
constexpr std::uint8_t kStatusEventCommand = 0xC0;

// Request kinds ORed into the module identifier.
enum Kind : int { kWriteA = 0, kReadA = 1, kWriteB = 2, kReadB = 3 };

constexpr std::uint16_t ModuleIdentifier(int address) {
    return static_cast<std::uint16_t>(((address & 0x3F) << 3) | 0x200);
}
constexpr std::uint16_t EventIdentifier(int address) {
    return static_cast<std::uint16_t>((address & 0x3F) << 3);
}
constexpr int AddressOf(std::uint16_t identifier) { return (identifier >> 3) & 0x3F; }

// Big-endian helpers for the values after the command byte.
inline std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t Be24(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
}

// A value rounded into 0..65535 (NaN and negatives give 0).
std::uint16_t Clamp16(double v);

// Nominal value n × 10^e as a mantissa of at most 255 and a power of ten: as many trailing
// zeros as possible go into the exponent (3000 is 3 × 10^3), a larger mantissa is rounded.
// n <= 0 gives mantissa 0 with exponent e.
struct DecimalValue {
    std::uint8_t mantissa = 0;
    int exponent = 0;
};
DecimalValue Decimal(long long n, int e);

// Settings of one module, parsed from "class=0,addr=5,channels=16,vnom=3000,inom=3000,...".
struct ModuleConfig {
    int deviceClass = 0;
    int address = 0;
    int channels = 0;          // 0: the family's default
    double vnom = 3000;        // nominal voltage, V
    double inom = 3000;        // nominal current, µA
    std::optional<std::uint32_t> serial;   // 24-bit serial number; default derived from the address
    std::uint8_t fwMajor = 4;  // firmware release major.minor, minor as two BCD digits (4.02)
    std::uint8_t fwMinor = 0x02;
    std::optional<std::uint8_t> status;    // module status byte at start; family default otherwise
    std::map<std::string, std::string> extra;  // family-specific keys, taken with Take*

    // Parses the text; on failure returns nullopt and sets *error.
    static std::optional<ModuleConfig> Parse(const std::string& text, std::string* error);

    // Family keys: removes the key from `extra` and returns its value (or the default).
    // A value that does not parse sets `badKey`.
    double TakeNumber(const std::string& key, double def);
    std::string TakeText(const std::string& key, const std::string& def);
    std::string badKey;
};

class SimModule {
public:
    explicit SimModule(const ModuleConfig& config);
    virtual ~SimModule();
    SimModule(const SimModule&) = delete;
    SimModule& operator=(const SimModule&) = delete;

    int Address() const { return config_.address; }
    int DeviceClass() const { return config_.deviceClass; }
    std::uint16_t Identifier() const { return ModuleIdentifier(config_.address); }
    const ModuleConfig& Config() const { return config_; }

    // Power-up: sends the first log-on.
    void Start(TimePoint now, Output& out);
    // Restart (as after a reset of the module): volatile state back to its stored
    // values, then a fresh log-on.
    void Restart(TimePoint now, Output& out);
    // A silent module answers nothing and sends nothing; its values keep moving.
    void SetSilent(bool silent) { silent_ = silent; }
    bool Silent() const { return silent_; }

    // Every frame seen on the bus.
    void HandleFrame(const Frame& frame, TimePoint now, Output& out);
    // Passing of time: log-on repeats and the family's moving values.
    void Tick(TimePoint now, Output& out);
    // When the module next wants a Tick (nullopt: not before the next frame).
    std::optional<TimePoint> NextWakeup(TimePoint now) const;

    // Lost replies: the reply to the next request whose data starts with `prefix` is dropped (an
    // empty prefix names a remote request, such as the address service on identifier 4), and so
    // is the reply to each repeat of that very request, until another request reaches the module.
    // Each call drops one request's replies; calls queue up in order.
    void DropReplyOnce(std::vector<std::uint8_t> prefix);
    // Drops whose request has not come yet.
    std::size_t DropsWaiting() const;
    // Forgets every drop (the module answers everything again).
    void ClearDrops() { drops_.clear(); }

    // Unsolicited status event [C0 s1 s2].
    void SendEvent(std::uint8_t s1, std::uint8_t s2, Output& out);

    // The byte-wise boot loader of the KPV-family classes (0 to 8, 254) and of crate controllers
    // before release 3; null for the others.
    BootLoader* Boot() const { return boot_.get(); }
    // The line-wise boot loader of the KRLP classes and of crate controllers from release 3.
    LineBootLoader* LineBoot() const { return lineBoot_.get(); }
    // Enters the boot loader on demand and announces it ([FC 07] or [15 99]); false without one.
    bool EnterBootLoader(Output& out);

    // Log-on state.
    bool LoggedOn() const { return logOnState_ == LogOnState::Answered; }
    bool LogOnPending() const { return logOnState_ == LogOnState::Pending; }

    // Interval of the log-on repeats and the quiet period after a log-off.
    static constexpr Duration kLogOnRepeat = std::chrono::milliseconds(500);
    static constexpr Duration kQuietAfterLogOff = std::chrono::seconds(3);
    // Period of the ticks while values move.
    static constexpr Duration kTickPeriod = std::chrono::milliseconds(50);

    // Module status byte as the family keeps it (sent in the log-on and in events).
    virtual std::uint8_t StatusByte() const = 0;
    virtual void SetStatusByte(std::uint8_t status) = 0;
    // Second status byte of events.
    virtual std::uint8_t StatusByte2() const { return 0; }

protected:
    // A request on the module identifier: kind is Kind (0-3), the data starts with the
    // command byte. Append the answer (see Answer) or nothing when unsupported.
    virtual void OnRequest(const Frame& request, int kind, TimePoint now, Output& out) = 0;
    // Brings the family's moving values forward to `now` (called before every frame and
    // tick). The first call after Start only records the time.
    virtual void Advance(TimePoint now) { (void)now; }
    // True while the family's values move and want ticks.
    virtual bool Busy() const { return false; }
    // False for a device on the line that is no module of the map (crate controller): it sends
    // no log-on.
    virtual bool LogsOn() const { return true; }
    // Volatile state back to the stored values (restart).
    virtual void OnRestart() {}
    // Service messages (identifier 4) beyond restart and CAN reset, and any frame that
    // is addressed neither to the module, nor to identifiers 0 and 4.
    virtual void OnService(const Frame& frame, TimePoint now, Output& out) { (void)frame; (void)now; (void)out; }
    virtual void OnOtherFrame(const Frame& frame, TimePoint now, Output& out) { (void)frame; (void)now; (void)out; }
    // Called after each frame and tick (not while silent): a family whose status changed
    // by itself sends its event here.
    virtual void AfterStep(Output& out) { (void)out; }

    // The boot loaders: the family gives its module one (keys ident, boot, bootready, bootfail,
    // hexout for the byte-wise one; boot_loader.h and line_boot_loader.h name the others).
    void AddByteBootLoader(const std::string& defaultIdentity);
    void AddLineBootLoader(bool pollForStatus);
    // The identifier the boot loaders answer on (the module identifier unless the family has its own).
    virtual std::uint16_t BootIdentifier() const { return Identifier(); }
    bool InBootLoader() const;

    // Answer on the request identifier with bit 0 cleared: command byte echoed, then the bytes.
    static void Answer(const Frame& request, std::initializer_list<std::uint8_t> bytes, Output& out);
    static void Answer16(const Frame& request, std::uint16_t value, Output& out);
    static void Answer24(const Frame& request, std::uint32_t value, Output& out);

    ModuleConfig config_;

private:
    enum class LogOnState { Pending, Answered, LoggedOff };
    void SendLogOn(TimePoint now, Output& out);
    void HandleFrameOnce(const Frame& frame, TimePoint now, Output& out);
    // Takes the replies to `frame` out of out[from..] while a drop applies to it.
    void DropReplies(const Frame& frame, std::size_t from, Output& out);

    struct ReplyDrop {
        std::vector<std::uint8_t> prefix;
        std::optional<Frame> request;  // set once a request matched: its repeats lose their replies too
    };
    std::vector<ReplyDrop> drops_;

    std::unique_ptr<BootLoader> boot_;
    std::unique_ptr<LineBootLoader> lineBoot_;
    bool bootAtStart_ = false;
    bool silent_ = false;
    bool started_ = false;
    LogOnState logOnState_ = LogOnState::Pending;
    TimePoint nextLogOn_{};
};

}  // namespace hvsim
